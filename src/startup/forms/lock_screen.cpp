/*
 * Covers the screen with a modal dialog that ends only through accept(). QX_ShowLockScreen asks
 * the factory for the dialog, fills it and records it in the caller's shown pointer. That pointer
 * is what lets a second request refresh the texts and lets QX_HideLockScreen lift the lock while
 * the first call is still blocked in Exec. Layout is redone from the actual size on each resize.
 */
#include "startup/forms/lock_screen.h"

#include "theme/theme.h"
#include "views/frame/window_factory.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

namespace qx {

TfrmLockScreen::TfrmLockScreen(QWidget* parent) : QDialog(parent) {
    InstallCjkFontSubstitutions();
    setObjectName("frmLockScreen");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowState(Qt::WindowMaximized);
    setStyleSheet("TfrmLockScreen, QDialog{background:#1e4a7d;} QLabel{color:white;}");
    auto label = [this](int pt, bool bold) {
        auto* l = new QLabel(this);
        l->setFont(QX_Font("微软雅黑", pt, bold));
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setWordWrap(true);
        return l;
    };
    lblTitle = label(28, true);
    lblMachineNo = label(20, false);
    lblLockInfo = label(22, false);
    btnConfirm = new QPushButton("确认", this);
    btnConfirm->setFixedSize(200, 50);
    QX_StyleButton(btnConfirm, TButtonKind::Primary);
    Label1 = label(11, false);
    connect(btnConfirm, &QPushButton::clicked, this, [this] {
        // The callback may be empty; the lock is lifted either way.
        if (debugLog)
            debugLog("TfrmLockScreen.btnConfirmClick QXDEBUG: 当前考生 " + studentNo + " 退出考生端锁屏。");
        accept();
    });
}

// For 1920 by 1080 the title starts at 180 and the machine number at 269. The button starts at
// 1080 - 180 - 50 = 850, mirroring the title's margin. The hint gets what lies between, from 348
// with a height of 850 - 35 - 348 = 467, and at least 40 on a small screen.
void TfrmLockScreen::Arrange(QSize s) {
    const int w = s.width(), h = s.height();
    lblTitle->setGeometry(0, h / 6, w, 60);
    lblMachineNo->setGeometry(0, lblTitle->geometry().bottom() + 30, w, 40);
    const int btnTop = h - lblTitle->y() - btnConfirm->height();
    btnConfirm->move((w - btnConfirm->width()) / 2, btnTop);
    const int infoTop = lblMachineNo->geometry().bottom() + 40;
    lblLockInfo->setGeometry(w / 8, infoTop, w - w / 4, std::max(40, btnTop - 35 - infoTop));
    Label1->setGeometry(0, h - 36, w, 26);
}

void TfrmLockScreen::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    Arrange(e->size());
}

// QDialog routes both Escape and a window close request through reject(), so leaving it empty
// blocks both.
void TfrmLockScreen::reject() {}

}  // namespace qx

namespace qx {

namespace {
void fill(TfrmLockScreen& w, const TLockScreenInfo& info) {
    w.lblTitle->setText(QString::fromStdString(info.examProject));
    w.lblMachineNo->setText(QString::fromStdString(info.machineNo));
    w.lblLockInfo->setText(QString::fromStdString(info.hint));
    w.studentNo = info.studentNo;
    w.debugLog = info.debugLog;
    w.Label1->setText(QString::fromStdString(info.version));
}
}  // namespace

void QX_RegisterLockScreen(TWindowFactory& factory) {
    factory.Register(kWndLockScreen,
                     [](QWidget* parent) { return std::make_unique<TfrmLockScreen>(parent); });
}

int QX_ShowLockScreen(IWindowFactory& windows, QWidget* owner, const TLockScreenInfo& info,
                      QPointer<TfrmLockScreen>& shown) {
    // Returning here avoids a second nested modal loop; the 0 is not the result of the dialog
    // already open.
    if (shown) {
        fill(*shown, info);
        return 0;
    }
    return windows.Exec(
        kWndLockScreen, owner,
        [&info, owner, &shown](QDialog& d) {
            auto* w = dynamic_cast<TfrmLockScreen*>(&d);
            // A dialog of another type is left unfilled and shown stays unset, so it cannot be
            // refreshed or lifted through these functions.
            if (!w) return;
            fill(*w, info);
            // Without a window manager "maximised" means nothing: the screen's geometry is set too.
            if (QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
                w->setGeometry(screen->geometry());
            // Has to be set before the dialog blocks, or nobody could reach it from outside.
            shown = w;
        },
        [&shown](QDialog&) { shown = nullptr; });
}

bool QX_HideLockScreen(const QPointer<TfrmLockScreen>& shown) {
    if (!shown) return false;
    // Gives the waiting Exec the same accepted result as the confirm button, but without that
    // button's log line.
    shown->accept();
    return true;
}

}  // namespace qx
