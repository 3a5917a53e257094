/*
 * Tests the small start-up windows by driving their widgets directly and reading back text,
 * position, visibility and results. The fixture makes the QApplication before a test body runs,
 * since no widget can exist without it. A modal window blocks in exec(), so its test first queues
 * a single-shot timer whose callback clicks inside that nested event loop. Message boxes, pointer
 * position, log and program exit are replaced by recorders or lambdas handed to the window, so
 * nothing outside the test has to answer. The last test saves pictures of the windows.
 */
#include "model/exam/stu_exam_info.h"
#include "model/services/message_presenter.h"
#include "startup/forms/frm_base.h"
#include "startup/forms/frm_msg.h"
#include "startup/forms/frm_stu.h"
#include "startup/forms/frm_stu_info.h"
#include "startup/forms/lock_screen.h"
#include "startup/forms/re_exam_verify.h"
#include "startup/forms/transparent_form.h"
#include "views/frame/screenshot.h"
#include "views/frame/window_factory.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <stdexcept>
#include <vector>

namespace {

// QApplication keeps a reference to argc and the argv pointer for its whole life, so these are
// static rather than locals. The first call builds the application; later calls return the same
// one, as Qt allows only one per process.
QApplication& app() {
    static int argc = 1;
    static char name[] = "small_windows_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
    return *a;
}

struct Windows : ::testing::Test {
    void SetUp() override { app(); }
    // One shared record, refilled on every call, so a change made by one test does not survive the
    // next call. ReExamPwd mixes upper and lower case because the password test depends on it.
    static qx::TStuExamInfo& examinee() {
        static qx::TStuExamInfo s;
        s.PermitCardID = "110102202612140007";
        s.StundentNo = "20261214007";
        s.StuName = "王晓明";
        s.Sex = "男";
        s.ModuleName = "经济法基础（初级）";
        s.SchoolName = "第一考点";
        s.CertificateNo = "110101199001011234";
        s.CertificateName = "居民身份证";
        s.ReExamPwd = "Re7x";
        return s;
    }
};

// Calls Tick() by hand instead of waiting for the timer. Two ticks are used up before the second
// ShowMsg sets itime back to 4, so three more leave the window visible and the fourth hides it and
// stops the timer; without the restart it would have gone after two.
TEST_F(Windows, MessageWindowHidesAfterFourTicksAndIsReused) {
    qx::ShowMsg("正在读取试卷，请稍候……");
    qx::Tfrmmsg* first = qx::frmmsg();
    ASSERT_NE(first, nullptr);
    first->Tick();
    first->Tick();
    qx::ShowMsg("试卷读取完成");  // the same window, countdown restarted
    EXPECT_EQ(qx::frmmsg(), first);
    EXPECT_EQ(first->itime, 4);
    EXPECT_EQ(first->lblmsg->text(), "试卷读取完成");
    for (int i = 0; i < 3; ++i) first->Tick();
    EXPECT_TRUE(first->isVisible());
    first->Tick();
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(first->Timer.isActive());
    EXPECT_EQ(qx::frmmsg(), first);  // hidden, kept
    first->btnClose->click();
    QApplication::processEvents();
    // processEvents() does not carry out a deleteLater() posted outside a running event loop, so
    // the deferred deletions are sent explicitly before the window is expected to be gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(qx::frmmsg(), nullptr);
}

TEST_F(Windows, ReExamPasswordIsComparedExactly) {
    qx::TRecordingMessagePresenter presenter;
    qx::TfrmReExamVerify dlg(examinee().ReExamPwd, presenter);
    // Runs inside exec() below. "re7x" differs from the password only in the case of its first
    // letter, so it must leave the dialog open with one warning; the second click then ends exec()
    // with 1. If neither click closed the dialog, exec() would not return.
    QTimer::singleShot(30, [&] {
        dlg.EdtPassWord->setText("re7x");
        dlg.BtnOK->click();
        EXPECT_TRUE(dlg.isVisible());
        dlg.EdtPassWord->setText("Re7x");
        dlg.BtnOK->click();
    });
    EXPECT_EQ(dlg.exec(), 1);
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0].caption + ":" + presenter.calls[0].text, "警告:密码错误,请重新输入!");

    qx::TfrmReExamVerify cancel("x", presenter);
    QTimer::singleShot(30, [&] { cancel.BtnCancle->click(); });
    EXPECT_EQ(cancel.exec(), 2);
}

TEST_F(Windows, SidePanelToggleAsksForTheWideViewThenTheNormalOne) {
    qx::TfrmStuInfo panel(examinee(), "");
    EXPECT_EQ(panel.lblStudentName->text(), "王晓明");
    EXPECT_TRUE(panel.imgPhoto->isHidden());  // no photo: hidden
    std::vector<int> calls;
    panel.lblAutoMoveClick();  // without a listener nothing is called, the label still turns
    EXPECT_EQ(panel.lblAutoMove->text(), ">>");
    // Second turn, back to the starting side, so that the first click with a listener asks for
    // view 2 and the next for view 1.
    panel.lblAutoMoveClick();
    panel.ChangeView = [&](int v) { calls.push_back(v); };
    panel.show();
    QTest::mouseClick(panel.lblAutoMove, Qt::LeftButton);
    QTest::mouseClick(panel.lblAutoMove, Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<int>{2, 1}));
    EXPECT_EQ(panel.lblAutoMove->text(), "<<");
}

TEST_F(Windows, IdentityPopupClosesWhenThePointerLeavesOrOnAClick) {
    qx::TfrmStu pop;
    pop.Fill(examinee(), QPixmap());
    pop.move(100, 100);
    pop.show();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&pop, &leave);  // the timer is not running
    EXPECT_FALSE(pop.isVisible());

    qx::TfrmStu timed;
    timed.move(100, 100);
    timed.show();
    // Sets by hand the state of a popup being watched by its timer; the tick that finds the
    // pointer outside must undo all of it: visibility, isShowing and the timer.
    timed.isShowing = true;
    QPoint pointer(150, 150);
    // Stands in for the real mouse and captures pointer by reference, so assigning pointer moves
    // it. (150, 150) counts as over the popup, while (5, 5) lies above and left of its corner at
    // (100, 100).
    timed.cursorPos = [&] { return pointer; };
    timed.Timer1.start();
    timed.Timer1Timer();
    EXPECT_TRUE(timed.isVisible());
    pointer = QPoint(5, 5);
    timed.Timer1Timer();
    EXPECT_FALSE(timed.isVisible());
    EXPECT_FALSE(timed.isShowing);
    EXPECT_FALSE(timed.Timer1.isActive());

    qx::TfrmStu clicked;
    QTimer::singleShot(30, [&] { QTest::mouseClick(clicked.lblStudentNo, Qt::LeftButton); });
    EXPECT_EQ(clicked.exec(), 1);
}

TEST_F(Windows, LockScreenLayout) {
    qx::TfrmLockScreen lock;
    lock.lblTitle->setText("2026年度专业技术资格考试");
    lock.Arrange(QSize(1366, 768));
    EXPECT_EQ(lock.btnConfirm->x(), (1366 - lock.btnConfirm->width()) / 2);
    // The gap below the button equals the title's distance from the top: with a title at y 40 and
    // a button 50 high, the button would start at 768 - 40 - 50 = 678.
    EXPECT_EQ(lock.btnConfirm->y(), 768 - lock.lblTitle->y() - lock.btnConfirm->height());
    // QRect::bottom() is y + height - 1, so the added 1 gives the first row below the label, which
    // must be 35 pixels above the button.
    EXPECT_EQ(lock.lblLockInfo->geometry().bottom() + 1, lock.btnConfirm->y() - 35);
    std::string logged;
    lock.studentNo = "20261214007";
    lock.debugLog = [&](const std::string& l) { logged = l; };
    QTimer::singleShot(30, [&] {
        // QDialog rejects on Escape by default, which would close the lock screen, so the window
        // has to override that.
        QTest::keyClick(&lock, Qt::Key_Escape);  // Escape does not lift the lock
        EXPECT_TRUE(lock.isVisible());
        lock.btnConfirm->click();
    });
    EXPECT_EQ(lock.exec(), QDialog::Accepted);
    EXPECT_EQ(logged, "TfrmLockScreen.btnConfirmClick QXDEBUG: 当前考生 20261214007 退出考生端锁屏。");
}

// The lock screen as the main window shows it: made by the program's factory, filled, over the
// whole screen, refreshed by a second request, lifted from outside; then confirmed by the examinee.
TEST_F(Windows, LockScreenIsShownThroughTheFactoryAndLifted) {
    qx::TWindowFactory factory;
    qx::QX_RegisterLockScreen(factory);
    QPointer<qx::TfrmLockScreen> shown;
    EXPECT_FALSE(qx::QX_HideLockScreen(shown));
    qx::TLockScreenInfo info{
        "2026年度专业技术资格考试", "机位号：111", "监考员已锁定本机。", "20261214007", {}, "V9.1"};
    bool seen = false;
    // Runs while the first QX_ShowLockScreen below is still blocking. A failed ASSERT here leaves
    // only this lambda, so seen is checked afterwards to prove that the callback got past it.
    QTimer::singleShot(30, [&] {
        qx::TfrmLockScreen* lock = shown.data();
        ASSERT_NE(lock, nullptr);
        seen = true;
        EXPECT_TRUE(lock->isVisible());
        EXPECT_EQ(lock->lblTitle->text(), "2026年度专业技术资格考试");
        EXPECT_EQ(lock->lblMachineNo->text(), "机位号：111");
        EXPECT_EQ(lock->Label1->text(), "V9.1");
        EXPECT_EQ(lock->geometry(), QGuiApplication::primaryScreen()->geometry());
        // A copy, so that info keeps its first hint for the later call.
        qx::TLockScreenInfo again = info;
        again.hint = "请等待监考员解锁。";
        EXPECT_EQ(qx::QX_ShowLockScreen(factory, nullptr, again, shown), 0);  // one lock screen at a time
        EXPECT_EQ(lock->lblLockInfo->text(), "请等待监考员解锁。");
        EXPECT_TRUE(qx::QX_HideLockScreen(shown));
    });
    EXPECT_EQ(qx::QX_ShowLockScreen(factory, nullptr, info, shown), QDialog::Accepted);
    EXPECT_TRUE(seen);
    // The QPointer clears itself when its window is destroyed, so the window is gone by the time
    // the call returns.
    EXPECT_EQ(shown, nullptr);
    EXPECT_FALSE(qx::QX_HideLockScreen(shown));

    std::string logged;
    info.debugLog = [&](const std::string& l) { logged = l; };
    QTimer::singleShot(30, [&shown] { shown->btnConfirm->click(); });
    EXPECT_EQ(qx::QX_ShowLockScreen(factory, nullptr, info, shown), QDialog::Accepted);
    EXPECT_EQ(logged, "TfrmLockScreen.btnConfirmClick QXDEBUG: 当前考生 20261214007 退出考生端锁屏。");
    qx::TWindowFactory empty;
    EXPECT_EQ(qx::QX_ShowLockScreen(empty, nullptr, info, shown), -1);
}

// A start-up window on the base form with message boxes of its own.
class TBaseFormWithBoxes : public qx::TfrmBase {
public:
    // Mutable because MessageBoxes() is const yet must hand out a presenter that can record.
    mutable qx::TRecordingMessagePresenter boxes;

protected:
    qx::IMessagePresenter& MessageBoxes() const override { return boxes; }
};

TEST_F(Windows, BaseFormMessagesWithoutADataModuleGoToThePresenter) {
    TBaseFormWithBoxes base;
    EXPECT_EQ(base.windowTitle(), "基础窗口");
    EXPECT_FALSE(base.ShowMes(5));  // no such item
    EXPECT_TRUE(base.boxes.calls.empty());
    // Also returns false, as the unknown item did, so only the recorded box tells the two cases
    // apart.
    EXPECT_FALSE(base.ShowMes(1));
    ASSERT_EQ(base.boxes.calls.size(), 1u);
    EXPECT_EQ(base.boxes.calls[0].text, "考试系统");
    EXPECT_EQ(base.boxes.calls[0].caption, "信息提示");
    EXPECT_EQ(base.boxes.calls[0].icon, qx::TMsgIcon::Warning);
}

// The automatic test's overlay ends the program on a double click with exit code 1, through the
// way to end it that it is given; it is not made without one.
TEST_F(Windows, TheTestOverlayEndsTheProgramThroughTheGivenExit) {
    EXPECT_THROW(qx::TTTransparentForm(nullptr), std::invalid_argument);
    std::vector<int> exits;
    // Records the code instead of exiting, so the test process goes on running.
    qx::TTTransparentForm overlay([&exits](int code) { exits.push_back(code); });
    overlay.show();
    QTest::mouseDClick(overlay.Panel1, Qt::LeftButton);
    EXPECT_EQ(exits, std::vector<int>{1});
}

TEST_F(Windows, Screenshots) {
    const QString dir = QX_BINARY_DIR "/screenshots";
    // Saves one window under the given name, centred by the callback for each size it is handed,
    // and expects two pictures.
    auto centred = [&](QWidget* w, const QString& name) {
        EXPECT_EQ(qx::QX_SaveScreenshots(dir, name,
                                         [w](QSize s) {
                                             w->move(qx::QX_CentreOn(s, w->size()));
                                             return QList<QWidget*>{w};
                                         })
                      .size(),
                  2);
    };
    qx::ShowMsg("正在读取试卷，请稍候……");
    centred(qx::frmmsg(), "small_msg");
    qx::frmmsg()->close();

    qx::TRecordingMessagePresenter presenter;
    qx::TfrmReExamVerify re("x", presenter);
    re.show();
    centred(&re, "small_reexam");

    qx::TfrmStu pop;
    pop.Fill(examinee(), QPixmap());
    pop.show();
    centred(&pop, "small_identity");

    qx::TfrmStuInfo panel(examinee(), "");
    panel.show();
    centred(&panel, "small_side_panel");

    qx::TfrmLockScreen lock;
    lock.lblTitle->setText("2026年度专业技术资格考试");
    lock.lblMachineNo->setText("机位号：111");
    lock.lblLockInfo->setText("监考员已锁定本机，请举手示意监考员，等待解锁后继续作答。");
    lock.show();
    EXPECT_EQ(qx::QX_SaveScreenshots(dir, "small_lock_screen",
                                     [&](QSize s) {
                                         // The order matters: a full-screen or maximised window
                                         // does not keep a geometry of its own, so the state is
                                         // cleared first, then the window fills the picture from
                                         // its corner, and Arrange places the children for that
                                         // same size.
                                         lock.setWindowState(Qt::WindowNoState);
                                         lock.setGeometry(QRect(QPoint(0, 0), s));
                                         lock.Arrange(s);
                                         return QList<QWidget*>{&lock};
                                     })
                  .size(),
              2);
}

}  // namespace
