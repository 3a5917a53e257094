/*
 * Plays the invigilator for a protocol server under test. Each incoming frame is copied into
 * requests first, then goes one of three ways: to a handler the test set for its number, into the
 * held queue, or straight to a default reply. Replies go to the address and port the request came
 * from and repeat its sequence number.
 */
#include "link/support/scripted_invigilator.h"

#include "base/convert.h"

namespace qxtest {

void ScriptedInvigilator::Update(qx::TQXObject* obj) {
    auto* f = dynamic_cast<qx::ICommFrame*>(obj);
    if (!f) return;
    FrameCopy copy{f->Get_Cmd(),        f->Get_OldCmd(),        f->Get_SEQ(),
                   f->Get_DataValues(), f->Get_SourceAddress(), f->Get_SourcePort()};
    requests.push_back(copy);
    // A handler wins over hold, so its requests are never queued. An empty function is found too,
    // and means silence.
    auto custom = on.find(copy.cmd);
    if (custom != on.end()) {
        if (custom->second) custom->second(*f);
        return;
    }
    if (hold) m_held.push_back(copy);
    else Answer(copy);
}

void ScriptedInvigilator::ReleaseHeld(std::size_t n) {
    // The batch is taken off the queue before any reply goes out, so a request held while replying
    // cannot disturb the loop. With three held and n = 2, one stays queued.
    std::vector<FrameCopy> now;
    while (!m_held.empty() && now.size() < n) {
        now.push_back(m_held.front());
        m_held.erase(m_held.begin());
    }
    for (const auto& f : now) Answer(f);
}

void ScriptedInvigilator::Answer(const FrameCopy& f) {
    auto& s = m_server;
    const auto& to = f.fromIP;
    const int port = f.fromPort;
    const int seq = f.seq;
    // Reply numbers are mostly the request number less 400, but 523 is answered by 122. Numbers
    // without a case are recorded and get no reply.
    switch (f.cmd) {
    case 501:
        s.Reply_CMD_101(seq, to, port, "KD01", "KC01", 1, roomState, 0, "TK01", 1, machineSeatNo, ePaperKey,
                        chcName, jkypwd, serverTime);
        break;
    case 507: s.Reply_CMD_107(seq, to, port, 1, serverTime, serverTime, jkypwd, 0); break;
    case 509: s.Reply_CMD_109(seq, to, port, serverTime); break;
    case 510: s.Reply_CMD_110(seq, to, port); break;
    case 511: s.Reply_CMD_111(seq, to, port, state); break;
    case 512: s.Reply_CMD_112(seq, to, port, state); break;
    case 513: s.Reply_CMD_113(seq, to, port, state); break;
    case 514: s.Reply_CMD_114(seq, to, port, state); break;
    case 515: s.Reply_CMD_115(seq, to, port, state); break;
    case 516: s.Reply_CMD_116(seq, to, port, state); break;
    case 520: s.Reply_CMD_120(seq, to, port, serverTime, f.data.Value("VerifyCode")); break;
    case 521: s.Reply_CMD_121(seq, to, port, f.data.Value("VerifyCode")); break;
    case 523: s.Reply_CMD_122(seq, to, port, f.data.Value("VerifyCode")); break;
    case 525: s.Reply_CMD_125(seq, to, port, "1", qx::StrToIntDef(f.data.Value("OrderID"), 0)); break;
    default: break;
    }
}

}  // namespace qxtest
