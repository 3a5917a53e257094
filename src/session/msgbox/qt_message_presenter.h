#pragma once
// The message presenter of the model, shown by the client's own message boxes.
#include "appcore/keyboard_opener.h"
#include "appcore/wait_until.h"
#include "model/services/message_presenter.h"
#include "session/msgbox/qvtm_show_msg.h"

#include <QPointer>

#include <deque>

namespace qx {

class TQtMessagePresenter : public IMessagePresenter {
public:
    // keyboard: the on-screen keyboard of the password check's edit.
    explicit TQtMessagePresenter(TKeyboardOpener keyboard) : m_keyboard(std::move(keyboard)) {}
    ~TQtMessagePresenter() override;
    void ShowDelayMsg(const std::string& sMsg, int iDelay, bool bWait) override;
    void ShowDelayMsg2(const std::string& sMsg, int iDelay, bool bWait) override;
    bool ShowRepeatMsg(const std::string& sMsg, int iDelay) override;
    bool ShowBooleanMsg(const std::string& AMsg, int AType, char cVerify) override;
    void CloseMsgWindow() override;
    bool QueueNotice(const std::string& sMsg, int iDelay) override;
    void HoldNotices(bool hold) override;
    void ShowLastNotice(const std::string& sMsg, int iDelay) override;
    bool VerifyPassword(const std::string& APsw) override;
    void ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) override;

    // The non-modal boxes now open (for tests and CloseMsgWindow).
    TfrmQVTMShowMsg* openBox() const { return m_box; }
    TfrmQVTMShowMsg* openBox2() const { return m_box2; }
    // The queued notice showing, and how many wait behind it.
    TfrmQVTMShowMsg* notice() const { return m_notice; }
    size_t noticesWaiting() const { return m_notices.size(); }

    // Notices waiting at most: a sender pushing faster than an examinee can read fills it, and
    // what comes past it is refused rather than kept without end.
    static constexpr size_t kMaxNotices = 200;
    // Places past kMaxNotices that only the notices before the client ends take.
    static constexpr size_t kEndingPlaces = 4;

private:
    void delay(QPointer<TfrmQVTMShowMsg>& slot, bool second, const std::string& sMsg, int iDelay, bool bWait);
    void showNextNotice();
    // Queues the notice unless bound of them wait already.
    bool queue(const std::string& sMsg, int iDelay, size_t bound);

    // Holds the queued notices for its lifetime (a modal box of its own shows meanwhile).
    struct TNoticesHeld {
        explicit TNoticesHeld(TQtMessagePresenter& p) : presenter(p) { presenter.HoldNotices(true); }
        ~TNoticesHeld() { presenter.HoldNotices(false); }
        TNoticesHeld(const TNoticesHeld&) = delete;
        TNoticesHeld& operator=(const TNoticesHeld&) = delete;
        TQtMessagePresenter& presenter;
    };

    struct TNotice {
        std::string text;
        int seconds = 0;
        uint64_t id = 0;  // in the order queued
    };
    // Queued or showing.
    bool pending(uint64_t id) const;

    TKeyboardOpener m_keyboard;
    QPointer<TfrmQVTMShowMsg> m_box, m_box2;
    std::deque<TNotice> m_notices;
    QPointer<TfrmQVTMShowMsg> m_notice;  // the queued notice showing
    TNotice m_shown;                     // what m_notice shows
    int m_holds = 0;
    uint64_t m_noticesQueued = 0;
    TWakeup m_noticeClosed;  // woken as each notice closes
};

}  // namespace qx
