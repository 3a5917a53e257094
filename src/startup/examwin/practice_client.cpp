#include "startup/examwin/practice_client.h"

#include "base/clock.h"
#include "base/paths.h"
#include "interpretation/view/ky_quest_show_factory.h"
#include "interpretation/view/paper_audio.h"
#include "link/lockdown/x11_window_lock.h"
#include "views/show/quest_show_registry.h"

#include "appcore/window_messages.h"
#include "files/crypto/cipher_md5.h"
#include "interpretation/ky_exam.h"
#include "link/core/link_services.h"
#include "link/datamodule/dm_main.h"
#include "link/transport/transport_services.h"
#include "model/config/qx_config.h"
#include "model/contracts/client_intf.h"
#include "model/contracts/compress_intf.h"
#include "model/helpers/process_helpers.h"
#include "model/helpers/system_helpers.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/services/answer_flush.h"
#include "model/services/exam_pack_record.h"
#include "model/services/local_param.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "paperbank/builder_paper.h"
#include "paperbank/service_registration_bank.h"
#include "platform/input/keyboard_state.h"
#include "platform/process/processes.h"
#include "platform/storage/private_files.h"
#include "platform/system/desktop.h"
#include "platform/system/memory_reuse.h"
#include "platform/system/thread_placement.h"
#include "session/handin/hand_paper_host.h"
#include "session/handin/service_registration_handin.h"
#include "session/mainwin/keep_awake_dbus.h"
#include "session/mainwin/main_form.h"
#include "startup/epaper.h"
#include "startup/examwin/exam_window.h"
#include "startup/examwin/start_warm_up.h"
#include "startup/ime/ime_menu.h"
#include "startup/login/login_ctrl.h"
#include "startup/program_bindings.h"
#include "startup/program_body.h"
#include "startup/rules/protocol_viewer.h"
#include "startup/splash/splash.h"
#include "startup/startup_windows.h"
#include "startup/steps/default_package.h"
#include "startup/steps/step_ctrl.h"
#include "startup/waitexam/frm_wait_exam.h"
#include "startup/waitexam/register_windows.h"
#include "startup/waitexam/start_read_ahead.h"
#include "startup/waitexam/wait_exam_env.h"
#include "theme/font_warm_up.h"
#include "theme/theme.h"
#include "tools/keyboard/keyboard.h"
#include "views/base/answer_writes.h"
#include "views/frame/window_factory.h"
#include "views/one/quest_show_one.h"
#include "views/outside/start_app.h"
#include "views/show/quest_show_registry.h"
#include "views/whole/all_quest_show.h"

#include "startup/window_focus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>

#include <atomic>
#include <clocale>
#include <filesystem>
#include <iostream>
#include <optional>

namespace qx {

// The answer records' shared state (files/answers/answer_log.h, whose record type the link layer's event
// list also names).
struct TAnswerLogState;
TAnswerLogState& AnswerLogState();

namespace {

// The heap the start-up takes to the first question (window buffers and widgets; about 19 MB on
// an 800x800 screen), with room for a larger screen's buffers.
constexpr std::size_t kStartHeapBytes = 24u << 20;

void showBox(const std::string& text, const std::string& caption, QMessageBox::Icon icon) {
    std::cerr << caption << ": " << text << std::endl;  // also for a terminal without a desktop
    InstallCjkFontSubstitutions();                      // a message may come before the windows
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton);
    box.addButton("确定", QMessageBox::AcceptRole);
    box.exec();
}

// The interpretation audio at the hand-in, through the run's facade (nothing when it has none).
class TKYHandInAudio : public IHandInAudio {
public:
    void QX_AC_Stop() override {
        if (TKYExam* ky = facade()) ky->QX_AC_Stop();
    }
    void QX_RC_Replay_Stop() override {
        if (TKYExam* ky = facade()) ky->QX_RC_Replay_Stop();
    }
    // Stopping the recording writes its last segment before the paper is packed.
    void QX_RC_Stop() override {
        if (TKYExam* ky = facade()) ky->QX_RC_Stop();
    }

private:
    static TKYExam* facade() { return dynamic_cast<TKYExam*>(qx_KYExam.get()); }
};

}  // namespace

// The exam window's services: those of the locator and the data module of this run.
TExamWindowEnv QX_ExamWindowEnv(TWindowFactory& windows, int handInStateDelayMs,
                                platform::IKeepAwake* keepAwake) {
    TQXPubLib& lib = TQXPubLib::Instance();
    TExamWindowEnv env;
    env.clock = &Clock();
    env.session = &Session();
    env.presenter = &MessagePresenter();
    env.processes = &platform::Processes();
    env.windows = &windows;
    env.config = lib.GetQxConfig();
    env.encrypt = lib.GetEncrypt();
    env.log = lib.GetLogService();
    env.dataModule = dmMain;
    // Read when shown: the step controller copies the machine number after the data module exists.
    env.machineNo = [] { return dmMain ? dmMain->sPubMachineNo : std::string(); };
    env.examProject = [] { return dmMain ? dmMain->sExamProject : std::string(); };
    env.examProjectColor = [] { return dmMain ? dmMain->nExamProjectFontColor : 0u; };
    env.protocolExecute = [](bool show) { ProtocolExecute(show); };
    env.protocolClose = [] { ProtocolClose(); };
    env.protocol = lib.GetProtocolClient();
    env.endExamRoomClient = [] { QX_RestoreDesktopAndEndRoomClient(); };
    env.quitStuExam = [] { QX_DoQuitStuExam(); };
    // The hand-in's collaborators, as the session controller sets them on the saving service.
    env.doScore = lib.GetDoScore();
    env.transfer = lib.GetTransferClient();
    if (auto factory = lib.GetCompressFactory(); factory && env.config)
        env.compress = factory->CreateIFileCompress(env.config->StuDB_CompressType());
    const TLocalParam& param = Session().g_LocalParam;
    if (const TTKData* tk = QX_FindPackage(param, param.SvrTKNum())) env.tkData = *tk;
    env.isLastStuOrderID = [](const std::string& permitCardId, int orderId) {
        if (dmMain) return dmMain->QX_IsLastStuOrderID(permitCardId, orderId);
        const TSessionState& s = Session();
        return !s.bMultiModuleExamMode || orderId >= s.iMultiModuleExamMode_ModuleCount;
    };
    env.mockExam = [] { return dmMain && dmMain->g.bMockExam; };
    env.settings.previewMode = Session().EPAPER.bEpaperMode && EPAPER().epaper_previewmode != 0;
    env.settings.appPath = lib.AppPath();
    if (env.config) env.settings.clientDataPath = env.config->ClientDataPath();
    env.handInStateDelayMs = handInStateDelayMs;
    env.startApp = [] { return std::make_shared<TStartApp>(); };
    // The offline exam pack's record and its stand-alone windows (used only in that mode).
    env.examPack = &ExamPack();
    env.singleExamAddTime = [](const std::string& id, int& seconds, std::string& reason) {
        return QX_StartupSteps().SingleExamAddTime(id, seconds, reason);
    };
    env.singleExamRollback = [](const std::string& id, int& seconds, std::string& reason) {
        return QX_StartupSteps().SingleExamRollback(id, seconds, reason);
    };
    QX_BindProgramExamWindowEnv(env);

    // The desktop and the processes.
    env.ops.liftDesktopRestrictions = [] {
        ShowTrayWnd(true);
        QX_Set_CtrlAltDel(false);
    };
    env.ops.endExamRoomClient = [] { KillProcess("Pravik"); };
    // The examinee ends the program: the quit sequence gives the desktop back on the way out.
    env.ops.endOwnProcess = [] { QX_DoQuitStuExam(); };
    env.ops.notifyWaitWindow = [](int wParam) {
        if (TfrmWaitExam* wait = QX_WaitExamWindow()) QX_PostMessage(wait, WM_UPLOAD_FAIL, wParam);
    };
    // The data module's codes of answers restored from an earlier session, and its exam mode.
    env.ops.restoredCodes = dmMain ? &dmMain->m_dicfordd : nullptr;
    env.ops.examMode = dmMain ? dmMain->g.iExamMode : 0;
    env.keepAwake = keepAwake;
    env.keyboard = &platform::KeyboardState();
    env.answerLog = &AnswerLogState();
    // One ordered writer for the whole program, so records of every exam window keep their order;
    // the hand-in and the quit wait for it.
    static std::shared_ptr<TAnswerWrites> answerWrites;
    if (!answerWrites) answerWrites = std::make_shared<TAnswerWrites>();
    env.answerWrites = answerWrites;
    SetAnswerFlushHook([writes = std::weak_ptr<TAnswerWrites>(answerWrites)] {
        const auto w = writes.lock();
        return w ? w->Flush() : true;
    });
    static TKYHandInAudio audio;
    env.audio = &audio;
    env.desktop = &platform::Desktop();
    // The guard program reaches this client through the data module's command socket.
    env.guardHandle = [] { return QX_CommandSocketName(platform::Processes().CurrentPid()); };
    env.hasClientTest = [] { return TQXPubLib::Instance().GetClientTest() != nullptr; };
    return env;
}

namespace {

// The waiting window's steps that live elsewhere in the start-up: the splash's unpacking with
// the paper key and the login controller's logout.
void bindWaitExamSteps() {
    TWaitExamEnv& env = WaitExamEnvironment();
    env.unpackPackage = [] {
        // The splash is freed after a good unpacking; a later waiting window gets a new one with
        // the same services.
        static std::optional<TSplashEnv> kept;
        TfrmSplash* splash = frmSplash();
        if (kept) splash->SetEnv(*kept);
        else kept = splash->Env();
        // The paper the command line named, or the one the offline pack's login chose since.
        TSplashEnv current = splash->Env();
        current.paperFile = EPAPER().strTKFileName;
        splash->SetEnv(std::move(current));
        const bool ok = splash->startDownData(2);
        if (ok) FreeSplash();
        return ok;
    };
    env.logout = [] { g_loginCtrl().Logout(); };
}

// Set by the GUI thread once it has made the run's workers (and at the latest when the run ends).
class TWorkersMade {
public:
    void Set() {
        m_done = true;
        m_done.notify_all();
    }
    void Wait() const { m_done.wait(false); }
    struct TSetOnExit {
        TWorkersMade& made;
        ~TSetOnExit() { made.Set(); }
    };

private:
    std::atomic<bool> m_done{false};
};

}  // namespace

void QX_StartFontWarmUpEarly(TFontWarmUp& fonts) {
    // fontconfig reads the locale while it parses its configuration; the application object's
    // constructor sets the same one again, which changes nothing the worker reads.
    std::setlocale(LC_ALL, "");
    fonts.Start();
}

int QX_RunPracticeClient(const std::vector<std::string>& params, const TPracticeClientDeps& cd) {
    // Before the first file: answers, state, paper, logs and unpacked packages are the examinee's alone.
    platform::KeepNewFilesPrivate();
    // Each start-up window's pixel buffer goes to the next window instead of back to the system.
    if (!platform::KeepFreedMemoryForReuse())
        DoWriteLogError("QX_RunPracticeClient", "the allocator kept its defaults");
    // Every start-up window paints into fresh memory first: on large pages that costs far less.
    if (!platform::BackHeapWithLargePages())
        DoWriteLogError("QX_RunPracticeClient", "the heap could not be set up for large pages");
    // fontconfig's set-up and the theme's font files are made ready beside the GUI thread: by the
    // caller's worker, started before the application object, or else by one started here (after
    // the application object, whose constructor sets the process locale fontconfig reads).
    std::optional<TFontWarmUp> ownFontWarmUp;
    if (!cd.fontWarmUp) ownFontWarmUp.emplace().Start();
    // Beside the GUI thread from here: the heap pages the start-up windows will fill; the cipher
    // library's one-time set-up (loading it and its providers, several ms), which the waiting
    // window's paper list needs; and the session bus connection of the screen keeper. Waited for
    // when the run ends, while the application object still exists.
    std::vector<TStartWarmUp::TStep> beside;
    static bool heapTaken = false;  // once per process: a later run finds the pages made
    if (!heapTaken) {
        heapTaken = true;
        if (void* block = platform::TakeHeapToPrefault(kStartHeapBytes))
            beside.push_back([block] { platform::PrefaultAndFree(block, kStartHeapBytes); });
    }
    // One thread for both short steps: each thread the GUI thread starts costs it a little too.
    // A thread being made waits while any library loads, so the cipher library loads only once the
    // GUI thread has made the run's workers (workersMade).
    TWorkersMade workersMade;
    beside.push_back([&workersMade, dbusKeeper = cd.keepAwake == nullptr] {
        workersMade.Wait();
        MD5SetUp();
        if (dbusKeeper) (void)QDBusConnection::sessionBus();
    });
    TStartWarmUp warmUp(std::move(beside));
    // However the run ends, the step above is let go before the warm-up's end joins it.
    const TWorkersMade::TSetOnExit letGo{workersMade};
    TQXPubLib::SetCommandLine(params);
    TEPAPER& epaper = EPAPER();
    epaper.showMessage = [](const std::string& text, const std::string& caption) {
        showBox(text, caption, QMessageBox::NoIcon);
    };

    TProgramBodyDeps deps;
    deps.processes = &platform::Processes();
    deps.lock = cd.lock;
    deps.epaper = &epaper;
    deps.showMessage = [](const std::string& text, const std::string& caption, TMsgIcon) {
        showBox(text, caption, QMessageBox::Warning);
    };
    deps.initApplication = [&cd] {
        QApplication::setApplicationName("考生端");
        QApplication::setApplicationDisplayName("考生端");
        QX_InstallWindowFocus();
        // The services the locator hands out: files, question bank, link and the audio facade.
        RegisterBankServices();
        TQXPubLib::Instance().InstallFactories([](TQXServiceFactories& f) {
            InstallLinkFactories(f);
            InstallTransportFactories(f);
            f.BuildPaper = [] { return std::make_shared<TBuilderPaper>(); };
        });
        RegisterHandInServices(TQXPubLib::Instance());
        RegisterInterpretationServices();
        QX_InstallPaperAudio();
        SetMessagePresenter(cd.presenter);
        QX_InstallKeyboard();
        // The lock-down's keyboard and pointer grabs; where the window system cannot grant them
        // (Wayland, no X11) the log says what is missing and the lock-down reports them unsupported.
        link::InstallWindowSystemLock();
        RegisterStartAppClass();
        // The paper views, by show kind.
        QX_RegisterClientQuestShows();
    };
    deps.checkAutoTest = [&params] {
        TQXPubLib::Instance().GetClientTest();
        QX_CheckAutoTest(params);
    };
    deps.setSessionSwitches = [&epaper] {
        Session().qx_bUseLocalHtmlFile = false;
        epaper.qx_bSaveEpaperAnswerFile = true;
    };
    deps.doWork = [&epaper, &cd, &workersMade] {
        TSessionState& s = Session();
        s.EPAPER.bEpaperMode = epaper.bEpaperMode;
        s.EPAPER.bEpaperMode2 = epaper.bEpaperMode2;
        s.EPAPER.bEpaperMode3 = epaper.bEpaperMode3;
        s.strLocalTKFileName = epaper.strTKFileName;
        s.qx_sPaperIDParam = epaper.sPaperIDParam;
        s.epaper_questconfuse = epaper.epaper_questconfuse;
        std::cout << "start-up settings\n" << QX_DescribeSettings(epaper) << std::flush;
        static TWindowFactory windows;
        QX_RegisterStartupWindows(windows);
        QX_RegisterWaitExamWindows(windows);
        // The rules pages a practice waiting window shows are read beside the GUI thread from here.
        // Its MIME library loads after the cipher library (which the paper list needs sooner), not
        // beside it: the loader takes one library at a time.
        QX_StartReadAhead(TQXPubLib::Instance().AppPath(), s.EPAPER.bEpaperMode && s.EPAPER.bEpaperMode2,
                          [starter = platform::CurrentProcessor()] {
                              (void)platform::KeepThisThreadOff(starter);  // as every start-up helper
                              MD5SetUp();
                          });
        workersMade.Set();
        const int delay = cd.handInStateDelayMs;
        // The screen is kept awake through the desktop's screen-saver service unless the caller
        // gives another keeper. Made with the exam window: its session bus connection is made
        // beside the GUI thread meanwhile.
        platform::IKeepAwake* given = cd.keepAwake;
        QX_RegisterExamWindow(windows, [delay, given] {
            static TDBusKeepAwake dbusKeepAwake;
            return QX_ExamWindowEnv(windows, delay, given ? given : &dbusKeepAwake);
        });
        bindWaitExamSteps();
        if (cd.desktopInputMethods) QX_InstallDesktopInputMethods();
        if (!s.StartUp()) std::cerr << "no folder for unpacked packages" << std::endl;
        TStepEnv env = QX_ProgramStepEnv(windows);
        env.sessionMain = [] { return QX_ExamSessionMain(); };
        TGStepCtrl::Instance().SetEnv(std::move(env));
        // The windows' fonts from here; what comes before needs none, and fontconfig's set-up on
        // the font worker goes on meanwhile.
        InstallCjkFontSubstitutions();
        const bool ok = TGStepCtrl::Instance().DoWork(epaper);
        QX_ReleaseProgramDataModule();
        return ok;
    };
    deps.examRoomWithoutParams = cd.examRoom;
    const int code = QX_ProgramBody(params, deps);
    if (cd.fontWarmUp) {  // ends while the application object and its font database still exist
        cd.fontWarmUp->Stop();
        cd.fontWarmUp->Wait();
    }
    link::RemoveWindowSystemLock();
    SetMessagePresenter(nullptr);
    return code;
}

bool QX_ProgramFolderIsExamRoom(const std::string& appPath) {
    std::error_code ec;
    return std::filesystem::is_regular_file(
        ResolveCaseInsensitive(AddDirSuffix(appPath), "config/LocalSetup.ini"), ec);
}

void QX_RegisterClientQuestShows() {
    QX_RegisterQuestShows();
    // The views' input-method menus list the module's input methods, as the confirmation window did.
    QX_RegisterQuestShow(kQuestShowWhole, [](QWidget* parent) {
        auto* view = new TfrmAllQuestShow(parent);
        QX_FillViewImeMenu(*view->pmIme);
        return view;
    });
    QX_RegisterQuestShow(kQuestShowOne, [](QWidget* parent) {
        auto* view = new TfrmQuestShowOne(parent);
        view->ImeMenuBuilder = QX_FillViewImeMenu;
        return view;
    });
    QX_RegisterQuestShow(kQuestShowInterpretation, QX_NewKYQuestShow);
}

}  // namespace qx
