// The automatic test mode against fake windows: switched on only by "#test#", actions by window
// name with a forward-only index, the reports, the answering passes and the save limit.
#include "model/contracts/client_intf.h"
#include "model/exam/stu_exam_info.h"
#include "startup/autotest/dm_auto_test.h"
#include "startup/support/recording_protocol.h"
#include "startup/support/startup_fixture.h"

#include <gmock/gmock.h>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <stdexcept>

namespace {

using ::testing::ElementsAre;

class AutoTest : public qx::test::StartupTest {
protected:
    // Binds the mode to this fixture's recorders through lambdas that capture this, so an object
    // built from it must not outlive the test.
    qx::TAutoTestEnv env() {
        qx::TAutoTestEnv e;
        e.protocol = [this] { return &protocol; };
        e.sessionMain = [this]() -> qx::ISessionMain* { return &main; };
        e.session = &session;
        e.clock = &clock;
        // Each pause ends on a later turn of the event loop, with the skip clock moved on.
        e.after = [this](int ms, std::function<void()> next) {
            // Counts up when a pause is asked for and down when it ends, so settle() also waits
            // for pauses that a continuation asks for in turn.
            ++scheduled;
            QTimer::singleShot(0, [this, ms, next = std::move(next)] {
                clock.Advance(ms);
                --scheduled;
                next();
            });
        };
        // A constant 0 makes the answering repeatable; the main window test expects radio button A
        // to be the one chosen.
        e.random = [](uint32_t) { return 0u; };
        e.createOverlay = [] { return new QWidget(); };
        // quit and endApplication are counted apart, because a failed save goes through the first
        // and the end of the hand-in through the second.
        e.quit = [this] { ++quits; };
        e.endApplication = [this] { ++ends; };
        e.log = [this](const std::string&, const std::string& t) { logs.push_back(t); };
        return e;
    }
    // The object name is what selects the action: a window named frmLogin leads to Act_frmLogin.
    std::unique_ptr<QDialog> form(const char* name) {
        auto d = std::make_unique<QDialog>();
        d->setObjectName(name);
        return d;
    }
    // Runs the event loop until every pause the actions asked for has ended.
    void settle() {
        while (scheduled > 0) QApplication::processEvents();
    }
    int scheduled = 0;
    qx::test::TRecordingProtocolClient protocol;
    qx::TRecordingSessionMain main;
    int quits = 0, ends = 0;
    std::vector<std::string> logs;
};

// Without an overlay of the caller's, the mode needs a way to end the program for its own.
TEST_F(AutoTest, RefusedWithoutAnOverlayOrAWayToEndTheProgram) {
    qx::TAutoTestEnv e = env();
    e.createOverlay = nullptr;
    EXPECT_THROW(qx::TDmAutoTest::CheckAutoTest({"#test#"}, e), std::invalid_argument);
    // With a way to end the program the same environment is accepted, although createOverlay is
    // still empty.
    e.exitProcess = [](int) {};
    qx::TDmAutoTest* m = qx::TDmAutoTest::CheckAutoTest({"#test#"}, e);
    EXPECT_NE(m, nullptr);
    delete m;
}

TEST_F(AutoTest, SwitchedOnOnlyByTheExactKeyword) {
    // The comparison respects case, so #TEST# does not count, even with further arguments behind
    // it.
    EXPECT_EQ(qx::TDmAutoTest::CheckAutoTest({"#TEST#", "a", "b"}, env()), nullptr);
    EXPECT_EQ(qx::TDmAutoTest::CheckAutoTest({}, env()), nullptr);
    // Without further arguments the student number and the password both fall back to "Test".
    qx::TDmAutoTest* m = qx::TDmAutoTest::CheckAutoTest({"#test#"}, env());
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(session.IsTesting);
    EXPECT_EQ(m->FStudentNo, "Test");
    EXPECT_EQ(m->FPassword, "Test");
    delete m;
    // After the keyword, the first argument becomes the student number and the third the machine
    // number.
    m = qx::TDmAutoTest::CheckAutoTest({"#test#", "S1", "P1", "M7"}, env());
    EXPECT_EQ(m->FStudentNo, "S1");
    EXPECT_EQ(m->FMacNum, "M7");
    delete m;
}

TEST_F(AutoTest, LoginAndConfirmationActionsFillClickAndReport) {
    qx::TDmAutoTest m(env());
    m.FMacNum = "M7";
    auto login = form("frmLogin");
    auto* no = new QLineEdit(login.get());
    no->setObjectName("edtStudentNo");
    auto* cert = new QLineEdit(login.get());
    cert->setObjectName("edtCertNo");
    auto* btn = new QPushButton(login.get());
    btn->setObjectName("btnLogin");
    int clicks = 0;
    QObject::connect(btn, &QPushButton::clicked, [&] { ++clicks; });
    login->show();
    m.ActiveFormChange(login.get());
    // The window change only starts the delay timer and puts up the overlay. The tests then call
    // PerformActions themselves instead of waiting for the timer.
    EXPECT_TRUE(m.TimerOptDelay.isActive());
    EXPECT_NE(m.overlay, nullptr);
    m.PerformActions();
    EXPECT_EQ(no->text(), "Test");
    EXPECT_EQ(cert->text(), "Test");
    EXPECT_EQ(clicks, 0);  // the click comes after the pause, not inside the action
    // Lets the pause asked for inside the action end, which is when the button is clicked.
    settle();
    EXPECT_EQ(clicks, 1);

    auto confirm = form("frmLoginConfirm");
    auto* ok = new QPushButton(confirm.get());
    ok->setObjectName("btnOK");
    QObject::connect(ok, &QPushButton::clicked, [&] { ++clicks; });
    confirm->show();
    m.ActiveFormChange(confirm.get());
    m.PerformActions();
    settle();
    EXPECT_EQ(clicks, 2);
    // The middle field is FMacNum, set to M7 above; the last one is 1 for the login and 2 for the
    // confirmation.
    EXPECT_THAT(protocol.sent, ElementsAre("517:M7:1", "517:M7:2"));
    // Two actions done leave the index at 2, which is what keeps the login action from running
    // again below.
    EXPECT_EQ(m.FLastActionIndex, 2);

    // The login window again: its action lies before the index and is not performed again.
    m.ActiveFormChange(login.get());
    m.PerformActions();
    settle();
    EXPECT_EQ(clicks, 2);
    EXPECT_THAT(m.performed, ElementsAre("Act_frmLogin", "Act_frmLoginConfirm"));
}

// The whole answering run in one go: the counts below show five saves matched by five steps to the
// next question, then a single hand-in, after which that button is disabled.
TEST_F(AutoTest, MainWindowAnswersSavesAndHandsIn) {
    qx::TDmAutoTest m(env());
    auto mainForm = form("frmmain");
    auto* area = new QWidget(mainForm.get());
    area->setObjectName("pnlViewCenter");
    auto* a = new QRadioButton("A", area);
    new QRadioButton("B", area);
    auto* next = new QPushButton(area);
    next->setObjectName("btnNext");
    auto* hand = new QPushButton(mainForm.get());
    hand->setObjectName("btnHandPaper");
    int nexts = 0, hands = 0;
    QObject::connect(next, &QPushButton::clicked, [&] { ++nexts; });
    QObject::connect(hand, &QPushButton::clicked, [&] { ++hands; });
    mainForm->show();
    m.ActiveFormChange(mainForm.get());
    m.PerformActions();
    settle();
    EXPECT_TRUE(a->isChecked());
    EXPECT_EQ(session.g_StuExamInfo->LeftTime(), 660);
    EXPECT_EQ(std::count(main.calls.begin(), main.calls.end(), "Save(0)"), 5);
    EXPECT_EQ(nexts, 5);
    EXPECT_EQ(hands, 1);
    EXPECT_FALSE(hand->isEnabled());
    // No FMacNum is set in this test, so the middle field is empty. The 519 report comes last,
    // after both 518 reports.
    EXPECT_THAT(protocol.sent, ElementsAre("518::1", "518::1", "519::1"));
}

TEST_F(AutoTest, SingleRadioButtonGetsNoClickAndAFailingSaveQuitsAfterItsLimit) {
    qx::TDmAutoTest m(env());
    auto mainForm = form("frmmain");
    auto* area = new QWidget(mainForm.get());
    area->setObjectName("pnlViewCenter");
    auto* only = new QRadioButton("A", area);
    // Every save fails from here on, so the run can end only through the save limit.
    main.saveResult = false;
    mainForm->show();
    m.ActiveFormChange(mainForm.get());
    m.PerformActions();
    settle();
    // With a single radio button there is nothing to choose between, so it is left unchecked.
    EXPECT_FALSE(only->isChecked());
    EXPECT_EQ(quits, 1);
    EXPECT_THAT(logs, ElementsAre(" 保存失败，程序退出！"));
    // 20 s divided by 200 ms gives 100 pauses, and the first attempt before any pause makes 101.
    // The fake clock advances by each pause, so the test does not take 20 s.
    EXPECT_EQ(std::count(main.calls.begin(), main.calls.end(), "Save(0)"), 101);  // every 200 ms for 20 s
}

TEST_F(AutoTest, HandInConfirmationsEndTheRun) {
    qx::TDmAutoTest m(env());
    // Both windows go to the same object in the order a run shows them, since the action index
    // only moves forward.
    for (const char* name : {"frmHandPaperConfirm", "frmHandPaperConfirm2"}) {
        auto f = form(name);
        auto* ok = new QPushButton(f.get());
        ok->setObjectName("btnOK");
        auto* ret = new QPushButton(f.get());
        ret->setObjectName("btnRet");
        f->show();
        m.ActiveFormChange(f.get());
        m.PerformActions();
    }
    // There is no settle() here: the reports and the end are expected as soon as PerformActions
    // returns. The end is counted once over both windows.
    EXPECT_THAT(protocol.sent, ElementsAre("519::2", "519::1"));
    EXPECT_EQ(ends, 1);
}

}  // namespace
