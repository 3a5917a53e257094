#pragma once
// The service locator: the one place through which windows, controllers and threads reach the
// system's services. Each getter makes its service on first use and hands out the same object
// afterwards; Init drops the log and the four exam-room link services so that they are made anew.
//
// Most services live in libraries above this one. Those libraries install a factory for each of
// their services at start-up (InstallFactories); a getter whose factory is missing returns none,
// says why in GetLastError and writes a Debug line. Tests install fakes the same way.
//
// First use from several threads at once is safe: creation runs under one (re-entrant) lock, so
// a service is made once. Message windows are shown outside that lock.
#include "base/log_level.h"
#include "model/services/log_service.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qx {

class TQXConfig;
class TSessionState;
class TRunRules;
class IEncryptFactory;
class IFileCompressFactory;
class IClientTest;
class ICommunicateServer;
class ICommunicateClient;
class IProtocolResolveServer;
class IProtocolResolveClient;
class IFileTransferClient;
class IBAL;
class IDBAccess;
class IBuilderPaper;
class IPaperShow;
class ISaveAnswerOrHandPaper;
class IDoScore;
class IKYExam;  // the interpretation audio facade
class IClock;
class IMessagePresenter;
namespace platform {
class IFileSystem;
class IProcesses;
class ITempFiles;
}  // namespace platform

// How each service is made. Empty members: the service is not available in this program.
struct TQXServiceFactories {
    // The program log; baseDir is the folder relative log names are taken under. Default: TLogService.
    std::function<ILogServicePtr(const std::string& baseDir)> LogService;
    std::function<std::shared_ptr<IEncryptFactory>()> Encrypt;
    std::function<std::shared_ptr<IFileCompressFactory>()> CompressFactory;
    // The automatic test driver. Default: GetClientTestObj.
    std::function<std::shared_ptr<IClientTest>()> ClientTest;
    // Makes the UDP server transport, runs its init_data and gives it commLog (which may be none).
    std::function<std::shared_ptr<ICommunicateServer>(ILogServicePtr commLog)> CommunicateServer;
    // Makes the UDP client transport and runs its init_data.
    std::function<std::shared_ptr<ICommunicateClient>()> CommunicateClient;
    // Make a protocol resolver and run its Init.
    std::function<std::shared_ptr<IProtocolResolveServer>()> ProtocolServer;
    std::function<std::shared_ptr<IProtocolResolveClient>()> ProtocolClient;
    std::function<std::shared_ptr<IFileTransferClient>()> TransferClient;
    // One new business access object without a database per call (the locator keeps three).
    std::function<std::shared_ptr<IBAL>()> Bal;
    std::function<std::shared_ptr<IBuilderPaper>()> BuildPaper;
    std::function<std::shared_ptr<IPaperShow>()> PaperShow;
    std::function<std::shared_ptr<ISaveAnswerOrHandPaper>()> SaveAnswer;
    // The scoring starter for the program folder. Default: ttmpdoscore.
    std::function<std::shared_ptr<IDoScore>(const std::string& appPath)> DoScore;
    // A new, unconnected database access object of the type (0: the default engine); may raise.
    std::function<std::shared_ptr<IDBAccess>(int nDBAccessType)> DBAccess;
    // Makes the interpretation facade; kept in qx_KYExam as well.
    std::function<std::shared_ptr<IKYExam>()> KYExam;
};

struct TQXPubLibOptions {
    // The program folder; empty: the folder of this program's executable.
    std::string appPath;
    // The command-line parameters after the program name; nullopt: those set by SetCommandLine.
    std::optional<std::vector<std::string>> params;
    // Required: the session globals the services read, asked at each use (the program's owner
    // decides which session that is at each moment).
    std::function<TSessionState&()> session;
    // Required: the way the run settled, asked at each use (the run settles it after it has made
    // the locator; until then it reads as the exam room's).
    std::function<const TRunRules&()> way;
    // Required (not owned): stamps the default log's lines; asked for free space by it; starts
    // the default scoring program; holds the unpacked samples; shows the locator's message windows.
    IClock* clock = nullptr;
    platform::IFileSystem* fileSystem = nullptr;
    platform::IProcesses* processes = nullptr;
    platform::ITempFiles* tempFiles = nullptr;
    IMessagePresenter* presenter = nullptr;
    // Where a data folder may go when the configured one cannot be made; nullopt: DataFolderCandidates().
    std::optional<std::vector<std::string>> dataFolderCandidates;
};

class TQXPubLib {
public:
    using TLogType = qx::TLogType;
    static constexpr TLogType lt_Info = qx::lt_Info, lt_Debug = qx::lt_Debug, lt_Error = qx::lt_Error,
                              lt_Warn = qx::lt_Warn, lt_Fatal = qx::lt_Fatal;

    // Service marks: index by service number.
    static constexpr int kMarkLog = 1, kMarkCommunicateClient = 2, kMarkProtocolClient = 3,
                         kMarkTransferClient = 5, kMarkEncrypt = 6, kMarkCompress = 7, kMarkBuildPaper = 10,
                         kMarkPaperShow = 11, kMarkSaveAnswer = 12, kMarkDoScore = 14, kMarkClientTest = 15;

    // The command-line parameters after the program name, set by the program body at start.
    static void SetCommandLine(std::vector<std::string> params);
    static std::vector<std::string> CommandLine();

    // The factories start with the defaults this library can make (log, test driver, scoring starter).
    // Throws std::invalid_argument when a required option is missing.
    explicit TQXPubLib(TQXPubLibOptions options);
    ~TQXPubLib();
    TQXPubLib(const TQXPubLib&) = delete;
    TQXPubLib& operator=(const TQXPubLib&) = delete;

    // Lets a layer fill in its factories; runs under the locator's lock. Services already made stay.
    void InstallFactories(const std::function<void(TQXServiceFactories&)>& edit);

    // Drops the log service and the UDP server and client transports and both protocol resolvers.
    void Init();

    // The configuration, loaded on first use from config/Config_epaper.ini (e-paper path) or
    // config/Config.ini under the program folder, names found ignoring case. Never none.
    TQXConfig* GetQxConfig();
    // None in the e-paper path (outside mode 3) unless the e-paper debug switch is on.
    ILogServicePtr GetLogService();
    std::shared_ptr<IEncryptFactory> GetEncrypt();
    std::shared_ptr<IFileCompressFactory> GetCompressFactory();
    // The test driver in test mode ("#test#" first), none otherwise; the command line is looked
    // at on the first call only.
    std::shared_ptr<IClientTest> GetClientTest();

    std::shared_ptr<ICommunicateServer> GetCommunicateServer();
    std::shared_ptr<ICommunicateClient> GetCommunicateClient();
    std::shared_ptr<IProtocolResolveServer> GetProtocolServer();
    std::shared_ptr<IProtocolResolveClient> GetProtocolClient();
    std::shared_ptr<IFileTransferClient> GetTransferClient();
    // Business access objects of the question bank, exam affairs and examinee photos.
    std::shared_ptr<IBAL> GetTKBal();
    std::shared_ptr<IBAL> GetKWBal();
    std::shared_ptr<IBAL> GetKWPhotoBal();
    std::shared_ptr<IBuilderPaper> GetBuildPaper();
    std::shared_ptr<IPaperShow> GetPaperShow();
    std::shared_ptr<ISaveAnswerOrHandPaper> GetSaveAnswer();
    std::shared_ptr<IDoScore> GetDoScore();
    // The interpretation facade, started on every call; none (with the reason in GetLastError)
    // when its start fails, after the failure has been logged and shown.
    std::shared_ptr<IKYExam> GetKYExam();
    // A new database access object on every call; errors of the factory reach the caller.
    std::shared_ptr<IDBAccess> CreateDBAccess(int nDBAccessType);

    // Why the last getter returned none.
    std::string GetLastError() const;

    // Makes sure the examinee data folder exists (the configured one, else one found by
    // GetDyncClentDataPath, which then becomes the configured one). False after telling the user.
    bool ForceClientPath();
    // A data folder ("StudentData/") on a fixed file system with enough room; "" when none.
    std::string GetDyncClentDataPath();

    // The log service made so far; never makes one.
    ILogServicePtr CurrentLogService() const { return cachedLog(); }

    // Message windows (through the presenter of the options).
    void ShowDelayMsg(const std::string& sMsg, int iDelay, bool bWait);
    void ShowDelayMsg2(const std::string& sMsg, int iDelay, bool bWait);
    // One at a time: False at once while one is open; otherwise the state of "不再提醒".
    bool ShowRepeatMsg(const std::string& sMsg, int iDelay);
    bool ShowBooleanMsg(const std::string& AMsg, int AType, char cVerify);
    void CloseMsgWindow();

    // True when the first command-line parameter is "#test#" in any case.
    bool IsTestMode() const;
    // Item idx (clamped) of the list in str, split at "," and ";"; "" for an empty list.
    static std::string QX_GetSubString(const std::string& str, int idx);

    // Saves a question group's worked example (a zip archive in Base64) and unpacks it into the
    // folder of sFile. Entries that would leave that folder refuse the whole archive. False after
    // telling the user.
    bool QX_QuestinSampleSaveToFile(const std::string& squestiongroupsampledesc, const std::string& sFile);

    // The program folder with a final "/".
    const std::string& AppPath() const { return app_path; }
    // The session globals the services read, for the factories that make services over them.
    TSessionState& SessionState() const { return S(); }
    // The configuration file's full name.
    std::string ConfigFileName();
    int LoadMark(int index) const;

private:
    struct LogSlot;

    TSessionState& S() const;
    const TRunRules& Way() const { return m_options.way(); }
    std::vector<std::string> Params() const;
    std::vector<std::string> Candidates() const;
    // Folder the logs' relative names are taken under: the data folder, else the program folder.
    std::string LogBaseDir();
    void setLastError(const std::string& source, const std::string& text);
    void connectPlatformLog();
    ILogServicePtr cachedLog() const;
    void setCachedLog(ILogServicePtr log);
    template <class T, class Make>
    std::shared_ptr<T> cached(std::shared_ptr<T>& slot, const char* name, const Make& make);

    mutable std::recursive_mutex m_lock;
    TQXServiceFactories m_factories;
    TQXPubLibOptions m_options;
    std::array<int, 101> m_loadBuffer{};

    std::shared_ptr<LogSlot> m_logSlot;  // m_Log: shared with the platform log sink
    std::shared_ptr<IEncryptFactory> m_Encrypt;
    std::shared_ptr<IFileCompressFactory> m_CompressFactory;
    std::unique_ptr<TQXConfig> m_qxConfig;
    std::shared_ptr<IClientTest> m_ClientTest;
    std::shared_ptr<ICommunicateServer> m_CommunicateServer;
    std::shared_ptr<IProtocolResolveServer> m_ProtocolServer;
    std::shared_ptr<ICommunicateClient> m_CommunicateClient;
    std::shared_ptr<IProtocolResolveClient> m_ProtocolClient;
    std::shared_ptr<IFileTransferClient> m_FileTransferClient;
    std::shared_ptr<IBAL> m_TKBal, m_KWBal, m_KWPhotoBal;
    std::shared_ptr<IBuilderPaper> m_buildPaper;
    std::shared_ptr<IPaperShow> m_paperShow;
    std::shared_ptr<ISaveAnswerOrHandPaper> m_SaveAnswer;
    std::shared_ptr<IDoScore> m_DoScore;
    std::shared_ptr<IKYExam> m_KYExam;

    std::string app_path;
    std::string qx_sConfigFile;
    std::string m_lastError;
    std::atomic<bool> bShowRepeatMsg{false};
};

}  // namespace qx
