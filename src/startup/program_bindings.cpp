/*
 * Connects the start-up environments to the data module, the exam window, the locator and the
 * desktop. The hooks are mostly lambdas that look up their target when they are called, because
 * the environments can be bound before the data module or the exam window exists; a missing target
 * then means no action or an empty answer. QX_BindWaitExamRun instead reads its values once, so it
 * belongs at the start of a waiting run, after the login and the log's replacement. A paper switch
 * passes through QX_ProgramSelectPaper, which leaves the new command line in the session and the
 * arguments in QX_ProgramRestart().
 */
#include "startup/program_bindings.h"

#include "base/clock.h"
#include "base/convert.h"
#include "base/datetime.h"
#include "base/exception_text.h"
#include "base/paths.h"
#include "interpretation/ky_exam.h"
#include "interpretation/sound_device_test.h"
#include "link/datamodule/dm_guard.h"
#include "link/datamodule/dm_main.h"
#include "link/datamodule/local_settings.h"
#include "model/contracts/client_intf.h"
#include "model/contracts/protocol_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/process_helpers.h"
#include "model/helpers/system_helpers.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/services/exam_pack_record.h"
#include "model/services/session_state.h"
#include "platform/process/processes.h"
#include "session/handin/frm_hand_paper.h"
#include "session/mainwin/main_form.h"
#include "startup/confirm/login_confirm.h"
#include "startup/examwin/exam_window.h"
#include "startup/login/login_ctrl.h"
#include "startup/select/frm_select_paper.h"
#include "startup/splash/splash.h"
#include "startup/steps/step_ctrl.h"
#include "startup/waitexam/wait_exam_env.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>

namespace qx {

namespace {
// The locator's log as it is at each line (the exam-room start resets it), never raising: a line
// written before the log has its file is dropped, as the caller could not act on it.
class TProgramLog : public TLogServiceBase {
public:
    // The five levels share write(), which calls the given method on whichever log the locator
    // holds at that moment.
    void Debug(const std::string& s, const std::string& d) override { write(&ILogService::Debug, s, d); }
    void Info(const std::string& s, const std::string& d) override { write(&ILogService::Info, s, d); }
    void Warn(const std::string& s, const std::string& d) override { write(&ILogService::Warn, s, d); }
    void Error(const std::string& s, const std::string& d) override { write(&ILogService::Error, s, d); }
    void Fatal(const std::string& s, const std::string& d) override { write(&ILogService::Fatal, s, d); }
    std::string Get_LogFileName() override {
        try {
            if (ILogServicePtr log = current()) return log->Get_LogFileName();
        } catch (const std::exception&) {
            // A logger never fails its caller: no file name is the answer.
        }
        return {};
    }
    // Settings end here: the setters leave the locator's log as it is, and Get_Synchro answers
    // true whatever that log does.
    bool Get_Synchro() override { return true; }
    void Set_Synchro(bool) override {}
    void SetLogLevel(const std::string&) override {}
    void SetLogFileSavePath(const std::string&) override {}

private:
    using TWrite = void (ILogService::*)(const std::string&, const std::string&);
    // A locator that throws counts as having no log, so callers test for null alone.
    static ILogServicePtr current() {
        try {
            return TQXPubLib::Instance().GetLogService();
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    // The local pointer shares ownership, so the log outlives the call even if the locator
    // replaces it meanwhile.
    static void write(TWrite what, const std::string& source, const std::string& text) {
        try {
            if (ILogServicePtr log = current()) (log.get()->*what)(source, text);
        } catch (const std::exception&) {
            // A logger never fails its caller, and has nowhere else to tell: the line is dropped.
        }
    }
};

// The program's log where the run has one (none on the practice paths).
ILogServicePtr programLog() {
    // The locator is asked on each call. A null answer leaves the environment's log empty, so a
    // later binding can still fill it.
    try {
        if (!TQXPubLib::Instance().GetLogService()) return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
    // One forwarder serves every environment, as it keeps no state of its own.
    static const ILogServicePtr log = std::make_shared<TProgramLog>();
    return log;
}
}  // namespace

void QX_RestoreDesktopAndEndRoomClient() {
    ShowTrayWnd(true);
    // The argument is the block, not the permission: false allows the key combination again.
    QX_Set_CtrlAltDel(false);
    KillProcess("Pravik");
}

// The lambdas copy appPath, processes and session at binding. Set these in env beforehand, as
// later changes do not reach the hooks, and keep the two pointers valid for as long as a hook may
// run.
void QX_BindProgramStepHooks(TStepEnv& env) {
    if (!env.log) env.log = programLog();
    if (!env.checkAndEmptyUpPath)
        // Runs before the data module exists, so the guard is stopped by a routine of its own.
        env.checkAndEmptyUpPath = [appPath = env.appPath, processes = env.processes, session = env.session] {
            // Once the data module exists, its own routine does the work and the temporary guard
            // below is not built.
            if (dmMain) {
                dmMain->CheckAndEmptyUpPath();
                return;
            }
            // The session is read when the hook runs, so the testing and e-paper switches have
            // their values of that moment, not those at binding.
            const TSessionState& s = session ? *session : Session();
            TDmGuardDeps d;
            d.processes = processes ? processes : &platform::Processes();
            d.appPath = AddDirSuffix(appPath);
            d.timeText = [] { return FormatDateTime("yyyy-mm-dd hh:nn:ss", Clock().Now()); };
            d.testing = s.IsTesting;
            d.epaper = s.EPAPER.bEpaperMode;
            TDmGuard(std::move(d)).CheckAndEmptyUpPath();
        };
    if (!env.applicationHandle)
        // The guard daemon reaches this client through the data module's command socket.
        env.applicationHandle = [processes = env.processes] {
            // The name is made from this process's id, so the daemon must be given it by the
            // process that is to receive the commands.
            return QX_CommandSocketName((processes ? *processes : platform::Processes()).CurrentPid());
        };
    if (!env.hourglass)
        env.hourglass = [](bool busy) {
            // Qt stacks override cursors, so each set needs its own restore. The flag lets only a
            // change through: for busy, busy, not busy, one cursor is set and one restored.
            // Without it the second call would leave the wait cursor standing. Before the
            // application object exists nothing happens and the flag keeps its value.
            static bool shown = false;
            if (!QApplication::instance() || busy == shown) return;
            shown = busy;
            if (busy) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            else QApplication::restoreOverrideCursor();
        };
    if (!env.handInWindowInitialised)
        env.handInWindowInitialised = [] {
            if (TfrmExamWindow* w = QX_ExamWindow()) w->HandPaperView().ctrl.qx_bInit = true;
        };
}

void QX_BindProgramWaitExamHooks(TWaitExamEnv& env) {
    // The locator's log at each line: the exam-room start replaces it after this env is made.
    if (!env.log) env.log = programLog();
    if (!env.verifyTime2)
        env.verifyTime2 = [] {
            if (dmMain) dmMain->VerifyTime2();
        };
    if (!env.hideBackdrop) env.hideBackdrop = [] { TGStepCtrl::Instance().HideBackdrop(); };
    if (!env.examPackMoved)
        env.examPackMoved = [](const TExamPackRecord& pack) {
            // The subject list is kept apart from the pack, so each move has to copy all four
            // fields together. The id is held as text and as a number; a text that is no number,
            // such as "A12", gives 0 while the text stays readable.
            TExamPackSubjects& subjects = ExamPackSubjects();
            subjects.index = pack.CurIndex;
            subjects.indexText = pack.CurIndexText;
            subjects.OrderIDText = pack.CurOrderID;
            subjects.OrderID = StrToIntDef(pack.CurOrderID, 0);
        };
}

void QX_BindWaitExamRun(TWaitExamEnv& env) {
    // Can stay null when the run starts without a data module; the device id below allows for that
    // too.
    if (!env.dataModule) env.dataModule = dmMain;
    // The locator's log now: the exam-room start replaced the one the environment was made with,
    // and only the new one has its file.
    try {
        // Unlike the other fields, the log is replaced even when already set. If the locator has
        // none, or throws, the earlier one stays in use.
        if (ILogServicePtr log = TQXPubLib::Instance().GetLogService()) env.log = log;
    } catch (const std::exception&) {
        WriteLog(env.log, lt_Error, "QX_BindWaitExamRun",
                 "the program log not taken, the start-up one kept: " + CurrentExceptionText());
    }
    // The locator's client now: the one the data module's link sends and listens through.
    if (!env.protocol) env.protocol = TQXPubLib::Instance().GetProtocolClient();
    if (env.deviceId.empty()) {
        const auto& stu = env.S().g_StuExamInfo;
        // The order is the caller's value, then the login's, then the data module's. A login
        // record with an empty id falls through to the data module, and with neither source the id
        // stays empty.
        if (stu && !stu->DeviceID.empty()) env.deviceId = stu->DeviceID;
        else if (dmMain) env.deviceId = dmMain->m_deviceId;
    }
    if (env.clientVersion.empty()) env.clientVersion = kKsdVersion;
    if (env.computerName.empty()) env.computerName = GetSysComputerName();
}

bool QX_ProgramDoWork2(bool /*epaperSteps: the step controller reads the pack mode itself*/,
                       std::string& error) {
    // The error text is written only on failure; on success the caller's string keeps what it
    // held.
    TGStepCtrl& steps = TGStepCtrl::Instance();
    if (steps.DoWork2()) return true;
    error = steps.sLastErrMsg;
    return false;
}

void QX_BindProgramExamWindowEnv(TExamWindowEnv& env) {
    // Set without a test, so a caller's own value is overwritten here, unlike the fields below.
    env.settings.syncStartExam = true;
    if (env.settings.machineName.empty()) env.settings.machineName = GetSysComputerName();
    if (env.settings.clientVersion.empty()) env.settings.clientVersion = kKsdVersion;
    if (!env.doWork2) env.doWork2 = QX_ProgramDoWork2;
    // The lambda is needed because a default argument is not part of a function's type: the bare
    // function could not be called without its parts.
    if (!env.selectPaper) env.selectPaper = [] { QX_ProgramSelectPaper(); };
}

TRestartState& QX_ProgramRestart() {
    static TRestartState restart;
    return restart;
}

namespace {

// Answers the preview routine's questions from the given parts, or with the real windows where a
// part is empty. It holds the parts by reference, so they must outlive it, and it keeps the chosen
// id for QX_ProgramSelectPaper to read after the routine returns.
class TProgramPaperSwitch : public IPreviewContext {
public:
    explicit TProgramPaperSwitch(const TPaperSwitchParts& parts) : m_parts(parts) {}
    void Log(TLogType level, const std::string& text) override {
        if (level == lt_Error) DoWriteLogError("Tfrmmain", text);
        else DoWriteLogDebug("Tfrmmain", text);
    }
    bool EpaperMode() override { return Session().EPAPER.bEpaperMode; }
    std::optional<std::string> SelectPaper() override {
        std::optional<std::string> chosen;
        if (m_parts.choose) {
            chosen = m_parts.choose(CurrentPaperId());
        } else if (TfrmSelectPaper::QX_Show(nullptr, CurrentPaperId())) {
            chosen = TfrmSelectPaper::Instance()->ChosenPaperID();
        }
        // An empty id is treated like a closed window, so m_chosen never receives an empty choice.
        if (chosen && chosen->empty()) chosen.reset();
        if (chosen) m_chosen = *chosen;
        return chosen;
    }
    std::string CurrentPaperId() override { return Session().g_LocalParam.StuPaperTactic().PaperID; }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        if (m_parts.askYesNo) return m_parts.askYesNo(text, caption);
        return QMessageBox::question(nullptr, QString::fromStdString(caption), QString::fromStdString(text),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    void Terminate() override {
        // QCoreApplication::exit only asks the event loop to end and then returns, so the caller
        // can still store the restart data afterwards.
        if (m_parts.terminate) m_parts.terminate();
        else QCoreApplication::exit(0);
    }
    std::string m_chosen;

private:
    const TPaperSwitchParts& m_parts;
};

}  // namespace

bool QX_ProgramSelectPaper(const TPaperSwitchParts& parts) {
    TSessionState& s = Session();
    // The waiting controller keeps a restart command line only where the paper choice belongs.
    std::vector<std::string> args = TQXPubLib::CommandLine();
    // Both are needed: the session's line is rewritten for the new paper, and args[0] is replaced
    // below, which an empty list would not allow.
    if (s.qx_sRestartParam.empty() || args.empty()) {
        DoWriteLogError("Tfrmmain", "选择试卷：没有重新启动的命令行");
        return false;
    }
    // Built as a local value, so a refused or closed choice leaves the session and
    // QX_ProgramRestart() as they were.
    TRestartState next;
    next.args = std::move(args);
    next.args[0] = "CallByExamStudent";
    TProgramPaperSwitch ctx(parts);
    if (!QX_EpaperPreview_SelectPaper(ctx, next)) return false;
    // ApplyRestartPaper works on a list, so the single command line is wrapped as its one element
    // and read back from line[0].
    std::vector<std::string> line{s.qx_sRestartParam};
    ApplyRestartPaper(line, ctx.m_chosen);
    s.qx_sRestartParam = line[0];
    s.qx_bRestart = true;
    QX_ProgramRestart() = std::move(next);
    DoWriteLogDebug("Tfrmmain", "重新启动：" + s.qx_sRestartParam);
    return true;
}

QWidget* QX_MakeProgramSoundTest(QWidget* parent, bool listening) {
    TQXPubLib& lib = TQXPubLib::Instance();
    // The facade is created on first need. The cast gives null both when there is still none and
    // when it is of another class, and both end in the skipped test.
    if (!qx_KYExam) lib.GetKYExam();
    auto* ky = dynamic_cast<TKYExam*>(qx_KYExam.get());
    if (!ky) {
        DoWriteLogError("TfrmLoginConfirm", "no interpretation facade: the sound tests are skipped");
        return nullptr;
    }
    auto* panel = new TSoundTestPanel(*ky, lib.AppPath(), listening, parent);
    panel->onEvent = [](int code, const std::string& remark) {
        if (dmMain) dmMain->AddToLogRecList(static_cast<uint16_t>(code), remark, Session().QX_Now);
    };
    panel->onReport = [](int state, int progress) {
        // Client and examinee are looked up for each report, as the panel can outlast either;
        // without one of them nothing is sent and the answer is 1.
        auto pc = TQXPubLib::Instance().GetProtocolClient();
        const auto& stu = Session().g_StuExamInfo;
        if (!pc || !stu) return 1;
        return pc->Send_CMD_511(stu->PermitCardID, stu->DeviceID, state, stu->LeftTime(), progress,
                                stu->OrderID, "");
    };
    panel->onQuit = [] { QX_DoQuitStuExam(); };
    return panel;
}

void QX_BindProgramConfirmHooks(TConfirmEnv& env) {
    if (!env.verifyTime)
        env.verifyTime = [] {
            if (dmMain) dmMain->VerifyTime();
        };
    if (!env.makeSoundTest)
        env.makeSoundTest = [](QWidget* parent, TTestScreen screen) {
            // Only ImeThenListening asks for the listening variant; any other screen value gives
            // the panel with listening false.
            return QX_MakeProgramSoundTest(parent, screen == TTestScreen::ImeThenListening);
        };
}

void QX_BindProgramDataModuleDeps(TdmMainDeps& d) {
    if (!d.log) d.log = programLog();
    if (!d.mainWindow)
        d.mainWindow = []() -> QObject* {
            // Looked up at each call, since the window may not exist when the data module is
            // bound. Null tells the data module that there is no window to post to.
            TfrmExamWindow* w = QX_ExamWindow();
            return w ? static_cast<QObject*>(&w->MainForm()) : nullptr;
        };
    if (!d.parts)
        d.parts = [] {
            // A fresh copy of names and lock states for each call, so it does not follow later
            // unlocking; without an exam window the list is empty.
            std::vector<TPartLock> parts;
            if (TfrmExamWindow* w = QX_ExamWindow())
                for (const TPartState& p : w->SessionMain().Parts()) parts.push_back({p.name, p.locked});
            return parts;
        };
}

void QX_BindProgramLoginHooks(TLoginEnv& env, TdmMain& dm) {
    if (!env.log) env.log = programLog();
    // The hook keeps a pointer to dm, so the data module must outlive the login environment.
    if (!env.saveDeviceID)
        env.saveDeviceID = [dm = &dm](const std::string& deviceId) {
            if (!SaveDeviceID(dm->app_path, deviceId))
                DoWriteLogError("TLoginCtrl", "设备号保存失败：config/local.ini");
            // Set even when the file could not be written: this run goes on with the new id, and
            // only the stored copy is behind.
            dm->m_deviceId = deviceId;
        };
    if (!env.endForWrongVersion) env.endForWrongVersion = [] { QX_RestoreDesktopAndEndRoomClient(); };
}

void QX_BindProgramSplashHooks(TSplashEnv& env) {
    TQXPubLib& lib = TQXPubLib::Instance();
    // The locator keeps its services for the run; the splash only borrows them.
    if (!env.transfer) env.transfer = lib.GetTransferClient().get();
    if (!env.compress) env.compress = lib.GetCompressFactory().get();
    if (!env.log) env.log = programLog();
    // Asked for at each use, so a code that is set after the binding is still seen.
    if (!env.sessionCode) env.sessionCode = [] { return qx_SessionCode(); };
    // Without an offline pack the path stays empty; otherwise it is given its closing separator
    // here.
    if (env.examPackPath.empty() && !ExamPack().PackPath.empty())
        env.examPackPath = AddDirSuffix(ExamPack().PackPath);
}

}  // namespace qx
