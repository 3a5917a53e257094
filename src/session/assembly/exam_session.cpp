/*
 * Assembles one running exam: the constructor builds the save service, page controller, state
 * reporter, two clocks, invigilator commands, mock exam and hand-in controller, and nested adapter
 * classes give them the host interfaces they ask for. The adapters keep a reference to the session
 * and look its members up at call time, so the controllers reach one another through the session.
 * A single one-second timer drives both clocks and the state reporter, while two further timers
 * poll for a report's reply and check the link. Adapters must exist before the controllers that
 * take them, and the clocks start later, through a hook the page controller receives.
 */
#include "session/assembly/exam_session.h"

#include "appcore/wait_until.h"
#include "base/clock.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/answers/answer_log.h"
#include "files/results/integrity_factor.h"
#include "files/results/stu_rlt_file_verify.h"
#include "link/datamodule/reply_store.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/client_intf.h"
#include "model/contracts/protocol_intf.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/exam/stu_paper.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/process/processes.h"
#include "session/assembly/main_form_adapter.h"
#include "session/commands/add_time.h"
#include "session/commands/invigilator_commands.h"
#include "session/handin/hand_paper_ctrl.h"
#include "session/handin/hand_paper_view_ctrl.h"
#include "session/handin/save_answer.h"
#include "session/mainwin/call_alone_hand.h"
#include "session/mock/mock_auto_exam.h"
#include "session/state/state_reporter.h"
#include "views/frame/window_factory.h"

#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qx {

// ---- defaults for services an exam may run without ----

// The e-paper path has no invigilator link: no replies, no photo, nothing sent.
class TExamSession::TNoDataModule : public IDataModule {
public:
    const TTextDict* GetPack(int) const override { return nullptr; }
    void DeletePack(int) override {}
    void OnReply(int, std::function<void(const TTextDict&)>) override {}  // no frame ever comes
    void AddToLogRecList(uint16_t, const std::string&, TDateTime) override {}
    bool GetLogRecFromList(uint16_t&, TDateTime&, std::string&) override { return false; }
    std::string QX_GetCurrentLogList() override { return {}; }
    std::optional<std::string> GetStudentPhoto(const std::string&) override { return std::nullopt; }
    void EnableBlocker(bool) override {}
    uint32_t SetActiveHotKey(std::function<void()>) override { return 0; }
    // The failure is reported before this call returns, so a caller must be ready for done to run
    // inside its own call and not later from the event loop. An empty callback is accepted.
    void ConnectToServer(std::function<void(bool)> done) override {
        if (done) done(false);
    }
    bool QX_HeartBeat2(int) override { return false; }
    bool msgbox(const std::string&, const std::string&, int, int) override { return false; }
};

// Used when the parts bring no window factory. Exec returns -1 at once and runs neither the set-up
// nor the read-back function, so a caller must not rely on values either of them would have filled
// in.
class TExamSession::TNoWindows : public IWindowFactory {
public:
    int Exec(const QString&, QWidget*, const TSetup&, const TReadBack&) override { return -1; }
};

// ---- the hand-in controller's host ----

class TExamSession::THandHost : public IHandPaperHost {
public:
    explicit THandHost(TExamSession& s) : m_s(s) {}
    TSessionState& Session() override { return *m_s.m_parts.session; }
    const TRunRules& RunRules() override { return m_s.Run(); }
    TPaper* Paper() override { return m_s.m_ctrl->Paper(); }
    TPaperAnswer* PaperAnswer() override { return m_s.m_ctrl->Answers(); }
    // Builds a fresh copy on each call, with groupLocked in the order of Groups(), so position i
    // there is part i. A part unlocked afterwards does not show in a state already taken.
    THandPaperBoardState BoardState() override {
        THandPaperBoardState b;
        b.currentGroupIndex = m_s.m_ctrl->CurrGroupIndex();
        for (const TQuestGroup& g : m_s.m_ctrl->Groups()) b.groupLocked.push_back(g.GpLocked);
        b.groupTimeLimited = m_s.m_ctrl->g_GpTimeLimited;
        return b;
    }
    int HandPaperMustLater() override {
        return m_s.m_parts.config ? m_s.m_parts.config->HandPaperMustLater() : 0;
    }
    std::string VirtualDisk() override { return m_s.m_parts.config ? m_s.m_parts.config->VirtualDisk() : ""; }
    std::string ClientDataPath() override { return m_s.ClientDataPath(); }
    std::string PaperExt() override { return m_s.m_settings.paperExt; }
    bool IsMockExam() override { return m_s.m_parts.link && m_s.m_parts.link->MockExam(); }
    bool IsTestMode() override { return m_s.m_settings.testMode; }
    IPaperShow* PaperShow() override { return m_s.m_parts.paperShow.get(); }
    ISaveAnswerOrHandPaper* SaveAnswer() override { return m_s.m_save.get(); }
    IProtocolResolveClient* ProtocolClient() override { return m_s.m_parts.protocol.get(); }
    const TStringDict* GetPack(int cmd) override { return m_s.Dm().GetPack(cmd); }
    void DeletePack(int cmd) override { m_s.Dm().DeletePack(cmd); }
    // The session's own logging function takes precedence and the data module is the fallback, so
    // an entry goes to one of them and not to both. The command, part-clock and add-time adapters
    // send their event records through here and so follow the same choice.
    void AddToLogRecList(uint16_t op, const std::string& remark, TDateTime time) override {
        TSessionState& ss = *m_s.m_parts.session;
        if (ss.qx_AddToLogRecList) ss.qx_AddToLogRecList(op, remark, time);
        else m_s.Dm().AddToLogRecList(op, remark, time);
    }
    IHandInAudio* Audio() override { return m_s.m_parts.audio; }
    IMessagePresenter& Messages() override { return *m_s.m_parts.presenter; }
    // The result is a reference, so callers need no null test: without a factory they get the
    // fallback whose windows answer -1.
    IWindowFactory& Windows() override {
        return m_s.m_parts.windows ? *m_s.m_parts.windows : static_cast<IWindowFactory&>(*m_s.m_noWindows);
    }
    QWidget* OwnerForm() override { return nullptr; }
    IClock& Clock() override { return *m_s.m_parts.clock; }
    ILogServicePtr Log() override { return m_s.m_parts.log; }
    // Gives a number from 0 to n - 1, so n = 6 yields 0 to 5. Zero is handled apart because n - 1
    // is unsigned and would wrap round to 4294967295, turning an empty range into the full one.
    uint32_t Random(uint32_t n) override {
        return n == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, n - 1)(m_s.m_rng);
    }
    // The hand-in view takes the whole window: the header with the hand-in button goes first.
    IHandPaperView* GotoHandPaperView() override {
        HideTopPanel();
        m_s.m_ctrl->GotoHandPaperView();
        return m_s.m_handView;
    }
    void SaveAnswers() override { m_s.SaveNow(); }
    bool WaitDeltaFileFinish() override { return m_s.m_state->WaitDeltaFileFinish(); }
    // A second call returns without another redraw. The flag is cleared before the model is told,
    // because a listener that redraws at once asks TopPanelVisible and must already get the new
    // answer.
    void HideTopPanel() override {
        if (!m_s.m_topPanelVisible) return;
        m_s.m_topPanelVisible = false;
        m_s.m_formModel->FlagsChanged();
    }
    bool TopPanelVisible() override { return m_s.m_topPanelVisible; }
    TProgressFunc ProgressCallback() override { return {}; }
    // The callback captures this host, so whoever keeps it must not run it after the session is
    // gone.
    TRunStatusCallback RunStateCallback() override {
        return [this](int code, const std::string& msg) { m_s.m_state->OnRunStateCallBack(code, msg); };
    }
    // The view host logs its steps through this method too, so the controller and the view of the
    // hand-in share one current step in the session state.
    void LogStep(int step) override {
        m_s.m_parts.session->qx_step_current = step;
        WriteLog(m_s.m_parts.log, lt_Debug, "TExamSession", "step " + std::to_string(step));
    }
    void ShowTransientMsg(const std::string& text) override { m_s.m_parts.showMsg(text); }
    void KillExamRoomClient() override { m_s.m_hooks.endExamRoomClient(); }
    // Drive letters have no meaning here: the examinee folder is a plain folder.
    void SubstRemove(char) override {}
    // The factor, the examinee's card number and the index-file extension are read anew on each
    // call, so the check works with the values in force at hand-in and not with those of the
    // session's start.
    bool VerifyRecordings(const std::string& folder, std::string& errorList) override {
        return QX_VerifyHandInRecordings(m_s.m_parts.integrityFactor->Get(), folder, m_s.Info().PermitCardID,
                                         m_s.m_parts.resultChecker->Settings().QuestIndexFileExt, errorList);
    }

private:
    TExamSession& m_s;
};

// ---- the hand-in view's host ----

class TExamSession::TViewHost : public IHandPaperViewHost {
public:
    explicit TViewHost(TExamSession& s) : m_s(s) {}
    TSessionState& Session() override { return *m_s.m_parts.session; }
    const TRunRules& RunRules() override { return m_s.Run(); }
    IClock& Clock() override { return *m_s.m_parts.clock; }
    IMessagePresenter& Messages() override { return *m_s.m_parts.presenter; }
    ILogServicePtr Log() override { return m_s.m_parts.log; }
    IProtocolResolveClient* ProtocolClient() override { return m_s.m_parts.protocol.get(); }
    bool DoingHandPaper() override { return m_s.m_handPaper->DoingHandPaper(); }
    void HandPaperAgain() override { m_s.m_handPaper->HandPaper(false); }
    void SendState() override { m_s.m_state->SendState(false); }
    // Without the examinee's subject list, the module count of the session decides.
    bool IsLastStuOrderID(const std::string& permitCardId, int orderId) override {
        if (m_s.m_parts.link) return m_s.m_parts.link->IsLastStuOrderID(permitCardId, orderId);
        // In a single-module session any order counts as the last. With three modules, order 2 is
        // not the last and order 3 is; the comparison is >= so that an order beyond the count also
        // ends the exam instead of waiting for a module that does not exist.
        const TSessionState& ss = *m_s.m_parts.session;
        return !ss.bMultiModuleExamMode || orderId >= ss.iMultiModuleExamMode_ModuleCount;
    }
    void DoWork2(bool epaperSteps, std::function<void(bool ok, const std::string& error)> done) override {
        m_s.m_hooks.doWork2(epaperSteps, std::move(done));
    }
    void QuitStuExam() override { m_s.m_hooks.quitStuExam(); }
    // The order matters: handedIn is set first so that commands asking HandedIn from here on see
    // the paper as given in, then the second timer stops, and the page is freed last, when no new
    // tick can start and publish times to it.
    void OnHandedIn() override {
        m_s.m_examClock->handedIn = true;
        m_s.StopClocks();
        m_s.m_ctrl->FreePage();
    }
    void LogStep(int step) override { m_s.m_handHost->LogStep(step); }
    // Reply 125, as the data module hands it on.
    void OnGiveupReply(std::function<void(const std::string& state)> then) override {
        // Without a data module the fallback drops the handler, and then is not called at all. A
        // reply that lacks the state field is passed on as an empty string, so the receiver cannot
        // tell it from a reply with an empty state.
        m_s.Dm().OnReply(125, [then = std::move(then)](const TTextDict& reply) {
            auto it = reply.find("state");
            then(it == reply.end() ? std::string() : Trim(it->second));
        });
    }
    void CallAloneHand(const std::string& jkypwd, const std::string& permitCardId) override {
        m_s.m_hooks.callAloneHand(jkypwd, permitCardId);
    }
    void OpenWebLink() override { m_s.m_parts.openWebLink(); }
    std::string ShowTouchKeyboard() override {
        return QX_ShowTouchKeyboard(*m_s.m_parts.session, QX_TouchKeyboardCommand(), "",
                                    *m_s.m_parts.processes);
    }
    std::string ExamProject() override { return m_s.ExamProject(); }
    uint32_t ExamProjectColor() override {
        return m_s.m_parts.link ? m_s.m_parts.link->ExamProjectColor() : 0;
    }
    std::string SeatNo() override { return m_s.MachineNo(); }
    // A missing photo becomes an empty string, so the view tests for emptiness and not for an
    // optional.
    std::string Photo() override { return m_s.m_ctrl->StudentPhoto().bytes.value_or(""); }

private:
    TExamSession& m_s;
};

// ---- the state reporter's context ----

class TExamSession::TStateCtx : public IStateContext {
public:
    explicit TStateCtx(TExamSession& s) : m_s(s) {}
    void Log(TLogType level, const std::string& text) override {
        WriteLog(m_s.m_parts.log, level, "TExamSession", text);
    }
    const TRunRules& Rules() override { return m_s.m_parts.way; }
    bool MultiModuleExamMode() override { return m_s.m_parts.session->bMultiModuleExamMode; }
    // [sys] StatusInterval of local.ini as the data module read it (0 without the file).
    int StatusIntervalMs() override { return m_s.m_parts.session->iStatusInterval; }
    TStuExamInfo& Info() override { return m_s.Info(); }
    // One call fills the whole snapshot through output arguments, so its fields describe the same
    // moment. The arguments are matched by position: keep their order in step with fnGetGroupID.
    TGroupSnapshot GroupSnapshot() override {
        TGroupSnapshot g;
        m_s.m_ctrl->fnGetGroupID(g.gid, g.GLeftTime, g.GroSampleLeftTimes, g.AMarkStr, g.AllAnswer,
                                 g.CurGrpId, g.LocalIp, g.WholeLeft, g.GLock);
        return g;
    }
    std::string IntegrityFactor() override { return m_s.m_parts.integrityFactor->Get(); }
    TAnswerLogState& AnswerLog() override { return *m_s.m_parts.answerLog; }
    std::string ProgramFolder() override { return m_s.m_settings.appPath; }
    std::string ClientDataPath() override { return m_s.ClientDataPath(); }
    std::string SvrCHCID() override { return std::to_string(m_s.Info().KcID); }
    // State files and answer files both take the paper's extension, the same setting the hand-in
    // host returns from PaperExt. Changing one of the three alone would make the writers and
    // readers of these files disagree.
    std::string StateFileExt() override { return m_s.m_settings.paperExt; }
    std::string AnswerFileExt() override { return m_s.m_settings.paperExt; }
    std::string AnswerLogFileName() override { return m_s.m_parts.answerLog->CarrierName(); }
    void SetAnswerLogFileName(const std::string& name) override {
        m_s.m_parts.answerLog->SetCarrierName(name);
    }
    std::string LastQueId() override { return m_s.m_parts.session->qx_LastQueId; }
    int HandPaperResult() override { return m_s.m_handPaper->HandPaperResult(); }
    bool DoingHandPaper() override { return m_s.m_handPaper->DoingHandPaper(); }
    bool StartHandPaper() override { return m_s.m_handPaper->StartedHandPaper(); }
    bool ExamPause() override { return m_s.m_examPause; }
    void HandPaper() override { m_s.m_handPaper->HandPaper(false); }
    // Without a configuration record the paper counts as an ordinary one, since the null test
    // comes before the type is read.
    bool InterpretationPaper() override {
        const TTkConfigInfo* tk = m_s.m_parts.session->g_LocalParam.TkConfigInfo().get();
        return tk && (tk->PaperType == 1 || tk->PaperType == 2);
    }
    int CanAutoHandPaper() override {
        return m_s.m_parts.paperShow ? m_s.m_parts.paperShow->CanAutoHandPaper() : 3;
    }
    void ChangeConnState(int state) override {
        if (m_s.m_parts.paperShow) m_s.m_parts.paperShow->ChangeConnState(state);
    }
    void DoSaveAns() override { m_s.DoSaveAns(); }
    // The window reads both buttons from the model's flags (the saving worker's and the hand-in's
    // state), so a change is a redraw of the flags.
    void EnableSaveButton(bool) override { m_s.m_formModel->FlagsChanged(); }
    void EnableHandPaperButton(bool) override { m_s.m_formModel->FlagsChanged(); }
    bool ServiceSave(int& errorCode) override { return m_s.ServiceSave(errorCode); }
    bool HasClientTest() override { return m_s.m_parts.hasClientTest(); }
    // Returns -1 when there is no protocol client. LastRequestSEQ gives -1 in the same case, so a
    // caller has no request to wait for.
    int Send511(const std::string& stuNo, const std::string& device, int state, int leftTime, int progress,
                int orderId, const std::string& logFileName) override {
        if (!m_s.m_parts.protocol) return -1;
        return m_s.m_parts.protocol->Send_CMD_511(stuNo, device, state, leftTime, progress, orderId,
                                                  logFileName);
    }
    IDataModule& DataModule() override { return m_s.Dm(); }
    void Wait(int ms) override { m_s.Wait(ms); }
    void ShowEndingMsg(const std::string& text, int seconds) override {
        m_s.m_parts.presenter->ShowLastNotice(
            text, seconds, [this](auto& t) { Log(lt_Error, "考生端退出，提示未读完：" + t); });
    }
    void Quit() override { m_s.m_hooks.quitStuExam(); }
    void PostRefresh(int type, const std::string& hint) override { m_s.m_parts.postRefresh(type, hint); }
    // Starting a QTimer that is already active begins its interval again, so repeated calls with
    // true, closer together than the poll interval, would keep putting the poll off. The isActive
    // test lets a running wait go on undisturbed.
    void WatchReplies(bool on) override {
        if (!on) m_s.m_replyTimer.stop();
        else if (!m_s.m_replyTimer.isActive()) m_s.m_replyTimer.start();
    }
    std::string AppHandle() override { return m_s.m_parts.guardHandle(); }
    int LastRequestSEQ() override {
        return m_s.m_parts.protocol ? m_s.m_parts.protocol->LastRequestSEQ() : -1;
    }
    // A request is dropped by command and sequence number together. The reports of this context go
    // out through Send511, so the command is fixed here and the caller passes just the number.
    void AbandonReply(int seq) override {
        if (m_s.m_parts.protocol) m_s.m_parts.protocol->AbandonRequestSEQ(511, seq);
    }

private:
    TExamSession& m_s;
};

// ---- the invigilator commands' context ----

class TExamSession::TCommandCtx : public ICommandContext {
public:
    explicit TCommandCtx(TExamSession& s) : m_s(s) {}
    void Log(TLogType level, const std::string& text) override {
        WriteLog(m_s.m_parts.log, level, "TExamSession", text);
    }
    TStuExamInfo& Info() override { return m_s.Info(); }
    const TRunRules& Rules() override { return m_s.m_parts.way; }
    // The offline exam pack's rollback: its window and its log.
    bool SingleExamRollback(int& seconds, std::string& reason) override {
        return m_s.m_parts.singleExamRollback && m_s.m_parts.singleExamRollback(seconds, reason);
    }
    void ExamPackRollBackLog(const std::string& reason, const std::string& label, int seconds, int added,
                             int type) override {
        if (m_s.m_parts.examPackRollBackLog)
            m_s.m_parts.examPackRollBackLog(reason, label, seconds, added, type);
    }
    bool DoingHandPaper() override { return m_s.m_handPaper->DoingHandPaper(); }
    bool StartedAnswering() override { return m_s.m_ctrl->StartedAnswering(); }
    void SetHandPaperType(int type) override { m_s.m_parts.session->g_LocalParam.SetHandPaperType(type); }
    void HandPaper() override { m_s.m_handPaper->HandPaper(false); }
    void ShowInfoBox(const std::string& caption, const std::string& text) override {
        m_s.m_parts.presenter->ShowMessageBox(text, caption, TMsgIcon::Information);
    }
    // The commands' notices are modal and shown one at a time in arrival order; the handler goes
    // on at once, so no command waits for the examinee to read one.
    void ShowMsg(const std::string& text, int countdown) override {
        // A notice that cannot be queued is written to the log with its text, so there is a trace
        // of what the examinee was not shown.
        if (!m_s.m_parts.presenter->QueueNotice(text, countdown)) Log(lt_Error, "提示未显示：" + text);
    }
    void ShowEndingMsg(const std::string& text, int countdown) override {
        notices().ShowLastNotice(text, countdown,
                                 [this](auto& t) { Log(lt_Error, "考生端退出，提示未读完：" + t); });
    }
    uint64_t OpenNoticeWait(const std::string& w) override { return notices().OpenNoticeWait(w); }
    void CloseNoticeWait(uint64_t w, const std::function<void()>& f) override {
        notices().CloseNoticeWait(w, f);
    }
    IMessagePresenter& notices() { return *m_s.m_parts.presenter; }
    void Wait(int ms) override { m_s.Wait(ms); }
    // Both run from the event loop while this context lives.
    void Post(std::function<void()> fn) override { QTimer::singleShot(0, &m_guard, std::move(fn)); }
    void After(int ms, std::function<void()> fn) override { QTimer::singleShot(ms, &m_guard, std::move(fn)); }
    bool HandedIn() override { return m_s.m_examClock && m_s.m_examClock->handedIn; }
    // A grant works on the session's copies of the part times, so they are refreshed first. Inside
    // a clock tick OnSecond has already done that, and a second pull would undo what the tick
    // changed but has not pushed back: a part counted down from 100 to 99 would return to 100.
    void BeforeGrant() override {
        if (!m_s.m_inClocks) m_s.PullPartTimes();
    }
    // The log record holds a 16-bit operation code, so op must lie between 0 and 65535; a larger
    // value would be cut to its low 16 bits.
    void AddEventRecord(int op, const std::string& remark, TDateTime time) override {
        m_s.m_handHost->AddToLogRecList(static_cast<uint16_t>(op), remark, time);
    }
    void SendStuState() override { m_s.m_state->SendStuState(); }
    void SendState(bool bAnswerLog, std::function<void(bool)> done) override {
        m_s.m_state->SendState(bAnswerLog, std::move(done));
    }
    // A collection waits for a running save.
    bool SaveButtonEnabled() override { return !m_s.m_save->Worker().IsBusy(); }
    // The condition is that the worker is idle, and the wait is bounded by timeoutMs on the
    // session's clock. The worker's Ended is handed over beside the condition, but it is IsBusy
    // that decides whether the save is over.
    bool WaitForSave(int timeoutMs) override {
        TSaveOrHandPaper& worker = m_s.m_save->Worker();
        return waitUntil([&worker] { return !worker.IsBusy(); }, worker.Ended(), timeoutMs,
                         *m_s.m_parts.clock);
    }
    void Send521(const std::string& verify, const std::string& code, int actualAddTime,
                 int leftTime) override {
        m_s.Send521(verify, code, actualAddTime, leftTime);
    }
    // The client takes the four numbers in the reverse of this method's order. A call with part
    // grant 60, unlock flag 1, actual grant 120 and 1800 seconds left reaches Send_CMD_523 as
    // 1800, 120, 1, 60. They are plain integers, so the compiler will not notice a swap.
    void Send523(const std::string& verify, const std::string& code, int grpActualAddTime, int grpUnlockFlag,
                 int actualAddTime, int leftTime) override {
        if (m_s.m_parts.protocol) {
            m_s.m_parts.protocol->Send_CMD_523(verify, code, leftTime, actualAddTime, grpUnlockFlag,
                                               grpActualAddTime);
            // The sequence number must be read straight after the send: another request in between
            // would change LastRequestSEQ and tie this verify code to the wrong request.
            m_s.m_parts.session->reportCodes.Sent(523, m_s.m_parts.protocol->LastRequestSEQ(), verify);
        }
        // The code is remembered even without a protocol client, so the session state shows the
        // latest command handled whether or not a report could go out.
        m_s.m_parts.session->sQX_VerifyCode1 = verify;
    }
    bool MainWindowVisible() override {
        return m_s.m_parts.mainWindowVisible ? m_s.m_parts.mainWindowVisible() : false;
    }
    // No notice shows while the lock screen does: neither covers the other.
    void ShowLockScreen(const std::string& hint) override {
        if (!m_s.m_parts.showLockScreen) return Log(lt_Debug, "lock screen: no window");
        // The hold lasts until this function returns, that is, for as long as showLockScreen runs.
        // It is taken after the test for a window, so a session without a lock screen does not
        // hold notices back.
        TNoticesHeld held(*m_s.m_parts.presenter, "lock screen");
        m_s.m_parts.showLockScreen(hint);
    }
    bool CloseLockScreen() override { return m_s.m_parts.closeLockScreen && m_s.m_parts.closeLockScreen(); }
    // Runs the same hook as KillExamRoomClient of the hand-in host, so a change to that hook
    // affects both the invigilator's reset and the end of a hand-in.
    void OnlineReset() override { m_s.m_hooks.endExamRoomClient(); }
    void SetExamPause(bool pause) override {
        m_s.m_examClock->paused = pause;
        if (m_s.m_parts.paperShow) m_s.m_parts.paperShow->SetExamPause(pause);
    }
    bool ExamRollback(const std::string& id, const std::string& type, int seconds, int actualAdd) override {
        return m_s.m_parts.paperShow && m_s.m_parts.paperShow->ExamRollback(id, type, seconds, actualAdd);
    }
    // The signed range test comes before the cast, because -1 turned into size_t would become a
    // huge index. An index outside the parts gives an empty name.
    std::string PartName(int i) override {
        const auto& g = m_s.m_ctrl->Groups();
        return i >= 0 && i < static_cast<int>(g.size()) ? g[static_cast<size_t>(i)].title : std::string();
    }
    // An index outside the parts counts as not locked, so a caller that must tell the two apart
    // has to check the index itself.
    bool PartLocked(int i) override {
        const auto& g = m_s.m_ctrl->Groups();
        return i >= 0 && i < static_cast<int>(g.size()) && g[static_cast<size_t>(i)].GpLocked;
    }
    // A part's own time counts only where parts have time limits.
    TPartTimes* Part(int i) override { return m_s.m_ctrl->g_GpTimeLimited ? m_s.PartTimes(i) : nullptr; }
    // The lock is kept twice, in the page's group and in the session's copy of the part times, and
    // both are cleared. Commands can run inside a clock tick, and if the copy were still locked
    // the push at the end of that tick would carry the old lock back to the page.
    void UnlockPart(int i) override {
        m_s.m_ctrl->UnlockGroup(i);
        if (TPartTimes* p = m_s.PartTimes(i)) p->GpLocked = false;
    }
    void Quit() override { m_s.m_hooks.quitStuExam(); }
    std::string RollbackQuestLabel() override { return m_s.m_parts.session->qx_sRollbackQuestLabel; }

private:
    TExamSession& m_s;
    QObject m_guard;  // what Post and After left pending goes with the context
};

// ---- the clocks' hosts ----

class TExamSession::TClockHost : public IExamClockHost {
public:
    explicit TClockHost(TExamSession& s) : m_s(s) {}
    void Log(TLogType level, const std::string& text) override {
        WriteLog(m_s.m_parts.log, level, "TExamSession", text);
    }
    // Called by the exam clock, hence between the pull and the push of the part times in OnSecond.
    // Pending commands therefore change the copies, and the push hands their result to the page.
    void ApplyPendingUnlockAndAddTime() override { m_s.m_commands->OnClockTick(); }
    // Publishes the texts for the time labels in one call. An empty string marks a time this clock
    // does not supply: the part time when parts have limits, and the time over the modules when
    // the session does not ask for it.
    void RefreshInfo() override {
        TStuExamInfo& info = m_s.Info();
        const TSessionState& ss = *m_s.m_parts.session;
        const std::string whole = FormatLeftTime(info.LeftTime());
        // With part time limits the part clock sets its own labels.
        m_s.m_ctrl->PublishLeftTimeTexts(
            whole,
            m_s.m_ctrl->g_GpTimeLimited ? std::string() : FormatLeftTime(m_s.m_ctrl->g_GpCurrentLeftTime),
            ss.bMultiModuleExamMode_ShowTotalLeftTime ? FormatLeftTime(info.LeftTime2()) : std::string(), {});
    }
    // questIndex is looked up as a QFlowID, which counts from 0 (the caption beside the stem shows
    // QFlowID + 1). Kind 0 is returned when no question matches.
    int CurrentQuestionKind() override {
        const TQuestion* q = m_s.m_ctrl->GetQuestByQFlowID(m_s.m_ctrl->CurrentQuest().questIndex);
        return q ? q->QuestionType : 0;
    }
    void AutoSave(int) override { m_s.SaveNow(); }
    // The clock is built before the mock exam and can outlast it during destruction, hence the
    // null test.
    void ArmAutoExam() override {
        if (m_s.m_mockExam) m_s.m_mockExam->QX_AutoExam();
    }
    void ShowDelayMsg(const std::string& text, int countdown) override {
        m_s.m_parts.presenter->ShowDelayMsg(text, countdown, false);
    }
    void RestartCalculatorIfNeeded() override {
        if (m_s.m_parts.session->qx_bNeedRestartCalc) m_s.m_ctrl->QX_pdShowC();
    }

private:
    TExamSession& m_s;
};

// ---- the mock automatic exam ordered by the invigilator ----

class TExamSession::TMockCtx : public IMockExamContext {
public:
    // The timer fires once for each arming, so the mock exam goes on just as long as its steps arm
    // it again. The slot tests m_mockExam because the destructor frees the mock exam before this
    // context and its timer.
    explicit TMockCtx(TExamSession& s) : m_s(s) {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_s.m_mockExam) m_s.m_mockExam->Step();
        });
    }
    void Log(TLogType level, const std::string& text) override {
        WriteLog(m_s.m_parts.log, level, "TExamSession", text);
    }
    std::string StudentNo() override { return m_s.Info().StundentNo; }
    // Arming a timer that is still pending replaces the earlier delay, so there is at most one
    // step outstanding.
    void ArmTimer(int ms) override { m_timer.start(ms); }
    void DisarmTimer() override { m_timer.stop(); }
    bool TimerArmed() override { return m_timer.isActive(); }
    TQuestion* CurrentQuestion() override {
        return m_s.m_parts.paperShow ? m_s.m_parts.paperShow->fnGetCurrentQuestion() : nullptr;
    }
    bool CanSwitchQuestion() override {
        return m_s.m_parts.paperShow && m_s.m_parts.paperShow->CanSwitchQuestion();
    }
    IAnswerControlsProvider* Controls() override {
        return m_s.m_parts.answerControls ? m_s.m_parts.answerControls() : nullptr;
    }
    bool SampleCountdownRunning() override { return m_s.m_formModel->SampleCountdownRunning(); }
    // The configured value is put in lower case first, so "Whole" and "WHOLE" match as well.
    // Without a configuration the layout counts as not whole.
    bool WholeLayout() override {
        return m_s.m_parts.config && LowerCase(m_s.m_parts.config->PaperShowWay()) == "whole";
    }
    // The show type of the part the views moved in last.
    int QuestionGroupShowType() override { return m_s.m_parts.session->iQuestionGroupShowType; }
    void ShowClient(bool questionPage, int partIndex) override {
        m_s.m_formModel->ShowClientRequested(questionPage, partIndex);
    }
    bool IsLastQuestion(TQuestion* q) override { return m_s.m_ctrl->QX_IsLastQuestion(q); }
    bool IsLastQuestionOfPart(TQuestion* q) override {
        // Questions are compared by address, so q must be the object held in the tiles and not a
        // copy of it. The empty test must come first, since back() on a part without tiles is
        // undefined.
        for (const TQuestGroup& g : m_s.m_ctrl->Groups())
            if (!g.tiles.empty() && g.tiles.back().quest == q) return true;
        return false;
    }
    void CheckIfAllGroupLocked() override { m_s.m_ctrl->CheckIfAllGroupLocked(false); }
    int NextPartIndex() override { return m_s.m_ctrl->QuestionGroupIndex(); }
    void GoToNextQuestion() override {
        if (m_s.m_parts.paperShow) m_s.m_parts.paperShow->GoToNextQuestion(nullptr);
    }
    void GoToPrioQuestion() override {
        if (m_s.m_parts.paperShow) m_s.m_parts.paperShow->GoToPrioQuestion(nullptr);
    }
    void Pause(int ms) override { m_s.Wait(ms); }

private:
    TExamSession& m_s;
    QTimer m_timer;
};

// Carries out what the part clock orders during its tick. Labels, notices and saves take effect at
// once, while the parts page is noted as due and left to OnSecond.
class TExamSession::TPartHost : public IPartClockHost {
public:
    explicit TPartHost(TExamSession& s) : m_s(s) {}
    void Log(TLogType level, const std::string& text) override {
        WriteLog(m_s.m_parts.log, level, "TExamSession", text);
    }
    // Shown once the tick's times are written back, so the page draws the part as locked.
    void ShowPartsPage(bool onlyIfHidden) override {
        // 1 means show the page if it is hidden and 2 means show it in any case. Taking the larger
        // value keeps the stronger of several requests in one tick: 2 followed by 1 stays 2.
        // OnSecond reads the value and sets it back to 0.
        m_s.m_partsPageDue = std::max(m_s.m_partsPageDue, onlyIfHidden ? 1 : 2);
    }
    void SetPartLabels(bool red, int leftSeconds) override {
        m_s.m_formModel->SetPartClock(red, leftSeconds);
    }
    void ShowDelayMsg(const std::string& text, int countdown) override {
        m_s.m_parts.presenter->ShowDelayMsg(text, countdown, false);
    }
    // The request goes to the exam clock, so both clocks share one time check instead of each
    // running its own.
    void PostCheckTimeMsg() override { m_s.m_examClock->PostCheckTimeMsg(); }
    void AddEventRecord(int op, const std::string& remark, TDateTime time) override {
        m_s.m_handHost->AddToLogRecList(static_cast<uint16_t>(op), remark, time);
    }
    void SaveAnswers() override { m_s.SaveNow(); }
    void CloseMsgWindows() override { m_s.m_parts.presenter->CloseMsgWindow(); }
    bool ExamTimeRunning() override { return m_s.m_examClockRunning; }

private:
    TExamSession& m_s;
};

// Lets the add-time commands reach the examinee, the server and the log. Notices, reports and
// event records take the same routes as those of the other commands, so they keep one order and
// one format.
class TExamSession::TAddTimeHost : public IAddTimeHost {
public:
    explicit TAddTimeHost(TExamSession& s) : m_s(s) {}
    // True from the first answering until the hand-in controller has a result other than 0. A
    // hand-in that has begun but has no result yet still counts as answering.
    bool Answering() override {
        return m_s.m_ctrl->StartedAnswering() && m_s.m_handPaper->HandPaperResult() == 0;
    }
    // Goes through the command context so that add-time notices join the same queue as those of
    // the other commands and none is shown on top of another.
    void ShowMsg(const std::string& text, int countdown) override {
        m_s.m_commandCtx->ShowMsg(text, countdown);
    }
    void Send521(const std::string& verify, const std::string& code, int actualAddTime,
                 int leftTime) override {
        m_s.Send521(verify, code, actualAddTime, leftTime);
    }
    void Log(TLogType level, const std::string& text) override {
        WriteLog(m_s.m_parts.log, level, "TExamSession", text);
    }
    void AddEventRecord(int op, const std::string& remark, TDateTime time) override {
        m_s.m_handHost->AddToLogRecList(static_cast<uint16_t>(op), remark, time);
    }
    void SendStuState() override { m_s.m_state->SendStuState(); }
    // The offline exam pack records each applied grant and tells the examinee.
    void GrantApplied(int asked, int before, int after, int added) override {
        if (!m_s.m_parts.way.FromExamPack()) return;
        if (m_s.m_parts.examPackAddTimeLog) m_s.m_parts.examPackAddTimeLog(asked, before, after, added);
        // Both figures are shown because the time given can differ from the time asked: a request
        // for 300 seconds of which 240 were added names 300 and 240.
        ShowMsg("补时成功：请求补时" + std::to_string(asked) + "秒，实际补时" + std::to_string(added) + "秒",
                6);
    }

private:
    TExamSession& m_s;
};

// ---- the session ----

TExamSession::TExamSession(TExamSessionParts parts, TMainCtrlSettings settings, TMainCtrlDeps hooks)
    : m_parts(std::move(parts)),
      m_settings(std::move(settings)),
      m_hooks(std::move(hooks)),
      m_rng(static_cast<uint32_t>(m_parts.clock ? m_parts.clock->MonotonicMs() : 0)) {
    // m_rng is initialised before this check runs, which is why its seed tests the clock itself: a
    // missing clock then ends in this exception and not in a null access. The session is tested
    // before g_StuExamInfo is read from it. Parts not named here, such as log, link, config and
    // protocol, may be absent, and the adapters test for them.
    if (!m_parts.clock || !m_parts.session || !m_parts.presenter || !m_parts.session->g_StuExamInfo ||
        !m_parts.answerLog || !m_parts.integrityFactor || !m_parts.processes || !m_parts.tempFiles ||
        !m_parts.lockDown || !m_parts.encrypt || !m_parts.resultChecker)
        throw std::invalid_argument(
            "exam session: clock, session, examinee record, presenter, answer-log state, integrity factor, "
            "processes, temporary files, lock-down, cipher service and result checker are required");
    if (!m_parts.way.Settled()) throw std::invalid_argument("exam session: the run's way is required");

    // These adapters just store the reference to the session, so they can be built while the
    // controllers they will call are still null. They must come before the controllers, whose
    // constructors receive them.
    m_noDm = std::make_unique<TNoDataModule>();
    m_noWindows = std::make_unique<TNoWindows>();
    m_handHost = std::make_unique<THandHost>(*this);
    m_viewHost = std::make_unique<TViewHost>(*this);
    m_stateCtx = std::make_unique<TStateCtx>(*this);
    m_commandCtx = std::make_unique<TCommandCtx>(*this);
    m_clockHost = std::make_unique<TClockHost>(*this);
    m_partHost = std::make_unique<TPartHost>(*this);
    m_addTimeHost = std::make_unique<TAddTimeHost>(*this);

    // The save service is built from objects owned by the parts, so those must stay in place for
    // as long as m_save lives.
    m_save = std::make_unique<TSaveAnswer>(*m_parts.session, *m_parts.answerLog, *m_parts.integrityFactor,
                                           Run(), *m_parts.clock);
    m_save->Set_EncryptFactory(m_parts.encrypt);
    // An optional service is set when it is present; otherwise the setter is not called and the
    // save service keeps its own initial state.
    if (m_parts.config) m_save->Set_Config(m_parts.config);
    if (m_parts.protocol) m_save->Set_ProtocolClient(m_parts.protocol);
    if (m_parts.log) m_save->Set_Log(m_parts.log);
    if (!m_settings.appPath.empty()) m_save->Set_MainAppPath(m_settings.appPath);
    m_save->Set_DBBal(nullptr);
    if (m_parts.doScore) m_save->Set_DoScore(m_parts.doScore);
    if (m_parts.transfer) m_save->Set_TransClient(m_parts.transfer);
    if (m_parts.compress) m_save->Set_Compress(m_parts.compress);
    m_save->Set_TK_DataInfo(m_parts.tkData);

    IClock& clock = *m_parts.clock;
    // Works on a copy because m_hooks must keep what the caller supplied: the hosts call
    // quitStuExam, doWork2 and others from it later. The five fields set next are overwritten
    // whatever the caller gave, since the page controller and the session must share the same
    // clock, state, rules, presenter and temporary files.
    TMainCtrlDeps d = m_hooks;
    d.clock = &clock;
    d.session = m_parts.session;
    d.way = m_parts.way;
    d.presenter = m_parts.presenter;
    d.tempFiles = m_parts.tempFiles;
    // From here on a field is filled in only when the caller left it empty, so a caller can
    // replace any of these services or actions without touching the session.
    if (!d.log) d.log = m_parts.log;
    if (!d.encrypt) d.encrypt = m_parts.encrypt;
    if (!d.paperShow) d.paperShow = m_parts.paperShow;
    if (!d.config) d.config = m_parts.config;
    if (!d.dataModule) d.dataModule = m_parts.dataModule;
    if (!d.protocol) d.protocol = m_parts.protocol.get();
    if (!d.wait) d.wait = [this](int ms) { Wait(ms); };
    if (!d.random)
        d.random = [this](uint32_t n) {
            return n == 0 ? 0u : std::uniform_int_distribution<uint32_t>(0, n - 1)(m_rng);
        };
    // m_state and the clocks do not exist yet when these functions are stored. They are looked up
    // when a function runs, so the page controller must not call one from its constructor.
    if (!d.sendStuState) d.sendStuState = [this] { return m_state->SendStuState(); };
    if (!d.sendStuState2)
        d.sendStuState2 = [this](const std::string& type, int value) {
            // The type arrives as text while the reporter wants a number: "3" becomes 3, and text
            // that does not begin with a number becomes 0.
            return m_state->SendStuState2(std::atoi(type.c_str()), value);
        };
    if (!d.saveAns) d.saveAns = [this] { m_state->SaveAns(); };
    if (!d.firstSave) d.firstSave = [this](int& err) { return ServiceSave(err); };
    if (!d.startExamClock)
        d.startExamClock = [this] {
            // The limits and the test mode are copied to the clocks at this moment, because the
            // controller may not have known them at construction. They must be set before the
            // Start calls, and a later change in the controller does not reach the clocks by
            // itself.
            m_examClock->partsTimeLimited = m_ctrl->g_GpTimeLimited;
            m_examClock->testMode = m_settings.testMode;
            m_examClock->Start();
            m_partClock->partsTimeLimited = m_ctrl->g_GpTimeLimited;
            m_partClock->testMode = m_settings.testMode;
            m_partClock->questionGroupShowType = m_parts.session->iQuestionGroupShowType;
            m_partClock->Start();
            m_examClockRunning = true;
            m_secondTimer.start();
        };
    if (!d.startStateTimer)
        d.startStateTimer = [this] {
            // The state reporter shares the second timer with the exam clocks. Each has its own
            // flag, so either can start first and one can end without stopping the other.
            m_stateTimerRunning = true;
            m_secondTimer.start();
        };
    if (!d.examClockRunning) d.examClockRunning = [this] { return m_examClockRunning; };
    // Ctrl+Shift+F7 of the offline pack: the rollback request to the main window.
    if (!d.examPackRollback) d.examPackRollback = [this] { m_state->QX_ExamPack_Rollback(); };
    if (!d.integrityFactor) d.integrityFactor = m_parts.integrityFactor;
    if (!d.resultChecker) d.resultChecker = m_parts.resultChecker;
    m_ctrl = std::make_unique<TMainCtrl>(std::move(d), m_settings);

    m_state = std::make_unique<TStateReporter>(clock, *m_stateCtx, *m_parts.processes, *m_parts.tempFiles);
    m_examClock = std::make_unique<TExamClock>(clock, Info(), *m_clockHost);
    m_partClock = std::make_unique<TPartClock>(clock, *m_partHost);
    // Order matters from here: the add-time commands take a pointer to the part clock, the
    // invigilator commands take the add-time commands, and the mock exam takes
    // m_commands->refresh, so each must exist before the next is built.
    m_addTime = std::make_unique<TAddTimeCommands>(clock, Info(), *m_addTimeHost, m_partClock.get());
    m_addTime->multiModule = m_parts.session->bMultiModuleExamMode;
    m_commands = std::make_unique<TInvigilatorCommands>(clock, *m_commandCtx, *m_addTime);
    m_mockCtx = std::make_unique<TMockCtx>(*this);
    m_mockExam = std::make_unique<TMockAutoExam>(*m_mockCtx, m_commands->refresh);
    m_handPaper = std::make_unique<THandPaperCtrl>(*m_handHost);
    m_formModel = std::make_unique<TMainFormModelAdapter>(*this);
    // Set last, when the adapter exists, so the controller sends no changes to the window's model
    // before the session is complete. The destructor takes the observer away again.
    m_ctrl->SetObserver(m_formModel.get());

    // The timer is prepared but not started; the startExamClock and startStateTimer functions
    // start it, so nothing ticks before the page controller asks for it.
    m_secondTimer.setInterval(1000);
    QObject::connect(&m_secondTimer, &QTimer::timeout, [this] { OnSecond(); });
    // A state report's reply is looked for this often while one waits (a map lookup).
    m_replyTimer.setInterval(kReplyPollMs);
    QObject::connect(&m_replyTimer, &QTimer::timeout, [this] { m_state->PollReply(); });
    m_linkTimer.setInterval(kLinkCheckMs);
    QObject::connect(&m_linkTimer, &QTimer::timeout, [this] { m_state->OnStateImgTimer(); });
}

// Independent of the exam clocks: StopClocks leaves this timer running, so the link is still
// checked after the hand-in, until the session is destroyed.
void TExamSession::StartLinkCheck() { m_linkTimer.start(); }

// The timers stop first so that no tick meets a half-destroyed session. The mock exam goes before
// its context because it holds a reference to it. The observer is cleared because the controller
// must not notify the form model once that is freed.
TExamSession::~TExamSession() {
    m_secondTimer.stop();
    m_mockExam.reset();
    m_mockCtx.reset();
    m_linkTimer.stop();
    m_replyTimer.stop();
    if (m_ctrl) m_ctrl->SetObserver(nullptr);
}

IHandPaperHost& TExamSession::HandPaperHost() { return *m_handHost; }
IHandPaperViewHost& TExamSession::HandPaperViewHost() { return *m_viewHost; }
IMockExamContext& TExamSession::MockContext() { return *m_mockCtx; }
IStateContext& TExamSession::StateContext() { return *m_stateCtx; }
ICommandContext& TExamSession::CommandContext() { return *m_commandCtx; }
IExamClockHost& TExamSession::ExamClockHost() { return *m_clockHost; }

// The constructor refuses a session without this record, so it is dereferenced without a test.
// Code that replaces g_StuExamInfo later must not leave it null.
TStuExamInfo& TExamSession::Info() const { return *m_parts.session->g_StuExamInfo; }
const TRunRules& TExamSession::Run() const { return m_parts.way; }

// Callers need no null test: without a data module they get the fallback, which finds no packs and
// sends nothing.
IDataModule& TExamSession::Dm() { return m_parts.dataModule ? *m_parts.dataModule : *m_noDm; }

std::string TExamSession::MachineNo() const {
    return m_parts.link ? m_parts.link->MachineNo() : std::string();
}

// The link's name wins. The configured name is used when there is no link or when the link's name
// is empty.
std::string TExamSession::ExamProject() const {
    std::string project = m_parts.link ? m_parts.link->ExamProject() : std::string();
    if (project.empty() && m_parts.config) project = m_parts.config->ProjectName();
    return project;
}

// The setting comes first and the configuration is asked when it is empty. An empty path is
// returned without the suffix, because a separator added to nothing would name the root folder.
std::string TExamSession::ClientDataPath() const {
    std::string p = m_settings.clientDataPath;
    if (p.empty() && m_parts.config) p = m_parts.config->ClientDataPath();
    return p.empty() ? p : AddDirSuffix(p);
}

// A wait supplied in the parts replaces the built-in one. The built-in condition is false
// throughout, so it lasts the full time; other handlers run meanwhile, and callers must expect
// session state to have changed when it returns.
void TExamSession::Wait(int ms) {
    if (m_parts.wait) m_parts.wait(ms);
    // The steps that pause here wait for what another handler of this thread does (the exam
    // clock's unlock, a running save, the upload queue) and their callers need the outcome.
    else waitUntil([] { return false; }, ms, *m_parts.clock);
}

// Showing the page does not start the clocks; the page controller does that later through
// startExamClock. The result is the one ShowPage gives.
bool TExamSession::Start() { return m_ctrl->ShowPage(); }

// One tick has three stages: both clocks work on a copy of the part times, which is written back
// to the page; then a parts page that fell due is shown; then the state reporter gets its turn.
void TExamSession::OnSecond() {
    if (m_examClockRunning && !m_inClocks) {
        // A tick inside a notice of the previous tick would work on half-written copies; the
        // clocks count from a fixed base, so the next tick makes up for a skipped one.
        m_inClocks = true;
        // The exam clock ticks first because it applies pending unlocks and grants, and the part
        // clock must count with their results. Pull and push enclose both ticks, so the page sees
        // the outcome of the two together.
        PullPartTimes();
        m_examClock->Tick();
        m_partClock->Tick();
        PushPartTimes();
        m_inClocks = false;
        // Without time limits a part is always current once answering runs: no parts page.
        const int due = std::exchange(m_partsPageDue, 0);
        // A request of 2 shows the page in any case, and 1 does so when it is not already on
        // screen. The request was cleared on reading, so one that came while parts have no limits
        // is dropped, not kept for later.
        if (due && m_ctrl->g_GpTimeLimited && (due == 2 || !m_formModel->PartsPageShown()))
            m_formModel->ShowClientRequested(false, -1);
    }
    // Not covered by m_inClocks, so state reports go on while a notice holds up a clock tick. A
    // false result from OnTimer ends the reporter's share of the timer until startStateTimer is
    // called again.
    if (m_stateTimerRunning && !m_state->OnTimer()) m_stateTimerRunning = false;
    // The timer stops when neither user needs it. Stopping it for one alone would freeze the
    // other.
    if (!m_examClockRunning && !m_stateTimerRunning) m_secondTimer.stop();
}

// The flags are cleared along with the timer because other code reads them: the part clock's
// ExamTimeRunning and the page controller's examClockRunning both answer from m_examClockRunning.
// The reply and link timers are left alone.
void TExamSession::StopClocks() {
    m_examClockRunning = false;
    m_stateTimerRunning = false;
    m_secondTimer.stop();
}

// Saves only when qx_bSave asks for it, so the state reporter can call this often at little cost.
// SaveNow raises the flag first to force a save.
void TExamSession::DoSaveAns() {
    TSessionState& ss = *m_parts.session;
    if (!ss.qx_bSave) return;
    // Cleared before the save starts, so a request raised while Save runs stays set and is served
    // by the next call. Clearing it afterwards would lose that request.
    ss.qx_bSave = false;
    int err = 0;
    // Progress goes to OnSaveStateCallback, whereas ServiceSave reports to OnRunStateCallBack and
    // passes true for the first flag. A save refused here is logged with its code and not returned
    // to the caller.
    if (!m_save->Save(
            ss.g_LocalParam.StuPaper().get(), {},
            [this](int code, const std::string& msg) { m_state->OnSaveStateCallback(code, msg); }, false,
            false, err))
        WriteLog(m_parts.log, lt_Debug, "TExamSession", "save failed: " + std::to_string(err));
}

// Raising the flag makes DoSaveAns pass its own test. The automatic save, the part clock and the
// hand-in come this way, so they save even when no request was pending.
void TExamSession::SaveNow() {
    m_parts.session->qx_bSave = true;
    DoSaveAns();
}

// Does not look at qx_bSave and leaves it as it is, so a pending ordinary request survives.
// errCode is set to 0 first so that the caller does not read a code left from an earlier save. It
// also serves as the page controller's first save unless the caller supplied one.
bool TExamSession::ServiceSave(int& errCode) {
    errCode = 0;
    return m_save->Save(
        m_parts.session->g_LocalParam.StuPaper().get(), {},
        [this](int code, const std::string& msg) { m_state->OnRunStateCallBack(code, msg); }, true, false,
        errCode);
}

}  // namespace qx
