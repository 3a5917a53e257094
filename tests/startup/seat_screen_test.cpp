// The progress backdrop and the seat-number screen: the room number, closing once logging in is
// allowed (and only with result 1), and how both look.
#include "model/exam/stu_exam_info.h"
#include "model/locator_test_support.h"
#include "startup/seat/seat_screens.h"
#include "startup/support/startup_fixture.h"
#include "views/frame/screenshot.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPaintEvent>

#include <stdexcept>

namespace {

TEST(RoomNumber, LastTwoCharactersModuloOneHundred) {
    struct Case {
        std::string kchid, shown;
    } cases[] = {{"5", "005"}, {"A9", "000"}, {"0107", "007"}, {"", "000"}, {"1234", "034"}};
    for (const auto& c : cases) EXPECT_EQ(qx::QX_RoomNumberText(c.kchid), c.shown) << c.kchid;
}

class SeatScreen : public qx::test::StartupTest {};

// The room panel follows the way the screen is handed, not the session's: a window made for another
// way than the session was settled in shows that way; one made with no way is refused.
TEST_F(SeatScreen, TheRoomPanelFollowsTheWayItIsHanded) {
    const struct {
        qx::TRunWay way;
        bool byLauncher;
        bool roomPanel;
    } cases[] = {{qx::TRunWay::ExamRoom, false, true},
                 {qx::TRunWay::Practice, true, false},
                 {qx::TRunWay::OfflinePack, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(qx::QX_RunWayName(c.way));
        qx::TRunRules way;
        way.Settle(c.way, c.byLauncher);
        qx::TfrmStuNoCollect w(session, way, nullptr, dmRef());
        EXPECT_EQ(w.pnlKCHInfo->isVisibleTo(&w), c.roomPanel);
    }
    EXPECT_THROW(qx::TfrmStuNoCollect(session, qx::TRunRules{}, nullptr, dmRef()), std::invalid_argument);
}

TEST_F(SeatScreen, ClosesOnlyOnceLoggingInIsAllowed) {
    qx::TfrmStuNoCollect w(session, session.Run(), nullptr, dmRef());
    bool allowed = false;
    int guardStarts = 0;
    w.heartBeat = [&] { return allowed; };
    w.startGuard = [&] { ++guardStarts; };
    w.passwordDialogOpen = [] { return false; };
    w.show();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&w, &key);  // before the first heartbeat: nothing
    EXPECT_TRUE(w.isVisible());
    w.HeartTick();
    EXPECT_FALSE(w.bCheckLogin);
    EXPECT_TRUE(w.tmrheart.isActive());  // keeps asking
    w.CloseTick();
    EXPECT_TRUE(w.isVisible());
    w.done(2);  // any other result is refused
    EXPECT_TRUE(w.isVisible());
    allowed = true;
    w.HeartTick();
    EXPECT_TRUE(w.bCheckLogin);
    EXPECT_FALSE(w.tmrheart.isActive());
    EXPECT_EQ(guardStarts, 2);
    w.CloseTick();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), 1);
}

TEST_F(SeatScreen, AFailingStartCheckOrHeartbeatIsLoggedAndAskedAgain) {
    auto log = std::make_shared<qx::test::TRecLog>();
    const auto logged = [&](const std::string& part) {
        for (const std::string& l : log->Lines())
            if (l.rfind("Error|TfrmStuNoCollect.HeartTick|", 0) == 0 && l.find(part) != std::string::npos)
                return true;
        return false;
    };
    qx::TfrmStuNoCollect w(session, session.Run(), nullptr, dmRef(), log);
    bool guardFails = true;
    int beats = 0;
    w.startGuard = [&] {
        if (guardFails) throw std::runtime_error("guard down");
    };
    w.heartBeat = [&]() -> bool {
        ++beats;
        throw std::runtime_error("link down");
    };
    w.passwordDialogOpen = [] { return false; };
    w.HeartTick();
    EXPECT_EQ(beats, 0);  // no beat without the start check
    EXPECT_TRUE(logged("guard down")) << ::testing::PrintToString(log->Lines());
    EXPECT_TRUE(w.tmrheart.isActive());
    guardFails = false;
    w.HeartTick();
    EXPECT_EQ(beats, 1);
    EXPECT_TRUE(logged("link down"));
    EXPECT_FALSE(w.bCheckLogin);
    EXPECT_TRUE(w.tmrheart.isActive());  // asks again
}

TEST_F(SeatScreen, KeyPressClosesOnceAllowedAndPasswordDialogHoldsTheClose) {
    qx::TfrmStuNoCollect w(session, session.Run(), nullptr, dmRef());
    w.heartBeat = [] { return true; };
    w.startGuard = [] {};
    int polls = 0;
    w.passwordDialogOpen = [&] { return ++polls < 3; };  // open for the first two looks
    w.show();
    w.HeartTick();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(&w, &key);
    EXPECT_TRUE(w.isVisible());  // held: the key's handler returned without closing
    // The close goes through once the dialog is gone, however slowly the machine gets there; the
    // limit only ends a test that would otherwise hang.
    QElapsedTimer waited;
    waited.start();
    while (w.isVisible() && waited.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GE(polls, 3);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), 1);
}

TEST_F(SeatScreen, GoesAsSoonAsThePermissionArrivesNotAtTheCloseTick) {
    qx::TfrmStuNoCollect w(session, session.Run(), nullptr, dmRef());
    bool allowed = false;
    w.heartBeat = [&] { return allowed; };
    w.startGuard = [] {};
    w.passwordDialogOpen = [] { return false; };
    w.show();
    w.HeartTick();
    EXPECT_TRUE(w.isVisible());
    allowed = true;
    w.HeartTick();  // the reply that allows logging in; no close tick runs
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), 1);
    EXPECT_FALSE(w.tmrClose.isActive());
    EXPECT_FALSE(w.tmrheart.isActive());
}

// The first heartbeat runs as the screen shows, not a second later: the e-paper run's screen,
// allowed at once, goes with no timer tick.
TEST_F(SeatScreen, AsksAtOnceWhenShown) {
    qx::TfrmStuNoCollect w(session, session.Run(), nullptr, dmRef());
    int asked = 0;
    w.heartBeat = [&] { return ++asked > 0; };
    w.startGuard = [] {};
    w.passwordDialogOpen = [] { return false; };
    w.show();
    EXPECT_EQ(asked, 0);
    for (int i = 0; i < 5 && w.isVisible(); ++i) QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), 1);
}

TEST_F(SeatScreen, Screenshots) {
    session.g_StuExamInfo->KCHID = "5";
    qx::TfrmMiddleShow backdrop(session);
    backdrop.SetMachineNo("111");
    backdrop.SetTitle("2026年度专业技术人员职业资格考试");
    backdrop.SetInfo("正在加载登陆信息,请稍候....");
    qx::TfrmStuNoCollect seat(session, session.Run(), nullptr, dmRef());
    seat.heartBeat = [] { return false; };
    seat.startGuard = [] {};
    seat.SetMachineNo("111");
    seat.SetExamProject("2026年度专业技术人员职业资格考试");
    seat.show();
    const auto arrange = [](QWidget* w) {
        return [w](QSize s) {
            w->setGeometry(0, 0, s.width(), s.height());
            return QList<QWidget*>{w};
        };
    };
    const QString out = QX_BINARY_DIR "/screenshots";
    EXPECT_EQ(qx::QX_SaveScreenshots(out, "startup_backdrop", arrange(&backdrop)).size(), 2);
    EXPECT_EQ(qx::QX_SaveScreenshots(out, "startup_seat_number", arrange(&seat)).size(), 2);
    EXPECT_EQ(seat.RzLabel1->text(), "111");
}

// Shown a second time (after the confirmation), the backdrop paints only the line that changed.
TEST_F(SeatScreen, BackdropShownAgainPaintsOnlyWhatChanged) {
    struct TPaints : QObject {
        QWidget* window = nullptr;
        QRegion painted;  // in the window's coordinates
        bool eventFilter(QObject* o, QEvent* e) override {
            auto* w = qobject_cast<QWidget*>(o);
            if (e->type() == QEvent::Paint && w && w->window() == window)
                painted += static_cast<QPaintEvent*>(e)->region().translated(w->mapTo(window, QPoint(0, 0)));
            return false;
        }
    } paints;
    qx::TfrmMiddleShow backdrop(session);
    paints.window = &backdrop;
    qApp->installEventFilter(&paints);
    backdrop.SetTitle("考试信息初始化中,请稍候....");
    backdrop.ShowAndPaint();
    QCoreApplication::processEvents();  // the start-up chain returns to the loop after showing it
    EXPECT_EQ(paints.painted.boundingRect(), backdrop.rect()) << "the first showing paints it whole";
    paints.painted = {};
    backdrop.SetInfo("正在加载数据,请稍候....");
    backdrop.ShowAndPaint();
    QCoreApplication::processEvents();
    const QRect info(backdrop.lb_info->mapTo(&backdrop, QPoint(0, 0)), backdrop.lb_info->size());
    EXPECT_FALSE(paints.painted.isEmpty()) << "the new line is painted";
    EXPECT_TRUE(info.contains(paints.painted.boundingRect())) << "and nothing else";
    qApp->removeEventFilter(&paints);
}

}  // namespace
