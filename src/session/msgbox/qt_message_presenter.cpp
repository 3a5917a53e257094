#include "session/msgbox/qt_message_presenter.h"

#include "session/mainwin/call_alone_hand.h"
#include "session/msgbox/qvtm_show_msg.h"
#include "theme/widget_style.h"

#include <QCheckBox>
#include <QMessageBox>

#include <algorithm>

namespace qx {

TQtMessagePresenter::~TQtMessagePresenter() {
    CloseMsgWindow();
    if (m_notice) {
        QObject::disconnect(m_notice, nullptr, m_notice, nullptr);
        delete m_notice.data();
    }
}

void TQtMessagePresenter::delay(QPointer<TfrmQVTMShowMsg>& slot, bool second, const std::string& sMsg,
                                int iDelay, bool bWait) {
    auto make = [second]() -> TfrmQVTMShowMsg* {
        return second ? new TfrmQVTMShowMsg2 : new TfrmQVTMShowMsg;
    };
    if (bWait) {
        // The queued notices wait while it shows: one modal box at a time.
        TNoticesHeld held(*this);
        std::unique_ptr<TfrmQVTMShowMsg> box(make());
        box->model.ShowType = 0;
        box->SetMsgCaption(QString::fromStdString(sMsg));
        box->model.m_nLeftCnt = iDelay;
        box->setModal(true);
        box->exec();
        return;
    }
    // A non-modal box stays until the next call replaces it or CloseMsgWindow closes it.
    if (slot) slot->close();
    TfrmQVTMShowMsg* box = make();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box->model.ShowType = 0;
    box->SetMsgCaption(QString::fromStdString(sMsg));
    box->model.m_nLeftCnt = iDelay;
    QObject::connect(box, &QDialog::finished, box, [box] { box->close(); });
    slot = box;
    box->show();
}

void TQtMessagePresenter::ShowDelayMsg(const std::string& sMsg, int iDelay, bool bWait) {
    delay(m_box, false, sMsg, iDelay, bWait);
}

void TQtMessagePresenter::ShowDelayMsg2(const std::string& sMsg, int iDelay, bool bWait) {
    delay(m_box2, true, sMsg, iDelay, bWait);
}

bool TQtMessagePresenter::ShowRepeatMsg(const std::string& sMsg, int iDelay) {
    TNoticesHeld held(*this);
    TfrmQVTMShowMsg box;
    box.model.ShowType = 0;
    box.model.repeatVisible = true;
    if (iDelay > 0) box.model.m_nLeftCnt = iDelay;
    box.SetMsgCaption(QString::fromStdString(sMsg));
    box.setModal(true);
    box.exec();
    return box.chkNtRepeat->isChecked();
}

bool TQtMessagePresenter::ShowBooleanMsg(const std::string& AMsg, int AType, char cVerify) {
    TNoticesHeld held(*this);
    return QVTMShowMsg(QString::fromStdString(AMsg), AType, cVerify);
}

bool TQtMessagePresenter::QueueNotice(const std::string& sMsg, int iDelay) {
    return queue(sMsg, iDelay, kMaxNotices);
}

bool TQtMessagePresenter::queue(const std::string& sMsg, int iDelay, size_t bound) {
    if (m_notices.size() >= bound) return false;
    m_notices.push_back({sMsg, iDelay, ++m_noticesQueued});
    showNextNotice();
    return true;
}

bool TQtMessagePresenter::pending(uint64_t id) const {
    if (m_notice && m_shown.id == id) return true;
    return std::any_of(m_notices.begin(), m_notices.end(), [id](const TNotice& n) { return n.id == id; });
}

void TQtMessagePresenter::ShowLastNotice(const std::string& sMsg, int iDelay) {
    // Nothing before it, or a lock screen holding the queue (it would never drain): shown at once,
    // with the queue held meanwhile.
    if (m_holds > 0 || (!m_notice && m_notices.empty())) {
        ShowDelayMsg(sMsg, iDelay, true);  // holds the queue while it shows
        return;
    }
    // Each notice closes by itself after its seconds: the wait is bounded by their sum, so a queue
    // held by a lock screen cannot hold the client's end for ever.
    // A notice without a countdown waits for the examinee: a minute is allowed for it.
    const auto allowed = [](int noticeSeconds) { return noticeSeconds > 0 ? noticeSeconds : 60; };
    int64_t seconds = (m_notice ? allowed(m_shown.seconds) : 0) + allowed(iDelay) + 5;
    for (const TNotice& n : m_notices) seconds += allowed(n.seconds);
    // It has places of its own past the bound, so a queue full of pushed notices still shows it
    // after them; only were those taken too (ending notices inside each other's wait) is it shown
    // at once, in place of the one showing, which goes back to wait.
    if (!queue(sMsg, iDelay, kMaxNotices + kEndingPlaces)) {
        ShowDelayMsg(sMsg, iDelay, true);  // holds the queue while it shows
        return;
    }
    const uint64_t mine = m_noticesQueued;
    const auto done = [this, mine] { return !pending(mine); };
    if (waitUntil(done, m_noticeClosed, static_cast<int>(std::min<int64_t>(seconds * 1000, 3600 * 1000)),
                  RealClock()))
        return;
    // Not through the queue in that time (a busy machine slows the countdowns, a lock screen
    // came): the examinee is still told why the client ends, now, in place of the one showing.
    const auto it =
        std::find_if(m_notices.begin(), m_notices.end(), [mine](const TNotice& n) { return n.id == mine; });
    if (it != m_notices.end()) {
        m_notices.erase(it);
        ShowDelayMsg(sMsg, iDelay, true);  // holds the queue while it shows
        return;
    }
    waitUntil(done, m_noticeClosed, (allowed(iDelay) + 5) * 1000, RealClock());  // showing: its own seconds
}

// Modal to the application but shown without a nested loop of its own: the next one opens when
// this one has closed, never inside it.
void TQtMessagePresenter::showNextNotice() {
    if (m_notice || m_holds > 0 || m_notices.empty()) return;
    TNotice n = std::move(m_notices.front());
    m_notices.pop_front();
    auto* box = new TfrmQVTMShowMsg;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box->model.ShowType = 0;
    box->SetMsgCaption(QString::fromStdString(n.text));
    box->model.m_nLeftCnt = n.seconds;
    m_notice = box;
    m_shown = std::move(n);
    QObject::connect(box, &QDialog::finished, box, [this, box] {
        // Counted once: its countdown and a click, or two clicks, can each finish it before it
        // is gone, and a second count would end the ending notice's wait before it has shown.
        if (m_notice != box) return;
        m_notice = nullptr;
        box->close();
        m_noticeClosed.Wake();
        showNextNotice();
    });
    box->show();
}

void TQtMessagePresenter::HoldNotices(bool hold) {
    if (!hold) {
        if (m_holds > 0 && --m_holds == 0) showNextNotice();
        return;
    }
    if (++m_holds > 1 || !m_notice) return;
    // Put back with the seconds it still shows (its first step is taken again when it reopens).
    TfrmQVTMShowMsg* box = m_notice;
    m_notice = nullptr;
    const int left = m_shown.seconds > 0 ? std::max(1, box->model.m_nLeftCnt + 1) : m_shown.seconds;
    m_notices.push_front({m_shown.text, left, m_shown.id});
    QObject::disconnect(box, nullptr, box, nullptr);
    box->close();
}

void TQtMessagePresenter::CloseMsgWindow() {
    if (m_box) m_box->close();
    if (m_box2) m_box2->close();
}

// The invigilator password dialog of the exam window: one at a time, the built-in password for
// an empty one, letters compared without case.
bool TQtMessagePresenter::VerifyPassword(const std::string& APsw) {
    return QX_VerifyPasswordDialog(*this, m_keyboard, APsw);
}

void TQtMessagePresenter::ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) {
    TNoticesHeld held(*this);
    QMessageBox::Icon qi = QMessageBox::Information;
    switch (icon) {
    case TMsgIcon::Information: qi = QMessageBox::Information; break;
    case TMsgIcon::Warning: qi = QMessageBox::Warning; break;
    case TMsgIcon::Error: qi = QMessageBox::Critical; break;
    case TMsgIcon::Question: qi = QMessageBox::Question; break;
    }
    QMessageBox box(qi, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::NoButton);
    box.addButton("确定", QMessageBox::AcceptRole);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QX_KeepTitleWhole(box);
    box.exec();
}

}  // namespace qx
