#pragma once
// What the data module does with one received frame, decided without side effects: the frame
// and the session state go in; the messages to post with the frame's values, the log lines, the
// session state to set, whether the frame is stored, and whether the client quits come out.
#include "appcore/invigilator_push.h"
#include "base/datetime.h"
#include "link/datamodule/reply_store.h"
#include "model/services/report_codes.h"
#include "model/services/run_way.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qx {

struct TPushFrame {
    int cmd = 0;
    TStringDict values;
    int seq = -1;  // the frame's SEQ (a reply: its request's); -1 when not known
};

// One part of the paper as the unlock check sees it.
struct TPartLock {
    std::string name;
    bool locked = false;
};

struct TDispatchState {
    std::string studentNo;     // the examinee's StundentNo
    bool handPapered = false;  // qx_bHandPapered
    TRunRules rules;           // the way the run settled
    std::string verifyCode1;   // the session's sQX_VerifyCode1
    // The code each report 521/523 was sent with, by its SEQ: an acknowledgement is judged
    // against its own report's code (none given, or a frame without SEQ: against verifyCode1).
    const TReportCodes* reportCodes = nullptr;
    int stepCurrent = 0;       // qx_step_current
    bool mainWindowExists = false;
    std::vector<TPartLock> parts;  // the session controller's part list
    // Judges a time-check reply (120): true when it is accepted (and stored). Unset: refused.
    std::function<bool(const TStringDict&)> judgeTimeReply;
};

struct TPost {
    int msg = 0;
    int64_t wParam = 0, lParam = 0;
    bool operator==(const TPost& o) const { return msg == o.msg && wParam == o.wParam && lParam == o.lParam; }
};

struct TDispatchDecision {
    bool store = true;
    std::vector<TPost> posts;
    std::vector<std::string> logs;
    // The frame's values, carried by its messages (QX_PushValues; unset: not in this frame).
    std::optional<int> iQX_AddTime, iQX_UnlockGroupID, iQX_RefreshType;
    std::optional<std::string> sQX_AddTimeCode, sQX_VerifyCode2, sQX_UnlockGroupName, sQX_HintMsg;
    // The code an acknowledgement was judged against: its own report's.
    std::optional<std::string> sQX_VerifyCode1;
    // The session's state to set (unset: unchanged).
    std::optional<TDateTime> qx_dtStartExamTime;
    // Show this for 3 s (waiting) and run the quit sequence.
    std::optional<std::string> quitMessage;
    // Report the state now; log the first text on success, the second on failure.
    bool sendState = false;
    std::string sendStateOkLog, sendStateFailLog;
};

TDispatchDecision QX_DecideUpdate(const TPushFrame& frame, const TDispatchState& state);

// The values of the frame a decision's messages stand for, as the main window reads them.
TInvigilatorPush QX_PushValues(const TDispatchDecision& decision);

// The unlock check of push 308: the part's name, or nullopt with the log line in *log.
std::optional<std::string> QX_GetUnlockGroupInfo(int index, const std::vector<TPartLock>& parts,
                                                 std::string* log);

// Start-up steps at which a refresh reaches the examinee (exam rules, waiting, answering).
inline constexpr int kStepRules = 40, kStepWaiting = 50, kStepAnswer = 60;

}  // namespace qx
