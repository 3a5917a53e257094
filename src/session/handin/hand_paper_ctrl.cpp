/*
 * Carries a hand-in from the first check to the final view as one blocking call. HandPaper queries
 * the invigilator side (513), checks the recordings, confirms with the examinee, applies (514),
 * then saves and hands over the answers. HandPaper_epaper takes over when the run rules have no
 * upload at hand-in, and leaves out both requests and the recording check. Both paths meet in
 * finishHandOver, which sets m_HandPaperResult to 4 for success or 5 for failure, and both finish
 * with cleanUp, so a step that stops early still releases the busy flag and the exam pause.
 */
#include "session/handin/hand_paper_ctrl.h"

#include "appcore/wait_until.h"
#include "base/clock.h"
#include "base/disk_cause.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/answers/answer_records.h"
#include "files/answers/answer_result.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/paper_show_intf.h"
#include "model/contracts/protocol_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/examinee_folders.h"
#include "model/services/answer_flush.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "session/handin/frm_hand_paper_confirm.h"
#include "session/handin/hand_paper_texts.h"
#include "views/frame/window_factory.h"

#include <QDialog>

#include <cstdio>
#include <filesystem>

namespace qx {

namespace fs = std::filesystem;

namespace {
constexpr const char* kSource = "TMainCtrl.HandPaper";
constexpr int kRetryTimes = 3;        // i_Commu_RetryTimes
constexpr int kRetryInterval = 1000;  // i_Commu_RetryInterval, ms
// The wait for a reply in one pass. With three passes in requestLoop, an invigilator side that
// never answers costs about a minute before the hand-in gives up.
constexpr int kReplyWaitMs = 20000;

}  // namespace

std::string QX_RecordingFolder(const std::string& clientDataPath, const std::string& permitCardId) {
    return TExamineeFolders{.dataFolder = clientDataPath, .admissionNo = permitCardId}.Path(
        TExamineeFolder::Examinee);
}

// errorList is written only when the check fails; on success it keeps what the caller had in it.
bool QX_VerifyHandInRecordings(const std::string& integrityFactor, const std::string& folder,
                               const std::string& permitCardId, const std::string& indexExt,
                               std::string& errorList) {
    std::string findings;
    if (TAnswerResult::qx_VerifyFileQtxi(integrityFactor, folder, permitCardId, indexExt, nullptr, &findings))
        return true;
    errorList = TAnswerResult::QX_LastErrorMessage(findings);
    return false;
}

THandPaperCtrl::THandPaperCtrl(IHandPaperHost& host) : m_host(host) {}

// The condition is never true, so the wait runs for its full time. It polls every 10 ms, or every
// 1 ms for waits under 10 ms, so that a 3 ms wait is not stretched to 10. Other events are handled
// meanwhile, so a second hand-in call can arrive during any of these waits; HandPaper turns it
// away through m_DoingHandPaper.
void THandPaperCtrl::delayMs(int ms) {
    if (ms <= 0) return;
    // The hand-in is one call with modal confirmations between its steps and a caller that needs
    // its outcome; between its attempts the window and the invigilator's replies (on this
    // thread's socket) keep running.
    waitUntil([] { return false; }, ms, m_host.Clock(), ms < 10 ? 1 : 10);
}

// Gives 0 while no paper configuration is loaded, which matches none of the types tested for in
// this code.
int THandPaperCtrl::paperType() {
    const auto& tk = m_host.Session().g_LocalParam.TkConfigInfo();
    return tk ? tk->PaperType : 0;
}

// Switches to the hand-in view at most once per hand-in, so several steps can ask for it. Both
// entry points reset m_viewShown and m_view first; m_view stays null until this runs, and its
// users test for that.
void THandPaperCtrl::showView() {
    if (m_viewShown) return;
    m_view = m_host.GotoHandPaperView();
    m_viewShown = true;
}

bool THandPaperCtrl::ShowCheckDo60Min(int OrderID) {
    const TStuExamInfo* info = m_host.Session().g_StuExamInfo.get();
    const std::string text =
        QX_CheckDo60MinText(OrderID, m_host.HandPaperMustLater(), info ? info->AheadTimes2 : 0);
    // The text is captured by value. A window of another type is left as it is, since the cast
    // then gives null.
    m_host.Windows().Exec(kWndCheckDo60Min, m_host.OwnerForm(), [text](QDialog& d) {
        if (auto* w = dynamic_cast<TfrmCheckDo60Min*>(&d)) w->SetNoticeText(QString::fromStdString(text));
    });
    return true;
}

// True means the notice was shown and the hand-in must stop. A hand-in without confirmation is
// never held back here, nor is a mock exam, a test run or a session without exam info.
bool THandPaperCtrl::earlyLimitsStop(bool bShowConfirm, int noticeOrderId) {
    TSessionState& s = m_host.Session();
    if (m_host.IsMockExam() || s.IsTesting || !bShowConfirm) return false;
    const TStuExamInfo* info = s.g_StuExamInfo.get();
    if (!info) return false;
    if (s.bMultiModuleExamMode) {
        // Seconds left against a limit in minutes: with AheadTimes2 at 30, 1801 seconds left stops
        // the hand-in and 1800 lets it through.
        if (info->LeftTime2() > info->AheadTimes2 * 60) {
            ShowCheckDo60Min(noticeOrderId);
            return true;
        }
    } else {
        const int mustLater = m_host.HandPaperMustLater();
        // The time used so far is the exam length less the time left. For 120 minutes and a limit
        // of 60, 4000 seconds left means 3200 used, under 3600, so it stops; 3600 left is exactly
        // enough. A limit of 0 or less switches the check off.
        if (mustLater > 0 && info->ExamLength * 60 - info->LeftTime() < mustLater * 60) {
            ShowCheckDo60Min(0);
            return true;
        }
    }
    return false;
}

// Sends the query (513) or the application (514) and waits for its reply, 113 or 114. Only a reply
// that fails to come leads to another pass; a send that fails three times, or a reply of whatever
// state, ends the loop. True means go on. alreadyHanded is set only by state 4 on an application,
// and g_StuExamInfo must exist before the call.
bool THandPaperCtrl::requestLoop(int cmd, bool& alreadyHanded) {
    TSessionState& s = m_host.Session();
    const TStuExamInfo& info = *s.g_StuExamInfo;
    const bool query = cmd == 513;
    const int reply = query ? 113 : 114;
    const int type = s.g_LocalParam.HPHandPaperType();
    IMessagePresenter& msg = m_host.Messages();
    IClock& clock = m_host.Clock();
    for (int pass = 1; pass <= 3; ++pass) {
        // A reply left from an earlier request must not answer this one.
        m_host.DeletePack(reply);
        bool sent = false;
        for (int n = 1; n <= kRetryTimes; ++n) {
            if (type == 3) {
                // Type 3 waits a random moment before each send, in steps of 10 ms: for a query,
                // 730 gives 7 steps or 70 ms. Very small draws are replaced first, so 20 becomes
                // 500 and gives 50 ms.
                uint32_t r = m_host.Random(query ? 1000 : 2000);
                if (r <= (query ? 50u : 10u)) r = query ? 500 : 1000;
                delayMs(static_cast<int>(r / 100) * 10);
            }
            ++m_requestCounter;
            WriteLog(m_host.Log(), lt_Debug, kSource,
                     Format(query ? "第%d次交卷查询" : "第%d次交卷申请", m_requestCounter));
            IProtocolResolveClient* client = m_host.ProtocolClient();
            // Starting at 1 makes a missing client count as a failed send, so it goes through the
            // same retries. The client is fetched again for each try.
            int res = 1;
            if (client)
                res = query ? client->Send_CMD_513(info.StundentNo)
                            : client->Send_CMD_514(info.StundentNo, info.DeviceID, info.HPModuleID, type,
                                                   info.HPOrderID);
            if (res == 0) {
                sent = true;
                break;
            }
            if (n < kRetryTimes) delayMs(kRetryInterval);
        }
        if (!sent) {
            msg.ShowDelayMsg(query ? "交卷查询失败" : "交卷申请失败", 60, true);
            WriteLog(m_host.Log(), lt_Error, kSource, query ? " 发送 513 失败！" : " 发送 514 失败！");
            return false;
        }
        // The limit is measured from the successful send on the monotonic clock, so a change of
        // the system time neither shortens nor extends it.
        const uint64_t start = clock.MonotonicMs();
        const TStringDict* pack = nullptr;
        int poll = 0;
        while (true) {
            ++poll;
            WriteLog(
                m_host.Log(), lt_Debug, kSource,
                Format(query ? "第%d:%d次交卷查询结果" : "第%d:%d次交卷申请结果", m_requestCounter, poll));
            pack = m_host.GetPack(reply);
            // The reply is looked for before the time is checked, so one that comes in during the
            // last one-second wait is still taken.
            if (pack || clock.MonotonicMs() - start >= static_cast<uint64_t>(kReplyWaitMs)) break;
            delayMs(1000);
        }
        if (!pack) {
            // The unanswered request is given up before the next pass sends the same command
            // again.
            if (IProtocolResolveClient* client = m_host.ProtocolClient()) client->AbandonRequest(cmd);
            WriteLog(
                m_host.Log(), lt_Debug, kSource,
                Format(query ? "第%d:%d次交卷查询超时" : "第%d:%d次交卷申请超时", m_requestCounter, poll));
            if (pass == 3) {
                msg.ShowDelayMsg(query ? "交卷查询失败" : "请求交卷失败：通讯超时", 60, true);
                WriteLog(m_host.Log(), lt_Error, kSource, query ? "获取113结果超时！" : "获取114结果超时！");
                return false;
            }
            continue;
        }
        // This value stands for a reply with no usable state. It matches no case below and so ends
        // as a refusal. The catch covers both text that is no number and a number too large for
        // int, as std::stoi reports both with types derived from std::logic_error.
        int state = -1000;
        auto it = pack->find("state");
        if (it != pack->end()) {
            try {
                state = std::stoi(it->second);
            } catch (const std::logic_error&) {  // a state that is no number
                state = -1000;
            }
        }
        // The state has been read out by now; pack must not be used past this point.
        m_host.DeletePack(reply);
        switch (state) {
        case 0:
            if (query) {
                WriteLog(m_host.Log(), lt_Debug, kSource, "监考端不允许交卷");
                msg.ShowDelayMsg("监考端不允许交卷", 6, true);
            } else {
                m_host.ShowTransientMsg("监考端不允许交卷");
            }
            break;
        case 1:
            if (query) WriteLog(m_host.Log(), lt_Debug, kSource, "交卷查询结果：OK");
            m_lastPass = pass;
            return true;
        case 2:
            // The reason is put to the examinee before the client is ended, here and for state 3.
            msg.ShowBooleanMsg("交卷失败：考生已经转移到其它电脑考试，或者考试场次已经改变", 3, '\0');
            m_host.KillExamRoomClient();
            break;
        case 3:
            WriteLog(m_host.Log(), lt_Debug, kSource,
                     std::string(query ? "Send_CMD_513" : "Send_CMD_514") + " StudentNo:" + info.StundentNo +
                         " DeviceID:" + info.DeviceID);
            msg.ShowBooleanMsg(
                query ? "非当前场次考生, 程序将退出！" : "请求交卷失败，非当前场次考生, 程序将退出！", 3,
                '\0');
            m_host.KillExamRoomClient();
            break;
        case 4:
            // Only an application treats this state as success. On a query it falls through to the
            // refusal below, with a log line and no message.
            if (!query) {
                const std::string text = "考生" + info.StundentNo + "已交卷成功";
                WriteLog(m_host.Log(), lt_Debug, kSource, "Send_CMD_514 " + text);
                // A box with its button, so the examinee can close it.
                msg.ShowBooleanMsg(text, 0, '\0');
                // Tells finishHandOver to skip the upload and still finish as a success.
                alreadyHanded = true;
                m_lastPass = pass;
                return true;
            }
            break;
        default: break;
        }
        if (query) WriteLog(m_host.Log(), lt_Debug, kSource, Format("交卷查询结果：%d退出", state));
        return false;
    }
    return false;
}

// Shows the unanswered summary and returns true only for result 1; any other way of closing the
// window means going on answering. Without a paper the summary is empty but the window still asks.
// In test mode the second question behind the hand-in button is switched off.
bool THandPaperCtrl::confirm() {
    TSessionState& s = m_host.Session();
    const TStuExamInfo* info = s.g_StuExamInfo.get();
    const THandPaperBoardState board = m_host.BoardState();
    std::string text;
    if (TPaper* paper = m_host.Paper()) {
        const THandPaperCounts counts = QX_CountUnanswered(*paper, m_host.PaperAnswer(), paperType(), board);
        text = QX_HandPaperSummaryText(counts, paperType(), board, s.iMultiModuleExamMode_ModuleCount,
                                       info ? info->ModuleName : std::string());
    }
    const bool testMode = m_host.IsTestMode();
    IMessagePresenter& presenter = m_host.Messages();
    const int result = m_host.Windows().Exec(kWndHandPaperConfirm, m_host.OwnerForm(), [&](QDialog& d) {
        if (auto* w = dynamic_cast<TfrmHandPaperConfirm2*>(&d)) {
            w->SetSummaryText(QString::fromStdString(text));
            w->SetAskConfirm(!testMode, presenter);
        }
    });
    return result == 1;
}

// Polls every 100 ms until the paper view reports 3. After 15 seconds state 2 simply starts
// another 15, while other states ask the examinee: yes starts another 15 seconds, no ends the
// hand-in. Without a paper view there is nothing to wait for and the answer is true at once.
bool THandPaperCtrl::replayWait() {
    IClock& clock = m_host.Clock();
    IPaperShow* show = m_host.PaperShow();
    WriteLog(m_host.Log(), lt_Debug, kSource, "交卷前检测是否需要回放");
    uint64_t start = clock.MonotonicMs();
    while (show) {
        const int v = show->CanAutoHandPaper();
        if (v == 3) break;
        if (clock.MonotonicMs() - start > 14999) {
            if (v != 2 && !m_host.Messages().ShowBooleanMsg("还有回放未完成，继续等待？", 2, '\0')) {
                WriteLog(m_host.Log(), lt_Debug, kSource, "回放未结束，不可以交卷");
                return false;
            }
            start = clock.MonotonicMs();
        }
        delayMs(100);
    }
    WriteLog(m_host.Log(), lt_Debug, kSource, "交卷前检测是否需要回放OK");
    return true;
}

// Applies to paper types 1, 2 and 3 only. Callers run it after the confirmation and the replay
// wait, so a hand-in cancelled there leaves the audio alone. The session flag is set even when
// there is no audio object.
void THandPaperCtrl::stopAudio() {
    const int t = paperType();
    if (t != 1 && t != 2 && t != 3) return;
    m_host.Session().qx_ky_bHandPaper = true;
    if (IHandInAudio* audio = m_host.Audio()) {
        audio->QX_AC_Stop();
        audio->QX_RC_Replay_Stop();
        audio->QX_RC_Stop();
    }
}

// Keeps a numbered copy of the examinee's files for one module: order 3 copies "Paper" to
// "Paper03", with the extension behind it. An older copy is overwritten. A copy that fails is only
// logged and does not undo the hand-in.
void THandPaperCtrl::qx_genstufile(int orderId) {
    TSessionState& s = m_host.Session();
    const TStuExamInfo* info = s.g_StuExamInfo.get();
    if (!info) return;
    const std::string folder = QX_RecordingFolder(m_host.ClientDataPath(), info->PermitCardID);
    const std::string ext = m_host.PaperExt();
    char num[16];
    std::snprintf(num, sizeof num, "%.2d", orderId);
    const std::string latest = LatestRecordName({}), state = StateRecordName({});
    for (const std::string& name : {std::string("Paper"), latest, state, std::string("answer")}) {
        // Folder and name are joined as plain text, so the folder must end with a separator.
        const std::string from = folder + name + ext;
        const std::string to = folder + name + num + ext;
        std::error_code ec;
        if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) || ec)
            WriteLog(m_host.Log(), lt_Debug, kSource, "生成" + to + "文件失败");
    }
}

// The hand-in writes answer.qtx into the examinee folder and its work beside it in the data
// folder: the first of them that cannot be written, named with its cause.
std::string THandPaperCtrl::handInDiskFault() {
    const TStuExamInfo* info = m_host.Session().g_StuExamInfo.get();
    const std::string data = m_host.ClientDataPath();
    return DiskFaultOfFolders({info ? QX_RecordingFolder(data, info->PermitCardID) : std::string(), data});
}

// Saves what is queued, waits for the incremental files, then uploads. The return value is not the
// outcome: it is false only when the wait for the incremental files fails, and a failed upload
// returns true as well. Callers read m_HandPaperResult to know whether the hand-in succeeded.
bool THandPaperCtrl::finishHandOver(bool alreadyHanded, bool tryService, int copyOrderId, bool epaper) {
    TSessionState& s = m_host.Session();
    const TStuExamInfo& info = *s.g_StuExamInfo;
    ISaveAnswerOrHandPaper* service = m_host.SaveAnswer();
    auto errorMessage = [&] { return service ? service->Get_ErrorMessage() : std::string(); };
    // Every answer record queued so far is on disk (or its failure reported) before the hand-in.
    if (!QX_FlushAnswerWrites()) WriteLog(m_host.Log(), lt_Error, kSource, " 交卷前答案保存失败，已记录");
    // The practice path has no uploader: nothing ever empties its upload queue (the calculator's
    // notepad copy lies there), so waiting for it would hold the hand-in for the whole limit.
    const bool practice = epaper && !tryService;
    if (!practice && !m_host.WaitDeltaFileFinish()) {
        m_host.HideTopPanel();
        m_HandPaperResult = 5;
        if (m_view) m_view->HandPaperFail(errorMessage());
        const std::string fault = handInDiskFault();
        m_host.Messages().ShowDelayMsg("交卷失败：增量文件传输超时" + (fault.empty() ? "" : "，" + fault), 60,
                                       true);
        WriteLog(m_host.Log(), lt_Error, kSource, " 增量文件传输超时，交卷失败！");
        return false;
    }
    uint32_t r = m_host.Random(10);
    delayMs(r == 0 ? 10 : static_cast<int>(r));
    // Without an upload to do, the result is success from the start and the loop is skipped. A
    // missing service counts as a failed try.
    bool ok = !tryService;
    for (int t = 1; t <= 3 && !ok; ++t) {
        if (alreadyHanded) {
            ok = true;
            break;
        }
        int err = 0;
        if (service && service->HandPaper(m_host.ProgressCallback(), m_host.RunStateCallback(), err)) {
            ok = true;
            break;
        }
        // Twenty seconds follow each failed try, the third included, so a hand-in that fails
        // completely spends at least a minute here.
        for (int i = 0; i < 20; ++i) delayMs(1000);
    }
    if (ok) {
        WriteLog(m_host.Log(), lt_Debug, kSource, "交卷成功");
        m_host.LogStep(70);
        m_HandPaperResult = 4;
        m_host.HideTopPanel();
        // The copies are made before the view is told of the success, so they are in place when it
        // reacts.
        if (s.bMultiModuleExamMode) qx_genstufile(copyOrderId);
        WriteLog(m_host.Log(), lt_Debug, kSource,
                 Format("科目%d交卷结束 %d", info.HPOrderID, info.LeftTime()));
        if (m_view) m_view->HandPaperOk();
        if (epaper) {
            const std::string disk = m_host.VirtualDisk();
            // Only the first character of the disk name is passed on, which is why an empty name
            // has to be ruled out first.
            if (!disk.empty()) m_host.SubstRemove(disk[0]);
        }
    } else {
        WriteLog(m_host.Log(), lt_Debug, kSource, "交卷失败");
        m_host.HideTopPanel();
        m_HandPaperResult = 5;
        if (m_view) m_view->HandPaperFail(errorMessage());
        m_host.LogStep(80);
        // The view shows no reason; a full or unwritable disk is one the examinee must hear.
        if (const std::string fault = handInDiskFault(); !fault.empty()) {
            WriteLog(m_host.Log(), lt_Error, kSource, "交卷失败：" + fault);
            m_host.Messages().ShowDelayMsg("交卷失败：" + fault, 60, true);
        }
    }
    return true;
}

// Runs after every hand-in that got past the entry checks, successful or not. The flags fall
// first, so a new attempt is possible once this returns.
void THandPaperCtrl::cleanUp(bool succeeded) {
    m_DoingHandPaper = false;
    FStartHandPaper = false;
    if (IPaperShow* show = m_host.PaperShow()) show->SetExamPause(false);
    // finishHandOver hides the top panel on each of its ways out, so a panel still visible means
    // the hand-in stopped earlier. A test run then still gets a failure view and result 5 instead
    // of staying on the paper.
    if (m_host.IsTestMode() && !succeeded && m_host.TopPanelVisible()) {
        showView();
        m_host.HideTopPanel();
        m_HandPaperResult = 5;
        ISaveAnswerOrHandPaper* service = m_host.SaveAnswer();
        if (m_view) m_view->HandPaperFail(service ? service->Get_ErrorMessage() : std::string());
        WriteLog(m_host.Log(), lt_Error, kSource, " 测试 ，交卷失败！");
    }
}

// bShowConfirm marks a hand-in the examinee may still cancel: it brings the early limits and the
// confirmation into play. Without it the hand-in goes ahead without asking for agreement. True
// tells that the hand-over step ran to its end, not that it succeeded.
bool THandPaperCtrl::HandPaper(bool bShowConfirm) {
    TSessionState& s = m_host.Session();
    if (!m_host.RunRules().HandInUploads()) return HandPaper_epaper(bShowConfirm);
    TStuExamInfo& info = *s.g_StuExamInfo;
    // A paper the invigilator side confirmed stays as it was uploaded: a later end of exam or
    // collection would only save it again and replace the package.
    if (m_HandPaperResult == 4) {
        WriteLog(m_host.Log(), lt_Debug, kSource,
                 Format("科目%d已交卷成功，不再交卷（剩余时间%d）", info.HPOrderID, info.LeftTime()));
        return false;
    }
    // The waits and message boxes below keep handling events, so a timer or button can call in
    // here again before the first hand-in is done.
    if (m_DoingHandPaper) {
        WriteLog(m_host.Log(), lt_Debug, kSource,
                 Format("科目%d已正在交卷中（剩余时间%d）", info.HPOrderID, info.LeftTime()));
        return false;
    }
    m_DoingHandPaper = true;
    if (IPaperShow* show = m_host.PaperShow()) show->SetExamPause(true);
    // Module, type and order are copied at the start, so the requests, log lines and numbered
    // copies keep naming this module even if the current values change during the waits.
    info.HPModuleID = info.ModuleID;
    s.g_LocalParam.SetHPHandPaperType(s.g_LocalParam.HandPaperType());
    info.HPOrderID = info.OrderID;
    m_viewShown = false;
    m_view = nullptr;
    bool result = false;
    bool succeeded = false;
    const int ptype = paperType();
    const bool interp = ptype == 1 || ptype == 2;
    // The steps sit in a lambda so that each early return leads to cleanUp instead of leaving the
    // exam paused and the busy flag set.
    [&] {
        // Types 1 and 2 keep their paper on screen because a replay may still have to finish. With
        // a confirmation the view also waits, so an examinee who cancels is still on the paper.
        if (!interp && !bShowConfirm) showView();
        if (earlyLimitsStop(bShowConfirm, info.HPOrderID)) return;
        WriteLog(m_host.Log(), lt_Debug, kSource,
                 Format("科目%d交卷开始 %d", info.HPOrderID, info.LeftTime()));
        bool handed = false;
        if (!requestLoop(513, handed)) return;
        std::string errors;
        const std::string folder = QX_RecordingFolder(m_host.ClientDataPath(), info.PermitCardID);
        // Checked before the confirmation, so the examinee is not asked to agree to a hand-in that
        // cannot take place.
        if (!m_host.VerifyRecordings(folder, errors)) {
            sLastErrorMessage = "考生作答包录音文件不完整，不能交卷。\r\n" + errors;
            m_host.Messages().ShowDelayMsg2(sLastErrorMessage, 60, true);
            WriteLog(m_host.Log(), lt_Error, kSource, sLastErrorMessage);
            return;
        }
        if (bShowConfirm && !confirm()) return;
        const int hpType = s.g_LocalParam.HPHandPaperType();
        // Of the interpreted types 1 and 2, hand-in types 3, 4 and 5 do not wait for a replay to
        // finish.
        if (interp && hpType != 3 && hpType != 4 && hpType != 5 && !replayWait()) return;
        stopAudio();
        FStartHandPaper = true;
        // The record holds hand-in type and both remaining times, for example "1,600,300". The
        // session's own time is used when it is set, otherwise the clock's.
        m_host.AddToLogRecList(71,
                               std::to_string(hpType) + "," + std::to_string(info.LeftTime()) + "," +
                                   std::to_string(info.LeftTime2()),
                               s.QX_Now != 0 ? s.QX_Now : m_host.Clock().Now());
        bool alreadyHanded = false;
        if (!requestLoop(514, alreadyHanded)) return;
        WriteLog(m_host.Log(), lt_Debug, kSource, Format("第%d次交卷申请OK", m_lastPass));
        showView();
        // Comes before finishHandOver, whose flush then puts these last answers on disk ahead of
        // the upload.
        m_host.SaveAnswers();
        result = finishHandOver(alreadyHanded, true, info.HPOrderID, false);
        // Taken from the result code, since the return value is true for a failed upload too.
        succeeded = m_HandPaperResult == 4;
    }();
    cleanUp(succeeded);
    return result;
}

// The hand-in for runs that do not upload at hand-in by the run rules. It follows the order of
// HandPaper without the requests, and unlike it does not turn away a repeated call itself.
bool THandPaperCtrl::HandPaper_epaper(bool bShowConfirm) {
    TSessionState& s = m_host.Session();
    const TRunRules& run = m_host.RunRules();
    TStuExamInfo& info = *s.g_StuExamInfo;
    // Callers keep a second hand-in from starting; it would only stack windows.
    m_DoingHandPaper = true;
    if (IPaperShow* show = m_host.PaperShow()) show->SetExamPause(true);
    m_viewShown = false;
    m_view = nullptr;
    bool result = false;
    bool succeeded = false;
    const int ptype = paperType();
    const bool interp = ptype == 1 || ptype == 2;
    [&] {
        if (!interp && !bShowConfirm) showView();
        // Practice started from the launcher has no earliest hand-in time.
        if (!run.LauncherPractice())
            if (earlyLimitsStop(bShowConfirm, info.OrderID)) return;
        if (bShowConfirm && !confirm()) return;
        FStartHandPaper = true;
        m_host.AddToLogRecList(71,
                               std::to_string(s.g_LocalParam.HandPaperType()) + "," +
                                   std::to_string(info.LeftTime()) + "," + std::to_string(info.LeftTime2()),
                               s.QX_Now != 0 ? s.QX_Now : m_host.Clock().Now());
        if (interp && !replayWait()) return;
        stopAudio();
        showView();
        // FromExamPack decides whether the answer service is called. If not, the hand-over skips
        // both the wait for incremental files and the upload and counts as a success.
        result = finishHandOver(false, run.FromExamPack(), info.OrderID, true);
        succeeded = m_HandPaperResult == 4;
    }();
    cleanUp(succeeded);
    return result;
}

}  // namespace qx
