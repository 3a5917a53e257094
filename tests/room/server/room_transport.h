#pragma once
// The room server's UDP transport, able to send the replies of a request with an old-command field
// other than the request's number, as a peer that fills it in wrongly (or not at all) would.
#include <map>
#include <string>

#include "link/transport/udp_transport.h"

namespace qxroom {

class TRoomTransport : public qx::TCommunicateServer {
public:
    using qx::TCommunicateServer::PostMessage;
    using qx::TCommunicateServer::TCommunicateServer;

    // Replies of that number go out with oldCmd as their old command; clear: as built.
    void SetReplyOldCmd(int replyCmd, int oldCmd);
    void ClearReplyOldCmd(int replyCmd);

    bool PostMessage(const std::string& aServerIP, int aServerPort, const std::string& aMsg) override;

private:
    std::map<int, int> m_oldCmdOf;  // by reply number
};

}  // namespace qxroom
