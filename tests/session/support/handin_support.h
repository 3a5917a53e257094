#pragma once
// Fakes for the hand-in tests: a clock that moves on every reading, a thread-safe log, a
// protocol client that records its sends and answers from a script, a saving service and the
// hand-in view as recordings, and a scripted hand-in host.
#include "base/clock.h"
#include "link/core/protocol_client.h"
#include "link/datamodule/reply_store.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/paper_show_intf.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "session/handin/hand_paper_host.h"
#include "session/handin/hand_paper_view_ctrl.h"
#include "views/frame/window_factory.h"

#include <QApplication>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qx::test {

// The test program's application object (made on first use).
QApplication& HandinApp();

// Every reading of the tick moves it on by step ms, so waits on it end after a few polls.
class TAutoClock : public IClock {
public:
    explicit TAutoClock(uint64_t step = 1000) : m_step(step) {}
    TDateTime Now() override {
        return EncodeDateTime(2026, 1, 1, 8) + static_cast<double>(m_tick.load()) / 86400000.0;
    }
    uint64_t MonotonicMs() override { return m_tick += m_step; }
    void SetNow(TDateTime) override {}
    uint64_t Peek() const { return m_tick.load(); }
    void Advance(uint64_t ms) { m_tick += ms; }
    std::atomic<uint64_t> m_step;

private:
    std::atomic<uint64_t> m_tick{1000};
};

class TLockedLog : public ILogService {
public:
    void Debug(const std::string& s, const std::string& d) override { add("Debug", s, d); }
    void Info(const std::string& s, const std::string& d) override { add("Info", s, d); }
    void Warn(const std::string& s, const std::string& d) override { add("Warn", s, d); }
    void Error(const std::string& s, const std::string& d) override { add("Error", s, d); }
    void Fatal(const std::string& s, const std::string& d) override { add("Fatal", s, d); }
    void SetLogLevel(const std::string&) override {}
    void SetLogFileSavePath(const std::string&) override {}
    std::string Get_LogFileName() override { return {}; }
    bool Get_Synchro() override { return false; }
    void Set_Synchro(bool) override {}

    bool Has(const std::string& part) const;
    int Count(const std::string& part) const;
    std::vector<std::string> Texts() const;

private:
    void add(const char* type, const std::string& s, const std::string& d);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Sends 513/514/515/525 only into its records; each send answers from sendResults (then 0), and
// a good send of 513/514 stores the next scripted reply (113/114) in the reply store.
class TFakeProtocolClient : public TProtocolResolveClient {
public:
    TFakeProtocolClient();

    int Send_CMD_513(const std::string& StudentNo) override;
    int Send_CMD_514(const std::string& StudentNo, const std::string& DeviceID, const std::string& ModuleID,
                     int HandPaperType, int OrderID) override;
    int Send_CMD_515(const std::string& StudentNo, const std::string& DeviceID, const std::string& ModuleID,
                     const std::string& PFCode, int OrderID) override;
    int Send_CMD_525(const std::string& StuNo, int OrderID) override;
    void AddObserver(IQXObserverPtr observer) override;
    void DelObserver(const IQXObserverPtr& observer) override;

    // A received frame 115 with that state (no "state" key when nullopt), to every observer.
    void Deliver115(std::optional<int> state);

    std::vector<std::string> calls;                         // "513(S1)", "514(S1,D1,M1,2,1)", ...
    std::map<int, std::deque<int>> sendResults;             // per command
    std::map<int, std::deque<std::optional<int>>> replies;  // 513/514: next reply state, nullopt = none
    std::map<int, std::deque<std::optional<int>>> confirmReplies;  // 515: 115 delivered right after the send
    TReplyStore* store = nullptr;
    std::vector<IQXObserverPtr> observers;
    int addObserverCalls = 0;

private:
    int send(int cmd, std::string call);
};

class TFakeSaveService : public TBaseSaveAnswer {
public:
    bool HandPaper(const TProgressFunc& onProgress, const TRunStatusCallback& RunStatus,
                   int& ErrCode) override;
    std::string Get_ErrorMessage() override { return errorMessage; }
    std::deque<bool> results;  // then defaultResult
    std::function<void()> onHandPaper;
    bool defaultResult = true;
    int handPaperCalls = 0;
    std::string errorMessage = "交卷确认失败";
};

class TRecordingHandPaperView : public IHandPaperView {
public:
    void HandPaperOk() override { calls.push_back("Ok"); }
    void HandPaperFail(const std::string& m) override { calls.push_back("Fail(" + m + ")"); }
    std::vector<std::string> calls;
};

class TRecordingAudio : public IHandInAudio {
public:
    void QX_AC_Stop() override { calls.push_back("AC_Stop"); }
    void QX_RC_Replay_Stop() override { calls.push_back("RC_Replay_Stop"); }
    void QX_RC_Stop() override { calls.push_back("RC_Stop"); }
    std::vector<std::string> calls;
};

// CanAutoHandPaper answers from a queue, then canAutoHandPaper.
class TReplayPaperShow : public TRecordingPaperShow {
public:
    int CanAutoHandPaper() override {
        ++canAutoCalls;
        if (canAutoAnswers.empty()) return canAutoHandPaper;
        const int v = canAutoAnswers.front();
        canAutoAnswers.pop_front();
        return v;
    }
    std::deque<int> canAutoAnswers;
    int canAutoCalls = 0;
};

// A paper of parts with single-choice questions, every question of a part in its order list.
std::unique_ptr<TPaper> MakePaper(const std::vector<std::pair<std::string, int>>& parts);
// An answer set with one answer per question of the paper; answered holds the keys answered "A".
std::unique_ptr<TPaperAnswer> MakeAnswers(const TPaper& paper, const std::vector<std::string>& answered);

class TFakeHandPaperHost : public IHandPaperHost {
public:
    TFakeHandPaperHost();

    TSessionState& Session() override { return session; }
    const TRunRules& RunRules() override { return session.Run(); }
    TPaper* Paper() override { return paper.get(); }
    TPaperAnswer* PaperAnswer() override { return answers.get(); }
    THandPaperBoardState BoardState() override { return board; }
    int HandPaperMustLater() override { return mustLater; }
    std::string VirtualDisk() override { return virtualDisk; }
    std::string ClientDataPath() override { return dataPath; }
    std::string PaperExt() override { return ".qtx"; }
    bool IsMockExam() override { return mockExam; }
    bool IsTestMode() override { return testMode; }
    IPaperShow* PaperShow() override { return &show; }
    ISaveAnswerOrHandPaper* SaveAnswer() override { return &service; }
    IProtocolResolveClient* ProtocolClient() override { return &client; }
    const TStringDict* GetPack(int cmd) override { return store.GetPack(cmd); }
    void DeletePack(int cmd) override { store.DeletePack(cmd); }
    void AddToLogRecList(uint16_t operation, const std::string& remark, TDateTime) override;
    IHandInAudio* Audio() override { return &audio; }
    IMessagePresenter& Messages() override { return messages; }
    IWindowFactory& Windows() override { return windows; }
    QWidget* OwnerForm() override { return nullptr; }
    IClock& Clock() override { return clock; }
    ILogServicePtr Log() override { return log; }
    uint32_t Random(uint32_t n) override;
    IHandPaperView* GotoHandPaperView() override;
    void SaveAnswers() override { calls.push_back("SaveAnswers"); }
    bool WaitDeltaFileFinish() override {
        calls.push_back("WaitDeltaFileFinish");
        return deltaOk;
    }
    void HideTopPanel() override {
        calls.push_back("HideTopPanel");
        topVisible = false;
    }
    bool TopPanelVisible() override { return topVisible; }
    TProgressFunc ProgressCallback() override { return {}; }
    TRunStatusCallback RunStateCallback() override { return {}; }
    void LogStep(int step) override { calls.push_back("LogStep(" + std::to_string(step) + ")"); }
    void ShowTransientMsg(const std::string& text) override { calls.push_back("ShowMsg(" + text + ")"); }
    void KillExamRoomClient() override { calls.push_back("KillPravik"); }
    void SubstRemove(char drive) override { calls.push_back(std::string("SubstRemove(") + drive + ")"); }
    bool VerifyRecordings(const std::string& folder, std::string& errorList) override;

    // Calls of the given prefix, in order.
    std::vector<std::string> CallsOf(const std::string& prefix) const;
    int CountOf(const std::string& prefix) const { return static_cast<int>(CallsOf(prefix).size()); }

    TSessionState session;
    std::unique_ptr<TPaper> paper;
    std::unique_ptr<TPaperAnswer> answers;
    THandPaperBoardState board;
    int mustLater = 0;
    std::string virtualDisk;
    std::string dataPath = "/nonexistent-data/";
    bool mockExam = false, testMode = false, deltaOk = true, topVisible = true;
    TReplayPaperShow show;
    TFakeSaveService service;
    TFakeProtocolClient client;
    TReplyStore store;
    TRecordingAudio audio;
    TRecordingMessagePresenter messages;
    TScriptedWindowFactory windows;
    TAutoClock clock;
    std::shared_ptr<TLockedLog> log = std::make_shared<TLockedLog>();
    TRecordingHandPaperView view;
    std::vector<std::string> calls;
    std::vector<uint32_t> randomAsked;
    std::deque<uint32_t> randomAnswers;  // then 0
    bool recordingsOk = true;
    std::string recordingFolderChecked;
    std::vector<std::pair<uint16_t, std::string>> events;
};

class TFakeHandPaperViewHost : public IHandPaperViewHost {
public:
    TFakeHandPaperViewHost();
    TSessionState& Session() override { return session; }
    const TRunRules& RunRules() override { return session.Run(); }
    IClock& Clock() override { return clock; }
    IMessagePresenter& Messages() override { return messages; }
    ILogServicePtr Log() override { return log; }
    IProtocolResolveClient* ProtocolClient() override { return &client; }
    bool DoingHandPaper() override { return doing; }
    void HandPaperAgain() override { calls.push_back("HandPaperAgain"); }
    void SendState() override { calls.push_back("SendState"); }
    bool IsLastStuOrderID(const std::string&, int) override { return lastSubject; }
    // Answers at once, or keeps the continuation in work2Done when work2Later is set.
    void DoWork2(bool epaperSteps, std::function<void(bool ok, const std::string& error)> done) override {
        calls.push_back(std::string("DoWork2(") + (epaperSteps ? "1" : "0") + ")");
        if (work2Later) work2Done.push_back(std::move(done));
        else done(work2Ok, work2Ok ? std::string() : work2Error);
    }
    void QuitStuExam() override { calls.push_back("Quit"); }
    void OnHandedIn() override { calls.push_back("OnHandedIn"); }
    void LogStep(int step) override { calls.push_back("LogStep(" + std::to_string(step) + ")"); }
    void OnGiveupReply(std::function<void(const std::string& state)> then) override;
    // A give-up reply as the data module hands it on: to every waiter, each once.
    void DeliverGiveup(const std::string& state);
    void CallAloneHand(const std::string& pwd, const std::string& id) override {
        calls.push_back("CallAloneHand(" + pwd + "," + id + ")");
    }
    void OpenWebLink() override { calls.push_back("OpenWebLink"); }
    std::string ShowTouchKeyboard() override { return {}; }
    std::string ExamProject() override { return examProject; }
    uint32_t ExamProjectColor() override { return 13927200; }
    std::string SeatNo() override { return seat; }
    std::string Photo() override { return {}; }

    int CountOf(const std::string& call) const;

    TSessionState session;
    TAutoClock clock{0};
    TRecordingMessagePresenter messages;
    std::shared_ptr<TLockedLog> log = std::make_shared<TLockedLog>();
    TFakeProtocolClient client;
    bool doing = false, lastSubject = false, work2Ok = true, work2Later = false;
    std::vector<std::function<void(bool ok, const std::string& error)>> work2Done;
    std::string work2Error;
    // The replies to come: each waiter that starts listening gets the next one, from the event
    // loop, after giveupTurns turns of it ("" stands for a reply without a state).
    std::deque<std::string> giveupReplies;
    int giveupTurns = 3;
    std::vector<std::function<void(const std::string&)>> giveupWaiters;
    std::string examProject = "全国专业技术人员职业资格考试";
    std::string seat = "A-012";
    std::vector<std::string> calls;

private:
    void deliverGiveupAfter(std::string state, int turns);
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace qx::test
