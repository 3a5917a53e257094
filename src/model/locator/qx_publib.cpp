/*
 * Builds an exam client's shared services on demand and hands the same instance back on later
 * calls. Factories are stored first; a getter then takes the recursive lock, returns its filled
 * slot or runs the factory, and leaves a reason in the last error when nothing comes out.
 * Configuration comes before logging: the log folder is read from the configuration, so code that
 * runs while the configuration loads may use only a log that already exists. Slow or blocking
 * work, such as starting the interpretation facade, is done after the lock is released. The
 * remaining operations pass messages to the presenter, settle the data folder and unpack worked
 * examples through a private temporary folder.
 */
#include "model/locator/qx_publib.h"

#include "model/contracts/neighbour_intf.h"

#include "base/clock.h"
#include "base/durable_file.h"
#include "base/exception_text.h"
#include "base/paths.h"
#include "base/strings.h"
#include "model/config/qx_config.h"
#include "model/contracts/compress_intf.h"
#include "model/exam/objective_scoring.h"
#include "model/helpers/file_helpers.h"
#include "model/helpers/system_helpers.h"
#include "model/services/auto_test.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/platform_log.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace qx {

// The cached program log, shared with the platform log sink so that the sink never needs the
// locator's creation lock and outlives nothing it points to.
struct TQXPubLib::LogSlot {
    // Held just long enough to copy or exchange the pointer, never while a log is written. It is
    // separate from the instance's m_lock, so a thread that logs need not wait for a getter that
    // is busy making a service.
    std::mutex m;
    ILogServicePtr log;
};

namespace {

// Guards the process-wide parameter list, which exists apart from any instance and can therefore
// be set before the first one is constructed.
std::mutex g_paramsMutex;
std::vector<std::string> g_params;

}  // namespace

// ---------------------------------------------------------------- instance and life

void TQXPubLib::SetCommandLine(std::vector<std::string> params) {
    std::lock_guard<std::mutex> guard(g_paramsMutex);
    g_params = std::move(params);
}

namespace {
// Lets the options through only when these seven are set, so the code below can use them without
// testing again. The program folder, the parameters and the data-folder candidates may be left
// out; each has a fallback.
TQXPubLibOptions checked(TQXPubLibOptions o) {
    if (!o.session || !o.way || !o.clock || !o.fileSystem || !o.processes || !o.tempFiles || !o.presenter)
        throw std::invalid_argument(
            "TQXPubLib: the session, the run's way, clock, file system, processes, temporary files and "
            "message presenter must be given");
    return o;
}
}  // namespace

TQXPubLib::TQXPubLib(TQXPubLibOptions options)
    : m_options(checked(std::move(options))), m_logSlot(std::make_shared<LogSlot>()) {
    // Without a given folder the program's own is used. The suffix is added in both cases because
    // later code appends file names to app_path.
    app_path = m_options.appPath.empty() ? ExtractFilePath(m_options.processes->CurrentExePath())
                                         : m_options.appPath;
    app_path = AddDirSuffix(app_path);

    // Only the log, the test driver and the scorer have default factories. The others stay empty
    // until InstallFactories fills them, and until then their getters return null. The lambdas
    // capture the option members and not this.
    m_factories.LogService = [clock = m_options.clock,
                              files = m_options.fileSystem](const std::string& baseDir) -> ILogServicePtr {
        return std::make_shared<TLogService>(baseDir, *clock, *files);
    };
    m_factories.ClientTest = [] { return GetClientTestObj(); };
    m_factories.DoScore = [processes =
                               m_options.processes](const std::string& appPath) -> std::shared_ptr<IDoScore> {
        return std::make_shared<ttmpdoscore>(appPath, *processes);
    };

    // The session's worked-example callback reaches this instance only while it lives.
    std::weak_ptr<LogSlot> alive = m_logSlot;
    // The session can outlive this object, so the callback holds a weak reference to the log slot
    // as a sign of life. Once the slot is gone it returns false before touching this. S() is
    // called here already, so the session provider must work at construction time.
    S().qx_SDGSaveToFileFunc = [this, alive](const std::string& sample, const std::string& file) {
        if (alive.expired()) return false;
        return QX_QuestinSampleSaveToFile(sample, file);
    };
}

TQXPubLib::~TQXPubLib() = default;

// The edit sees the whole set, defaults included, and can replace or add entries. Services already
// cached are not made again, so a factory has to be installed before the first call of its getter
// to have an effect.
void TQXPubLib::InstallFactories(const std::function<void(TQXServiceFactories&)>& edit) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (edit) edit(m_factories);
}

// The provider is asked on each call and the reference is not kept here, so callers get whatever
// session it currently returns.
TSessionState& TQXPubLib::S() const { return m_options.session(); }

std::vector<std::string> TQXPubLib::CommandLine() {
    std::lock_guard<std::mutex> guard(g_paramsMutex);
    return g_params;
}

// A list given in the options wins even when it is empty; only without one is the process-wide
// list read. The result is a copy, so it can be used without the mutex.
std::vector<std::string> TQXPubLib::Params() const {
    if (m_options.params) return *m_options.params;
    std::lock_guard<std::mutex> guard(g_paramsMutex);
    return g_params;
}

std::vector<std::string> TQXPubLib::Candidates() const {
    return m_options.dataFolderCandidates ? *m_options.dataFolderCandidates : DataFolderCandidates();
}

int TQXPubLib::LoadMark(int index) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // An index outside the buffer reads as 0, the same as a mark that was never set: -1 gives 0,
    // and so does the buffer's size.
    if (index < 0 || index >= static_cast<int>(m_loadBuffer.size())) return 0;
    return m_loadBuffer[static_cast<size_t>(index)];
}

std::string TQXPubLib::GetLastError() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_lastError;
}

// The inner block ends this function's own hold on the lock before the log is written. A caller
// that already holds the recursive lock, such as a getter, still keeps it during the write.
void TQXPubLib::setLastError(const std::string& source, const std::string& text) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_lastError = text;
    }
    WriteLog(cachedLog(), lt_Debug, source, text);
}

// Drops the log and the four communication services so that their getters make new ones. The
// configuration, the other services and the load marks stay as they are. Callers that still hold a
// shared pointer keep the old object alive.
void TQXPubLib::Init() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    setCachedLog(nullptr);
    m_CommunicateServer.reset();
    m_ProtocolServer.reset();
    m_CommunicateClient.reset();
    m_ProtocolClient.reset();
}

// ---------------------------------------------------------------- configuration

std::string TQXPubLib::ConfigFileName() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The first choice is kept: a start mode that changes after this call no longer changes the
    // file. A name that is already set is used unchanged.
    if (qx_sConfigFile.empty()) {
        // Chosen when first needed: the start mode is set by the command-line check, which may
        // run after the layers above have installed their factories.
        const char* name = Way().EpaperConfig() ? "config/Config_epaper.ini" : "config/Config.ini";
        qx_sConfigFile = ResolveCaseInsensitive(app_path, name);
    }
    return qx_sConfigFile;
}

TQXConfig* TQXPubLib::GetQxConfig() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_qxConfig) return m_qxConfig.get();

    // GetEncrypt is called only when it has something to return, since a missing factory would
    // otherwise be recorded as an error. The configuration receives a raw pointer; m_Encrypt holds
    // the same object, so it survives the end of this local variable.
    std::shared_ptr<IEncryptFactory> encrypt = (m_Encrypt || m_factories.Encrypt) ? GetEncrypt() : nullptr;
    auto config =
        std::make_unique<TQXConfig>(encrypt.get(), app_path, *m_options.fileSystem, *m_options.clock);
    if (m_options.dataFolderCandidates) {
        const auto& c = *m_options.dataFolderCandidates;
        // Has to happen before Load. With "/data" as the first candidate the own path becomes the
        // StudentData folder below it; an empty candidate list gives an empty path, which also
        // skips the exam-pack step further down.
        config->SetOwnDataPath(c.empty() ? std::string() : AddDirSuffix(JoinPath(c.front(), "StudentData")));
    }
    const std::string file = ConfigFileName();
    // A failed load with no error text passes silently. The message goes to cachedLog() and not to
    // GetLogService(), because that would ask for the log folder, come back here while m_qxConfig
    // is still empty and recurse without end.
    if (!config->Load(file) && !config->LastError().empty())
        WriteLog(cachedLog(), lt_Error, "TQXPubLib.GetQxConfig", config->LastError());

    // Data-folder fix-up, once: its inputs (program folder, start mode) are fixed before the
    // configuration is first read, and correcting it again on every call would race with readers
    // on other threads. Moving a data path to a usable file system is done by the configuration
    // itself when it loads.
    if (Way().FromExamPack() && !config->OwnDataPath().empty()) {
        // With the offline exam pack the client data go to the own data path, whatever the file
        // configured. If the folder can't be made this is only logged, and the path stays set.
        config->SetClientDataPath(config->OwnDataPath());
        if (auto ec = m_options.fileSystem->CreateDirectories(config->OwnDataPath()))
            WriteLog(cachedLog(), lt_Debug, "TQXPubLib.GetQxConfig",
                     "cannot make " + config->OwnDataPath() + ": " + ec.message());
    }
    // Stored even after a failed load, so the file is read once and later calls return this same
    // object without trying again.
    m_qxConfig = std::move(config);
    return m_qxConfig.get();
}

std::string TQXPubLib::LogBaseDir() {
    TQXConfig* config = GetQxConfig();
    // The first non-empty path wins: client data, then own data, then the program folder. With
    // both data paths empty, logs therefore go below app_path.
    if (!config->ClientDataPath().empty()) return config->ClientDataPath();
    if (!config->OwnDataPath().empty()) return config->OwnDataPath();
    return app_path;
}

// ---------------------------------------------------------------- log

ILogServicePtr TQXPubLib::cachedLog() const {
    // Returns what is there and never makes a log, so it may be null. The copy keeps the log alive
    // for the caller even if another thread replaces it.
    std::lock_guard<std::mutex> guard(m_logSlot->m);
    return m_logSlot->log;
}

void TQXPubLib::setCachedLog(ILogServicePtr log) {
    // Declared before the guard so that it is destroyed after the mutex is released. If the last
    // reference went while the mutex was held, a log that wrote through the platform sink in its
    // destructor would lock the same non-recursive mutex twice.
    ILogServicePtr old;
    {
        std::lock_guard<std::mutex> guard(m_logSlot->m);
        old = std::move(m_logSlot->log);
        m_logSlot->log = std::move(log);
    }
    // old is released here, outside the slot's lock.
}

void TQXPubLib::connectPlatformLog() {
    // The sink may stay installed after this object is gone. A weak reference lets it notice that
    // and fall back to the error stream.
    std::weak_ptr<LogSlot> weak = m_logSlot;
    platform::setLogSink([weak](TLogType level, const std::string& source, const std::string& text) {
        ILogServicePtr log;
        // The slot is read for each message, so the sink follows a log that was replaced or
        // dropped. The pointer is copied and the mutex released before writing, which lets other
        // threads reach the slot during slow file output.
        if (auto slot = weak.lock()) {
            std::lock_guard<std::mutex> guard(slot->m);
            log = slot->log;
        }
        if (log) {
            try {
                switch (level) {
                case lt_Debug: log->Debug(source, text); break;
                case lt_Info: log->Info(source, text); break;
                case lt_Warn: log->Warn(source, text); break;
                case lt_Error: log->Error(source, text); break;
                case lt_Fatal: log->Fatal(source, text); break;
                }
                return;
            } catch (const std::exception&) {
                // No log file set yet, or it cannot be written: fall back below.
            }
        }
        // Reached when there is no log or writing to it threw. Messages below warning level are
        // dropped here.
        if (isWarnOrWorse(level)) std::cerr << source << ": " << text << "\n";
    });
}

ILogServicePtr TQXPubLib::GetLogService() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const TSessionState& s = S();
    // Checked before the cache, so a log made earlier is dropped as soon as this path applies. The
    // reason is assigned directly to m_lastError, as setLastError would also try to write a log
    // entry.
    if (!Way().WritesRecords() && !s.qx_bDebug_epaper) {
        setCachedLog(nullptr);
        m_lastError = "no program log in the e-paper path";
        return nullptr;
    }
    if (ILogServicePtr log = cachedLog()) return log;
    if (!m_factories.LogService) {
        m_lastError = "no log service installed";
        return nullptr;
    }
    // LogBaseDir may load the configuration at this point, under the same recursive lock. No log
    // is cached yet, so messages from that load can't go to the new one.
    ILogServicePtr log = m_factories.LogService(LogBaseDir());
    if (!log) {
        m_lastError = "the log service factory made nothing";
        return nullptr;
    }
    // Counts the logs made: 1 after the first, 2 when Init dropped it and another was made.
    ++m_loadBuffer[kMarkLog];
    setCachedLog(log);
    // Connected after the slot is filled, so the sink finds the log from its first message on.
    connectPlatformLog();
    return log;
}

// ---------------------------------------------------------------- getters

// Returns the cached service; otherwise, unless the mark says not to, makes it with make (which
// may raise: then nothing is cached). None with the reason in the last error when the factory
// is missing or makes nothing.
template <class T, class Make>
std::shared_ptr<T> TQXPubLib::cached(std::shared_ptr<T>& slot, const char* name, const Make& make) {
    // The caller must hold m_lock, since the slot is a member, and must have checked any load mark
    // itself. A failure is not remembered: the slot stays empty and the next call runs the factory
    // again.
    if (slot) return slot;
    std::shared_ptr<T> made = make();
    if (!made) {
        setLastError(std::string("TQXPubLib.") + name,
                     std::string(name) + ": no factory installed or none made");
        return nullptr;
    }
    slot = made;
    return slot;
}

namespace {
// Calling an empty std::function would throw std::bad_function_call; here it gives null, which
// cached() reports as a missing factory. The trailing return type turns that nullptr into the
// factory's own pointer type.
template <class F, class... A>
auto callIf(const F& f, A&&... a) -> decltype(f(std::forward<A>(a)...)) {
    if (!f) return nullptr;
    return f(std::forward<A>(a)...);
}
}  // namespace

std::shared_ptr<IEncryptFactory> TQXPubLib::GetEncrypt() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A mark of 1 with no object means null at once, without running the factory or setting the
    // last error. An object that exists is returned whatever the mark says. The compression,
    // client-side communication and transfer getters follow the same pattern.
    if (!m_Encrypt && m_loadBuffer[kMarkEncrypt] == 1) return nullptr;
    return cached(m_Encrypt, "GetEncrypt", [&] { return callIf(m_factories.Encrypt); });
}

std::shared_ptr<IFileCompressFactory> TQXPubLib::GetCompressFactory() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_CompressFactory && m_loadBuffer[kMarkCompress] == 1) return nullptr;
    return cached(m_CompressFactory, "GetCompressFactory",
                  [&] { return callIf(m_factories.CompressFactory); });
}

bool TQXPubLib::IsTestMode() const {
    std::vector<std::string> p = Params();
    return !p.empty() && SameText(p[0], "#test#");
}

std::shared_ptr<IClientTest> TQXPubLib::GetClientTest() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_ClientTest) return m_ClientTest;
    if (m_loadBuffer[kMarkClientTest] != 0) return nullptr;
    // Set before the mode is checked, so there is a single attempt. If the first call finds no
    // test mode or no driver, later calls return null without looking again.
    m_loadBuffer[kMarkClientTest] = 1;
    if (!IsTestMode()) return nullptr;
    std::shared_ptr<IClientTest> driver =
        cached(m_ClientTest, "GetClientTest", [&] { return callIf(m_factories.ClientTest); });
    if (!driver) return nullptr;
    std::vector<std::string> p = Params();
    // The parameters "#test#", "1001", "abc" give number 1001 and password abc; a shorter list
    // leaves the missing values empty. The global record is filled before the driver receives it.
    g_Test_CtrlInfo.StudentNo = p.size() > 1 ? p[1] : std::string();
    g_Test_CtrlInfo.Passwd = p.size() > 2 ? p[2] : std::string();
    driver->SetCtrlInfo(g_Test_CtrlInfo);
    return driver;
}

std::shared_ptr<ICommunicateServer> TQXPubLib::GetCommunicateServer() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return cached(m_CommunicateServer, "GetCommunicateServer", [&]() -> std::shared_ptr<ICommunicateServer> {
        // Tested first so that no transport log is made for a server that can't be built.
        if (!m_factories.CommunicateServer) return nullptr;
        // The transport's own log, at level "Normal".
        ILogServicePtr commLog;
        // Made by the factory directly and not taken from GetLogService: the level and file name
        // set below would otherwise change the program log itself.
        if (m_factories.LogService) commLog = m_factories.LogService(LogBaseDir());
        if (commLog) {
            try {
                commLog->SetLogLevel("Normal");
                commLog->SetLogFileSavePath("log/communicate.log");
            } catch (const std::exception& e) {
                WriteLog(cachedLog(), lt_Debug, "TQXPubLib.GetCommunicateServer", e.what());
                // A log that can't be set up does not stop the server, which is then made with a
                // null log.
                commLog.reset();
            }
        }
        return m_factories.CommunicateServer(commLog);
    });
}

std::shared_ptr<ICommunicateClient> TQXPubLib::GetCommunicateClient() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_CommunicateClient && m_loadBuffer[kMarkCommunicateClient] == 1) return nullptr;
    return cached(m_CommunicateClient, "GetCommunicateClient",
                  [&] { return callIf(m_factories.CommunicateClient); });
}

std::shared_ptr<IProtocolResolveServer> TQXPubLib::GetProtocolServer() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return cached(m_ProtocolServer, "GetProtocolServer", [&] { return callIf(m_factories.ProtocolServer); });
}

std::shared_ptr<IProtocolResolveClient> TQXPubLib::GetProtocolClient() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_ProtocolClient && m_loadBuffer[kMarkProtocolClient] == 1) return nullptr;
    return cached(m_ProtocolClient, "GetProtocolClient", [&] { return callIf(m_factories.ProtocolClient); });
}

std::shared_ptr<IFileTransferClient> TQXPubLib::GetTransferClient() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_FileTransferClient && m_loadBuffer[kMarkTransferClient] == 1) return nullptr;
    return cached(m_FileTransferClient, "GetTransferClient",
                  [&] { return callIf(m_factories.TransferClient); });
}

// The three IBAL getters use one factory but separate slots, so each runs it for itself and keeps
// its own result.
std::shared_ptr<IBAL> TQXPubLib::GetTKBal() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return cached(m_TKBal, "GetTKBal", [&] { return callIf(m_factories.Bal); });
}

std::shared_ptr<IBAL> TQXPubLib::GetKWBal() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return cached(m_KWBal, "GetKWBal", [&] { return callIf(m_factories.Bal); });
}

std::shared_ptr<IBAL> TQXPubLib::GetKWPhotoBal() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return cached(m_KWPhotoBal, "GetKWPhotoBal", [&] { return callIf(m_factories.Bal); });
}

std::shared_ptr<IBuilderPaper> TQXPubLib::GetBuildPaper() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_buildPaper) return m_buildPaper;
    auto made = cached(m_buildPaper, "GetBuildPaper", [&] { return callIf(m_factories.BuildPaper); });
    // Records success for LoadMark only; unlike the marks of some other getters it does not block
    // a later attempt. GetPaperShow does the same.
    if (made) m_loadBuffer[kMarkBuildPaper] = 1;
    return made;
}

std::shared_ptr<IPaperShow> TQXPubLib::GetPaperShow() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_paperShow) return m_paperShow;
    auto made = cached(m_paperShow, "GetPaperShow", [&] { return callIf(m_factories.PaperShow); });
    if (made) m_loadBuffer[kMarkPaperShow] = 1;
    return made;
}

std::shared_ptr<ISaveAnswerOrHandPaper> TQXPubLib::GetSaveAnswer() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The slot has to be tested before the mark, because a successful call sets the mark to 1 as
    // well. In the other order the second call would return null although the service exists.
    if (m_SaveAnswer) return m_SaveAnswer;
    if (m_loadBuffer[kMarkSaveAnswer] == 1) return nullptr;
    auto made = cached(m_SaveAnswer, "GetSaveAnswer", [&] { return callIf(m_factories.SaveAnswer); });
    if (made) m_loadBuffer[kMarkSaveAnswer] = 1;
    return made;
}

std::shared_ptr<IDoScore> TQXPubLib::GetDoScore() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_DoScore) return m_DoScore;
    if (m_loadBuffer[kMarkDoScore] == 1) return nullptr;
    auto made = cached(m_DoScore, "GetDoScore", [&] { return callIf(m_factories.DoScore, app_path); });
    if (made) ++m_loadBuffer[kMarkDoScore];
    return made;
}

// Init runs on every call, also for a facade that is already cached. After a failed start the
// facade stays in its slot, so the next call tries to start the same object again.
std::shared_ptr<IKYExam> TQXPubLib::GetKYExam() {
    std::shared_ptr<IKYExam> facade;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_factories.KYExam) {
            setLastError("TQXPubLib.GetKYExam", "GetKYExam: no interpretation facade installed");
            return nullptr;
        }
        facade = cached(m_KYExam, "GetKYExam", [&] { return callIf(m_factories.KYExam); });
        if (!facade) return nullptr;
        qx_KYExam = facade;
    }
    // The start creates the audio engine's window: outside the lock.
    if (!facade->Init(S().qx_bDebug_time)) {
        const std::string why = "获取口译模块失败：" + facade->sLastErrorMsg();
        {
            // Only the assignment needs the lock. The log entry and the waiting message come after
            // it, so other threads can use the getters while the message is on screen.
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            m_lastError = why;
        }
        WriteLog(cachedLog(), lt_Error, "TQXPubLib.GetKYExam QXDEBUG: ", why);
        ShowDelayMsg("获取口译模块失败", 6, true);
        // A facade without its engine would fail on first use: the caller is told now instead.
        return nullptr;
    }
    IAudioEngine* engine = facade->BASSFORM();
    // An engine that already has a log keeps it. cachedLog() hands over the program log if there
    // is one and does not create it.
    if (!Way().StartedByLauncher() && engine && !engine->GetLog()) engine->SetLog(cachedLog());
    return facade;
}

std::shared_ptr<IDBAccess> TQXPubLib::CreateDBAccess(int nDBAccessType) {
    // The factory is copied under the lock and called outside it, so opening a database doesn't
    // hold up other getters. Nothing is cached: each call runs the factory, and a null result from
    // it is passed on without setting the last error.
    std::function<std::shared_ptr<IDBAccess>(int)> make;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        make = m_factories.DBAccess;
    }
    if (!make) {
        setLastError("TQXPubLib.CreateDBAccess", "CreateDBAccess: no database access installed");
        return nullptr;
    }
    return make(nDBAccessType);
}

// ---------------------------------------------------------------- data folder

bool TQXPubLib::ForceClientPath() {
    TQXConfig* config = GetQxConfig();
    // The qx:: prefix is needed, because the member of the same name hides the free function. The
    // callback writes a newly chosen path back into the configuration, whose pointer stays valid
    // since GetQxConfig never replaces the object.
    return qx::ForceClientPath(
        *m_options.fileSystem, config->ClientDataPath(),
        [config](const std::string& path) { config->SetClientDataPath(path); }, *m_options.presenter,
        Candidates());
}

std::string TQXPubLib::GetDyncClentDataPath() {
    return qx::GetDyncClentDataPath(*m_options.fileSystem, Candidates());
}

// ---------------------------------------------------------------- messages

void TQXPubLib::ShowDelayMsg(const std::string& sMsg, int iDelay, bool bWait) {
    m_options.presenter->ShowDelayMsg(sMsg, iDelay, bWait);
}

void TQXPubLib::ShowDelayMsg2(const std::string& sMsg, int iDelay, bool bWait) {
    m_options.presenter->ShowDelayMsg2(sMsg, iDelay, bWait);
}

bool TQXPubLib::ShowRepeatMsg(const std::string& sMsg, int iDelay) {
    // exchange sets the flag and returns its old value in one step, so of two simultaneous callers
    // only one shows the message. The other gets false at once, which it can't tell from a false
    // answer by the presenter.
    if (bShowRepeatMsg.exchange(true)) return false;
    // Created after the test above, so a refused caller doesn't clear the flag of the message
    // still showing. Its destructor also clears it when the presenter throws.
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag = false; }
    } clear{bShowRepeatMsg};
    return m_options.presenter->ShowRepeatMsg(sMsg, iDelay);
}

bool TQXPubLib::ShowBooleanMsg(const std::string& AMsg, int AType, char cVerify) {
    return m_options.presenter->ShowBooleanMsg(AMsg, AType, cVerify);
}

void TQXPubLib::CloseMsgWindow() {
    try {
        m_options.presenter->CloseMsgWindow();
    } catch (const std::exception&) {
        // Closing is best effort.
        WriteLog(cachedLog(), lt_Error, "TQXPubLib.CloseMsgWindow",
                 "message window not closed: " + CurrentExceptionText());
    }
}

// ---------------------------------------------------------------- other operations

std::string TQXPubLib::QX_GetSubString(const std::string& str, int idx) {
    // Semicolons and commas separate alike: "a;b,c" gives a, b, c. Index 1 returns b, -1 is raised
    // to a and 7 is lowered to c. The empty check must come before clamp, which requires a lower
    // bound no greater than the upper one.
    std::vector<std::string> items = SplitStrict(ReplaceAll(str, ";", ","), ',');
    if (items.empty()) return {};
    const int last = static_cast<int>(items.size()) - 1;
    return items[static_cast<size_t>(std::clamp(idx, 0, last))];
}

bool TQXPubLib::QX_QuestinSampleSaveToFile(const std::string& squestiongroupsampledesc,
                                           const std::string& sFile) {
    const std::string source = "TQXPubLib.QX_QuestinSampleSaveToFile";
    std::string workDir;
    // Refers to workDir, which is still empty here, so it deletes nothing if no folder was made.
    // Standing outside the try block, it removes the folder on every way out, including after the
    // catch handler.
    struct Cleanup {
        platform::IFileSystem& fs;
        std::string& dir;
        ~Cleanup() {
            if (!dir.empty()) Deltree(fs, dir, true, false);
        }
    } cleanup{*m_options.fileSystem, workDir};
    // Shows the message, logs it and returns false, so that each failing step can end with a
    // single return.
    auto fail = [&](const std::string& msg) {
        m_options.presenter->ShowMessageBox(msg, "提示", TMsgIcon::Information);
        WriteLog(cachedLog(), lt_Error, source, msg);
        return false;
    };
    try {
        // A fresh private folder for the archive and for unpacking it, so that whatever the
        // archive holds is checked before anything reaches the caller's folder.
        platform::IFileSystem& fs = *m_options.fileSystem;
        auto dir = m_options.tempFiles->MakeTempDir("qxsample");
        if (!dir) throw std::runtime_error("no temporary folder can be made");
        workDir = *dir;
        // For "out/ex1.rtf" the archive is named ex1.rtf.zip inside the private folder; only the
        // file name of sFile is used here.
        const std::string zipFile = workDir + ExtractFileName(sFile) + ".zip";
        QS_SaveToFile(squestiongroupsampledesc, zipFile, cachedLog());  // logs its own failure
        // The save call gives no result that is used, so the presence of the file decides whether
        // it worked.
        if (fs.TypeOf(zipFile) != platform::EntryType::File) return fail("获取例题失败");

        std::shared_ptr<IFileCompressFactory> factory = GetCompressFactory();
        std::shared_ptr<IFileCompress> zip = factory ? factory->CreateIFileCompress("zip") : nullptr;
        if (!zip) return fail("解压例题失败");
        const std::string unpacked = workDir + "unpacked/";
        // CreateDirectories returns an error code, so a true condition means failure.
        if (fs.CreateDirectories(unpacked)) return fail("解压例题失败");
        // The archiver refuses the whole archive when an entry would leave the folder.
        if (zip->qx_decompress_all(zipFile, "", unpacked, {}) != 0) return fail("解压例题失败");

        // Only the folder part of sFile matters from here on; a bare file name means the current
        // folder. This folder is not created or written to until the whole archive has been
        // unpacked.
        std::string target = ExtractFilePath(sFile);
        if (target.empty()) target = "./";
        if (fs.TypeOf(target) != platform::EntryType::Directory && fs.CreateDirectories(target))
            return fail("解压例题失败");
        // Success means that the unpacked tree was handled without error. Whether a file named
        // sFile is now there is not checked.
        if (!ScanTree(fs, unpacked, target)) return fail("解压例题失败");
        return true;
    } catch (const std::exception& e) {
        const std::string msg = std::string("例题显示出错：") + e.what();
        ShowDelayMsg(msg, 6, true);
        WriteLog(cachedLog(), lt_Error, "TfrmOneQuestShow.QX_ShowSDGSample ERROR QXDEBUG: ", msg);
        return false;
    }
}

}  // namespace qx
