#pragma once
// The exam window as the client's run object assembles it on the sample practice paper,
// in the process-wide session, with the keyboard, the desktop and the screen keeper as fakes.
#include "base/clock.h"
#include "common/process_services.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/protocol_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/exam/stu_paper.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/input/keyboard_state.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "platform/system/desktop.h"
#include "session/assembly/exam_session.h"
#include "session/assembly/main_form_adapter.h"
#include "session/support/main_ctrl_fixture.h"
#include "startup/client_run.h"
#include "startup/examwin/exam_window.h"
#include "views/frame/window_factory.h"
#include "views/show/quest_show_registry.h"

#include <QApplication>
#include <QCursor>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace qxtest {

namespace fs = std::filesystem;

inline QApplication& app() {
    static int argc = 1;
    static char name[] = "seams_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
    return *a;
}

// The ways the client runs, settled in the session as the run settles them.
using TWay = qx::TRunWay;

inline void SetWay(qx::TSessionState& s, TWay way) { s.SettleRun(way, false); }

class ExamWindowSeams : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        run.State().integrityFactor.Set("factor-1");
        qx::platform::SetTempFiles(&temps);
        qx::platform::SetKeyboardState(&keyboard);
        qx::platform::SetDesktop(&desktop);
        FreshSession();
        const std::string ini = dir.file("Config.ini");
        std::ofstream(ini)
            << "[SYS]\r\n[comm]\r\nClientDataPath=" << dir.file("data")
            << "\r\nPFClassify=None\r\nPaperShowWay=Single\r\nExamWebSite=https://exam.example.org/\r\n";
        ASSERT_TRUE(config.Load(ini)) << config.LastError();
    }
    void TearDown() override {
        window.reset();
        qx::QX_ForgetQuestShows();  // no view made later is bound to this test's run
        qx::TSessionState& s = qx::test::Session();
        s.g_StuExamInfo.reset();
        s.g_LocalParam.SetStuPaper(nullptr);
        s.g_LocalParam.SetTkConfigInfo(nullptr);
        s.iStatusInterval = 0;
        s.bMultiModuleExamMode = false;
        qx::platform::SetDesktop(nullptr);
        qx::platform::SetKeyboardState(nullptr);
        qx::platform::SetTempFiles(nullptr);
        qx::test::SetSession(nullptr);
    }

    // The session as SetUp makes it, with no way settled yet (a way is settled once: a test of
    // several ways starts each on a fresh one).
    void FreshSession() {
        window.reset();
        session = qx::TSessionState{};
        auto stu = std::make_shared<qx::TStuExamInfo>();
        FillStu(*stu);
        session.g_StuExamInfo = stu;
        session.G_LocalIP = "127.0.0.1";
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
    // The environment exactly as the run of the session's way binds it; only its data
    // (configuration, folders, cipher) comes from this test.
    qx::TExamWindowEnv Env() {
        qx::TExamWindowEnv env = run.ExamWindowEnv();
        env.config = &config;
        env.encrypt = enc;
        env.log = nullptr;  // the locator's log has no file in this test
        if (clockOverride) env.clock = clockOverride;
        if (protocolOverride) env.protocol = protocolOverride;
        env.settings.clientDataPath = dir.file("data");
        env.settings.sysTempPath = dir.file("tmp");
        env.settings.appPath = dir.file("app");
        if (arrangeEnv) arrangeEnv(env);
        return env;
    }
    // A test's own change to the environment, after the program's bindings.
    std::function<void(qx::TExamWindowEnv&)> arrangeEnv;
    qx::TfrmExamWindow& Make(TWay way) {
        window.reset();
        SetWay(qx::test::Session(), way);
        window = std::make_unique<qx::TfrmExamWindow>(Env());
        return *window;
    }
    // The sample paper in the session and the window prepared on it, as the waiting window does.
    // onMade: called once the window is made, before it is prepared and shown.
    qx::TfrmExamWindow& Shown(TWay way, const std::function<void(qx::TfrmExamWindow&)>& onMade = {}) {
        PreparePaper(way);
        qx::TfrmExamWindow& w = Make(way);
        if (onMade) {
            // As the client opens it: prepared, then shown.
            onMade(w);
            EXPECT_TRUE(w.Init());
            w.show();
        } else {
            w.resize(1366, 768);
            w.show();
            EXPECT_TRUE(w.Init());
        }
        if (settleAfterShow) QApplication::processEvents();
        return w;
    }
    // The paper views and the sample paper in the session, as the waiting window leaves them.
    void PreparePaper(TWay way) {
        qx::QX_RegisterClientQuestShows(
            qx::test::ProcessServices().AppPath(), run.Ime(),
            {&qx::test::Session(),
             &qx::test::Session().Run(),
             &qx::Clock(),
             &presenter,
             &qx::platform::KeyboardState(),
             {},
             &run.State().workedExample,
             &run.State().answerLog,
             &run.State().integrityFactor,
             &run.State().resultChecker},
            []() -> qx::IKYExamPtr {
                return qx::qx_KYExam ? qx::qx_KYExam : qx::test::ProcessServices().GetKYExam();
            },
            &run.State().examPack);
        qx::TSessionState& s = qx::test::Session();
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
    }
    // False: Shown returns at once after showing, as the waiting window's slot does.
    bool settleAfterShow = true;

    ScratchDir dir;
    qx::platform::FakeTempFiles temps{dir.path() + "/"};
    std::shared_ptr<qx::TEncryptFactory> enc = std::make_shared<qx::TEncryptFactory>();
    qx::TQXConfig config{nullptr, dir.path(), qx::platform::FileSystem(), qx::Clock()};
    qx::platform::FakeKeyboardState keyboard;
    qx::platform::FakeDesktop desktop;
    qx::platform::FakeKeepAwake keepAwake;
    qx::TLogMessagePresenter presenter;
    static qx::TPracticeClientDeps RunDeps(qx::platform::IKeepAwake& keepAwake,
                                           qx::IMessagePresenter& presenter) {
        qx::TPracticeClientDeps d;
        d.services = &qx::test::ProcessServices();
        d.session = &qx::test::Session();  // the test's own, installed before the run is made
        d.presenter = &presenter;
        d.keepAwake = &keepAwake;
        d.handInStateDelayMs = 0;
        d.desktopInputMethods = false;  // the platform's (none unless a test installs some)
        return d;
    }
    // The test's own session, the process-wide one while it runs: each test settles its way once.
    qx::TSessionState session;
    bool sessionInstalled = (qx::test::SetSession(&session), true);
    qx::TClientRun run{{}, RunDeps(keepAwake, presenter)};
    // A test's own clock and invigilator link (none: the program's).
    qx::IClock* clockOverride = nullptr;
    std::shared_ptr<qx::IProtocolResolveClient> protocolOverride;
    std::unique_ptr<qx::TfrmExamWindow> window;
};

}  // namespace qxtest
