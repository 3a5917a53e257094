/*
 * Delivers the model's messages in three ways: as log lines when there are no windows, as a list
 * of calls that tests inspect, or through a forwarder to whichever presenter is installed at that
 * moment. MessagePresenter() hands out the forwarder, and its methods look up Installed::Now() on
 * every call, so SetMessagePresenter also takes effect for references obtained earlier. The
 * recording presenter stores a call before it takes an answer, so the order of calls matches the
 * order in which answers are used up.
 */
#include "model/services/message_presenter.h"

#include "base/installed_slot.h"
#include "platform/platform_log.h"

namespace qx {
namespace {
void note(const std::string& what, const std::string& text) {
    platform::log(lt_Info, "Message", what + ": " + text);
}
}  // namespace

// Delay and wait flag are ignored: the call returns as soon as the line is logged, even for a
// message that would be modal in a window. Both message windows log under the same word, so the
// log does not tell them apart.
void TLogMessagePresenter::ShowDelayMsg(const std::string& sMsg, int, bool) { note("message", sMsg); }
void TLogMessagePresenter::ShowDelayMsg2(const std::string& sMsg, int, bool) { note("message", sMsg); }
// False stands for a reminder box left unticked.
bool TLogMessagePresenter::ShowRepeatMsg(const std::string& sMsg, int) {
    note("message", sMsg);
    return false;
}
bool TLogMessagePresenter::ShowBooleanMsg(const std::string& AMsg, int, char) {
    note("question (no window, answered no)", AMsg);
    return false;
}
void TLogMessagePresenter::CloseMsgWindow() {}
// True although nothing is shown, because false would tell the caller that the queue is full or
// the client is ending.
bool TLogMessagePresenter::QueueNotice(const std::string& sMsg, int) {
    note("notice", sMsg);
    return true;
}
// The parameter has no name, so the expected password cannot slip into the log line.
bool TLogMessagePresenter::VerifyPassword(const std::string&) {
    note("password dialog", "no window, refused");
    return false;
}
// The caption takes the place of the fixed word: caption "Save" with text "done" logs "Save:
// done".
void TLogMessagePresenter::ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon) {
    note(caption, text);
}

// One queue serves all the question methods, so a test must fill it in the order the questions
// come, whatever their kind. With answers {true} and defaultAnswer false, the first question gets
// true and later ones false.
bool TRecordingMessagePresenter::answer() {
    if (answers.empty()) return defaultAnswer;
    bool a = answers.front();
    answers.pop_front();
    return a;
}

namespace {
// The wait default here is true, unlike the false in Call itself, so modal calls need not pass it.
TRecordingMessagePresenter::Call makeCall(const char* kind, const std::string& text, int delay = 0,
                                          bool wait = true) {
    TRecordingMessagePresenter::Call c;
    c.kind = kind;
    c.text = text;
    c.delay = delay;
    c.wait = wait;
    return c;
}
}  // namespace

void TRecordingMessagePresenter::ShowDelayMsg(const std::string& sMsg, int iDelay, bool bWait) {
    calls.push_back(makeCall("ShowDelayMsg", sMsg, iDelay, bWait));
}
void TRecordingMessagePresenter::ShowDelayMsg2(const std::string& sMsg, int iDelay, bool bWait) {
    calls.push_back(makeCall("ShowDelayMsg2", sMsg, iDelay, bWait));
}
bool TRecordingMessagePresenter::ShowRepeatMsg(const std::string& sMsg, int iDelay) {
    calls.push_back(makeCall("ShowRepeatMsg", sMsg, iDelay));
    return answer();
}
bool TRecordingMessagePresenter::ShowBooleanMsg(const std::string& AMsg, int AType, char cVerify) {
    Call c = makeCall("ShowBooleanMsg", AMsg);
    c.type = AType;
    c.verify = cVerify;
    calls.push_back(c);
    return answer();
}
void TRecordingMessagePresenter::CloseMsgWindow() { calls.push_back(makeCall("CloseMsgWindow", "")); }
// Recorded with wait false, as the caller goes on at once. The result is fixed and takes nothing
// from answers.
bool TRecordingMessagePresenter::QueueNotice(const std::string& sMsg, int iDelay) {
    calls.push_back(makeCall("QueueNotice", sMsg, iDelay, false));
    return true;
}
// The flag is folded into the text: HoldNotices("exam", true) records "hold exam", and its release
// records "release exam".
void TRecordingMessagePresenter::HoldNotices(const std::string& why, bool hold) {
    calls.push_back(makeCall("HoldNotices", (hold ? "hold " : "release ") + why));
}
// The password is not compared with anything; the scripted answer decides. The recorded text stays
// empty.
bool TRecordingMessagePresenter::VerifyPassword(const std::string& APsw) {
    lastExpectedPassword = APsw;
    calls.push_back(makeCall("VerifyPassword", ""));
    return answer();
}
void TRecordingMessagePresenter::ShowMessageBox(const std::string& text, const std::string& caption,
                                                TMsgIcon icon) {
    Call c = makeCall("ShowMessageBox", text);
    c.caption = caption;
    c.icon = icon;
    calls.push_back(c);
}

namespace {
// Never destroyed, like the forwarding object below: static objects may still report while the
// statics are torn down.
TLogMessagePresenter& logPresenter() {
    static TLogMessagePresenter* p = new TLogMessagePresenter;
    return *p;
}

using Installed = InstalledSlot<IMessagePresenter, logPresenter>;

// One object for the whole run that passes each call to the installed presenter, so a holder
// that outlives a test's presenter never reaches a freed one.
class ProcessMessagePresenter final : public IMessagePresenter {
public:
    void ShowDelayMsg(const std::string& sMsg, int iDelay, bool bWait) override {
        Installed::Now().ShowDelayMsg(sMsg, iDelay, bWait);
    }
    void ShowDelayMsg2(const std::string& sMsg, int iDelay, bool bWait) override {
        Installed::Now().ShowDelayMsg2(sMsg, iDelay, bWait);
    }
    bool ShowRepeatMsg(const std::string& sMsg, int iDelay) override {
        return Installed::Now().ShowRepeatMsg(sMsg, iDelay);
    }
    bool ShowBooleanMsg(const std::string& AMsg, int AType, char cVerify) override {
        return Installed::Now().ShowBooleanMsg(AMsg, AType, cVerify);
    }
    void CloseMsgWindow() override { Installed::Now().CloseMsgWindow(); }
    bool QueueNotice(const std::string& sMsg, int iDelay) override {
        return Installed::Now().QueueNotice(sMsg, iDelay);
    }
    void HoldNotices(const std::string& why, bool hold) override { Installed::Now().HoldNotices(why, hold); }
    // The interface has a default body for this, so without the override the forwarder would
    // return 0 and the installed presenter's queue would never get the wait.
    uint64_t OpenNoticeWait(const std::string& why) override { return Installed::Now().OpenNoticeWait(why); }
    void CloseNoticeWait(uint64_t wait, const std::function<void()>& fill) override {
        Installed::Now().CloseNoticeWait(wait, fill);
    }
    // Forwarded for the same reason: the inherited body would turn the last notice into a plain
    // ShowDelayMsg and bypass the installed presenter's own handling.
    void ShowLastNotice(const std::string& sMsg, int iDelay,
                        const std::function<void(const std::string&)>& unread) override {
        Installed::Now().ShowLastNotice(sMsg, iDelay, unread);
    }
    bool VerifyPassword(const std::string& APsw) override { return Installed::Now().VerifyPassword(APsw); }
    void ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) override {
        Installed::Now().ShowMessageBox(text, caption, icon);
    }
};
}  // namespace

IMessagePresenter& MessagePresenter() {
    static ProcessMessagePresenter* p = new ProcessMessagePresenter;
    return *p;
}

// The presenter stays the caller's, so it must be replaced, or reset with nullptr, before it is
// destroyed.
void SetMessagePresenter(IMessagePresenter* presenter) { Installed::Install(presenter); }

}  // namespace qx
