// The program's bindings of the start-up hooks: the guard daemon's clean-up before the data module
// exists, the handle the guard is started with, the waiting run's link values, the offline pack's
// subject list following a move, the hourglass, and hooks a caller has set staying as they are.
#include "startup/program_bindings.h"

#include "link/datamodule/dm_main.h"

#include "model/exam/stu_exam_info.h"
#include "model/locator/qx_publib.h"
#include "model/services/exam_pack_record.h"
#include "startup/confirm/login_confirm.h"
#include "startup/examwin/exam_window.h"
#include "startup/login/login_ctrl.h"
#include "startup/steps/step_ctrl.h"
#include "startup/support/startup_fixture.h"
#include "startup/waitexam/wait_exam_env.h"

#include <QApplication>

#include <gtest/gtest.h>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

class ProgramBindings : public qx::test::StartupTest {};

TEST_F(ProgramBindings, TheGuardIsStoppedBeforeTheDataModuleAndItsTraceKeptOnTheExamRoomPath) {
    // Both run modes go through the same hook. The exam room leaves start.log behind and the
    // e-paper run does not, which is how the test tells which path was taken.
    for (bool epaper : {false, true}) {
        SCOPED_TRACE(epaper);
        // Clears what an earlier round or test left, so the existence check below speaks for this
        // round alone.
        fs::remove(dir / "start.log");
        session.EPAPER.bEpaperMode = epaper;
        qx::TStepEnv env;
        env.appPath = appPath();
        env.session = &session;
        env.processes = &processes;
        qx::QX_BindProgramStepHooks(env);
        ASSERT_TRUE(env.checkAndEmptyUpPath);
        // Proves the situation the test is about: the hook has to work while there is no data
        // module to call on.
        ASSERT_EQ(qx::dmMain, nullptr);
        env.checkAndEmptyUpPath();
        EXPECT_EQ(fs::exists(dir / "start.log"), !epaper);
        EXPECT_TRUE(processes.calls.empty()) << "no guard runs: nothing is ended";
    }
}

TEST_F(ProgramBindings, TheGuardIsGivenTheNameOfTheDataModulesCommandSocket) {
    processes.currentPid = 4242;
    qx::TStepEnv env;
    env.processes = &processes;
    qx::QX_BindProgramStepHooks(env);
    ASSERT_TRUE(env.applicationHandle);
    // The handle is built from the process id, 4242 giving "qvtm-4242.sock". The literal pins the
    // format, and the next check ties it to QX_CommandSocketName, so the two cannot drift apart.
    EXPECT_EQ(env.applicationHandle(), "qvtm-4242.sock");
    EXPECT_EQ(env.applicationHandle(), qx::QX_CommandSocketName(4242));
}

// The binders fill hooks that are empty and leave the ones already set. One counter serves three
// environments, so its value after each call shows that the caller's hook ran exactly once.
TEST_F(ProgramBindings, HooksTheCallerSetAreKept) {
    int own = 0;
    qx::TStepEnv step;
    step.checkAndEmptyUpPath = [&] { ++own; };
    qx::QX_BindProgramStepHooks(step);
    step.checkAndEmptyUpPath();
    EXPECT_EQ(own, 1);
    // The program's own clean-up would have written this file in an exam-room run; its absence
    // shows that it was not run in addition to the caller's hook.
    EXPECT_FALSE(fs::exists(dir / "start.log"));

    qx::TConfirmEnv confirm;
    confirm.verifyTime = [&] { ++own; };
    qx::QX_BindProgramConfirmHooks(confirm);
    confirm.verifyTime();
    EXPECT_EQ(own, 2);
    // This hook was left empty, so the binder did its work on the same object in which it kept
    // verifyTime.
    EXPECT_TRUE(confirm.makeSoundTest);

    qx::TWaitExamEnv wait;
    wait.verifyTime2 = [&] { ++own; };
    qx::QX_BindProgramWaitExamHooks(wait);
    wait.verifyTime2();
    EXPECT_EQ(own, 3);
    EXPECT_TRUE(wait.hideBackdrop);
}

TEST_F(ProgramBindings, TheWaitingRunTakesTheDataModuleAndTheLoginsDeviceId) {
    session.g_StuExamInfo->DeviceID = "D-17";
    qx::TWaitExamEnv env;
    env.session = &session;
    qx::QX_BindWaitExamRun(env);
    // Binding reads the data module as it is at that moment. An environment bound before the
    // module is made holds null, which is why a second one is bound further down.
    EXPECT_EQ(env.dataModule, nullptr);  // none made yet
    EXPECT_EQ(env.deviceId, "D-17");
    EXPECT_EQ(env.clientVersion, qx::kKsdVersion);
    EXPECT_FALSE(env.computerName.empty());

    // Makes the data module, so the next binding has one to find.
    qx::TdmMain* made = dm();
    qx::TWaitExamEnv later;
    later.session = &session;
    // The session still holds "D-17"; a device id already present in the environment wins over it.
    later.deviceId = "kept";
    qx::QX_BindWaitExamRun(later);
    EXPECT_EQ(later.dataModule, made);
    EXPECT_EQ(later.deviceId, "kept");
}

TEST_F(ProgramBindings, AMoveOfTheOfflinePackMovesTheNextSubjectsList) {
    qx::TWaitExamEnv env;
    qx::QX_BindProgramWaitExamHooks(env);
    qx::TExamPackRecord pack;
    pack.CurIndex = 2;
    pack.CurIndexText = "2";
    pack.CurOrderID = "3";
    qx::TExamPackSubjects& subjects = qx::ExamPackSubjects();
    // ExamPackSubjects returns a reference to shared state, so a copy is taken and put back at the
    // end to keep the move from reaching later tests.
    const qx::TExamPackSubjects before = subjects;
    env.examPackMoved(pack);
    EXPECT_EQ(subjects.index, 2);
    EXPECT_EQ(subjects.indexText, "2");
    // The pack holds the order id as text. The move fills both forms, turning "3" into the number
    // 3 and keeping the text beside it.
    EXPECT_EQ(subjects.OrderID, 3);
    EXPECT_EQ(subjects.OrderIDText, "3");
    subjects = before;
}

TEST_F(ProgramBindings, TheHourglassIsShownOnceAndAlwaysTakenAway) {
    qx::TStepEnv env;
    qx::QX_BindProgramStepHooks(env);
    ASSERT_TRUE(env.hourglass);
    env.hourglass(true);
    // Qt keeps override cursors on a stack, so pushing twice would need two restores. The single
    // hourglass(false) below must leave no cursor behind, hence a repeated true may not push
    // again.
    env.hourglass(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    env.hourglass(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    env.hourglass(false);  // a second "done" takes nothing else away
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ProgramBindings, TheHandInWindowsNextSubjectReportsTheStepControllersReason) {
    qx::TGStepCtrl& steps = qx::TGStepCtrl::Instance();
    // The step controller is a singleton shared with other tests. Its environment is copied here
    // and set back on the last line.
    const qx::TStepEnv kept = steps.Env();
    int quits = 0;
    qx::TStepEnv env;
    env.session = &session;
    env.presenter = &presenter;
    // Replaces the real quit, which would end the test program, with a counter.
    env.quit = [&] { ++quits; };
    steps.SetEnv(env);
    session.EPAPER = {};
    session.g_StuExamInfo.reset();  // nothing to go on with: the step fails as a whole
    std::string error;
    EXPECT_FALSE(qx::QX_ProgramDoWork2(false, error));
    // The reason comes back through the caller's string, and the controller asks to quit once as
    // well.
    EXPECT_EQ(error, "进入下一科目出错，请重新启动考生端。");
    EXPECT_EQ(quits, 1);
    steps.SetEnv(kept);
}

// The choice goes through three gates: the run must be an e-paper one, there must be a restart
// line, and choosing the paper on display needs a yes. The rows close them one at a time and
// expect no restart.
TEST_F(ProgramBindings, APaperChosenInTheMainWindowRestartsTheClientOnIt) {
    // The parameters the client was started with. After a restart the file and numbers stay the
    // same, and the first word carries the chosen paper.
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
        // The restart request is returned by reference and outlives a row, so it is emptied along
        // with the session's flag; otherwise a row that restarts would make the next one look as
        // if it did.
        qx::QX_ProgramRestart() = {};
        session.qx_bRestart = false;
        session.EPAPER.bEpaperMode = c.epaper;
        session.qx_sRestartParam = c.restartParam;
        // "P1" is the paper on display, so choosing "P1" leads to the question and "P2" does not.
        session.g_LocalParam.StuPaperTactic().PaperID = "P1";
        std::string offered;
        std::vector<std::string> asked;
        int terminated = 0;
        qx::TPaperSwitchParts parts;
        parts.choose = [&](const std::string& current) {
            // Records which paper the chooser was told is current, then answers for the user;
            // nullopt stands for closing it without a choice.
            offered = current;
            return c.chosen;
        };
        parts.askYesNo = [&](const std::string& text, const std::string& caption) {
            asked.push_back(caption + ":" + text);
            return c.again;
        };
        parts.terminate = [&] { ++terminated; };
        EXPECT_EQ(qx::QX_ProgramSelectPaper(parts), c.restarts);
        // Restarting means ending this run, so terminate is called once together with the flags,
        // and not at all when the choice leads nowhere.
        EXPECT_EQ(terminated, c.restarts ? 1 : 0);
        EXPECT_EQ(session.qx_bRestart, c.restarts);
        EXPECT_EQ(qx::QX_ProgramRestart().qx_bRestart, c.restarts);
        // Where the choice does not belong the chooser need not open, so the offered paper is
        // checked for the other rows only.
        if (c.epaper && !c.restartParam.empty()) {
            EXPECT_EQ(offered, "P1");
        }
        const std::vector<std::string> question = {"提示信息:是否重新预览当前试卷？"};
        EXPECT_EQ(asked, c.chosen == "P1" ? question : std::vector<std::string>{});
        if (!c.restarts) continue;
        const std::string id = *c.chosen;
        // With "P2" chosen the arguments begin with "CallByExamStudent=P2" and leave out the
        // program name, while the session's line below keeps "QVTMPractice" in front.
        EXPECT_EQ(qx::QX_ProgramRestart().args,
                  (std::vector<std::string>{"CallByExamStudent=" + id, "/w/paper.qxp", "1", "1", "4"}));
        EXPECT_EQ(session.qx_sRestartParam, "QVTMPractice CallByExamStudent=" + id + " /w/paper.qxp 1 1 4");
    }
    // Restart request and command line are shared by the process; both are emptied for the tests
    // that follow.
    qx::QX_ProgramRestart() = {};
    qx::TQXPubLib::SetCommandLine({});
}

TEST_F(ProgramBindings, PushedCommandsGoToTheExamWindowOnlyOnceItIsOpen) {
    qx::TdmMainDeps d;
    qx::QX_BindProgramDataModuleDeps(d);
    ASSERT_TRUE(d.mainWindow);
    ASSERT_TRUE(d.parts);
    // The window is asked for through a function at the time of use, so the binding can be made
    // before the exam window exists and answers null until then.
    EXPECT_EQ(d.mainWindow(), nullptr);  // before the exam window: nothing to post to
    EXPECT_TRUE(d.parts().empty());
    QObject own;
    qx::TdmMainDeps kept;
    // A window supplied by the caller stays in force after binding, like the other hooks.
    kept.mainWindow = [&own] { return &own; };
    qx::QX_BindProgramDataModuleDeps(kept);
    EXPECT_EQ(kept.mainWindow(), &own);
}

TEST_F(ProgramBindings, TheExamWindowStartsInStepWithTheWaitingWindowsStartRequest) {
    qx::TExamWindowEnv env;
    qx::QX_BindProgramExamWindowEnv(env);
    EXPECT_TRUE(env.settings.syncStartExam);  // no second start request from the exam window
    EXPECT_EQ(env.settings.clientVersion, qx::kKsdVersion);
    EXPECT_FALSE(env.settings.machineName.empty());
    EXPECT_TRUE(env.doWork2);
}

}  // namespace
