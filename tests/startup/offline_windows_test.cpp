// The stand-alone add-time and rollback windows: the checks in their order, the seconds capped by
// the exam length, nothing stored until the administrator password matches.
#include "startup/offline/single_exam_windows.h"

#include "model/services/exam_pack_record.h"
#include "model/services/message_presenter.h"
#include "views/frame/screenshot.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace qx {
namespace {

// Qt keeps references to argc and argv for as long as the application lives, so both are static.
// The first call makes the application, and later calls from other tests get the same one, since
// Qt allows one instance per process.
QApplication& app() {
    static int argc = 1;
    static char name[] = "offline_windows_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
    return *a;
}

// The rows with a message break one entry and leave the others good, so the message and focus
// point at exactly that check. A blank seconds text counts like "0", and blanks in the reason or
// password count as nothing entered.
TEST(SingleExamCheck, ChecksInOrder) {
    using K = TSingleExamKind;
    struct Case {
        K kind;
        std::string seconds, reason, code;
        std::string message;
        // Index of the entry to return to: 0 the seconds, 1 the reason, 2 the password. -1 goes
        // with an empty message and means the request is accepted.
        int focus;
    } cases[] = {
        {K::AddTime, "0", "r", "pw", "请输入补时时长", 0},
        {K::AddTime, " ", "r", "pw", "请输入补时时长", 0},
        {K::Rollback, "0", "r", "pw", "请输入回滚时长", 0},
        {K::AddTime, "60", "   ", "pw", "请输入补时原因", 1},
        {K::Rollback, "60", "", "pw", "请输入回滚原因", 1},
        {K::AddTime, "60", "r", "  ", "请输入管理员密码", 2},
        {K::AddTime, "60", "r", "PW", "管理员密码不正确。", 2},
        {K::Rollback, "60", "r", "pw", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds + "|" + c.reason + "|" + c.code);
        // The last argument is the password to match. "PW" against "pw" fails, so the comparison
        // respects case.
        const auto r = QX_SingleExamCheck(c.kind, c.seconds, c.reason, c.code, "pw");
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.focus, c.focus);
    }
}

TEST(SingleExamWindows, StoreOnlyAConfirmedRequest) {
    app();
    TExamPackRecord pack;
    pack.adminpwd = "A1b2";
    TRecordingMessagePresenter presenter;
    // The callback supplies the random code. A fixed "4321" lets the test check below that the
    // very same code ends up in the pack.
    TfrmSingleExamAddTime w(pack, presenter, [](int) { return std::string("4321"); });

    // First show: wrong password, then the right one.
    QTimer::singleShot(0, &w, [&] {
        // QX_Show does not return until the window is done, so this callback is queued beforehand
        // and runs while the window is up. The limit comes from the exam length given to QX_Show:
        // 90 * 60 = 5400 seconds.
        EXPECT_EQ(w.seAddTime->maximum(), 5400);  // 90 minutes
        EXPECT_EQ(w.edtCode->echoMode(), QLineEdit::Password);
        w.seAddTime->setValue(600);
        w.mmoReason->setPlainText("停电");
        // Differs from the stored "A1b2" only in the case of its first letter.
        w.edtCode->setText("a1b2");
        w.btnOKClick();
        ASSERT_FALSE(presenter.calls.empty());
        EXPECT_EQ(presenter.calls.back().kind, "ShowDelayMsg");
        EXPECT_EQ(presenter.calls.back().text, "管理员密码不正确。");
        // A refused request leaves the window up for another try and the pack as it was; seconds
        // and reason stay filled in, so only the password is entered again.
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(pack.AddTimeSeconds, 0);
        w.edtCode->setText("A1b2");
        w.btnOKClick();
    });
    // True means the second click was accepted. The fields below are read after the return, when
    // the request has been stored.
    ASSERT_TRUE(w.QX_Show("2026001", 90, nullptr));
    EXPECT_EQ(w.PermitCardId(), "2026001");
    EXPECT_EQ(pack.AddTimeSeconds, 600);
    EXPECT_EQ(pack.AddTimeReason, "停电");
    EXPECT_EQ(pack.AddTimeAuthCode, "A1b2");
    EXPECT_EQ(pack.AddTimeRandomCode, "4321");

    // Shown again: the code box is empty; closing cancels.
    QTimer::singleShot(0, &w, [&] {
        // The same window object is used again, so the password accepted the first time must have
        // been cleared.
        EXPECT_TRUE(w.edtCode->text().isEmpty());
        w.btnClose->click();
    });
    EXPECT_FALSE(w.QX_Show("2026001", 90, nullptr));
}

TEST(SingleExamWindows, RollbackReasonIsHeldTo100Characters) {
    app();
    TExamPackRecord pack;
    pack.adminpwd = "pw";
    TRecordingMessagePresenter presenter;
    TfrmSingleExamRollback w(pack, presenter, [](int) { return std::string("4321"); });
    // The text is set from code, not typed, so the limit has to act on the content itself: 130
    // characters go in and 100 stay.
    w.mmoReason->setPlainText(QString(130, QChar(u'回')));
    EXPECT_EQ(w.mmoReason->toPlainText().size(), 100);
    // QX_Show is not used here, so nothing derives the maximum from an exam length and the test
    // sets one itself.
    w.seAddTime->setMaximum(3600);
    w.seAddTime->setValue(30);
    w.edtCode->setText("pw");
    w.btnOKClick();
    EXPECT_EQ(pack.RollbackSeconds, 30);
    EXPECT_EQ(pack.RollbackReason.size(), 300u);  // 100 three-byte characters
    // Both windows work on the same record type but fill separate fields; a rollback must leave
    // the add-time seconds alone.
    EXPECT_EQ(pack.AddTimeSeconds, 0);
}

TEST(SingleExamWindows, Screenshots) {
    app();
    TExamPackRecord pack;
    const QString dir = QX_BINARY_DIR "/screenshots";
    TRecordingMessagePresenter presenter;
    const auto code = [](int) { return std::string("4321"); };
    TfrmSingleExamAddTime add(pack, presenter, code);
    TfrmSingleExamRollback back(pack, presenter, code);
    // The casts give both windows their common base type; a braced list of two different pointer
    // types would not compile in this loop.
    for (auto* w : {static_cast<TfrmSingleExamRequest*>(&add), static_cast<TfrmSingleExamRequest*>(&back)}) {
        w->mmoReason->setFixedHeight(100);
        w->lblRandomCode->hide();
        w->lblRandomCode0->hide();
        w->mmoReason->setPlainText("考生机器故障，重启后补时");
        w->show();
        const QString name = w == &add ? "offline_addtime" : "offline_rollback";
        EXPECT_EQ(QX_SaveScreenshots(dir, name,
                                     [w](QSize s) {
                                         // Called with the size of the screen being drawn, so the
                                         // window is centred anew for the sizes used. Two files
                                         // are expected per window.
                                         w->move(QX_CentreOn(s, w->size()));
                                         return QList<QWidget*>{w};
                                     })
                      .size(),
                  2);
        w->hide();
    }
}

}  // namespace
}  // namespace qx
