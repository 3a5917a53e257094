#pragma once
// The message windows that model code shows to the examinee and the invigilator. The windows
// themselves live in the GUI layer, which installs its presenter at start-up; until then (and in
// tools) messages go to the log and every question is answered "no".
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qx {

enum class TMsgIcon { Information, Warning, Error, Question };

class IMessagePresenter {
public:
    virtual ~IMessagePresenter() = default;
    // The first message window: closes itself after iDelay seconds (0 or less: no countdown),
    // showing the seconds left on its button. bWait: modal; otherwise stays on top and open until
    // the next call or CloseMsgWindow.
    virtual void ShowDelayMsg(const std::string& sMsg, int iDelay, bool bWait) = 0;
    // The same with the second message window.
    virtual void ShowDelayMsg2(const std::string& sMsg, int iDelay, bool bWait) = 0;
    // Modal, with the "不再提醒" box; the result is that box's state. iDelay 0 or less leaves the
    // window's own countdown of 6 seconds.
    virtual bool ShowRepeatMsg(const std::string& sMsg, int iDelay) = 0;
    // Modal question with the button set AType (0 one button, 1 "确定"/"取消", 2 "是"/"否",
    // 3 "确认退出", 4 "是，进入考试"/"否，重新试音"). When cVerify is not '\0' the window shows that
    // digit and accepts OK only when it is typed. True when closed with OK.
    virtual bool ShowBooleanMsg(const std::string& AMsg, int AType, char cVerify) = 0;
    // Closes the windows left open by ShowDelayMsg and ShowDelayMsg2.
    virtual void CloseMsgWindow() = 0;
    // A modal notice with its own countdown, shown when the notices queued before it have closed
    // (one at a time, in the order queued; the caller goes on at once). Its countdown runs from
    // now: when its turn comes it shows for the seconds it has left, and for a few at least. False
    // when it is not shown: the queue is full, or the client ends.
    virtual bool QueueNotice(const std::string& sMsg, int iDelay) = 0;
    // While held (holds nest; why names each), no queued notice shows: the one showing goes back
    // to the head of the queue, and the queue goes on once the last hold is released.
    virtual void HoldNotices(const std::string& why, bool hold) = 0;
    // A named place at the tail of the queue: the notices queued after it wait behind it until
    // CloseNoticeWait, which runs fill with the notices fill queues taking the wait's place, in
    // front of them. 0 when there is no queue (fill then just runs).
    virtual uint64_t OpenNoticeWait(const std::string& /*why*/) { return 0; }
    virtual void CloseNoticeWait(uint64_t /*wait*/, const std::function<void()>& fill) {
        if (fill) fill();
    }
    // The notice before the client ends: shown at once, in front of the queue, and waited for
    // until it closes. The queued notices are not shown: each text is handed to unread (for the
    // log) before it shows. Notices queued after it are refused.
    virtual void ShowLastNotice(const std::string& sMsg, int iDelay,
                                const std::function<void(const std::string&)>& /*unread*/) {
        ShowDelayMsg(sMsg, iDelay, true);
    }
    // The invigilator password dialog; true when the expected password was entered.
    virtual bool VerifyPassword(const std::string& APsw) = 0;
    virtual void ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) = 0;
};

// Without windows: logs each message, answers every question with False.
class TLogMessagePresenter : public IMessagePresenter {
public:
    void ShowDelayMsg(const std::string& sMsg, int iDelay, bool bWait) override;
    void ShowDelayMsg2(const std::string& sMsg, int iDelay, bool bWait) override;
    bool ShowRepeatMsg(const std::string& sMsg, int iDelay) override;
    bool ShowBooleanMsg(const std::string& AMsg, int AType, char cVerify) override;
    void CloseMsgWindow() override;
    bool QueueNotice(const std::string& sMsg, int iDelay) override;
    void HoldNotices(const std::string&, bool) override {}
    bool VerifyPassword(const std::string& APsw) override;
    void ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) override;
};

// For tests: records every call and answers from a queue (then with defaultAnswer).
class TRecordingMessagePresenter : public IMessagePresenter {
public:
    struct Call {
        std::string kind;  // the operation's name
        std::string text;
        int delay = 0;
        bool wait = false;
        int type = 0;
        char verify = '\0';
        std::string caption;
        TMsgIcon icon = TMsgIcon::Information;
    };

    void ShowDelayMsg(const std::string& sMsg, int iDelay, bool bWait) override;
    void ShowDelayMsg2(const std::string& sMsg, int iDelay, bool bWait) override;
    bool ShowRepeatMsg(const std::string& sMsg, int iDelay) override;
    bool ShowBooleanMsg(const std::string& AMsg, int AType, char cVerify) override;
    void CloseMsgWindow() override;
    bool QueueNotice(const std::string& sMsg, int iDelay) override;
    void HoldNotices(const std::string& why, bool hold) override;
    bool VerifyPassword(const std::string& APsw) override;
    void ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) override;

    std::vector<Call> calls;
    std::deque<bool> answers;
    bool defaultAnswer = false;
    std::string lastExpectedPassword;  // kept apart from calls, which may be printed

private:
    bool answer();
};

// Holds the queued notices while it lives (a window of the caller's own shows meanwhile), also
// when that window's code throws.
class TNoticesHeld {
public:
    TNoticesHeld(IMessagePresenter& presenter, std::string why)
        : m_presenter(presenter), m_why(std::move(why)) {
        m_presenter.HoldNotices(m_why, true);
    }
    ~TNoticesHeld() { m_presenter.HoldNotices(m_why, false); }
    TNoticesHeld(const TNoticesHeld&) = delete;
    TNoticesHeld& operator=(const TNoticesHeld&) = delete;

private:
    IMessagePresenter& m_presenter;
    std::string m_why;
};

// The process-wide presenter: one object for the whole run that passes each call to the installed
// presenter (a TLogMessagePresenter unless one is installed; not owned), so it may be kept.
IMessagePresenter& MessagePresenter();
void SetMessagePresenter(IMessagePresenter* presenter);  // nullptr restores the log presenter

}  // namespace qx
