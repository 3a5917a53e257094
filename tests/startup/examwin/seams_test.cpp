// The exam window as the client assembles it (QX_ExamWindowEnv, the program's composition root):
// a table of every operation of the session controller, for each way the client runs, fails for
// any left unbound; and the bindings reach what the examinee sees on the sample paper: the key
// states in the question view, the uploader's link in the view's connection display, the screen
// kept awake, the hand-in view's web link, the interpretation audio at the hand-in.
#include "files/answer_log.h"
#include "session/handin/frm_hand_paper.h"
#include "session/handin/hand_paper_host.h"
#include "session/state/state_reporter.h"
#include "interpretation/audio_engine.h"
#include "interpretation/ky_exam.h"
#include "platform/audio_backend.h"
#include "session/mainwin/main_form.h"
#include "startup/examwin/support/exam_window_fixture.h"
#include "views/frame/window_messages.h"
#include "startup/support/recording_protocol.h"
#include "session/support/handin_support.h"
#include "views/connstate/conn_state_display.h"
#include "views/one/quest_show_one.h"

#include <QLabel>
#include <QTest>

#include <cmath>
#include <map>
#include <set>

namespace qxtest {
namespace {

// Who binds an operation. The work named is being done in parallel; once it has landed its rows
// must read "here" (a row marked for other work that is now bound is reported, so that it is
// flipped).
enum class TOwner { Here, ToolsWork, OfflineWork, PushesWork, HandinWork, PenWork };

const char* OwnerName(TOwner o) {
    switch (o) {
        case TOwner::Here: return "here";
        case TOwner::ToolsWork: return "bound by the tools work";
        case TOwner::OfflineWork: return "bound by the offline work";
        case TOwner::PushesWork: return "bound by the pushes work";
        case TOwner::HandinWork: return "bound by the handin work";
        case TOwner::PenWork: return "bound by the pen work";
    }
    return "";
}

// Every operation of the session controller (TMainCtrlDeps) and who binds it.
const std::map<std::string, TOwner>& OperationTable() {
    static const std::map<std::string, TOwner> table = {
        {"random", TOwner::Here},
        {"sendStuState", TOwner::Here},
        {"sendStuState2", TOwner::Here},
        {"saveAns", TOwner::Here},
        {"firstSave", TOwner::Here},
        {"wait", TOwner::Here},
        {"liftDesktopRestrictions", TOwner::Here},
        {"endExamRoomClient", TOwner::Here},
        {"quitStuExam", TOwner::Here},
        {"endOwnProcess", TOwner::Here},
        {"selectPaper", TOwner::Here},
        {"showStuInfo", TOwner::Here},
        {"keyState", TOwner::Here},
        {"shiftDown", TOwner::Here},
        {"callQuitStuExam", TOwner::Here},
        {"callAloneHand", TOwner::Here},
        {"openCalculator", TOwner::Here},
        {"closeCalculator", TOwner::Here},
        {"showOpeHint", TOwner::Here},
        {"checkQuest", TOwner::Here},
        {"startExamClock", TOwner::Here},
        {"startStateTimer", TOwner::Here},
        {"examClockRunning", TOwner::Here},
        {"notifyWaitWindow", TOwner::Here},
        {"postAddTime", TOwner::Here},
        {"doWork2", TOwner::Here},
        {"examPackStartAnswerLog", TOwner::OfflineWork},
        {"examPackRollback", TOwner::Here},
    };
    return table;
}

// Seams of the session's contexts and windows that other work binds; listed so that none is
// forgotten (their interfaces still give a default, so no check reads them here yet).
const std::vector<std::pair<std::string, TOwner>>& ContextSeams() {
    static const std::vector<std::pair<std::string, TOwner>> seams = {
        {"TMainFormModelAdapter::Message 1127 (add time)", TOwner::PushesWork},
        {"TMainFormModelAdapter::Message 1128 (refresh, also the offline rollback's)", TOwner::PushesWork},
        {"TMainFormModelAdapter::Message 1130 (part unlock)", TOwner::PushesWork},
        {"ICommandContext: Send521, Send523, ShowLockScreen, CloseLockScreen, OnlineReset, SetExamPause, "
         "ExamRollback, SingleExamRollback, HasPack304, SaveButtonEnabled, Part, MainWindowVisible",
         TOwner::PushesWork},
        {"IStateContext::ExamPause (set by ICommandContext::SetExamPause)", TOwner::PushesWork},
        {"ICommandContext: ExamPack, ExamPackRollBackLog; the offline add-time, rollback and lock windows",
         TOwner::OfflineWork},
        {"IHandPaperViewHost::GiveupExamState (reply 125 of a give-up)", TOwner::HandinWork},
        {"the calculator's restart and notepad file; the outside-program starter", TOwner::ToolsWork},
        {"pen pads of the whole-paper and A/B views", TOwner::PenWork},
    };
    return seams;
}

TEST_F(ExamWindowSeams, EveryOperationIsBoundInEveryWayTheClientRuns) {
    for (const auto& [name, owner] : ContextSeams()) std::cout << "seam " << name << ": " << OwnerName(owner) << std::endl;
    // The table names every operation the controller has.
    const std::vector<std::string> all = qx::QX_UnboundOperations(qx::TMainCtrlDeps{});
    std::set<std::string> tableNames;
    for (const auto& [name, owner] : OperationTable()) tableNames.insert(name);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), tableNames)
        << "every operation of TMainCtrlDeps has its row";

    for (TWay way : {TWay::Practice, TWay::ExamRoom, TWay::OfflinePack}) {
        SCOPED_TRACE("way " + std::to_string(static_cast<int>(way)));
        qx::TfrmExamWindow& w = Make(way);
        const qx::TMainCtrlDeps& d = w.Exam().Ctrl().Deps();
        const std::vector<std::string> unbound = qx::QX_UnboundOperations(d);
        const std::set<std::string> open(unbound.begin(), unbound.end());
        for (const auto& [name, owner] : OperationTable()) {
            const bool bound = !open.count(name);
            if (owner == TOwner::Here)
                EXPECT_TRUE(bound) << name << " is not bound";
            else if (bound)
                std::cout << "seam " << name << " is bound now: its row (" << OwnerName(owner)
                          << ") is to read \"here\"" << std::endl;
            else
                std::cout << "seam " << name << ": " << OwnerName(owner) << std::endl;
        }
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
    qx::Session().iStatusInterval = 7000;
    EXPECT_EQ(w.Exam().StateContext().StatusIntervalMs(), 7000);
    // The answer-log carrier the records chose is the one the report names, and the
    // confirmation clears it for the records.
    qx::TAnswerLogState& log = qx::AnswerLogState();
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
    qx::Session().bMultiModuleExamMode = true;
    qx::Session().iStatusInterval = 3000;  // [sys] StatusInterval=3 of local.ini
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
    qx::Session().bMultiModuleExamMode = true;
    qx::TfrmExamWindow& w = Shown(TWay::ExamRoom);
    qx::TAnswerLogState& log = qx::AnswerLogState();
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
    o.startTimer = false;
    qx::TKYExam::SetEngineOptions(o);
    const qx::IKYExamPtr keep = qx::qx_KYExam;
    auto ky = std::make_shared<qx::TKYExam>();
    qx::qx_KYExam = ky;
    ASSERT_TRUE(ky->Init(false));
    ASSERT_TRUE(ky->QX_RC_SetAutoSave(3, dir.file("up"), dir.file("up2"), nullptr, true, 60, 0));
    ASSERT_TRUE(ky->QX_RC_Start(60, QSize(872, 100)));
    // One second of a tone from the microphone, 16-bit mono at 22050 Hz.
    std::string pcm(22050 * 2, '\0');
    for (size_t i = 0; i < 22050; ++i) {
        const auto v = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 22050)));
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
    qx::TfrmBASS::FreeInstance();
    qx::TKYExam::SetEngineOptions({});
}

// The offline pack's keys reach the main window as its add-time and refresh messages.
TEST_F(ExamWindowSeams, OfflinePackKeysPostTheAddTimeAndRollbackRequests) {
    struct TRecorder : QObject {
        std::vector<std::string> seen;
        bool eventFilter(QObject*, QEvent* e) override {
            if (const qx::TQxMessageEvent* m = qx::asQxMessage(e))
                seen.push_back(std::to_string(m->msg()) + ":" + std::to_string(m->wParam()));
            return false;
        }
    } recorder;
    qx::Session().g_StuExamInfo->ExamType = 4;
    qx::TfrmExamWindow& w = Shown(TWay::OfflinePack);
    w.MainForm().installEventFilter(&recorder);
    constexpr int kCtrl = 1;
    w.Exam().Ctrl().OnKeyProcess(qx::VK_F6_, kCtrl, true);
    w.Exam().Ctrl().OnKeyProcess(qx::VK_F7_, kCtrl, true);
    QApplication::processEvents();
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"1127:2", "1128:0"}));
    w.MainForm().removeEventFilter(&recorder);
}

TEST_F(ExamWindowSeams, TheHandInViewsLinkOpensTheConfiguredWebSite) {
    qx::TfrmExamWindow& w = Make(TWay::ExamRoom);
    QTest::mouseClick(w.HandPaperView().lblAD, Qt::LeftButton);
    EXPECT_EQ(desktop.calls, std::vector<std::string>{"OpenUrl(https://exam.example.org/)"});
}

}  // namespace
}  // namespace qxtest
