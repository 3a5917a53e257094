#pragma once
// What the client's own layers need of one another: the session's main window and controller,
// the start-up steps, the data module and the examinee tools. Each layer implements its part;
// the recording fakes stand in for a layer that is not there in a test.
#include "base/datetime.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx {

using TTextDict = std::map<std::string, std::string>;

// ---- the exam session: main window and session controller ----

struct TPartState {
    std::string name;
    bool locked = false;
};

class ISessionMain {
public:
    virtual ~ISessionMain() = default;
    // Starts the answering clock after start-up (opens the first part when parts are timed).
    virtual void ShowSpecQuestion2() = 0;
    // Saves the answers now (kind 0: manual); true on success.
    virtual bool Save(int kind) = 0;
    // Prepares the main window for the next subject.
    virtual void Init2() = 0;
    // The session controller's part list with the lock flags.
    virtual std::vector<TPartState> Parts() = 0;
    // True while an invigilator password dialog is open.
    virtual bool frmCallAloneHandShowing() = 0;
    // Invigilator password dialogs: lift the restrictions (true when the password was right) and
    // quit (the right password and a confirmation quit the client).
    virtual bool CallDisableLimt(const std::string& password) = 0;
    virtual void CallQuitStuExam(const std::string& password) = 0;
    // The main window's handler of its active hot key.
    virtual void CnGlobalKeyHookActiveExecute() = 0;
};

// ---- start-up, login and waiting ----

class IStartupSteps {
public:
    virtual ~IStartupSteps() = default;
    // The next-subject steps: returns at once, done hears the outcome (false with the reason in
    // sLastErrMsg()).
    virtual void DoWork2(std::function<void(bool ok)> done) = 0;
    virtual std::string sLastErrMsg() = 0;
    // The non-modal message window that hides itself after four seconds.
    virtual void ShowMsg(const std::string& text) = 0;
    // The paper choice (preset paper or empty); true when a paper was chosen.
    virtual bool SelectPaper(const std::string& presetPaperId) = 0;
    // The stand-alone add-time and rollback dialogs; true when confirmed, with seconds and reason.
    virtual bool SingleExamAddTime(const std::string& permitCardId, int& seconds, std::string& reason) = 0;
    virtual bool SingleExamRollback(const std::string& permitCardId, int& seconds, std::string& reason) = 0;
    // The exam-rules viewer: show (and bring to the top) or close.
    virtual void ProtocolExecute(bool show) = 0;
    virtual void ProtocolClose() = 0;
};

// ---- the data module ----

class IDataModule {
public:
    virtual ~IDataModule() = default;
    // The last stored frame of that command number; none when there is none. Valid until the next
    // frame of that number or DeletePack.
    virtual const TTextDict* GetPack(int cmd) const = 0;
    virtual void DeletePack(int cmd) = 0;
    // The reply of that number to the request sent with that SEQ, kept until the next reply with
    // that SEQ or DeleteReply; none when it has not come. A store that keeps no SEQ gives the last
    // frame of the number.
    virtual const TTextDict* GetReply(int cmd, int /*seq*/) const { return GetPack(cmd); }
    virtual void DeleteReply(int cmd, int /*seq*/) { DeletePack(cmd); }
    // Runs then once, from the event loop, with the next frame of that number once it has been
    // stored: a requester moves on from its reply instead of waiting for it.
    virtual void OnReply(int cmd, std::function<void(const TTextDict& reply)> then) = 0;
    virtual void AddToLogRecList(uint16_t operation, const std::string& remark, TDateTime time) = 0;
    virtual bool GetLogRecFromList(uint16_t& operation, TDateTime& time, std::string& remark) = 0;
    virtual std::string QX_GetCurrentLogList() = 0;
    // The examinee's photo (the picture file's bytes), none when there is none.
    virtual std::optional<std::string> GetStudentPhoto(const std::string& permitCardId) = 0;
    virtual void EnableBlocker(bool on) = 0;
    // The main window's active hot key; its code, 0 when none is free.
    virtual uint32_t SetActiveHotKey(std::function<void()> handler) = 0;
    // Opens the link to the invigilator machine without waiting: done runs once with the outcome.
    virtual void ConnectToServer(std::function<void(bool ok)> done) = 0;
    virtual bool QX_HeartBeat2(int type) = 0;
    virtual bool msgbox(const std::string& text, const std::string& caption, int type, int defaultButton) = 0;
};

// ---- recording fakes ----

class TRecordingSessionMain : public ISessionMain {
public:
    void ShowSpecQuestion2() override { calls.push_back("ShowSpecQuestion2"); }
    bool Save(int kind) override {
        calls.push_back("Save(" + std::to_string(kind) + ")");
        return saveResult;
    }
    void Init2() override { calls.push_back("Init2"); }
    std::vector<TPartState> Parts() override { return parts; }
    bool frmCallAloneHandShowing() override { return dialogShowing; }
    bool CallDisableLimt(const std::string& password) override {
        calls.push_back("CallDisableLimt");
        lastPassword = password;
        return passwordAccepted;
    }
    void CallQuitStuExam(const std::string& password) override {
        calls.push_back("CallQuitStuExam");
        lastPassword = password;
    }
    void CnGlobalKeyHookActiveExecute() override { calls.push_back("ActiveHotKey"); }

    std::vector<std::string> calls;  // passwords are kept apart, never in calls
    std::vector<TPartState> parts;
    bool saveResult = true, dialogShowing = false, passwordAccepted = false;
    std::string lastPassword;
};

class TRecordingStartupSteps : public IStartupSteps {
public:
    void DoWork2(std::function<void(bool ok)> done) override {
        calls.push_back("DoWork2");
        if (done) done(doWork2Result);
    }
    std::string sLastErrMsg() override { return lastErr; }
    void ShowMsg(const std::string& text) override { calls.push_back("ShowMsg:" + text); }
    bool SelectPaper(const std::string& preset) override {
        calls.push_back("SelectPaper:" + preset);
        return dialogResult;
    }
    bool SingleExamAddTime(const std::string& id, int& seconds, std::string& reason) override {
        calls.push_back("SingleExamAddTime:" + id);
        seconds = scriptedSeconds;
        reason = scriptedReason;
        return dialogResult;
    }
    bool SingleExamRollback(const std::string& id, int& seconds, std::string& reason) override {
        calls.push_back("SingleExamRollback:" + id);
        seconds = scriptedSeconds;
        reason = scriptedReason;
        return dialogResult;
    }
    void ProtocolExecute(bool show) override {
        calls.push_back(show ? "ProtocolExecute(show)" : "ProtocolExecute");
    }
    void ProtocolClose() override { calls.push_back("ProtocolClose"); }

    std::vector<std::string> calls;
    bool doWork2Result = true, dialogResult = false;
    std::string lastErr, scriptedReason;
    int scriptedSeconds = 0;
};

// Replies are put in `packs` by the test; event records are kept as given.
class TRecordingDataModule : public IDataModule {
public:
    struct Rec {
        uint16_t operation;
        TDateTime time;
        std::string remark;
    };
    const TTextDict* GetPack(int cmd) const override {
        auto it = packs.find(cmd);
        return it == packs.end() ? nullptr : &it->second;
    }
    void DeletePack(int cmd) override {
        calls.push_back("DeletePack(" + std::to_string(cmd) + ")");
        packs.erase(cmd);
    }
    void OnReply(int cmd, std::function<void(const TTextDict&)> then) override {
        replyWatchers[cmd].push_back(std::move(then));
    }
    // Stores a reply as the data module does and runs whoever waits for it.
    void Reply(int cmd, TTextDict values) {
        packs[cmd] = values;
        auto watchers = std::move(replyWatchers[cmd]);
        replyWatchers.erase(cmd);
        for (auto& then : watchers) then(values);
    }
    void AddToLogRecList(uint16_t op, const std::string& remark, TDateTime time) override {
        records.push_back({op, time, remark});
    }
    bool GetLogRecFromList(uint16_t& op, TDateTime& time, std::string& remark) override;
    std::string QX_GetCurrentLogList() override;
    std::optional<std::string> GetStudentPhoto(const std::string& id) override {
        auto it = photos.find(id);
        return it == photos.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void EnableBlocker(bool on) override {
        calls.push_back(on ? "EnableBlocker(true)" : "EnableBlocker(false)");
    }
    uint32_t SetActiveHotKey(std::function<void()> handler) override {
        activeHotKey = std::move(handler);
        return activeHotKeyCode;
    }
    void ConnectToServer(std::function<void(bool ok)> done) override {
        calls.push_back("ConnectToServer");
        if (done) done(connectResult);
    }
    bool QX_HeartBeat2(int type) override {
        calls.push_back("QX_HeartBeat2(" + std::to_string(type) + ")");
        return heartbeatResult;
    }
    bool msgbox(const std::string& text, const std::string& caption, int type, int) override {
        calls.push_back("msgbox(" + std::to_string(type) + "):" + caption + ":" + text);
        return msgboxResult;
    }

    std::map<int, TTextDict> packs;
    std::map<int, std::vector<std::function<void(const TTextDict&)>>> replyWatchers;
    std::vector<Rec> records;
    std::map<std::string, std::string> photos;
    std::vector<std::string> calls;
    std::function<void()> activeHotKey;
    uint32_t activeHotKeyCode = 0x2070;
    bool connectResult = true, heartbeatResult = true, msgboxResult = false;
};

}  // namespace qx
