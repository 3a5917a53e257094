/*
 * Turns the state machine's decisions into widgets: a coloured label and the pictures in the slot.
 * Each change, whether a reported state, a save fault or a timer tick, first updates the machine
 * or the stored fault and then goes through Draw(), which rebuilds the whole look from both.
 * Draw() also starts and stops the timer, so ticks last just as long as the machine asks for them.
 * Reminders leave as a posted message and a signal, after the label is up to date.
 */
#include "views/connstate/conn_state_display.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

#include "appcore/window_messages.h"
#include "theme/theme.h"
#include "theme/widget_style.h"
#include "views/base/picture_button.h"

namespace qx {

namespace {

// The blink phase of the offline picture: the offline picture faded.
QPixmap BlinkPicture() {
    const QPixmap src = QX_ViewPicture(TViewPicture::img11);
    QPixmap out(src.size());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setOpacity(0.35);
    p.drawPixmap(0, 0, src);
    return out;
}

}  // namespace

TConnStateDisplay::TConnStateDisplay(QWidget* parent, IClock& clock, const TRunRules& rules)
    : QWidget(parent), m_machine(clock, rules) {
    setObjectName("pnlNetState");
    setMaximumWidth(225);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    m_slot = new QWidget(this);
    m_slot->setObjectName("rvConnect");
    m_slot->setFixedWidth(65);
    auto* sl = new QHBoxLayout(m_slot);
    sl->setContentsMargins(0, 0, 0, 0);
    h->addWidget(m_slot);
    m_label = new TElidedLabel(this);
    m_label->setObjectName("lblNetState");
    m_label->setFont(QX_Font("微软雅黑", 10));
    // The design width; on a narrow screen down to the picture and "连接正常" whole (a longer
    // state is elided there, the whole of it in the tooltip).
    const int leastLabelWidth =
        QFontMetrics(m_label->font()).horizontalAdvance(QString::fromUtf8(kConnOkText)) + 2;
    m_label->setMinimumSize(leastLabelWidth, 36);
    // Picture slot, gap and shortest label add up: with a label of 62 the panel can shrink to 65 +
    // 6 + 62 = 133.
    setMinimumWidth(m_slot->width() + h->spacing() + leastLabelWidth);
    m_label->installEventFilter(this);
    h->addWidget(m_label, 1);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TConnStateDisplay::tmrFlashTimer);
    Draw();
}

void TConnStateDisplay::Draw() {
    QString text = QString::fromStdString(m_machine.Text());
    // Later steps split the text on '\n' alone, so carriage returns become that first.
    text.replace('\r', '\n');
    bool oneLine = m_machine.LabelTop() == 18;
    if (!m_saveFault.empty()) {
        QString fault = QString::fromStdString(m_saveFault);
        if (!m_machine.Offline()) {
            // Alone, the fault takes both lines: what failed, then why (the bar is too narrow
            // for both on one line).
            const qsizetype colon = fault.indexOf(QChar(0xFF1A));
            // A full-width colon with text on both sides splits the fault, so "AB:CD" gives "AB:"
            // above "CD"; one at the very start or end leaves a single line.
            if (colon > 0 && colon + 1 < fault.size()) fault.insert(colon + 1, QLatin1Char('\n'));
        }
        // While offline only the machine's first line is kept and the fault replaces what followed
        // it.
        text = m_machine.Offline() ? text.section('\n', 0, 0) + '\n' + fault : fault;
        oneLine = !text.contains(QLatin1Char('\n'));
    }
    m_label->SetFullText(text);
    setTextColour(m_label, TColorToQColor(m_saveFault.empty() ? m_machine.Colour() : kConnRed));
    m_label->setAlignment(Qt::AlignLeft | (oneLine ? Qt::AlignVCenter : Qt::AlignTop));
    // The slot starts without a button, so buttons are looked up on each draw; one added later
    // gets its picture at the next Draw().
    for (TPictureButton* b : m_slot->findChildren<TPictureButton*>()) {
        switch (m_machine.Picture()) {
        case TConnPicture::Connected: b->SetPicture(TViewPicture::img10); break;
        case TConnPicture::Offline: b->SetPicture(TViewPicture::img11); break;
        case TConnPicture::OfflineBlink: b->setPixmap(BlinkPicture()); break;
        }
    }
    // start() on a running timer would begin its second again, so a redraw between ticks must not
    // call it.
    if (m_machine.TimerRunning() && !m_timer.isActive()) m_timer.start();
    if (!m_machine.TimerRunning()) m_timer.stop();
}

void TConnStateDisplay::ChangeConnState(int iState) {
    m_machine.Change(iState);
    show();
    Draw();
}

void TConnStateDisplay::SetSaveFault(const std::string& fault) {
    if (fault == m_saveFault) return;
    m_saveFault = fault;
    Draw();
}

void TConnStateDisplay::tmrFlashTimer() {
    if (m_inTick) return;
    // Stays set through the signal below, so a slot that runs a nested event loop cannot enter a
    // second tick.
    m_inTick = true;
    const std::optional<int> minutes = m_machine.Tick();
    Draw();
    if (minutes) {
        QObject* target = m_target ? m_target() : window();
        QX_PostMessage(target, WM_OFFLINE_MINUTES, *minutes, 0);
        emit reminded(*minutes);
    }
    m_inTick = false;
}

bool TConnStateDisplay::eventFilter(QObject* o, QEvent* e) {
    if (o == m_label && e->type() == QEvent::MouseButtonDblClick) {
        if (m_machine.AloneHandAllowed()) emit aloneHandRequested();
        // The double click is consumed even while connected; it just asks for nothing then.
        return true;
    }
    return QWidget::eventFilter(o, e);
}

}  // namespace qx
