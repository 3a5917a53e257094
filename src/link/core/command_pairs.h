#pragma once
// Which reply answers which request of the exam-room protocol. A reply is tied to its request by
// its own command number: the old-command field it carries is not trusted for that.
namespace qx {

// The reply number of a request; 0 for a request that has no reply (517 to 519, 524, the machine
// reports) or a number that is no request.
constexpr int ReplyOfRequest(int request) {
    if (request == 523) return 122;
    if ((request >= 501 && request <= 516) || request == 520 || request == 521 || request == 525 ||
        request == 612)
        return request - 400;
    if (request >= 1101 && request <= 1106) return request - 100;
    return 0;
}

// The request a reply number answers; 0 when the number is no reply (a push, or unknown); -1 for a
// number of the replies' ranges that answers no request of this client (117, 123, 6201...).
constexpr int RequestOfReply(int reply) {
    if (reply == 122) return 523;
    if (reply >= 101 && reply <= 125) return ReplyOfRequest(reply + 400) == reply ? reply + 400 : -1;
    if (reply == 212) return 612;
    if (reply >= 1001 && reply <= 1006) return reply + 100;
    if (reply == 6201 || reply == 6202) return -1;
    return 0;
}

}  // namespace qx
