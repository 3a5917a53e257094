// The exam window as the client assembles it (QX_ExamWindowEnv, the program's composition root):
// a table of every operation of the session controller, for each way the client runs, fails for
// any left unbound; and the bindings reach what the examinee sees on the sample paper: the key
// states in the question view, the uploader's link in the view's connection display, the screen
// kept awake, the hand-in view's web link, the interpretation audio at the hand-in.
#include "files/answer_log.h"
#include "files/encrypt_factory.h"
#include "files/stu_rlt_file_verify.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/exam/stu_exam_info.h"
#include "model/exam/stu_paper.h"
#include "model/services/session_state.h"
#include "platform/desktop.h"
#include "platform/keyboard_state.h"
#include "platform/temp_files.h"
#include "session/assembly/exam_session.h"
#include "session/assembly/main_form_adapter.h"
#include "session/handin/frm_hand_paper.h"
#include "session/handin/hand_paper_host.h"
#include "session/state/state_reporter.h"
#include "session/support/main_ctrl_fixture.h"
#include "startup/examwin/exam_window.h"
#include "startup/examwin/practice_client.h"
#include "views/connstate/conn_state_display.h"
#include "views/frame/window_factory.h"
#include "views/one/quest_show_one.h"
#include "views/whole/all_quest_show.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

QApplication& app() {
    static int argc = 1;
    static char name[] = "seams_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
    return *a;
}

// The ways the client runs; the start path's flags as the step controller sets them.
enum class TWay { Practice, ExamRoom, OfflinePack };

void SetWay(qx::TSessionState& s, TWay way) {
    s.EPAPER.bEpaperMode = way != TWay::ExamRoom;
    s.EPAPER.bEpaperMode3 = way == TWay::OfflinePack;
}

// Who binds an operation. The work named is being done in parallel; once it has landed its rows
// must read "here" (a row marked for other work that is now bound is reported, so that it is
// flipped).
enum class TOwner { Here, ToolsWork, OfflineWork };

const char* OwnerName(TOwner o) {
    switch (o) {
        case TOwner::Here: return "here";
        case TOwner::ToolsWork: return "bound by the tools work";
        case TOwner::OfflineWork: return "bound by the offline work";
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
        {"openCalculator", TOwner::ToolsWork},
        {"closeCalculator", TOwner::ToolsWork},
        {"showOpeHint", TOwner::ToolsWork},
        {"checkQuest", TOwner::Here},
        {"startExamClock", TOwner::Here},
        {"startStateTimer", TOwner::Here},
        {"examClockRunning", TOwner::Here},
        {"notifyWaitWindow", TOwner::Here},
        // Ctrl+Shift+F6 of the offline pack: its add-time window.
        {"postAddTime", TOwner::OfflineWork},
        {"doWork2", TOwner::Here},
        {"examPackStartAnswerLog", TOwner::OfflineWork},
        {"examPackRollback", TOwner::OfflineWork},
    };
    return table;
}

class ExamWindowSeams : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        qx::TStuRltFileVerifyExt::SetEncFactory(enc.get());
        qx::TStuRltFileVerifyExt::SetBeiKaoFactor("factor-1");
        qx::platform::SetTempFiles(&temps);
        qx::platform::SetKeyboardState(&keyboard);
        qx::platform::SetDesktop(&desktop);
        qx::TSessionState& s = qx::Session();
        auto stu = std::make_shared<qx::TStuExamInfo>();
        FillStu(*stu);
        s.g_StuExamInfo = stu;
        s.G_LocalIP = "127.0.0.1";
        const std::string ini = dir.file("Config.ini");
        std::ofstream(ini) << "[SYS]\r\n[comm]\r\nClientDataPath=" << dir.file("data")
                           << "\r\nPFClassify=None\r\nPaperShowWay=Single\r\nExamWebSite=https://exam.example.org/\r\n";
        ASSERT_TRUE(config.Load(ini)) << config.LastError();
    }
    void TearDown() override {
        window.reset();
        qx::TSessionState& s = qx::Session();
        s.g_StuExamInfo.reset();
        s.g_LocalParam.SetStuPaper(nullptr);
        s.g_LocalParam.SetTkConfigInfo(nullptr);
        s.iStatusInterval = 0;
        SetWay(s, TWay::Practice);
        qx::platform::SetDesktop(nullptr);
        qx::platform::SetKeyboardState(nullptr);
        qx::platform::SetTempFiles(nullptr);
        qx::TStuRltFileVerifyExt::SetEncFactory(nullptr);
    }

    static void FillStu(qx::TStuExamInfo& stu) {
        stu.PermitCardID = "2026010001";
        stu.StundentNo = "S01";
        stu.StuName = "张三";
        stu.PaperID = "101";
        stu.OrderID = 1;
        stu.KcID = 7;
        stu.ExamLength = 90;
        stu.ExamLength2 = 90;
        stu.Set_LeftTime0(5400);
    }
    // The environment exactly as the program binds it; only its data (configuration, folders,
    // cipher) comes from this test.
    qx::TExamWindowEnv Env() {
        qx::TExamWindowEnv env = qx::QX_ExamWindowEnv(windows, 0, &keepAwake);
        env.config = &config;
        env.encrypt = enc;
        env.log = nullptr;  // the locator's log has no file in this test
        env.settings.clientDataPath = dir.file("data");
        env.settings.sysTempPath = dir.file("tmp");
        env.settings.appPath = dir.file("app");
        return env;
    }
    qx::TfrmExamWindow& Make(TWay way) {
        window.reset();
        SetWay(qx::Session(), way);
        window = std::make_unique<qx::TfrmExamWindow>(Env());
        return *window;
    }
    // The sample paper in the session and the window prepared on it, as the waiting window does.
    qx::TfrmExamWindow& Shown(TWay way) {
        qx::QX_RegisterClientQuestShows();
        qx::TSessionState& s = qx::Session();
        SetWay(s, way);
        auto tk = std::make_shared<qx::TTkConfigInfo>(enc.get());
        tk->sPaperCode = "PC1";
        s.g_LocalParam.SetTkConfigInfo(tk);
        auto stuPaper = std::make_shared<qx::TStuPaper>();
        stuPaper->Set_Paper(BuildSamplePaper(dir.path(), s, enc));
        auto bundleInfo = std::make_unique<qx::TStuExamInfo>();
        FillStu(*bundleInfo);
        stuPaper->Set_StuInfo(std::move(bundleInfo));
        EXPECT_TRUE(stuPaper->CreatePaperAnswerWithPaperInfo());
        s.g_LocalParam.SetStuPaper(stuPaper);
        // The pointer rests off the header (on the photo it would open the examinee card).
        QCursor::setPos(QPoint(900, 600));
        qx::TfrmExamWindow& w = Make(way);
        w.resize(1366, 768);
        w.show();
        EXPECT_TRUE(w.Init());
        QApplication::processEvents();
        return w;
    }

    ScratchDir dir;
    qx::platform::FakeTempFiles temps{dir.path() + "/"};
    std::shared_ptr<qx::TEncryptFactory> enc = std::make_shared<qx::TEncryptFactory>();
    qx::TQXConfig config;
    qx::platform::FakeKeyboardState keyboard;
    qx::platform::FakeDesktop desktop;
    qx::platform::FakeKeepAwake keepAwake;
    qx::TWindowFactory windows;
    std::unique_ptr<qx::TfrmExamWindow> window;
};

TEST_F(ExamWindowSeams, EveryOperationIsBoundInEveryWayTheClientRuns) {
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

TEST_F(ExamWindowSeams, TheHandInViewsLinkOpensTheConfiguredWebSite) {
    qx::TfrmExamWindow& w = Make(TWay::ExamRoom);
    QTest::mouseClick(w.HandPaperView().lblAD, Qt::LeftButton);
    EXPECT_EQ(desktop.calls, std::vector<std::string>{"OpenUrl(https://exam.example.org/)"});
}

}  // namespace
}  // namespace qxtest
