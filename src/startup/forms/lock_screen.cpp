#include "startup/forms/lock_screen.h"

#include "model/services/session_state.h"
#include "views/frame/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace qx {

TfrmLockScreen::TfrmLockScreen(QWidget* parent) : QDialog(parent) {
    InstallCjkFontSubstitutions();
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
    Label1->setText(QString::fromStdString(Session().qx_version));
    connect(btnConfirm, &QPushButton::clicked, this, [this] {
        if (debugLog) debugLog("TfrmLockScreen.btnConfirmClick QXDEBUG: 当前考生 " + studentNo + " 退出考生端锁屏。");
        accept();
    });
}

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

void TfrmLockScreen::reject() {}

}  // namespace qx
