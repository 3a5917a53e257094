/*
 * Keeps one message window for the whole process and reuses it. ShowMsg creates it when g_frmmsg
 * is empty, then sets the text, reloads the countdown and starts the timer, whose ticks run Tick
 * until the window hides. The QPointer empties itself when the window is deleted, so the next
 * ShowMsg builds a new one.
 */
#include "startup/forms/frm_msg.h"

#include "theme/theme.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

namespace qx {

namespace {
QPointer<Tfrmmsg> g_frmmsg;
}

Tfrmmsg* frmmsg() { return g_frmmsg.data(); }

Tfrmmsg::Tfrmmsg() {
    InstallCjkFontSubstitutions();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("消息提示");
    setFixedSize(420, 150);
    lblmsg = new QLabel(this);
    lblmsg->setGeometry(20, 20, 380, 80);
    lblmsg->setWordWrap(true);
    lblmsg->setAlignment(Qt::AlignCenter);
    lblmsg->setFont(QX_Font("微软雅黑", 13));
    btnClose = new QPushButton("关闭", this);
    btnClose->setGeometry(160, 106, 100, 32);
    QX_StyleButton(btnClose, TButtonKind::Secondary);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    Timer.setInterval(1000);
    connect(&Timer, &QTimer::timeout, this, [this] { Tick(); });
}

void Tfrmmsg::Tick() {
    itime -= 1;
    if (itime <= 0) {
        // Hiding, unlike close(), does not trigger WA_DeleteOnClose, so the window survives for
        // the next message.
        hide();
        Timer.stop();
    }
}

void Tfrmmsg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), TColorToQColor(theme::clMsgBack));
    p.setPen(TColorToQColor(theme::clMsgTitle));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ShowMsg(const QString& strMsg) {
    if (!g_frmmsg) {
        g_frmmsg = new Tfrmmsg;
        if (QScreen* s = QGuiApplication::primaryScreen())
            g_frmmsg->move(s->geometry().center() - QPoint(g_frmmsg->width() / 2, g_frmmsg->height() / 2));
    }
    g_frmmsg->lblmsg->setText(strMsg);
    // Counts 3, 2, 1, 0 on the ticks, so the window hides about four seconds after the latest
    // message; a new message restarts the full count.
    g_frmmsg->itime = 4;
    g_frmmsg->Timer.start();
    g_frmmsg->show();
    g_frmmsg->repaint();
}

}  // namespace qx
