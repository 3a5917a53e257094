#pragma once
// The message presenter of the model, shown by the client's own message boxes.
//
// The notices (QueueNotice) wait in one queue owned here and show one window at a time, in
// arrival order. The queue also holds named waits: a place that the notices behind it wait for
// (OpenNoticeWait), and holds of the whole queue while a window of the caller's own shows (a lock
// screen, a box that waits for its own close). A notice's countdown runs from its arrival, as if
// the notices were shown inside each other: one that waited shows for its seconds left, and for
// kLeastSeconds at least, so with nobody clicking the queue is through within the longest
// countdown and kLeastSeconds for each notice behind it. The notice before the client ends never
// waits: it shows at once and the notices not yet shown go to the caller's log.
#include "appcore/keyboard_opener.h"
#include "base/clock.h"
#include "model/services/message_presenter.h"
#include "session/msgbox/qvtm_show_msg.h"

#include <QPointer>

#include <deque>
#include <map>

namespace qx {

class TQtMessagePresenter : public IMessagePresenter {
public:
    // keyboard: the on-screen keyboard of the password check's edit; clock: the notices' arrival.
    TQtMessagePresenter(TKeyboardOpener keyboard, IClock& clock)
        : m_keyboard(std::move(keyboard)), m_clock(clock) {}
    ~TQtMessagePresenter() override;
    void ShowDelayMsg(const std::string& sMsg, int iDelay, bool bWait) override;
    void ShowDelayMsg2(const std::string& sMsg, int iDelay, bool bWait) override;
    bool ShowRepeatMsg(const std::string& sMsg, int iDelay) override;
    bool ShowBooleanMsg(const std::string& AMsg, int AType, char cVerify) override;
    void CloseMsgWindow() override;
    bool QueueNotice(const std::string& sMsg, int iDelay) override;
    void HoldNotices(const std::string& why, bool hold) override;
    uint64_t OpenNoticeWait(const std::string& why) override;
    void CloseNoticeWait(uint64_t wait, const std::function<void()>& fill) override;
    void ShowLastNotice(const std::string& sMsg, int iDelay,
                        const std::function<void(const std::string&)>& unread) override;
    bool VerifyPassword(const std::string& APsw) override;
    void ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) override;

    // The non-modal boxes now open (for tests and CloseMsgWindow).
    TfrmQVTMShowMsg* openBox() const { return m_box; }
    TfrmQVTMShowMsg* openBox2() const { return m_box2; }
    // The queued notice showing, and how many notices wait behind it (named waits not counted).
    TfrmQVTMShowMsg* notice() const { return m_notice; }
    size_t noticesWaiting() const { return m_noticeCount; }
    // What holds the queue now: the holds' names and the open waits' names, in no order.
    std::vector<std::string> heldBy() const;

    // Notices waiting at most: a sender pushing faster than an examinee can read fills it, and
    // what comes past it is refused rather than kept without end. The notice before the client
    // ends takes no place in it.
    static constexpr size_t kMaxNotices = 200;
    // Named waits open at most (each caller keeps one open at a time).
    static constexpr size_t kMaxWaits = 16;
    // A notice that waited shows for its seconds left, and for this many at least: long enough to
    // be read.
    static constexpr int kLeastSeconds = 3;

private:
    void delay(QPointer<TfrmQVTMShowMsg>& slot, bool second, const std::string& sMsg, int iDelay, bool bWait);
    void showNextNotice();

    struct TEntry {
        std::string text;  // the notice's, or the wait's name
        int seconds = 0;
        uint64_t arrivedMs = 0;  // on m_clock
        uint64_t wait = 0;       // not 0: a named wait, not a notice
        bool waited = false;     // it stood behind another notice or a hold
    };
    // The countdown a notice arriving at arrivedMs with seconds shows with now.
    int countdownNow(const TEntry& e) const;

    TKeyboardOpener m_keyboard;
    IClock& m_clock;
    QPointer<TfrmQVTMShowMsg> m_box, m_box2;
    std::deque<TEntry> m_queue;
    size_t m_noticeCount = 0;            // the notices in m_queue
    QPointer<TfrmQVTMShowMsg> m_notice;  // the queued notice showing
    TEntry m_shown;                      // what m_notice shows
    std::map<std::string, int> m_holds;  // by name: how many of that name hold the queue
    int m_holdCount = 0;
    uint64_t m_lastWait = 0;
    uint64_t m_filling = 0;  // the wait whose place the notices queued now take
    bool m_ending = false;   // the notice before the client ends has come: no more are shown
};

}  // namespace qx
