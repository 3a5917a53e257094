#pragma once
// The splash window: fetches and unpacks the packages an exam needs. Tag 0: the exam-affairs
// package; tag 1: download the question-bank package; tag 2: unpack the question-bank package
// with the paper key. The unpacking runs on a worker the window owns while the GUI thread keeps
// serving its events; progress comes back through queued calls.
#include "appcore/wait_until.h"
#include "base/clock.h"
#include "model/contracts/progress.h"
#include "model/services/log_service.h"
#include "model/services/run_way.h"
#include "startup/forms/frm_base.h"

#include <QLabel>
#include <QProgressBar>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace qx {

class TSessionState;
class IFileTransferClient;
class IEncryptFactory;
class IFileCompressFactory;
class IMessagePresenter;
class TMaterialCompressors;
namespace platform {
class IFileSystem;
class ILockDown;
class IProcesses;
class ITempFiles;
}  // namespace platform

// The password of the exam-affairs archive (a setting; this is its default).
inline constexpr const char* kDefaultKwArchivePassword = "Kq7vRt2mZx9";
// Attempts a download makes when no deadline is given, so that it always ends.
inline constexpr int kDownloadMinAttempts = 5;

struct TSplashEnv {
    // Required: session, clock and presenter (the run binds them; a missing one is a fault).
    TSessionState* session = nullptr;
    TRunRules way;            // required: the way the run settled
    IClock* clock = nullptr;  // the internal clock the deadline is measured on
    platform::IFileSystem* fileSystem = nullptr;  // required: empties the package folders
    // Required: the unpacking's material folder and the downloaded configuration's first copy.
    platform::ITempFiles* tempFiles = nullptr;
    // Required where a broken package ends the exam-room client.
    platform::IProcesses* processes = nullptr;
    platform::ILockDown* lockDown = nullptr;
    IFileTransferClient* transfer = nullptr;
    IEncryptFactory* encrypt = nullptr;
    // Required by the window's own unpacking: where it reports the archivers it chose (the run's).
    TMaterialCompressors* compressors = nullptr;
    IFileCompressFactory* compress = nullptr;
    IMessagePresenter* presenter = nullptr;
    ILogServicePtr log;
    std::string clientDataPath;  // with a final "/"
    std::string host;            // file server of the exam-room path
    int port = 21;
    std::string paperFile;     // the paper package named on the command line
    std::string examPackPath;  // folder of an offline exam pack, with a final "/"
    std::string kwArchivePassword = kDefaultKwArchivePassword;
    // The paper key (the data module's EPaperKey).
    std::function<std::string()> paperKey;
    // Unpacks package n with the key into the session's package folder (on the worker thread).
    std::function<bool(int n, const std::string& key, const TProgressFunc& progress)> unpack;
    std::function<void()> quit;  // the quit sequence
    // Gives the desktop back and ends the exam-room client (a broken paper package).
    std::function<void()> restoreDesktop;
    // The run's data module, whose message box the window's messages use.
    TDataModuleRef dataModule;

    // ---- exam-room path ----
    std::string appPath;                  // the program's folder, with a final "/"
    std::string ftpUser, ftpPassword;     // account on the file server
    int ftpStallSeconds = -1;             // a transfer with no data this long gives up (-1: the client's)
    std::function<bool()> isAutoTesting;  // an automatic test run: its server paths, 480 s
    // Applies the server configuration file just fetched (its name in the "config" folder).
    std::function<void(const std::string& fileName)> applyServerConfig;
    std::function<void(const std::string& examProject)> setExamProject;
    // The session's paper list of a multi-subject exam and the run's session code.
    std::function<std::vector<std::string>()> ePaperList;
    std::function<std::string()> sessionCode;
    int retryPauseMs = 500;  // pause between two fetches of a package
    int attemptGapMs = 1000;  // least time from one attempt of a download to the next
};

class TfrmSplash : public TfrmBase {
public:
    // env: the run's services and hooks; without unpack the window unpacks with env.encrypt.
    explicit TfrmSplash(TSplashEnv env = {}, QWidget* parent = nullptr);
    ~TfrmSplash() override;
    void SetEnv(TSplashEnv env) { m_env = std::move(env); }
    TSplashEnv& Env() { return m_env; }

    bool startDownData(int tag);
    // Fetches the server configuration into config/ConfigSrv.ini (a ".bk" copy of the old one
    // kept) and applies it.
    bool DownLoadAndUpdateConfigSrv();
    // 0 success, otherwise the transfer's last result (-1 when no attempt returned). Each
    // attempt runs on a worker, bounded by the time-out, while the window shows its progress;
    // CancelUnpack stops it too.
    int Download(const std::string& serverFile, const std::string& localFile, int timeoutSeconds);
    bool EmptyTempFile();
    // False after the failure has been told and the quit sequence asked for.
    bool UnRarKwdata();
    void ShowCurrInfo(const std::string& text);
    void OnProgress(const std::string& text, int current, int count);

    // Runs the unpacking on the worker and waits for it; the result.
    bool DoRunUnRarTkdataPro(int n, const std::string& key);
    // Asks a running unpacking or download to stop at its next progress report, and ends the
    // pause between two attempts; the retries stop. On the GUI thread.
    void CancelUnpack();

    QProgressBar* Gauge;
    QLabel *lblIPMsg, *lblInfo;
    std::string m_lastInfo;
    int i_download_timeout = 300;
    int downloadAttempts = 0;  // attempts of the last Download
    // Why the last Download stopped early: its local folder cannot be written ("" when it did not).
    std::string downloadDiskFault;

private:
    bool epaperUnpack();
    bool epaperKwData();
    bool examRoomBody(int tag);
    bool examRoomKwData();
    bool examRoomTkDownload();
    bool examRoomTkUnpack();
    bool autoTesting() const { return m_env.isAutoTesting && m_env.isAutoTesting(); }
    std::string md5(const std::string& file);
    // The pause between two fetches of a package; true when the cancel ended it.
    bool pause();
    void message(const std::string& text);
    void log(const std::string& text, bool error = false);
    TSessionState& s() const;
    const TRunRules& way() const;
    IClock& clock() const;
    platform::IFileSystem& fileSystem() const;
    platform::ITempFiles& tempFiles() const;
    IMessagePresenter& presenter() const;
    IMessagePresenter& MessageBoxes() const override { return presenter(); }

    // Runs one transfer on a worker while the GUI thread shows its progress; its result.
    int transferOnWorker(const std::function<int(const TProgressFunc&)>& work);
    // Runs work on the background worker while the window shows its progress; its result.
    template <class R>
    R runOnWorker(const std::function<R(const TProgressFunc&)>& work, bool latestOnly);

    TSplashEnv m_env;
    std::atomic<bool> m_cancel{false};
    TWakeup m_pauseWake;        // woken by the cancel: the pauses read it only then
    std::string m_extPackFile;  // the package file the worker unpacks ("" the package list's name)
};

}  // namespace qx
