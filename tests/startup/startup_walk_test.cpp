// The launcher path's start-up with the program's real windows, driven through their own
// controls: seat screen, practice login, input-method test and confirmation, then the waiting
// window (a stand-in here that opens the exam at once).
#include "base/clock.h"
#include "common/process_services.h"
#include "model/config/qx_config.h"
#include "model/contracts/client_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/qx_publib.h"
#include "platform/storage/file_system.h"
#include "startup/client_run.h"
#include "startup/confirm/login_confirm.h"
#include "startup/epaper.h"
#include "startup/login/login_window.h"
#include "startup/seat/seat_screens.h"
#include "startup/support/startup_fixture.h"
#include "views/frame/window_factory.h"

#include <gmock/gmock.h>
#include <QDialog>
#include <QTimer>

namespace {

class StartupWalk : public qx::test::StartupTest {};

TEST_F(StartupWalk, PracticeStartReachesTheWaitingWindowThroughTheRealWindows) {
    qx::platform::FakeInputMethods ims;
    ims.methods = {{"pinyin", "拼音", "zh_CN"}, {"keyboard-de", "德语", "de"}};
    ims.current = "pinyin";
    qx::platform::SetInputMethods(&ims);
    qx::TPracticeClientDeps deps;
    deps.services = &qx::test::ProcessServices();
    deps.session = &qx::test::Session();
    deps.presenter = &presenter;
    deps.desktopInputMethods = false;  // the walk's list above
    qx::TClientRun run({}, deps);
    qx::TEPAPER& e = run.State().settings;
    e.bEpaperMode = e.bEpaperMode2 = true;
    e.epaper_examtype = 5;
    e.epaper_examtype2 = "2";
    e.epaper_ModuleID = "050";
    e.epaper_ExamProject = "2026年度专业技术人员职业资格考试";
    run.RegisterWindows();
    qx::TWindowFactory& windows = run.Windows();
    int waited = 0;
    windows.Register("waitexam", [&](QWidget* parent) {
        auto d = std::make_unique<QDialog>(parent);
        QTimer::singleShot(0, d.get(), [p = d.get(), &waited] {
            ++waited;
            p->done(1);
        });
        return d;
    });
    qx::TRecordingSessionMain main;
    // Its program folder is never read: the files it loads are named whole.
    qx::TQXConfig config{nullptr, "/nonexistent/app/", qx::platform::FileSystem(), qx::Clock()};
    qx::TGStepCtrl ctrl;
    std::string sessionCode;
    qx::TStepEnv env;
    env.sessionCode = &sessionCode;
    env.session = &session;
    env.way = session.Run();
    env.windows = &windows;
    env.appPath = appPath();
    env.config = &config;
    env.login = &run.Login();  // the login window the run opens logs in through it
    env.setupWindow = [&run](const QString& kind, QWidget& w) { run.SetupWindow(kind, w); };
    env.createDataModule = [this, &run] {
        if (!run.DataModule()) {
            dm();
            run.SetDataModule(std::move(m_dm));
        }
        return run.DataModule();
    };
    env.createBackdrop = [this] { return std::make_unique<qx::TfrmMiddleShow>(session); };
    env.sessionMain = [&]() -> qx::ISessionMain* { return &main; };
    env.runMessageLoop = [] { return 0; };
    env.logStep = [](int, bool) {};
    ctrl.SetEnv(env);

    // The examinee: waits for each window and uses it as shown.
    std::vector<std::string> seen;
    presenter.defaultAnswer = true;  // "the input method works"
    QTimer examinee;
    QObject::connect(&examinee, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || (!seen.empty() && seen.back() == w->objectName().toStdString())) return;
        if (auto* login = dynamic_cast<qx::TfrmLogin*>(w)) {
            seen.push_back("frmLogin");
            login->edtStudentNo->setText("73920485162738");
            login->edtCertNo->setText("592038471625930847");
            login->btnLoginImg->click();
        } else if (auto* confirm = dynamic_cast<qx::TfrmLoginConfirm*>(w)) {
            seen.push_back("frmLoginConfirm");
            EXPECT_EQ(confirm->pmIme->actions().size(), 2);
            confirm->btnImePass->click();
            confirm->btnConfirmImg->click();
        }
    });
    // The seat screen closes by itself as it shows (logging in is allowed at once in a practice
    // run), before any look of the examinee: it is seen by its showing.
    struct TShowSpy : QObject {
        std::vector<std::string>* seen = nullptr;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && dynamic_cast<qx::TfrmStuNoCollect*>(o))
                seen->push_back("frmStuNoCollect");
            return false;
        }
    } spy;
    spy.seen = &seen;
    qApp->installEventFilter(&spy);
    examinee.start(20);
    EXPECT_TRUE(ctrl.DoWork(e));
    examinee.stop();
    qApp->removeEventFilter(&spy);
    qx::platform::SetInputMethods(nullptr);
    EXPECT_THAT(seen, ::testing::ElementsAre("frmStuNoCollect", "frmLogin", "frmLoginConfirm"));
    EXPECT_EQ(waited, 1);
    EXPECT_THAT(main.calls, ::testing::ElementsAre("ShowSpecQuestion2"));
    EXPECT_EQ(session.g_StuExamInfo->PermitCardID, "73920485162738");
    EXPECT_EQ(session.g_StuExamInfo->ModuleIDLanguageID, 6);
    ASSERT_NE(run.DataModule(), nullptr);
    EXPECT_EQ(run.DataModule()->sExamProject, "2026年度专业技术人员职业资格考试");
}

}  // namespace
