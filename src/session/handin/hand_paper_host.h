#pragma once
// What the hand-in controller needs of the session around it. The session controller implements
// it (an adapter over its own fields, the main window, the data module and the services); tests
// implement it with scripted fakes. Main thread only.
#include "link/datamodule/reply_store.h"
#include "model/contracts/progress.h"
#include "model/contracts/save_interfaces.h"
#include "model/services/log_service.h"
#include "model/services/run_way.h"

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace qx {

class IClock;
class IMessagePresenter;
class IPaperShow;
class IProtocolResolveClient;
class ISaveAnswerOrHandPaper;
class IWindowFactory;
class TSessionState;
class TStuExamInfo;
class TPaper;
class TPaperAnswer;

// The interpretation audio the hand-in stops (the audio facade implements it).
class IHandInAudio {
public:
    virtual ~IHandInAudio() = default;
    virtual void QX_AC_Stop() = 0;
    virtual void QX_RC_Replay_Stop() = 0;
    virtual void QX_RC_Stop() = 0;
};

// The hand-in view as the controller drives it.
class IHandPaperView {
public:
    virtual ~IHandPaperView() = default;
    virtual void HandPaperOk() = 0;
    virtual void HandPaperFail(const std::string& strErrMessage) = 0;
};

// The answer board's state that the confirmation summary reads.
struct THandPaperBoardState {
    int currentGroupIndex = -1;     // m_nCurrGroupIndex
    std::vector<bool> groupLocked;  // GpLocked per part, in paper order
    bool groupTimeLimited = false;  // g_GpTimeLimited
};

class IHandPaperHost {
public:
    virtual ~IHandPaperHost() = default;

    // ---- session data ----
    virtual TSessionState& Session() = 0;  // flags, g_StuExamInfo, g_LocalParam, QX_Now
    // The way this run goes, settled once by the run before the session is made.
    virtual const TRunRules& RunRules() = 0;
    virtual TPaper* Paper() = 0;           // the paper being handed in
    virtual TPaperAnswer* PaperAnswer() = 0;
    virtual THandPaperBoardState BoardState() = 0;
    // Settings: HandPaperMustLater (minutes), VirtualDisk, ClientDataPath (with a trailing "/"),
    // the paper-file extension (".qtx").
    virtual int HandPaperMustLater() = 0;
    virtual std::string VirtualDisk() = 0;
    virtual std::string ClientDataPath() = 0;
    virtual std::string PaperExt() = 0;
    virtual bool IsMockExam() = 0;  // the data module's mock-exam flag
    virtual bool IsTestMode() = 0;  // the locator's automatic-test mode

    // ---- services ----
    virtual IPaperShow* PaperShow() = 0;
    virtual ISaveAnswerOrHandPaper* SaveAnswer() = 0;
    virtual IProtocolResolveClient* ProtocolClient() = 0;  // nullptr: every send fails
    virtual const TStringDict* GetPack(int cmd) = 0;       // the data module's reply store
    virtual void DeletePack(int cmd) = 0;
    virtual void AddToLogRecList(uint16_t operation, const std::string& remark, TDateTime time) = 0;
    virtual IHandInAudio* Audio() = 0;  // nullptr: nothing to stop
    virtual IMessagePresenter& Messages() = 0;
    virtual IWindowFactory& Windows() = 0;
    virtual QWidget* OwnerForm() = 0;
    virtual IClock& Clock() = 0;
    virtual ILogServicePtr Log() = 0;
    // A number below n (the spread of unified collections).
    virtual uint32_t Random(uint32_t n) = 0;

    // ---- session actions ----
    // Shows the hand-in view over the main window's client area (closing the calculator).
    virtual IHandPaperView* GotoHandPaperView() = 0;
    virtual void SaveAnswers() = 0;          // Tfrmmain.QX_AutoSaveAns(True)
    virtual bool WaitDeltaFileFinish() = 0;  // the answer upload queue is empty in time
    virtual void HideTopPanel() = 0;         // pnlTop height 0
    virtual bool TopPanelVisible() = 0;
    virtual TProgressFunc ProgressCallback() = 0;       // OnProgress
    virtual TRunStatusCallback RunStateCallback() = 0;  // OnRunStateCallBack
    virtual void LogStep(int step) = 0;                 // QX_LogStep
    // The transient message window of the start-up screens.
    virtual void ShowTransientMsg(const std::string& text) = 0;
    // Ends the exam-room client program (only our own user's processes).
    virtual void KillExamRoomClient() = 0;
    virtual void SubstRemove(char drive) = 0;
    // Checks the recordings listed under folder; false with the numbered error list.
    virtual bool VerifyRecordings(const std::string& folder, std::string& errorList) = 0;
};

}  // namespace qx
