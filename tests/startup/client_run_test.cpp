// The run object of each way the client runs: the mode settled from the command line, the guard
// daemon's clean-up before the data module exists, the handle the guard is started with, the
// waiting run's link values, the offline pack's subject list following a move, the hourglass, the
// data module reaching the windows the run makes, the one table-name map, and the paper choice's
// restart.
#include "startup/client_run.h"

#include "link/datamodule/dm_main.h"

#include "base/codepage.h"
#include "common/process_services.h"
#include "files/answers/answer_result.h"
#include "files/service_registration.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/table_info.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/qx_publib.h"
#include "model/services/exam_pack_record.h"
#include "platform/storage/temp_files.h"
#include "platform/system/desktop.h"
#include "platform/system/lockdown.h"
#include "startup/confirm/login_confirm.h"
#include "startup/examwin/exam_window.h"
#include "startup/login/login_ctrl.h"
#include "startup/restore/restore_work.h"
#include "startup/rules/protocol_viewer.h"
#include "startup/seat/seat_screens.h"
#include "startup/select/frm_select_paper.h"
#include "startup/steps/step_ctrl.h"
#include "startup/support/startup_fixture.h"
#include "startup/waitexam/frm_wait_exam.h"
#include "startup/waitexam/wait_exam_ctrl.h"
#include "startup/waitexam/wait_exam_env.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

class ClientRun : public qx::test::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        qx::platform::SetProcesses(&processes);
        // The run hands the lock-down there is when it is made to its key filter.
        qx::platform::SetLockDown(&lockDown);
        qx::TQXPubLibOptions options = qx::test::ProcessServiceOptions();
        options.appPath = appPath();
        services = std::make_unique<qx::TQXPubLib>(options);
        runDeps.services = services.get();
        runDeps.presenter = &presenter;
        runDeps.session = &session;
        runDeps.desktopInputMethods = false;
        runDeps.keepAwake = &keepAwake;
        run = std::make_unique<qx::TClientRun>(std::vector<std::string>{}, runDeps);
    }
    void TearDown() override {
        run.reset();
        services.reset();
        qx::platform::SetLockDown(nullptr);
        qx::platform::SetProcesses(nullptr);
        StartupTest::TearDown();
    }
    // The test's data module (fake platform services) given to the run.
    qx::TdmMain* giveDataModule() {
        dm();
        run->SetDataModule(std::move(m_dm));
        return run->DataModule();
    }
    qx::platform::FakeKeepAwake keepAwake;
    qx::TPracticeClientDeps runDeps;
    std::unique_ptr<qx::TQXPubLib> services;
    std::unique_ptr<qx::TClientRun> run;
};

TEST(RunMode, TheCommandLinesSwitchesSettleOneMode) {
    EXPECT_EQ(qx::QX_RunWayOf(false, false), qx::TRunWay::ExamRoom);
    EXPECT_EQ(qx::QX_RunWayOf(false, true), qx::TRunWay::ExamRoom);  // the pack is an e-paper form
    EXPECT_EQ(qx::QX_RunWayOf(true, false), qx::TRunWay::Practice);
    EXPECT_EQ(qx::QX_RunWayOf(true, true), qx::TRunWay::OfflinePack);
}

TEST_F(ClientRun, TheGuardIsStoppedBeforeTheDataModuleAndItsTraceKeptOnTheExamRoomPath) {
    for (bool epaper : {false, true}) {
        SCOPED_TRACE(epaper);
        fs::remove(dir / "start.log");
        ResettleSession(epaper ? qx::TRunWay::Practice : qx::TRunWay::ExamRoom, true);
        qx::TStepEnv env = run->StepEnv();
        ASSERT_TRUE(env.checkAndEmptyUpPath);
        ASSERT_EQ(run->DataModule(), nullptr);
        env.checkAndEmptyUpPath();
        EXPECT_EQ(fs::exists(dir / "start.log"), !epaper);
        EXPECT_TRUE(processes.calls.empty()) << "no guard runs: nothing is ended";
    }
}

TEST_F(ClientRun, TheGuardIsGivenTheNameOfTheDataModulesCommandSocket) {
    processes.currentPid = 4242;
    qx::TStepEnv env = run->StepEnv();
    ASSERT_TRUE(env.applicationHandle);
    EXPECT_EQ(env.applicationHandle(), "qvtm-4242.sock");
    EXPECT_EQ(env.applicationHandle(), qx::QX_CommandSocketName(4242));
}

// Windows and environments made before the data module exists (the seat screen, the confirmation,
// the splash, the waiting window) reach the one the run makes later, and no other.
TEST_F(ClientRun, TheDataModuleMadeLaterReachesWhatTheRunMadeBefore) {
    qx::TConfirmEnv confirm = run->ConfirmEnv();
    qx::TSplashEnv splash = run->SplashEnv();
    qx::TWaitExamEnv wait = run->WaitExamEnv();
    run->RegisterWindows();
    std::unique_ptr<QDialog> seat = run->Windows().Create(qx::kKindStuNoCollect, nullptr);
    ASSERT_NE(seat, nullptr);
    auto& seatScreen = dynamic_cast<qx::TfrmStuNoCollect&>(*seat);
    ASSERT_EQ(confirm.dataModule(), nullptr);
    EXPECT_FALSE(seatScreen.passwordDialogOpen());
    EXPECT_EQ(wait.Link().MachineNo(), "");

    qx::TdmMain* made = giveDataModule();
    made->sMachineNo = "07";
    made->sPubMachineNo = "A-07";
    EXPECT_EQ(confirm.dataModule(), made);
    EXPECT_EQ(splash.dataModule(), made);
    splash.setExamProject("二级建造师");
    EXPECT_EQ(made->sExamProject, "二级建造师");
    EXPECT_EQ(wait.Link().MachineNo(), "A-07");
    EXPECT_EQ(run->WaitExamRun().dataModule, made);
    run->SetupWindow(qx::kKindStuNoCollect, seatScreen);
    EXPECT_EQ(seatScreen.RzLabel1->text(), "07");
    EXPECT_EQ(seatScreen.RzLabel2->text(), "二级建造师");
    seat.reset();
}

TEST_F(ClientRun, TheWaitingRunTakesTheDataModuleAndTheLoginsDeviceId) {
    session.g_StuExamInfo->DeviceID = "D-17";
    const qx::TWaitExamEnv first = run->WaitExamRun();
    EXPECT_EQ(first.dataModule, nullptr);  // none made yet
    EXPECT_EQ(first.deviceId, "D-17");
    EXPECT_EQ(first.clientVersion, qx::kKsdVersion);
    EXPECT_FALSE(first.computerName.empty());

    qx::TdmMain* made = giveDataModule();
    session.g_StuExamInfo->DeviceID = "D-18";
    const qx::TWaitExamEnv& later = run->WaitExamRun();
    EXPECT_EQ(later.dataModule, made);
    EXPECT_EQ(later.deviceId, "D-17") << "the run's start requests keep one device id";
}

TEST_F(ClientRun, AMoveOfTheOfflinePackMovesTheNextSubjectsList) {
    qx::TWaitExamEnv env = run->WaitExamEnv();
    qx::TExamPackRecord pack;
    pack.CurIndex = 2;
    pack.CurIndexText = "2";
    pack.CurOrderID = "3";
    qx::TExamPackSubjects& subjects = run->State().examPackSubjects;
    const qx::TExamPackSubjects before = subjects;
    env.examPackMoved(pack);
    EXPECT_EQ(subjects.index, 2);
    EXPECT_EQ(subjects.indexText, "2");
    EXPECT_EQ(subjects.OrderID, 3);
    EXPECT_EQ(subjects.OrderIDText, "3");
    subjects = before;
}

TEST_F(ClientRun, TheOfflinePackLoginIsMadeOnlyForAnOfflinePackRun) {
    for (qx::TRunWay way : {qx::TRunWay::Practice, qx::TRunWay::ExamRoom}) {
        ResettleSession(way, false);
        EXPECT_EQ(run->ExamPackLogin(), nullptr) << qx::QX_RunWayName(way);
    }
}

// The result checker the run made is the one the waiting step's paper check, restore and answer
// folders and the exam window read and encipher the paper file with: there is no other.
TEST_F(ClientRun, OneResultCheckerGoesToTheWaitingStepAndTheExamWindow) {
    const qx::TStuRltFileVerifyExt* made = &run->State().resultChecker;
    const qx::TWaitExamEnv wait = run->WaitExamEnv();
    EXPECT_EQ(wait.resultChecker, made);
    qx::TRestoreLinks links;
    links.tempFiles = &qx::platform::TempFiles();
    EXPECT_EQ(qx::RestoreEnvFrom(wait, links).resultChecker, made);
    EXPECT_EQ(qx::AnswerFolderDepsFrom(wait, links).resultChecker, made);
    EXPECT_EQ(run->ExamWindowEnv().resultChecker, made);
}

// The start-up controllers take the run's session, clock and message boxes and its one login
// controller from the run: none of them is left to reach for a process-wide one.
TEST_F(ClientRun, EveryStartUpControllerIsGivenWhatItUses) {
    const qx::TStepEnv steps = run->StepEnv();
    const qx::TSplashEnv splash = run->SplashEnv();
    const qx::TConfirmEnv confirm = run->ConfirmEnv();
    const qx::TWaitExamEnv wait = run->WaitExamEnv();
    for (qx::TSessionState* s : {steps.session, splash.session}) EXPECT_EQ(s, &session);
    for (qx::IClock* c : {steps.clock, splash.clock}) EXPECT_EQ(c, &qx::Clock());
    for (qx::IMessagePresenter* p : {steps.presenter, splash.presenter, confirm.presenter})
        EXPECT_EQ(p, &presenter);  // the run's own, not the process's
    EXPECT_NE(steps.processes, nullptr);
    EXPECT_EQ(wait.examPack, &run->State().examPack);
    EXPECT_NE(wait.log, nullptr);  // on every path: the run's log drops what comes before its file
    EXPECT_NO_THROW(wait.Require());
    EXPECT_EQ(steps.login, &run->Login());
    EXPECT_EQ(confirm.login, &run->Login());
    // The session code the step controller makes is the one the splash reads.
    ASSERT_TRUE(steps.sessionCode && splash.sessionCode);
    *steps.sessionCode = "C0DE";
    EXPECT_EQ(splash.sessionCode(), "C0DE");

    // A controller nobody bound names what it misses instead of using a global.
    qx::TLoginCtrl unbound;
    try {
        unbound.Logout({});
        ADD_FAILURE() << "an unbound controller went on";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "TLoginEnv.session is not bound");
    }
    qx::TWaitExamEnv noLog = wait;
    noLog.log = nullptr;
    try {
        qx::TWaitExamCtrl ctrl(noLog);
        ADD_FAILURE() << "a waiting controller without a log was made";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "waiting window: no log was handed down");
    }
}

// The start-up windows and controllers are handed the way the run settled; one made without it is
// refused by name rather than taking the exam room a fresh session reports.
TEST_F(ClientRun, TheStartUpWindowsAreHandedTheWayTheRunSettled) {
    ResettleSession(qx::TRunWay::OfflinePack, true);
    const qx::TWaitExamEnv wait = run->WaitExamEnv();
    const std::vector<std::pair<const char*, qx::TRunRules>> handed = {
        {"steps", run->StepEnv().way},
        {"splash", run->SplashEnv().way},
        {"confirmation", run->ConfirmEnv().way},
        {"waiting window", wait.way},
    };
    for (const auto& [name, way] : handed) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(way.Settled());
        EXPECT_EQ(way.Way(), qx::TRunWay::OfflinePack);
        EXPECT_TRUE(way.StartedByLauncher());
    }

    qx::TWaitExamEnv noWay = wait;
    noWay.way = {};
    try {
        qx::TWaitExamCtrl ctrl(noWay);
        ADD_FAILURE() << "a waiting controller without the run's way was made";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "waiting window: the run's way was not handed down");
    }
    qx::TLoginEnv noWayLogin;
    noWayLogin.session = &session;
    qx::TLoginCtrl login(noWayLogin);
    try {
        (void)login.LocalVerifyStudentNo("A1", "C1", 0);
        ADD_FAILURE() << "a login controller without the run's way went on";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "TLoginEnv.way is not bound");
    }
}

TEST_F(ClientRun, TheHourglassIsShownOnceAndAlwaysTakenAway) {
    qx::TStepEnv env = run->StepEnv();
    ASSERT_TRUE(env.hourglass);
    env.hourglass(true);
    env.hourglass(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    env.hourglass(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    env.hourglass(false);  // a second "done" takes nothing else away
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ClientRun, TheRulesViewerTakesThePagesAndBoxesOfTheRun) {
    // An exam-room run with no exam-affairs database and no page beside the program: both boxes are
    // the run's message boxes.
    ResettleSession(qx::TRunWay::ExamRoom, false);
    const qx::TProtocolEnv env = run->ProtocolEnv();
    EXPECT_TRUE(env.readPages && env.showBox);
    EXPECT_EQ(env.appPath, appPath());
    run->Protocol().ProtocolExecute(true);
    ASSERT_NE(run->Protocol().frmProtocol(), nullptr);
    EXPECT_EQ(run->Protocol().frmProtocol()->pgInsr->count(), 0);
    std::vector<std::string> texts;
    for (const auto& call : presenter.calls) texts.push_back(call.caption + ":" + call.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"提示:数据库访问失败！", "提示:读取协议配置信息失败！"}));
    run->Protocol().ProtocolClose();
}

TEST_F(ClientRun, TheHandInWindowsNextSubjectReportsTheStepControllersReason) {
    int quits = 0;
    ResettleSession(qx::TRunWay::ExamRoom, false);
    qx::TStepEnv env;
    env.session = &session;
    env.way = session.Run();
    env.presenter = &presenter;
    env.quit = [&] { ++quits; };
    run->Steps().SetEnv(env);
    session.g_StuExamInfo.reset();  // nothing to go on with: the step fails as a whole
    const qx::TExamWindowEnv exam = run->ExamWindowEnv();
    ASSERT_TRUE(exam.doWork2);
    std::vector<std::pair<bool, std::string>> outcomes;
    exam.doWork2(false, [&](bool ok, const std::string& error) { outcomes.emplace_back(ok, error); });
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].first);
    EXPECT_EQ(outcomes[0].second, "进入下一科目出错，请重新启动考生端。");
    EXPECT_EQ(quits, 1);
}

TEST_F(ClientRun, APaperChosenInTheMainWindowRestartsTheClientOnIt) {
    const std::vector<std::string> line = {"CallByExamStudent2", "/w/paper.qxp", "1", "1", "4"};
    struct Case {
        const char* name;
        bool epaper;
        std::string restartParam;  // the waiting controller's, empty where the choice does not belong
        std::optional<std::string> chosen;
        bool again;  // the answer to "once more the paper on display?"
        bool restarts;
    } cases[] = {
        {"another paper", true, "QVTMPractice CallByExamStudent /w/paper.qxp 1 1 4", "P2", false, true},
        {"closed without a choice", true, "QVTMPractice CallByExamStudent /w/paper.qxp 1 1 4", std::nullopt,
         false, false},
        {"the same paper, not again", true, "QVTMPractice CallByExamStudent /w/paper.qxp 1 1 4", "P1", false,
         false},
        {"the same paper again", true, "QVTMPractice CallByExamStudent /w/paper.qxp 1 1 4", "P1", true, true},
        {"no restart line", true, "", "P2", false, false},
        {"not an e-paper run", false, "QVTMPractice CallByExamStudent /w/paper.qxp 1 1 4", "P2", false,
         false},
    };
    qx::TQXPubLib::SetCommandLine(line);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run = std::make_unique<qx::TClientRun>(std::vector<std::string>{}, runDeps);
        session.qx_bRestart = false;
        ResettleSession(c.epaper ? qx::TRunWay::Practice : qx::TRunWay::ExamRoom, true);
        session.qx_sRestartParam = c.restartParam;
        session.g_LocalParam.StuPaperTactic().PaperID = "P1";
        std::string offered;
        std::vector<std::string> asked;
        int terminated = 0;
        qx::TPaperSwitchParts parts;
        parts.choose = [&](const std::string& current) {
            offered = current;
            return c.chosen;
        };
        parts.askYesNo = [&](const std::string& text, const std::string& caption) {
            asked.push_back(caption + ":" + text);
            return c.again;
        };
        parts.terminate = [&] { ++terminated; };
        EXPECT_EQ(run->SelectPaper(parts), c.restarts);
        EXPECT_EQ(terminated, c.restarts ? 1 : 0);
        EXPECT_EQ(session.qx_bRestart, c.restarts);
        EXPECT_EQ(run->Restart().qx_bRestart, c.restarts);
        if (c.epaper && !c.restartParam.empty()) {
            EXPECT_EQ(offered, "P1");
        }
        const std::vector<std::string> question = {"提示信息:是否重新预览当前试卷？"};
        EXPECT_EQ(asked, c.chosen == "P1" ? question : std::vector<std::string>{});
        if (!c.restarts) continue;
        const std::string id = *c.chosen;
        EXPECT_EQ(run->Restart().args,
                  (std::vector<std::string>{"CallByExamStudent=" + id, "/w/paper.qxp", "1", "1", "4"}));
        EXPECT_EQ(session.qx_sRestartParam, "QVTMPractice CallByExamStudent=" + id + " /w/paper.qxp 1 1 4");
    }
    qx::TQXPubLib::SetCommandLine({});
}

TEST_F(ClientRun, PushedCommandsGoToTheExamWindowOnlyOnceItIsOpen) {
    const qx::TdmMainDeps d = run->DataModuleDeps();
    ASSERT_TRUE(d.mainWindow);
    ASSERT_TRUE(d.parts);
    EXPECT_EQ(d.mainWindow(), nullptr);  // before the exam window: nothing to post to
    EXPECT_TRUE(d.parts().empty());
}

// The data module goes the way the run settled, and its hot-key scan and key lock go through the
// one key filter the run owns.
TEST_F(ClientRun, TheDataModuleGetsTheSettledWayAndTheRunsKeyFilter) {
    ResettleSession(qx::TRunWay::OfflinePack, true);
    const qx::TdmMainDeps d = run->DataModuleDeps();
    EXPECT_TRUE(d.way.Settled());
    EXPECT_TRUE(d.way.FromExamPack());
    EXPECT_TRUE(d.way.StartedByLauncher());

    qx::link::TKeyboardHook& hook = run->KeyboardHook();
    hook.SetHotKeyProber([](const std::vector<uint32_t>& codes) {
        std::vector<bool> taken(codes.size(), false);
        taken.at(0) = true;
        return taken;
    });
    ASSERT_TRUE(d.scanHotKeys);
    d.scanHotKeys();
    EXPECT_EQ(hook.hk_count(), 1);
    ASSERT_TRUE(d.keyboardHooks);
    d.keyboardHooks(true);
    EXPECT_TRUE(hook.Installed());
    d.keyboardHooks(false);
    EXPECT_FALSE(hook.Installed());
    EXPECT_EQ(lockDown.calls, (std::vector<std::string>{"GrabKeyboard(true)", "GrabKeyboard(false)"}));
}

TEST_F(ClientRun, TheExamWindowStartsInStepWithTheWaitingWindowsStartRequest) {
    const qx::TExamWindowEnv env = run->ExamWindowEnv();
    EXPECT_TRUE(env.settings.syncStartExam);  // no second start request from the exam window
    EXPECT_EQ(env.settings.clientVersion, qx::kKsdVersion);
    EXPECT_FALSE(env.settings.machineName.empty());
    EXPECT_TRUE(env.doWork2);
    EXPECT_EQ(env.keepAwake, &keepAwake);
}

}  // namespace

namespace {

// The waiting window the run's factory made is the one the exam window's upload failures reach,
// while it lives and no longer once it is gone.
TEST_F(ClientRun, UploadFailuresReachTheWaitingWindowTheRunMade) {
    run->RegisterWindows();
    const qx::TExamWindowEnv exam = run->ExamWindowEnv();
    ASSERT_TRUE(exam.ops.notifyWaitWindow);
    exam.ops.notifyWaitWindow(0);  // none yet: nothing happens
    std::unique_ptr<QDialog> made = run->Windows().Create("waitexam", nullptr);
    auto* wait = dynamic_cast<qx::TfrmWaitExam*>(made.get());
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(run->WaitExamWindow(), wait);
    exam.ops.notifyWaitWindow(0);
    QCoreApplication::sendPostedEvents(wait, 0);
    EXPECT_EQ(wait->lblReqCount->text(), "1");
    made.reset();
    EXPECT_EQ(run->WaitExamWindow(), nullptr);
    exam.ops.notifyWaitWindow(0);
}

// The main window's paper choice without a caller's parts opens the run's own choice window, which
// it keeps for the next choice.
TEST_F(ClientRun, ThePaperChoiceOfTheMainWindowUsesTheRunsWindow) {
    qx::TQXPubLib::SetCommandLine({"CallByExamStudent2", "/w/paper.qxp", "1", "1", "4"});
    ResettleSession(qx::TRunWay::Practice, true);
    session.qx_sRestartParam = "QVTMPractice CallByExamStudent /w/paper.qxp 1 1 4";
    session.g_LocalParam.StuPaperTactic().PaperID = "P1";
    qx::TfrmSelectPaper& choice = run->SelectPaperWindow();
    EXPECT_EQ(&run->SelectPaperWindow(), &choice);
    choice.lstPaperList->addItem("试卷一");
    choice.lstPaperList2 = {"P1"};
    bool shown = false;
    QTimer::singleShot(0, &choice, [&] {
        shown = choice.isVisible();
        EXPECT_EQ(choice.ChosenPaperID(), "P1") << "the paper on display stands selected";
        choice.btnClose->click();
    });
    EXPECT_FALSE(run->SelectPaper());  // closed: no restart
    EXPECT_TRUE(shown);
    EXPECT_FALSE(session.qx_bRestart);
    qx::TQXPubLib::SetCommandLine({});
}

// The run reads one table-name map from its program folder with its own cipher and hands that
// same map to the data module and the waiting window.
TEST_F(ClientRun, OneTableNameMapReadWithTheRunsCipherGoesToTheModuleAndTheWaitingWindow) {
    qx::RegisterFilesServices(*services, qx::platform::LockDown());
    fs::create_directories(dir / "config");
    const std::string file = appPath() + "config/tablename.ini";
    std::ofstream(file, std::ios::binary) << "[SYS]\r\nfilemode=1\r\n";
    {
        qx::TIniReaderWriter ini(services->GetEncrypt().get());
        ini.LoadFile(file);
        ini.WriteString("DBTableName", "tStuInfo", "Student");
        ini.UpdateFile();
    }
    const qx::TdmMainDeps module = run->DataModuleDeps();
    ASSERT_TRUE(module.tableNames);
    const std::shared_ptr<qx::TDB_TableInfo> map = module.tableNames();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->tStuInfo(), "Student");
    EXPECT_EQ(module.tableNames(), map);
    EXPECT_EQ(run->WaitExamEnv().tableInfo, map);
    EXPECT_EQ(run->TableNames(), map);
}

// A run without its message boxes, services or session state is refused by name: nothing below
// it falls back to the process's.
TEST_F(ClientRun, ARunWithoutItsPresenterServicesOrSessionIsRefused) {
    qx::TPracticeClientDeps noPresenter = runDeps;
    noPresenter.presenter = nullptr;
    qx::TPracticeClientDeps noServices = runDeps;
    noServices.services = nullptr;
    qx::TPracticeClientDeps noSession = runDeps;
    noSession.session = nullptr;
    for (const auto& [deps, name] : {std::pair{noPresenter, "presenter"}, std::pair{noServices, "services"},
                                     std::pair{noSession, "session"}}) {
        try {
            qx::TClientRun refused({}, deps);
            ADD_FAILURE() << "made without its " << name;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

// The session main makes is the one the run hands its windows and the one its services read, not
// one the process keeps aside.
TEST_F(ClientRun, TheRunAndItsServicesUseTheSessionMainGives) {
    qx::TSessionState mine;
    mine.SettleRun(qx::TRunWay::ExamRoom, false);  // the fixture's own session is a practice run
    qx::TQXPubLibOptions options = qx::QX_ClientServiceOptions(presenter, mine);
    options.appPath = appPath();
    qx::TQXPubLib given(options);
    qx::TPracticeClientDeps deps = runDeps;
    deps.services = &given;
    deps.session = &mine;
    qx::TClientRun own({}, deps);
    ASSERT_NE(&mine, &qx::test::Session());
    EXPECT_EQ(&given.SessionState(), &mine);
    EXPECT_EQ(own.StepEnv().session, &mine);
    EXPECT_EQ(own.SplashEnv().session, &mine);
    EXPECT_EQ(own.Mode(), qx::TRunWay::ExamRoom);
}

// A run made as main makes it, over services of its own: an exam-room session (which has a
// program log) and this test's program folder.
struct TOwnRun {
    TOwnRun(qx::IMessagePresenter& presenter, const std::string& appPath, qx::TPracticeClientDeps deps) {
        session.SettleRun(qx::TRunWay::ExamRoom, false);
        qx::TQXPubLibOptions options = qx::QX_ClientServiceOptions(presenter, session);
        options.appPath = appPath;
        services = std::make_unique<qx::TQXPubLib>(options);
        deps.services = services.get();
        deps.session = &session;
        run = std::make_unique<qx::TClientRun>(std::vector<std::string>{}, deps);
    }
    qx::TSessionState session;
    std::unique_ptr<qx::TQXPubLib> services;
    std::unique_ptr<qx::TClientRun> run;
};

std::string runFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The result checker lists the answer files by the extension the program folder configures, the
// one the restore reads them by.
TEST_F(ClientRun, TheResultCheckerAndTheRestoreUseTheConfiguredExtensions) {
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config" / "FileExtConfig.ini")
        << "[comm]\r\nQuestFileExt=.abc\r\nQuestIndexFileExt=.idx\r\n";
    TOwnRun own(presenter, appPath(), runDeps);
    const qx::TStuRltFileVerifyExt& checker = own.run->State().resultChecker;
    qx::TRestoreLinks links;
    links.tempFiles = &qx::platform::TempFiles();
    const qx::TRestoreEnv restore = qx::RestoreEnvFrom(own.run->WaitExamEnv(), links);
    EXPECT_EQ(restore.paperExt, ".abc");
    EXPECT_EQ(restore.indexExt, ".idx");

    const fs::path folder = dir / "UpPath" / "2026010001";
    fs::create_directories(folder);
    std::ofstream(folder / "12_Q1_20260102090000001.abc") << "record";
    std::ofstream(folder / "12_Q2_20260102090000001.qtx") << "record";
    std::vector<std::string> listed;
    EXPECT_TRUE(checker.GetStuRltFileList(folder.string() + "/", listed));
    EXPECT_EQ(listed, std::vector<std::string>{(folder / "12_Q1_20260102090000001.abc").string()});
}

// The run's log file on disk holds the error lines of what the run hands its log: the result
// checker's (an answer record that does not load) and the worked example's (a part's sample text
// that ends inside a byte).
TEST_F(ClientRun, TheResultCheckersAndTheWorkedExamplesErrorLinesReachTheRunsLogFile) {
    TOwnRun own(presenter, appPath(), runDeps);
    // The program log as the exam room's data module opens it.
    const std::string logFile = appPath() + "log/stu.log";
    qx::ILogServicePtr programLog = own.services->GetLogService();
    ASSERT_NE(programLog, nullptr);
    programLog->SetLogFileSavePath(logFile);

    const std::string record = appPath() + "Quest.qtx";
    std::ofstream(record, std::ios::binary) << "not an answer record";
    std::unique_ptr<qx::TAnswerResult> loaded;
    EXPECT_TRUE(own.run->State().resultChecker.ReadVerifyInfo3("factor-1", record, loaded).is_null());

    // The worked example's showing saves the part's text through the session's saver.
    ASSERT_TRUE(own.session.qx_SDGSaveToFileFunc);
    EXPECT_FALSE(own.session.qx_SDGSaveToFileFunc("UEsDBAoAAAAAA", appPath() + "page/sample.html"));

    const std::string text = qx::fromAnsi(runFileText(logFile));  // the log is in the ANSI code page
    EXPECT_NE(text.find("TStuRltFileVerifyExt.ReadVerifyInfo3"), std::string::npos) << text;
    EXPECT_NE(text.find(record), std::string::npos) << text;
    EXPECT_NE(text.find("保存例题失败"), std::string::npos) << text;
}

}  // namespace
