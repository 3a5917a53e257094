#pragma once
// The session's background work and state reports: the one-second timer (guard program, state
// file, state report 511, answer-log notice, hand-in at time 0), the examinee state file with its
// two backups and its upload copy, the link check of the outside uploader, the save entry points
// and their callbacks, the wait for the answer upload queue, the hand-in log record and the
// exam-pack rollback request. No widget and no timer lives here: the controller owns the timers
// and calls the entry points; everything read from the session goes through IStateContext.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/clock.h"
#include "model/helpers/examinee_folders.h"
#include "model/services/run_way.h"
#include "session/clock/exam_clocks.h"

namespace qx {

class TStuExamInfo;
class IDataModule;
class TAnswerResult;
struct TAnswerLogState;
namespace platform {
class IProcesses;
class ITempFiles;
}

// The part lists of fnGetGroupID, each "#"-joined in part order.
struct TGroupSnapshot {
    std::string gid, GLeftTime, GroSampleLeftTimes, AMarkStr, AllAnswer, CurGrpId, LocalIp, WholeLeft, GLock;
};

// What the state work reads from and asks of the session. Every operation is bound by the
// session that owns the reporter; none has a default.
class IStateContext {
public:
    virtual ~IStateContext() = default;
    virtual void Log(TLogType, const std::string&) = 0;
    // The rules of the way the run settled.
    virtual const TRunRules& Rules() = 0;
    virtual bool MultiModuleExamMode() = 0;
    // Milliseconds between state reports of the multi-subject timer (0: every tick).
    virtual int StatusIntervalMs() = 0;
    virtual TStuExamInfo& Info() = 0;
    virtual TGroupSnapshot GroupSnapshot() = 0;
    // The session's integrity factor for answer records, and the run's answer log they carry.
    virtual std::string IntegrityFactor() = 0;
    virtual TAnswerLogState& AnswerLog() = 0;
    // Program folder (upload queue, guard program, uploader status file) and the examinee data
    // root; both may be given with or without a final "/".
    virtual std::string ProgramFolder() = 0;
    virtual std::string ClientDataPath() = 0;
    virtual std::string SvrCHCID() = 0;
    virtual std::string StateFileExt() = 0;
    virtual std::string AnswerFileExt() = 0;
    // Name of the answer record carrying the pending answer log ("-1" once confirmed).
    virtual std::string AnswerLogFileName() = 0;
    virtual void SetAnswerLogFileName(const std::string&) = 0;
    virtual std::string LastQueId() = 0;
    // Hand-in state of the controller.
    virtual int HandPaperResult() = 0;
    virtual bool DoingHandPaper() = 0;
    virtual bool StartHandPaper() = 0;
    virtual bool ExamPause() = 0;
    virtual void HandPaper() = 0;
    // Interpretation papers (package type 1 or 2) ask the view before an automatic hand-in.
    virtual bool InterpretationPaper() = 0;
    virtual int CanAutoHandPaper() = 0;
    // The view's connection display: 0 link up, 1 link lost, 2 flashing.
    virtual void ChangeConnState(int) = 0;
    virtual void DoSaveAns() = 0;
    // The main window's save and hand-in buttons.
    virtual void EnableSaveButton(bool) = 0;
    virtual void EnableHandPaperButton(bool) = 0;
    // The saving service's Save (upload requested, synchronous); its run-state notices come back
    // through TStateReporter::OnRunStateCallBack.
    virtual bool ServiceSave(int& errorCode) = 0;
    virtual bool HasClientTest() = 0;
    // Command 511; 0 when sent.
    virtual int Send511(const std::string& stuNo, const std::string& device, int state, int leftTime,
                        int progress, int orderId, const std::string& logFileName) = 0;
    virtual IDataModule& DataModule() = 0;
    // Lets pending messages run for about ms milliseconds (tests advance a fake clock).
    virtual void Wait(int ms) = 0;
    // The notice before the client ends (it quits after it): the notices queued before it are
    // read first, and it never opens inside or beside another.
    virtual void ShowEndingMsg(const std::string&, int seconds) = 0;
    virtual void Quit() = 0;
    // The refresh command of the main window (kind, hint), posted to it.
    virtual void PostRefresh(int type, const std::string& hint) = 0;
    // While on, TStateReporter::PollReply is called every few milliseconds from the event loop
    // (never from inside it): a state report waits for its reply 111.
    virtual void WatchReplies(bool on) = 0;
    // The SEQ the last request went out with (-1: not known); a state report's reply carries it.
    virtual int LastRequestSEQ() { return -1; }
    // The state report sent with SEQ seq gave up waiting for its reply: a late one is dropped by
    // the link.
    virtual void AbandonReply(int /*seq*/) {}
    // The argument the guard program is started with: how it reaches this client.
    virtual std::string AppHandle() = 0;
};

class TStateReporter {
public:
    static constexpr uint32_t kGuardCheckMs = 5000;
    static constexpr uint32_t kStateReportMs = 15000;
    // Half the state timer's one-second tick: how early a tick may be and still count as due.
    static constexpr uint32_t kTickSlackMs = 500;
    static constexpr int kReplyWaitMs = 10000;
    static constexpr int kUploadQueueWaitMs = 600000;
    // Upload copies of the state file kept in the queue folder; older ones are removed.
    static constexpr int kMaxUploadStateCopies = 10;

    // temp: where the state file is written before it is moved into the upload folder.
    TStateReporter(IClock& clock, IStateContext& ctx, platform::IProcesses& processes,
                   platform::ITempFiles& temp);

    // One tick of the state timer; false when the timer is to stop (a hand-in result exists).
    bool OnTimer();
    bool OnTimer2();
    // Writes the state file; true when status.qtx holds the new state (and in the e-paper path
    // outside the offline exam pack, where nothing is written).
    bool SendStuState();
    bool SendStuState2(int iType, int iValue);
    // Told once per state report: whether its reply 111 came (false: not sent, or no reply
    // within kReplyWaitMs).
    using TStateReportDone = std::function<void(bool replied)>;
    // The regular report 511 with its reply 111. Nothing waits here: the report is sent at once,
    // or, while another one waits for its reply, as soon as that one is answered or given up, in
    // the order asked. Its reply is the 111 that carries its own SEQ: a 511 sent by another part
    // of the client meanwhile is answered apart. done is told the
    // outcome, at once when the report cannot be sent. An answer-log notice asked without done
    // while another is pending is the same notice and is not sent twice.
    void SendState(bool bAnswerLog, TStateReportDone done = {});
    // The reply watch (see IStateContext::WatchReplies): takes a reply that came, or gives up
    // the report that waited too long, and sends the next one.
    void PollReply();
    // Reports sent and waiting for their reply, or asked and not sent yet.
    size_t PendingReports() const { return m_reports.size() + (m_waiting ? 1 : 0); }
    // Link check of the outside uploader (every 20 s).
    void OnStateImgTimer();
    bool CheckStateFilePtx();
    void OnStateImgFlashTimer() { m_ctx.ChangeConnState(2); }
    bool Save(bool bShowOk);
    void SaveAns() { m_ctx.DoSaveAns(); }
    void OnProgress(const std::string&, int, int, bool&) {}
    void OnRunStateCallBack(int code, const std::string& msg);
    void OnSaveStateCallback(int code, const std::string& msg);
    void OnHandPaperCallback(int, const std::string&) {}
    bool WaitDeltaFileFinish();
    void SaveHandPaperLog();
    bool QX_ExamPack_Rollback();
    // Called by Init2 of a next subject.
    void ResetLastTime();

    bool m_bNetOK = true;
    bool FDisConn = false;
    double FLastTime = 0;

    // Where the files go (empty when an id from outside would leave its folder).
    TExamineeFolders Folders();
    std::string PaperFolder();   // ClientDataPath/UpPath/<admission number>/
    std::string UploadFolder();  // ProgramFolder/UpPath/<session>/<admission number>/

private:
    struct TPendingReport {
        bool answerLog = false;
        TStateReportDone done;
        std::string logName;  // the answer-log name it was sent with
        int seq = -1;         // the SEQ it was sent with: its reply carries the same
    };
    void SendNextReport();
    void CheckGuard();
    void FillRecord(TAnswerResult& r, const TGroupSnapshot& g);
    void TrimUploadCopies(const std::string& folder);

    IClock& m_clock;
    IStateContext& m_ctx;
    platform::IProcesses& m_processes;
    platform::ITempFiles& m_temp;
    uint32_t m_LastCheckTimeStamp;
    uint32_t m_LastStateTimeStamp;
    bool m_guardMissingLogged = false;
    std::deque<TPendingReport> m_reports;     // asked, not sent yet
    std::optional<TPendingReport> m_waiting;  // sent, waiting for its reply
    uint32_t m_waitingSince = 0;
};

}  // namespace qx
