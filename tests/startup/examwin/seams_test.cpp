// The exam window as the client assembles it (QX_ExamWindowEnv, the program's composition root):
// a table of every operation of the session controller, for each way the client runs, fails for
// any left unbound; and the bindings reach what the examinee sees on the sample paper: the key
// states in the question view, the uploader's link in the view's connection display, the screen
// kept awake, the hand-in view's web link, the interpretation audio at the hand-in.
#include "appcore/window_messages.h"
#include "base/clock.h"
#include "common/process_session.h"
#include "files/answers/answer_log.h"
#include "interpretation/audio_engine.h"
#include "interpretation/ky_exam.h"
#include "model/contracts/client_intf.h"
#include "model/services/answer_flush.h"
#include "platform/audio/audio_backend.h"
#include "session/handin/frm_hand_paper.h"
#include "session/handin/hand_paper_host.h"
#include "session/handin/hand_paper_view_ctrl.h"
#include "session/mainwin/main_form.h"
#include "session/mock/mock_auto_exam.h"
#include "session/papershow/answer_saving.h"
#include "session/state/state_reporter.h"
#include "session/support/handin_support.h"
#include "startup/examwin/support/exam_window_fixture.h"
#include "startup/forms/frm_msg.h"
#include "startup/forms/frm_stu_info.h"
#include "startup/support/recording_protocol.h"
#include "startup/waitexam/main_window_opener.h"
#include "views/connstate/conn_state_display.h"
#include "views/one/quest_show_one.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace qxtest {
namespace {

// Every operation of the session controller (TMainCtrlDeps): each is bound in every way the
// client runs; every one has a caller, so none is left out.
const std::vector<std::string>& OperationTable() {
    static const std::vector<std::string> table = {
        "random",
        "sendStuState",
        "sendStuState2",
        "saveAns",
        "firstSave",
        "wait",
        "liftDesktopRestrictions",
        "endExamRoomClient",
        "quitStuExam",
        "endOwnProcess",
        "selectPaper",
        "showStuInfo",
        "keyState",
        "shiftDown",
        "callQuitStuExam",
        "callAloneHand",
        "openCalculator",
        "closeCalculator",
        "showOpeHint",
        "startOpeApp",
        "checkQuest",
        "startExamClock",
        "startStateTimer",
        "examClockRunning",
        "notifyWaitWindow",
        "postAddTime",
        "doWork2",
        "examPackStartAnswerLog",
        "examPackRollback",
    };
    return table;
}

// The composition root's own seams (what QX_ExamWindowEnv hands the exam window beside the
// controller's operations), each with what reaches it. All are bound in every way.
std::vector<std::pair<std::string, bool>> EnvironmentSeams(const qx::TExamWindowEnv& e) {
    return {
        {"way (the way the run settled)", e.way.Settled()},
        {"windows (the factory of the hand-in, notice and lock-screen windows)", e.windows != nullptr},
        {"quitStuExam (quit sequence)", bool(e.quitStuExam)},
        {"doWork2 (the next subject's start-up)", bool(e.doWork2)},
        {"selectPaper (the paper choice again)", bool(e.selectPaper)},
        {"link (the data module's seat, project, last subject and mock-exam flag)", e.link != nullptr},
        {"rules (the rules viewer)", e.rules != nullptr},
        {"startApp (outside-program starter)", bool(e.startApp)},
        {"endExamRoomClient (online reset)", bool(e.endExamRoomClient)},
        {"doScore (scoring on the client)", bool(e.doScore)},
        // transfer (the upload) and compress (the answer package) are the service locator's, which
        // this test has not made: the room hand-in tests run them in the real client.
        {"examPack, packWindows (offline pack windows and log)", e.examPack && e.packWindows},
        {"keepAwake, keyboard, desktop (platform)", e.keepAwake && e.keyboard && e.desktop},
        {"onScreenKeyboard (the password dialogs' keyboard)", bool(e.onScreenKeyboard)},
        {"workedExample (the run's worked example)", e.workedExample != nullptr},
        {"answerLog, audio (answer-log notice, audio at the hand-in)", e.answerLog && e.audio},
        {"guardHandle, hasClientTest (state reports)", e.guardHandle && e.hasClientTest},
        {"answerWrites and the answer flush (the ordered writer; the hand-in and the quit wait for it)",
         e.answerWrites != nullptr && qx::AnswerFlushHookBound()},
        {"resultChecker with the run's log (its error lines, those of the recording check)",
         e.resultChecker != nullptr && e.resultChecker->Settings().Log != nullptr},
    };
}

// The examinee side panel: the page's set-up makes it, hidden, in the board's column, with the
// examinee's data, and its width toggle moves the column as the main window's handler does. Nothing
// shows it, so its toggle cannot be clicked by an examinee. (The noise-reduction form the
// confirmation window makes is seen from outside: OutsideRoomWalk.AMockExam...)
TEST_F(ExamWindowSeams, TheExamineeSidePanelIsMadeHiddenInTheBoardsColumn) {
    qx::TfrmExamWindow& w = Shown(TWay::ExamRoom);
    qx::TfrmStuInfo* panel = w.StuInfoPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), w.MainForm().pnlViewLeft);
    EXPECT_FALSE(panel->isVisible());
    const qx::TStuExamInfo& stu = *qx::test::Session().g_StuExamInfo;
    EXPECT_EQ(panel->lblStudentNo->text().toStdString(), stu.StundentNo);
    EXPECT_EQ(panel->lblStudentName->text().toStdString(), stu.StuName);
    const int board = w.MainForm().pnlViewLeft->maximumWidth();
    panel->lblAutoMoveClick();  // ">>": the column shrinks to its edge
    EXPECT_EQ(w.MainForm().pnlViewLeft->maximumWidth(), 20);
    panel->lblAutoMoveClick();  // "<<": back to the board's width
    EXPECT_EQ(w.MainForm().pnlViewLeft->maximumWidth(), board);
}

// The transient message window, the touch keyboard of on-site scoring and what the automatic
// answering reads (the part's show type, the worked example's countdown) reach the program.
TEST_F(ExamWindowSeams, TransientMessageTouchKeyboardAndAutomaticAnsweringReachTheProgram) {
    qx::TfrmExamWindow& w = Shown(TWay::ExamRoom);
    // A hand-in the invigilator refuses without being asked first: the self-closing window.
    w.Exam().HandPaperHost().ShowTransientMsg("监考端不允许交卷");
    ASSERT_NE(qx::frmmsg(), nullptr);
    EXPECT_TRUE(qx::frmmsg()->isVisible());
    EXPECT_EQ(qx::frmmsg()->lblmsg->text().toStdString(), "监考端不允许交卷");
    qx::frmmsg()->close();

    // On-site scoring's entry starts the on-screen keyboard in touch mode: here none is installed.
    const char* path = std::getenv("PATH");
    const std::string oldPath = path ? path : "";
    fs::create_directories(dir.file("nokeyboard"));
    setenv("PATH", dir.file("nokeyboard").c_str(), 1);
    qx::test::Session().qx_bTouchMode = true;
    const std::string touch = w.Exam().HandPaperViewHost().ShowTouchKeyboard();
    qx::test::Session().qx_bTouchMode = false;
    const std::string plain = w.Exam().HandPaperViewHost().ShowTouchKeyboard();
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(touch, "启动触摸键盘出错：文件不存在：onboard");
    EXPECT_EQ(plain, "");

    qx::IMockExamContext& mock = w.Exam().MockContext();
    const int before = qx::test::Session().iQuestionGroupShowType;
    qx::test::Session().iQuestionGroupShowType = 2;
    EXPECT_EQ(mock.QuestionGroupShowType(), 2);
    qx::test::Session().iQuestionGroupShowType = before;
    EXPECT_FALSE(mock.SampleCountdownRunning());
    w.MainForm().tmrSample.start();
    EXPECT_TRUE(mock.SampleCountdownRunning());
    w.MainForm().tmrSample.stop();
}

TEST_F(ExamWindowSeams, EveryOperationIsBoundInEveryWayTheClientRuns) {
    // The table names every operation the controller has.
    const std::vector<std::string> all = qx::QX_UnboundOperations(qx::TMainCtrlDeps{});
    const std::set<std::string> tableNames(OperationTable().begin(), OperationTable().end());
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), tableNames)
        << "every operation of TMainCtrlDeps has its row";

    for (TWay way : {TWay::Practice, TWay::ExamRoom, TWay::OfflinePack}) {
        SCOPED_TRACE(qx::QX_RunWayName(way));
        FreshSession();
        qx::TfrmExamWindow& w = Make(way);
        const qx::TMainCtrlDeps& d = w.Exam().Ctrl().Deps();
        const std::vector<std::string> unbound = qx::QX_UnboundOperations(d);
        const std::set<std::string> open(unbound.begin(), unbound.end());
        for (const std::string& name : OperationTable())
            EXPECT_FALSE(open.count(name)) << name << " is not bound";
        for (const auto& [name, bound] : EnvironmentSeams(Env()))
            EXPECT_TRUE(bound) << name << " is not bound";
        // The session's own seams that the program binds.
        EXPECT_NE(w.Exam().HandPaperHost().Audio(), nullptr) << "the interpretation audio at the hand-in";
        EXPECT_EQ(w.Exam().StateContext().AppHandle().empty(), false) << "the guard program's argument";
        EXPECT_FALSE(w.Exam().StateContext().HasClientTest());
        // Services the controller reads (the service locator's, which this test has not made, are
        // given by the test): the paper show, the view's panel, the configuration, the cipher.
        EXPECT_NE(d.paperShow, nullptr);
        EXPECT_NE(d.viewParent, nullptr);
        EXPECT_NE(d.config, nullptr);
        EXPECT_NE(d.encrypt, nullptr);
        EXPECT_NE(d.clock, nullptr);
        EXPECT_NE(d.session, nullptr);
        EXPECT_NE(d.presenter, nullptr);
    }
}

// The exam window's activation key (Shift+F1, Shift+F2, ...) is the exam room's: the e-paper ways
// leave it to the desktop. Pressed, it brings the window back.
TEST_F(ExamWindowSeams, OnlyTheExamRoomRegistersTheActivationKey) {
    for (const auto& [way, registers] : std::vector<std::pair<TWay, bool>>{
             {TWay::Practice, false}, {TWay::ExamRoom, true}, {TWay::OfflinePack, false}}) {
        SCOPED_TRACE(qx::QX_RunWayName(way));
        FreshSession();
        qx::TRecordingDataModule dm;
        dm.activeHotKeyCode = 0x2000 | 0x70;
        arrangeEnv = [&dm](qx::TExamWindowEnv& e) { e.dataModule = &dm; };
        qx::TfrmExamWindow& w = Make(way);
        w.RegisterActiveHotKey();
        EXPECT_EQ(bool(dm.activeHotKey), registers);
        window.reset();
        arrangeEnv = nullptr;
    }
}

// The shown question view's answers are saved through the program's one ordered writer, the one
// the hand-in and the quit wait for.
// The exam window the run opens is the one the start-up steps and the automatic test mode's
// answering passes reach; the window of an earlier subject goes once the next
// one shows.
TEST_F(ExamWindowSeams, TheExamWindowTheRunOpensIsTheOneItsPartsReach) {
    PreparePaper(TWay::ExamRoom);
    SetWay(qx::test::Session(), TWay::ExamRoom);
    run.Windows().Register(qx::kMainFormKind, [this](QWidget* parent) {
        return std::make_unique<qx::TfrmExamWindow>(Env(), parent);
    });
    const qx::TStepEnv steps = run.StepEnv();
    const qx::TAutoTestEnv autoTest = run.AutoTestEnv();
    ASSERT_TRUE(steps.sessionMain && autoTest.sessionMain);
    EXPECT_EQ(run.ExamWindow(), nullptr);
    EXPECT_EQ(steps.sessionMain(), nullptr);
    EXPECT_EQ(autoTest.sessionMain(), nullptr);

    QPointer<qx::TfrmExamWindow> first;
    for (int subject = 0; subject < 2; ++subject) {
        SCOPED_TRACE(subject);
        ASSERT_TRUE(run.OpenMainWindow(0));
        qx::TfrmExamWindow* w = run.ExamWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(steps.sessionMain(), &w->SessionMain());
        EXPECT_EQ(autoTest.sessionMain(), &w->SessionMain());
        if (subject == 0) first = w;
    }
    EXPECT_TRUE(first.isNull()) << "the first subject's window is freed";
}

// The session controller enciphers the paper file and the notepad with the run's result checker,
// the one the waiting step reads them back with.
TEST_F(ExamWindowSeams, TheControllerUsesTheRunsResultChecker) {
    qx::TfrmExamWindow& w = Shown(TWay::ExamRoom);
    EXPECT_EQ(w.Exam().Ctrl().Deps().resultChecker, &run.State().resultChecker);
}

TEST_F(ExamWindowSeams, TheQuestionViewWritesThroughTheProgramsOrderedWriter) {
    qx::TfrmExamWindow& w = Shown(TWay::ExamRoom);
    ASSERT_NE(w.QuestionView(), nullptr);
    auto* saving = dynamic_cast<qx::TSessionAnswerSaving*>(w.QuestionView()->AnswerSaving());
    ASSERT_NE(saving, nullptr) << "the view hands its answers to the session's saving";
    ASSERT_NE(saving->Writes(), nullptr);
    EXPECT_EQ(saving->Writes(), Env().answerWrites.get());
    EXPECT_TRUE(qx::QX_FlushAnswerWrites());
}

TEST_F(ExamWindowSeams, TheScreenIsKeptAwakeWhileTheExamWindowLives) {
    Make(TWay::Practice);
    EXPECT_TRUE(keepAwake.held);
    ASSERT_FALSE(keepAwake.calls.empty());
    EXPECT_EQ(keepAwake.calls.front().rfind("Inhibit(", 0), 0u);
    window.reset();
    EXPECT_FALSE(keepAwake.held);
    EXPECT_EQ(keepAwake.calls.back(), "Release");
}

TEST_F(ExamWindowSeams, CapsLockStateReachesTheQuestionView) {
    qx::TfrmExamWindow& w = Shown(TWay::Practice);
    auto* view = dynamic_cast<qx::TfrmQuestShowOne*>(w.QuestionView());
    ASSERT_NE(view, nullptr) << "the one-question view of PaperShowWay=Single";
    constexpr int kVkCapital = 20;
    // The key as the main window passes it on: the view shows the case the lock now gives.
    keyboard.caps = true;
    w.Exam().FormModel().KeyDown(kVkCapital, 0);
    EXPECT_EQ(view->lblCapKeyState->text().toStdString(), "【大写】");
    keyboard.caps = false;
    w.Exam().FormModel().KeyDown(kVkCapital, 0);
    EXPECT_EQ(view->lblCapKeyState->text().toStdString(), "【小写】");
    // A keyboard whose state cannot be read counts as off.
    keyboard.caps = true;
    w.Exam().FormModel().KeyDown(kVkCapital, 0);
    keyboard.caps = std::nullopt;
    w.Exam().FormModel().KeyDown(kVkCapital, 0);
    EXPECT_EQ(view->lblCapKeyState->text().toStdString(), "【小写】");
}

TEST_F(ExamWindowSeams, TheUploadersLinkIsCheckedEveryTwentySecondsAndShownInTheView) {
    qx::TfrmExamWindow& w = Shown(TWay::ExamRoom);
    auto* view = dynamic_cast<qx::TfrmQuestShowOne*>(w.QuestionView());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(w.Exam().LinkCheckRunning());
    EXPECT_EQ(qx::TExamSession::kLinkCheckMs, 20000);
    // No status file of the uploader beside the program: the link is lost.
    w.Exam().State().OnStateImgTimer();
    EXPECT_EQ(view->pnlNetState->Machine().ConnectState(), 1);
    // The uploader wrote a new time: the link is up again.
    fs::create_directories(dir.file("app"));
    std::ofstream(dir.file("app") + "/uploadstatus.ini") << "[data]\r\ntime=46000.5\r\n";
    w.Exam().State().OnStateImgTimer();
    EXPECT_EQ(view->pnlNetState->Machine().ConnectState(), 0);
}

TEST_F(ExamWindowSeams, StateReportsFollowTheConfiguredIntervalAndTheAnswerLog) {
    qx::TfrmExamWindow& w = Make(TWay::OfflinePack);
    // [sys] StatusInterval of local.ini as the data module read it.
    qx::test::Session().iStatusInterval = 7000;
    EXPECT_EQ(w.Exam().StateContext().StatusIntervalMs(), 7000);
    // The answer-log carrier the records chose is the one the report names, and the
    // confirmation clears it for the records.
    qx::TAnswerLogState& log = run.State().answerLog;
    const std::string before = log.qx_AnswerLogFileName;
    log.qx_AnswerLogFileName = "Q1\\S01_Q1_1.qtx";
    EXPECT_EQ(w.Exam().StateContext().AnswerLogFileName(), "Q1\\S01_Q1_1.qtx");
    w.Exam().StateContext().SetAnswerLogFileName("-1");
    EXPECT_EQ(log.qx_AnswerLogFileName, "-1");
    log.qx_AnswerLogFileName = before;
}

// The state file of the offline pack is rewritten at the configured interval, not every second.
TEST_F(ExamWindowSeams, TheStateFileIsRewrittenAtTheConfiguredInterval) {
    qx::test::TAutoClock clock{1};
    clockOverride = &clock;
    qx::test::Session().bMultiModuleExamMode = true;
    qx::test::Session().iStatusInterval = 3000;  // [sys] StatusInterval=3 of local.ini
    qx::TfrmExamWindow& w = Shown(TWay::OfflinePack);
    ASSERT_TRUE(w.Exam().StateTimerRunning());
    const fs::path status = fs::path(dir.file("data")) / "UpPath" / "2026010001" / "status.qtx";
    int writes = 0;
    for (int second = 0; second < 9; ++second) {
        std::error_code ec;
        fs::remove(status, ec);
        clock.Advance(1000);
        w.Exam().OnSecond();
        if (fs::exists(status)) ++writes;
    }
    EXPECT_GE(writes, 2);
    EXPECT_LE(writes, 4) << "every 3 s over 9 s, not every second";
}

// In the exam room the pending answer log is named in a report 511 at the next tick.
TEST_F(ExamWindowSeams, TheAnswerLogNoticeNamesTheLogInAStateReport) {
    struct TProtocol : qx::test::TRecordingProtocolClient {
        int Send_CMD_511(const std::string& stu, const std::string&, int state, int, int, int,
                         const std::string& lf) override {
            reports.push_back(stu + "|" + std::to_string(state) + "|" + lf);
            return 0;
        }
        std::vector<std::string> reports;
    };
    auto protocol = std::make_shared<TProtocol>();
    protocolOverride = protocol;
    qx::test::TAutoClock clock{50};
    clockOverride = &clock;
    qx::test::Session().bMultiModuleExamMode = true;
    qx::TfrmExamWindow& w = Shown(TWay::ExamRoom);
    qx::TAnswerLogState& log = run.State().answerLog;
    const std::string before = log.qx_AnswerLogFileName;
    log.qx_AnswerLogFileName = "Q1\\S01_Q1_1.qtx";
    protocol->reports.clear();
    w.Exam().OnSecond();
    EXPECT_NE(std::find(protocol->reports.begin(), protocol->reports.end(), "S01|3|Q1\\S01_Q1_1.qtx"),
              protocol->reports.end())
        << ::testing::PrintToString(protocol->reports);
    log.qx_AnswerLogFileName = before;
    window.reset();
}

// At the hand-in the interpretation audio stops through the program's facade; stopping the
// recording writes its last segment.
TEST_F(ExamWindowSeams, TheHandInStopsTheRecordingThroughTheFacadeWithItsLastSegmentSaved) {
    qx::platform::FakeAudioBackend fake;
    qx::TAudioEngineOptions o;
    o.appPath = dir.path();
    o.backend = &fake;
    o.clock = &qx::Clock();
    o.startTimer = false;
    const auto engines = std::make_shared<qx::TKYEngineOwner>(o);
    const qx::IKYExamPtr keep = qx::qx_KYExam;
    auto ky = std::make_shared<qx::TKYExam>(engines);
    qx::qx_KYExam = ky;
    ASSERT_TRUE(ky->Init(false));
    ASSERT_TRUE(ky->QX_RC_SetAutoSave(3, dir.file("up"), dir.file("up2"), nullptr, true, 60, 0));
    ASSERT_TRUE(ky->QX_RC_Start(60, QSize(872, 100)));
    // One second of a tone from the microphone, 16-bit mono at 22050 Hz.
    std::string pcm(22050 * 2, '\0');
    for (size_t i = 0; i < 22050; ++i) {
        const auto v = static_cast<int16_t>(
            std::lround(8000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 22050)));
        pcm[2 * i] = static_cast<char>(v & 0xff);
        pcm[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
    }
    ASSERT_TRUE(fake.Feed(pcm));

    qx::TfrmExamWindow& w = Make(TWay::ExamRoom);
    qx::IHandInAudio* audio = w.Exam().HandPaperHost().Audio();
    ASSERT_NE(audio, nullptr);
    audio->QX_AC_Stop();
    audio->QX_RC_Replay_Stop();
    audio->QX_RC_Stop();
    EXPECT_FALSE(ky->QX_RC_IsRecording());
    int segments = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir.path(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".mp3") ++segments;
    EXPECT_GE(segments, 1) << "the last segment is on disk";

    window.reset();
    qx::qx_KYExam = keep;
    ky.reset();
    engines->Free();
}

// The offline pack's keys reach the main window as its add-time and refresh messages.
// In an offline exam pack Ctrl+Shift+F6 and Ctrl+Shift+F7 ask the pack's administrator for added
// time and for a rollback (the windows themselves are driven by the offline-pack walk).
TEST_F(ExamWindowSeams, OfflinePackKeysAskForAddedTimeAndARollback) {
    // The administrator refuses each.
    struct TAskedPackWindows : qx::IExamPackWindows {
        bool SingleExamAddTime(const std::string& id, int&, std::string&) override {
            asked.push_back("add time " + id);
            return false;
        }
        bool SingleExamRollback(const std::string& id, int&, std::string&) override {
            asked.push_back("rollback " + id);
            return false;
        }
        std::vector<std::string> asked;
    } packWindows;
    std::vector<std::string>& asked = packWindows.asked;
    arrangeEnv = [&packWindows](qx::TExamWindowEnv& env) { env.packWindows = &packWindows; };
    qx::TfrmExamWindow& w = Shown(TWay::OfflinePack);
    // The rollback is offered to an interpretation exam (type 4) of an interpretation subject.
    qx::test::Session().g_StuExamInfo->ExamType = 4;
    qx::test::Session().g_StuExamInfo->SpecialtySubjectCode = "1";
    constexpr int kCtrl = 1;
    w.Exam().Ctrl().OnKeyProcess(qx::VK_F6_, kCtrl, true);
    w.Exam().Ctrl().OnKeyProcess(qx::VK_F7_, kCtrl, true);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const std::string id = qx::test::Session().g_StuExamInfo->PermitCardID;
    EXPECT_EQ(asked, (std::vector<std::string>{"add time " + id, "rollback " + id}));
}

TEST_F(ExamWindowSeams, TheHandInViewsLinkOpensTheConfiguredWebSite) {
    qx::TfrmExamWindow& w = Make(TWay::ExamRoom);
    QTest::mouseClick(w.HandPaperView().lblAD, Qt::LeftButton);
    EXPECT_EQ(desktop.calls, std::vector<std::string>{"OpenUrl(https://exam.example.org/)"});
}

}  // namespace
}  // namespace qxtest
