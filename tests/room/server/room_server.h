#pragma once
// Our invigilator side of the sample exam room: answers every request an examinee client makes
// on the exam-room path, from the connection to the hand-in, with the values of room.json, and
// keeps each examinee's progress (logged in, started, left time, handed in) in state.json, so a
// client that starts again is told to resume and a restarted server carries on.
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "link/core/comm_frame.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/contracts/protocol_intf.h"
#include "room/server/room_description.h"

namespace qxroom {

// Login replies ("login" of 104) this server gives.
inline constexpr int kLoginUnknown = 0;        // not an examinee of this session
inline constexpr int kLoginOk = 1;             // first login: a new paper
inline constexpr int kLoginElsewhere = 3;      // logged in from another address
inline constexpr int kLoginHandedIn = 7;       // handed in already
inline constexpr int kLoginLocalRestore = 12;  // started before: resume from the local answer files

class TRoomServer : public qx::IQXObserver {
public:
    // stateFile: where progress is kept ("" keeps it in memory only); now: the server's clock.
    TRoomServer(qx::IProtocolResolveServer& server, TRoomDescription room, std::string stateFile,
                qx::IEncryptFactory& encrypt, std::function<qx::TDateTime()> now);

    void Update(qx::TQXObject* obj) override;

    // One line per request received: "<command> <student number or -> <detail>".
    std::function<void(const std::string&)> onEvent;
    // The FTP upload folder; at the hand-in confirmation an uploaded "..._<stu>_answer.qtx" there
    // is compared with the check code the confirmation carries (event detail "answer=").
    std::string uploadDir;

    // Late and reordered replies, per request number: delayMs > 0 answers each such request that
    // much later; swap holds one request until the next of its number came and answers the newer
    // one first. Both off (0, false): answered at once.
    void SetReplyMode(int requestCmd, int delayMs, bool swap);

    const TRoomState& State() const { return m_state; }
    const TRoomDescription& Room() const { return m_room; }

private:
    void handle(const qx::ICommFrame& f);
    void answer(const qx::ICommFrame& f, std::string& stuNo, std::string& detail);
    TExamineeState& stateOf(const std::string& stuNo);
    void save();
    std::string invigilatorPassword();
    // "match", "differs" or "absent": the uploaded answer file against the confirmed code.
    std::string uploadedAnswer(const std::string& stuNo, const std::string& pfCode);
    // The second subject: the e-paper list of the examinee ("EP101" or "EP101|EP102"); whether a
    // confirmed hand-in was the first of two (the examinee then goes on); the next-subject login.
    std::string ePaperList(const TRoomExaminee* who) const;
    bool firstOfTwoHandedIn(const TRoomExaminee& who, int orderId);
    bool nextSubjectLogin(const qx::ICommFrame& f, const TRoomExaminee& who, std::string& detail);

    qx::IProtocolResolveServer& m_server;
    TRoomDescription m_room;
    std::string m_stateFile;
    qx::IEncryptFactory& m_encrypt;
    std::function<qx::TDateTime()> m_now;
    TRoomState m_state;
    std::set<std::string> m_secondSubject;  // first subject handed in, the second not begun
    std::map<int, int> m_delayMs;
    std::set<int> m_swap;
    std::map<int, std::shared_ptr<qx::TCommFrame>> m_held;
    QObject m_timers;  // the delayed answers go with the server
};

}  // namespace qxroom
