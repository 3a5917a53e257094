#pragma once
// What the waiting controller and the waiting window need from the rest of the program, as
// replaceable parts: the session state, the clock, the paper builder and its services, the data
// module (IWaitExamLink), the question bank (IWaitPaperBank), the run's windows and steps
// (IWaitExamWindows), the protocol client, message boxes, the quit sequence, the interpretation
// preload and the restore steps. The run wires the program's own services; tests give their own.
#include "base/clock.h"
#include "model/contracts/progress.h"
#include "model/services/log_service.h"
#include "model/services/run_way.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qx {

class TSessionState;
struct TAnswerLogState;
struct TWaitExamRun;
class TQXConfig;
class IEncryptFactory;
class IBuilderPaper;
class IBAL;
class TDataSet;
class IDBAccess;
class TDB_TableInfo;
class IDataModule;
class IProtocolResolveClient;
class IMessagePresenter;
class TPaper;
class TWaitExamCtrl;
class TStuRltFileVerifyExt;
namespace platform {
class IFileSystem;
class ITempFiles;
}  // namespace platform
struct TExamPackRecord;

// The interpretation audio the completion steps load before the exam: the paper's audio file
// opened and made ready to play. The program binds it to the audio facade.
class IKYPreload {
public:
    virtual ~IKYPreload() = default;
    virtual bool LoadPaperAudio(const std::string& mp3File) = 0;
    virtual bool InitPlayback() = 0;
    virtual bool HasPlaybackDevice() = 0;
};

// The restore and answer-folder steps of the exam-room path, bound where they are built. Each
// runs on the GUI thread and may pump events. A step that fails leaves its reason in
// ctrl.m_errMessage (the waiting window shows it and quits). An unbound work step (modes 1, 2, 6
// and 8) makes its mode stop with "本考生端不能恢复中断的试卷（<mode name>）。"; an unbound folder step
// is skipped, an unbound paper check fails.
struct TWaitRestoreHooks {
    // The paper check of the examinee's paper structure file; message: why it failed.
    std::function<bool(TWaitExamCtrl& ctrl, std::string& message)> checkPaper;
    // Time-stamped backup of the upload folder <data>UpPath/<adm> before the mode is decided.
    // True when its copy was made. The folder is emptied only through a copy holding every file
    // (this one when it still matches).
    std::function<bool(TWaitExamCtrl& ctrl)> backupUpPath;
    // Backs up and empties the folder of handed-in answers and the examinee's data folder.
    std::function<bool(TWaitExamCtrl& ctrl)> backupAnswerFolders;
    // Modes 1, 2 and 6: prepares the answer disk and fetches the examinee's server package.
    // diskPrepared: the answer disk was made (its virtual-disk file is removed afterwards).
    std::function<bool(TWaitExamCtrl& ctrl, int mode, bool& diskPrepared)> prepareFromServer;
    // Modes 1 and 2, after the preparation: restores paper, answers and left time into the
    // session from the server package.
    std::function<bool(TWaitExamCtrl& ctrl, int mode)> restoreFromServer;
    // Mode 8: backs up the examinee's data folder and restores paper, answers and left time into
    // the session from the local answer files.
    std::function<bool(TWaitExamCtrl& ctrl)> restoreLocal;
};

// The data module as the waiting steps see it: its values and its requests to the exam room.
// The run answers from its data module, with the defaults below while it has none.
class IWaitExamLink {
public:
    virtual ~IWaitExamLink() = default;
    virtual std::string SpareValue() = 0;  // the answer records' spare value ("")
    virtual bool SysSet() = 0;             // reads the system settings (true)
    virtual void AddToLogRecList(uint16_t operation, const std::string& remark, double time) = 0;
    virtual void AutoExamFlags(bool autoExam) = 0;  // the automatic-exam flag of a synchronised start
    // The heartbeat (type 2 asks for the key); it does not wait for the reply, and settled runs
    // from the event loop when the reply has come. True when sent (true).
    virtual bool HeartBeat2(int type, std::function<void()> settled) = 0;
    virtual std::string PaperKey() = 0;  // "" while unknown ("practice")
    virtual void VerifyTime2() = 0;      // the time check while waiting
    // The exam-affairs database (exam-room path): start time and rules pages; nullptr: no access.
    virtual std::shared_ptr<IDBAccess> KwDatabase() = 0;
    virtual bool PasswordDialogOpen() = 0;  // the invigilator's password window is open (false)
    virtual std::string MachineNo() = 0;
    virtual std::string ExamProject() = 0;
    virtual std::optional<std::string> Photo(const std::string& permitCardId) = 0;
};

// The run's windows and steps that the waiting window hands over to.
class IWaitExamWindows {
public:
    virtual ~IWaitExamWindows() = default;
    // The paper choice; moves to the chosen record. False when nothing was chosen.
    virtual bool SelectPaper(TDataSet& papers) = 0;
    virtual bool UnpackPackage() = 0;  // the splash's unpacking (tag 2)
    virtual void HideBackdrop() = 0;   // the progress backdrop behind the start-up windows
    // Signs the examinee out; then runs once the sign-out has been answered.
    virtual void Logout(std::function<void()> then) = 0;
    // Opens the main exam window: made, handed the read deduction in seconds, initialised and
    // shown. False when it could not be opened.
    virtual bool OpenMainWindow(int agreeDelTime) = 0;
};

// The question bank and the questions' material, while the bank's package is unpacked.
class IWaitPaperBank {
public:
    virtual ~IWaitPaperBank() = default;
    // The question-bank access object (connected to the unpacked bank); reconnect forces a new
    // connection.
    virtual std::shared_ptr<IBAL> TKBal(bool reconnect, const TProgressFunc& progress) = 0;
    virtual std::string ModuleName(const std::string& moduleId) = 0;
    // The material of one question of the paper (TQXCommonMath::PrepareMaterial with the
    // program's examinee folder); false when it is missing.
    virtual bool PrepareMaterial(const std::string& id, int questionType, int opType, bool hasMaterial) = 0;
    virtual void ClearResourceFiles() = 0;  // the material temp folder, after a draw
};

struct TWaitExamEnv {
    TSessionState* session = nullptr;  // required
    IClock* clock = nullptr;           // required
    platform::IFileSystem* fileSystem = nullptr;  // required
    platform::ITempFiles* tempFiles = nullptr;    // required
    TRunRules way;                                // required: the way the run settled
    TWaitExamRun* waitRun = nullptr;  // required by the start gate: what lasts across waiting windows
    // Required where a paper is drawn or resumed: the run's answer log (a pack's next subject
    // starts it afresh, the resume restores its entries).
    TAnswerLogState* answerLog = nullptr;
    // The run's result checker (required): the paper check, the restore and the answer folders
    // read the paper file through it.
    const TStuRltFileVerifyExt* resultChecker = nullptr;
    TQXConfig* config = nullptr;
    std::shared_ptr<IEncryptFactory> encrypt;
    std::shared_ptr<IBuilderPaper> builder;
    std::shared_ptr<TDB_TableInfo> tableInfo;
    ILogServicePtr log;                      // required
    IMessagePresenter* presenter = nullptr;  // required

    // ---- data module ----
    IWaitExamLink* link = nullptr;  // required
    // Required where a paper is drawn or resumed: reports the integrity factor the step learnt to
    // the run, which keeps it.
    std::function<void(const std::string& factor)> settleIntegrityFactor;
    IDataModule* dataModule = nullptr;  // reply store of the exam-room requests
    std::shared_ptr<IProtocolResolveClient> protocol;
    std::string deviceId;
    std::string clientVersion;
    // The invigilator password of the start reply is deciphered with this key (AES).
    std::string invigilatorPasswordKey = "Kq7vRt2mZx9";

    // ---- the controller's outside steps ----
    IWaitPaperBank* bank = nullptr;       // required
    IWaitExamWindows* windows = nullptr;  // required
    std::function<void()> quit;           // the quit sequence
    // A number below n: the module choice's draw between the paper and the rule list (required
    // where that window opens).
    std::function<uint32_t(uint32_t n)> randomBelow;
    std::function<std::string()> commandLine;           // the process's command line, for a restart
    std::shared_ptr<IKYPreload> kyPreload;
    // Restoring an interrupted paper and the answer-folder steps (bound by the program).
    TWaitRestoreHooks restore;
    // Prepares the examinee's answer disk outside the practice paths.
    std::function<bool()> prepareAnswerDisk;
    // After a fatal refusal: the task bar shown, Ctrl+Alt+Del allowed, the exam-room client ended.
    std::function<void()> restoreDesktop;
    // Tick of the first start request of the run (kept for later requests).
    uint32_t* examReqTime = nullptr;
    std::string computerName;
    bool syncStartExam = true;  // synchronised start: the start request is StartKs2's
    std::function<bool()> isTestMode;

    // ---- the waiting window ----
    std::string appPath;  // where "kcgz.mht" and "czzn.mht" are looked for

    // ---- offline exam pack ----
    TExamPackRecord* examPack = nullptr;  // the pack's record (required on the offline-pack path)
    // The pack moved to another subject (the next-subject steps read its index from there).
    std::function<void(const TExamPackRecord& pack)> examPackMoved;
    // The time left in the examinee's answer records (mode 6); below 0 when none loads.
    // Default: the state, latest and hand-in records of the upload folder.
    std::function<int()> qtxLeftTime;

    // The required parts; each throws std::logic_error naming the part when it was not given.
    TSessionState& S() const;
    IWaitExamLink& Link() const;
    IWaitPaperBank& Bank() const;
    IWaitExamWindows& Windows() const;
    IClock& C() const;
    platform::IFileSystem& F() const;
    platform::ITempFiles& T() const;
    IMessagePresenter& P() const;
    const TStuRltFileVerifyExt& ResultChecker() const;
    // Throws unless every required part was given (checked where a window or controller is made).
    void Require() const;
};

}  // namespace qx
