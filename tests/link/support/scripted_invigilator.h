#pragma once
// Our invigilator side as a test peer: observes a protocol server and answers each request the
// way the invigilator machine does, with values a test can set. Requests can be held and
// answered later, so that a test chooses each reply's delay (with a timer or by hand).
#include <functional>
#include <map>
#include <vector>

#include "base/datetime.h"
#include "link/support/link_test_support.h"
#include "model/contracts/protocol_intf.h"

namespace qxtest {

class ScriptedInvigilator : public qx::IQXObserver {
public:
    explicit ScriptedInvigilator(qx::IProtocolResolveServer& server) : m_server(server) {}

    void Update(qx::TQXObject* obj) override;

    // Answers the held requests in arrival order (or only the first n).
    void ReleaseHeld(std::size_t n = static_cast<std::size_t>(-1));

    // What the replies carry.
    qx::TDateTime serverTime = qx::EncodeDateTime(2026, 12, 12, 8, 0, 0);
    std::string jkypwd;     // reply 101 "jkypwd" (enciphered by the caller)
    std::string ePaperKey;  // reply 101 "EPaperKey"
    std::string machineSeatNo = "12";
    std::string chcName = "上午场";
    int roomState = 2;  // reply 101 "state"
    int state = 1;      // replies 111 to 116
    bool hold = false;  // keep requests unanswered until ReleaseHeld

    // Replaces the default answer of one request number (no answer: an empty function).
    std::map<int, std::function<void(const qx::ICommFrame&)>> on;

    std::vector<FrameCopy> requests;

private:
    void Answer(const FrameCopy& f);

    qx::IProtocolResolveServer& m_server;
    std::vector<FrameCopy> m_held;
};

}  // namespace qxtest
