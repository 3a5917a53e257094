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
    auto make = [this, second]() -> TfrmQVTMShowMsg* {
        TfrmQVTMShowMsg* box = second ? new TfrmQVTMShowMsg2 : new TfrmQVTMShowMsg;
        box->SetClock(m_clock);
        return box;
    };
    if (bWait) {
        // The queued notices wait while it shows: one modal box at a time.
        TNoticesHeld held(*this, "box waiting for its close");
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
    TNoticesHeld held(*this, "repeated notice");
    TfrmQVTMShowMsg box;
    box.SetClock(m_clock);
    box.model.ShowType = 0;
    box.model.repeatVisible = true;
    if (iDelay > 0) box.model.m_nLeftCnt = iDelay;
    box.SetMsgCaption(QString::fromStdString(sMsg));
    box.setModal(true);
    box.exec();
    return box.chkNtRepeat->isChecked();
}

bool TQtMessagePresenter::ShowBooleanMsg(const std::string& AMsg, int AType, char cVerify) {
    TNoticesHeld held(*this, "question");
    return QVTMShowMsg(QString::fromStdString(AMsg), AType, cVerify);
}

bool TQtMessagePresenter::QueueNotice(const std::string& sMsg, int iDelay) {
    if (m_ending || m_noticeCount >= kMaxNotices) return false;
    TEntry e;
    e.text = sMsg;
    e.seconds = iDelay;
    e.arrivedMs = m_clock.MonotonicMs();
    e.waited = m_notice || m_holdCount > 0 || !m_queue.empty();
    // Queued while a wait is filled: in the wait's place, in front of the notices behind it.
    const auto at = std::find_if(m_queue.begin(), m_queue.end(),
                                 [this](const TEntry& q) { return m_filling != 0 && q.wait == m_filling; });
    m_queue.insert(at, std::move(e));
    ++m_noticeCount;
    showNextNotice();
    return true;
}

uint64_t TQtMessagePresenter::OpenNoticeWait(const std::string& why) {
    const auto waits = static_cast<size_t>(
        std::count_if(m_queue.begin(), m_queue.end(), [](const TEntry& q) { return q.wait != 0; }));
    // Past the bound (or with the client ending) there is no place: the filler's notices then
    // queue at the tail when they come.
    if (m_ending || waits >= kMaxWaits) return 0;
    TEntry e;
    e.text = why;
    e.arrivedMs = m_clock.MonotonicMs();
    e.wait = ++m_lastWait;
    m_queue.push_back(std::move(e));
    return m_lastWait;
}

void TQtMessagePresenter::CloseNoticeWait(uint64_t wait, const std::function<void()>& fill) {
    // The wait goes however fill ends, so a throwing filler cannot hold the queue for ever.
    struct TClose {
        TQtMessagePresenter& p;
        uint64_t wait, before;
        ~TClose() {
            p.m_filling = before;
            const auto it = std::find_if(p.m_queue.begin(), p.m_queue.end(),
                                         [this](const TEntry& q) { return wait != 0 && q.wait == wait; });
            if (it != p.m_queue.end()) p.m_queue.erase(it);
            p.showNextNotice();
        }
    } close{*this, wait, m_filling};
    m_filling = wait;
    if (fill) fill();
}

std::vector<std::string> TQtMessagePresenter::heldBy() const {
    std::vector<std::string> names;
    for (const auto& [name, count] : m_holds) names.insert(names.end(), static_cast<size_t>(count), name);
    for (const TEntry& e : m_queue)
        if (e.wait != 0) names.push_back(e.text);
    return names;
}

int TQtMessagePresenter::countdownNow(const TEntry& e) const {
    // Without a countdown it waits for the examinee, however long it waited.
    if (e.seconds <= 0 || !e.waited) return e.seconds;
    const auto passed = static_cast<int64_t>((m_clock.MonotonicMs() - e.arrivedMs) / 1000);
    // The box shows one second less than its count: its first step is taken as it shows.
    return static_cast<int>(std::max<int64_t>(e.seconds - passed, kLeastSeconds + 1));
}

void TQtMessagePresenter::ShowLastNotice(const std::string& sMsg, int iDelay,
                                         const std::function<void(const std::string&)>& unread) {
    const auto tell = [&unread](const std::string& text) {
        if (unread) unread(text);
    };
    // One ending at a time: the client ends with the first, this one is only told.
    if (m_ending) return tell(sMsg);
    m_ending = true;
    // It shows at once, alone: the notice showing goes, and it and those not yet shown are told
    // (the examinee may not have read the one showing).
    if (m_notice) {
        TfrmQVTMShowMsg* box = m_notice;
        m_notice = nullptr;
        QObject::disconnect(box, nullptr, box, nullptr);
        box->close();
        tell(m_shown.text);
    }
    std::deque<TEntry> queued;
    queued.swap(m_queue);
    m_noticeCount = 0;
    for (const TEntry& e : queued)
        if (e.wait == 0) tell(e.text);
    TfrmQVTMShowMsg box;
    box.SetClock(m_clock);
    box.model.ShowType = 0;
    box.SetMsgCaption(QString::fromStdString(sMsg));
    box.model.m_nLeftCnt = iDelay;
    box.setModal(true);
    box.exec();
}

// Modal to the application but shown without a nested loop of its own: the next one opens when
// this one has closed, never inside it.
void TQtMessagePresenter::showNextNotice() {
    if (m_notice || m_holdCount > 0 || m_ending || m_queue.empty() || m_queue.front().wait != 0) return;
    TEntry n = std::move(m_queue.front());
    m_queue.pop_front();
    --m_noticeCount;
    auto* box = new TfrmQVTMShowMsg;
    box->SetClock(m_clock);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->model.ShowType = 0;
    box->SetMsgCaption(QString::fromStdString(n.text));
    box->model.m_nLeftCnt = countdownNow(n);
    m_notice = box;
    m_shown = std::move(n);
    QObject::connect(box, &QDialog::finished, box, [this, box] {
        // Counted once: its countdown and a click, or two clicks, can each finish it before it
        // is gone.
        if (m_notice != box) return;
        m_notice = nullptr;
        box->close();
        showNextNotice();
    });
    box->show();
}

void TQtMessagePresenter::HoldNotices(const std::string& why, bool hold) {
    if (!hold) {
        const auto it = m_holds.find(why);
        if (it == m_holds.end()) return;  // not held by that name: nothing to release
        if (--it->second == 0) m_holds.erase(it);
        if (--m_holdCount == 0) showNextNotice();
        return;
    }
    ++m_holds[why];
    if (++m_holdCount > 1 || !m_notice) return;
    // Put back at the head: its countdown goes on from its arrival, and it shows again for what
    // is left of it (at least kLeastSeconds) once the queue is free.
    TfrmQVTMShowMsg* box = m_notice;
    m_notice = nullptr;
    m_shown.waited = true;
    m_queue.push_front(std::move(m_shown));
    ++m_noticeCount;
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
    TNoticesHeld held(*this, "message box");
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
