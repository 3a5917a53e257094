// The service locator: caching, renewal by Init, first use from several threads, missing
// factories, the program log and its e-paper rule, the configuration file and data folder, the
// test driver, the interpretation facade and the message shortcuts.
#include "model/locator/qx_publib.h"
#include "common/process_services.h"
#include "model/contracts/neighbour_intf.h"

#include "model/config/qx_config.h"
#include "model/services/auto_test.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/platform_log.h"
#include "platform/storage/file_system.h"

#include "model/locator_test_support.h"
#include "platform/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <thread>

namespace qx {
namespace {

using test::Token;
using test::TRecLog;

// Supplies a locator with complete options and with factories that record what they make. The
// locator and its factories point into this fixture; that holds because each locator is a local of
// the test body and ends before the fixture does.
class LocatorTest : public ::testing::Test {
protected:
    // Starts from the process-wide services and replaces what a test must control: the folder, the
    // command line, the session, the data folder candidates and the presenter.
    TQXPubLibOptions options() {
        TQXPubLibOptions o = qx::test::ProcessServiceOptions();
        o.appPath = d.path();
        // This counts as a command line given to the locator even when the list is empty. The test
        // driver test resets it to make the locator go by the process-wide one.
        o.params = params;
        // The session and the run rules are handed over as functions on one and the same object. A
        // test can assign a new TSessionState to the member, and the locator sees it on its next
        // call.
        o.session = [s = &session]() -> qx::TSessionState& { return *s; };
        o.way = [s = &session]() -> const qx::TRunRules& { return s->Run(); };
        o.dataFolderCandidates = std::vector<std::string>{d / "data"};
        o.presenter = &presenter;  // the message shortcuts show only through the given presenter
        return o;
    }

    // Every factory counts what it makes; the log factory makes recording logs.
    void installAll(TQXPubLib& lib) {
        lib.InstallFactories([this](TQXServiceFactories& f) {
            // Keeps every log it makes in logs, in order of creation, so that a test can read what
            // was written and change how the log behaves.
            f.LogService = [this](const std::string& baseDir) {
                auto log = std::make_shared<TRecLog>();
                log->baseDir = baseDir;
                logs.push_back(log);
                ++made["log"];
                return log;
            };
            f.Encrypt = counted<IEncryptFactory>("encrypt");
            f.CompressFactory = counted<IFileCompressFactory>("compress");
            // Stores the log it was handed, which may be null, so a test can check what the
            // transport was given.
            f.CommunicateServer = [this](ILogServicePtr commLog) {
                commLogs.push_back(commLog);
                ++made["commServer"];
                return Token<ICommunicateServer>();
            };
            f.CommunicateClient = counted<ICommunicateClient>("commClient");
            f.ProtocolServer = counted<IProtocolResolveServer>("protoServer");
            f.ProtocolClient = counted<IProtocolResolveClient>("protoClient");
            f.TransferClient = counted<IFileTransferClient>("ftp");
            f.Bal = counted<IBAL>("bal");
            f.BuildPaper = counted<IBuilderPaper>("builder");
            f.PaperShow = counted<IPaperShow>("paperShow");
            f.SaveAnswer = counted<ISaveAnswerOrHandPaper>("save");
            f.DoScore = [this](const std::string& appPath) {
                scoreAppPath = appPath;
                ++made["score"];
                return Token<IDoScore>();
            };
            // Records the requested type instead of a count, so the size of dbTypes tells how
            // often it ran.
            f.DBAccess = [this](int type) {
                dbTypes.push_back(type);
                return Token<IDBAccess>();
            };
        });
    }

    template <class T>
    std::function<std::shared_ptr<T>()> counted(const std::string& name) {
        // The name is captured by value because the returned function is kept by the locator long
        // after the argument is gone. The lock covers the map, which the counting factories share.
        return [this, name] {
            std::lock_guard<std::mutex> g(madeMutex);
            ++made[name];
            return Token<T>();
        };
    }

    test::ScratchDir d;
    TSessionState session;
    TRecordingMessagePresenter presenter;
    std::vector<std::string> params;
    // Held by the factories from counted() while they change made.
    std::mutex madeMutex;
    std::map<std::string, int> made;
    // In order of creation, so logs[0] is the program log in the tests that ask for it first.
    std::vector<std::shared_ptr<TRecLog>> logs;
    std::vector<ILogServicePtr> commLogs;
    std::vector<int> dbTypes;
    std::string scoreAppPath;
};

using AnyGetter = std::function<std::shared_ptr<void>(TQXPubLib&)>;
// Lets one loop handle getters with different return types. Converting to shared_ptr<void> drops
// the type but keeps the address and the ownership, so two results can still be compared for
// identity.
struct GetterCase {
    const char* name;
    AnyGetter get;
    // Says whether Init discards the cached object, so that the next call makes a new one.
    bool renewedByInit;
};

// Built once and shared by two tests. The names are more than labels: the missing-factory test
// looks for them in the error text and the log source, so each must equal the method's name.
const std::vector<GetterCase>& getters() {
    static const std::vector<GetterCase> cases = {
        {"GetLogService", [](TQXPubLib& l) { return std::shared_ptr<void>(l.GetLogService()); }, true},
        {"GetEncrypt", [](TQXPubLib& l) { return std::shared_ptr<void>(l.GetEncrypt()); }, false},
        {"GetCompressFactory", [](TQXPubLib& l) { return std::shared_ptr<void>(l.GetCompressFactory()); },
         false},
        {"GetCommunicateServer", [](TQXPubLib& l) { return std::shared_ptr<void>(l.GetCommunicateServer()); },
         true},
        {"GetCommunicateClient", [](TQXPubLib& l) { return std::shared_ptr<void>(l.GetCommunicateClient()); },
         true},
        {"GetProtocolServer", [](TQXPubLib& l) { return std::shared_ptr<void>(l.GetProtocolServer()); },
         true},
        {"GetProtocolClient", [](TQXPubLib& l) { return std::shared_ptr<void>(l.GetProtocolClient()); },
         true},
        {"GetTransferClient", [](TQXPubLib& l) { return std::shared_ptr<void>(l.GetTransferClient()); },
         false},
        {"GetTKBal", [](TQXPubLib& l) { return std::shared_ptr<void>(l.GetTKBal()); }, false},
        {"GetKWBal", [](TQXPubLib& l) { return std::shared_ptr<void>(l.GetKWBal()); }, false},
        {"GetKWPhotoBal", [](TQXPubLib& l) { return std::shared_ptr<void>(l.GetKWPhotoBal()); }, false},
        {"GetBuildPaper", [](TQXPubLib& l) { return std::shared_ptr<void>(l.GetBuildPaper()); }, false},
        {"GetPaperShow", [](TQXPubLib& l) { return std::shared_ptr<void>(l.GetPaperShow()); }, false},
        {"GetSaveAnswer", [](TQXPubLib& l) { return std::shared_ptr<void>(l.GetSaveAnswer()); }, false},
        {"GetDoScore", [](TQXPubLib& l) { return std::shared_ptr<void>(l.GetDoScore()); }, false},
    };
    return cases;
}

// Runs each getter twice, calls Init, then runs it again, comparing object identity at each step.
TEST_F(LocatorTest, GettersCacheAndInitRenewsOnlyTheLogAndTheLinkServices) {
    TQXPubLib lib(options());
    installAll(lib);
    TQXConfig* config = lib.GetQxConfig();

    // Holding the first objects also keeps them alive. If they were freed, a new service could
    // land at the same address and look like the old one.
    std::map<std::string, std::shared_ptr<void>> first;
    for (const GetterCase& g : getters()) {
        SCOPED_TRACE(g.name);
        first[g.name] = g.get(lib);
        ASSERT_NE(first[g.name], nullptr);
        EXPECT_EQ(g.get(lib), first[g.name]);
    }
    // Three business objects, one each.
    EXPECT_NE(first["GetTKBal"], first["GetKWBal"]);
    EXPECT_NE(first["GetKWBal"], first["GetKWPhotoBal"]);
    // The three getters share one factory, so three calls in all mean that each has its own cache
    // and none made a second object.
    EXPECT_EQ(made["bal"], 3);

    // From here on, the renewedByInit column decides whether the next call must give a new object
    // or the one already held.
    lib.Init();
    for (const GetterCase& g : getters()) {
        SCOPED_TRACE(g.name);
        std::shared_ptr<void> again = g.get(lib);
        ASSERT_NE(again, nullptr);
        if (g.renewedByInit) EXPECT_NE(again, first[g.name]);
        else EXPECT_EQ(again, first[g.name]);
    }
    // The configuration pointer taken before Init is still the one handed out, so code that kept
    // it is not left with a stale address.
    EXPECT_EQ(lib.GetQxConfig(), config);
    EXPECT_EQ(made["log"], 4);  // the program log and the server transport's own log, twice each
    EXPECT_EQ(made["commServer"], 2);
    EXPECT_EQ(made["builder"], 1);

    // The mark for the log is 2 while the log factory ran 4 times: the mark counts the program log
    // and leaves out the log made for the server transport.
    EXPECT_EQ(lib.LoadMark(TQXPubLib::kMarkLog), 2);
    EXPECT_EQ(lib.LoadMark(TQXPubLib::kMarkBuildPaper), 1);
    EXPECT_EQ(lib.LoadMark(TQXPubLib::kMarkPaperShow), 1);
    EXPECT_EQ(lib.LoadMark(TQXPubLib::kMarkSaveAnswer), 1);
    EXPECT_EQ(lib.LoadMark(TQXPubLib::kMarkDoScore), 1);
    // The scoring factory receives the program folder with a final slash, although the options
    // gave it without one.
    EXPECT_EQ(scoreAppPath, d.path() + "/");
}

// Each function removes exactly one service from otherwise complete options, so the constructor
// has a single reason to throw.
TEST_F(LocatorTest, AMissingRequiredServiceIsRefused) {
    const std::function<void(TQXPubLibOptions&)> drops[] = {[](TQXPubLibOptions& o) { o.session = nullptr; },
                                                            [](TQXPubLibOptions& o) { o.way = nullptr; },
                                                            [](TQXPubLibOptions& o) { o.clock = nullptr; },
                                                            [](TQXPubLibOptions& o) { o.fileSystem = nullptr; },
                                                            [](TQXPubLibOptions& o) { o.processes = nullptr; },
                                                            [](TQXPubLibOptions& o) { o.tempFiles = nullptr; },
                                                            [](TQXPubLibOptions& o) { o.presenter = nullptr; }};
    for (const auto& drop : drops) {
        TQXPubLibOptions o = options();
        drop(o);
        EXPECT_THROW(TQXPubLib lib(o), std::invalid_argument);
    }
    // The counterpart to the loop: untouched options are accepted, so the exceptions above come
    // from what was removed.
    EXPECT_NO_THROW(TQXPubLib lib(options()));
}

// A getter whose factory is absent returns null, names itself in GetLastError and writes a debug
// line to the program log.
TEST_F(LocatorTest, MissingFactoryGivesNoneAndSaysWhich) {
    TQXPubLib lib(options());
    auto log = std::make_shared<TRecLog>();
    lib.InstallFactories(
        [&](TQXServiceFactories& f) { f.LogService = [&](const std::string&) { return log; }; });
    // The log is fetched first, because the checks in the loop read the lines that the failing
    // getters write to it.
    ASSERT_EQ(lib.GetLogService(), log);
    for (const GetterCase& g : getters()) {
        // The log getter has a factory here and is meant to succeed; GetDoScore is left out of
        // this check.
        if (std::string(g.name) == "GetLogService" || std::string(g.name) == "GetDoScore") continue;
        SCOPED_TRACE(g.name);
        EXPECT_EQ(g.get(lib), nullptr);
        EXPECT_NE(lib.GetLastError().find(g.name), std::string::npos) << lib.GetLastError();
        // The log line carries the same text as GetLastError, with the class and getter name as
        // its source.
        EXPECT_TRUE(log->Has("Debug|TQXPubLib." + std::string(g.name) + "|" + lib.GetLastError()));
    }
    EXPECT_EQ(lib.CreateDBAccess(0), nullptr);
    EXPECT_NE(lib.GetLastError().find("CreateDBAccess"), std::string::npos);
    EXPECT_EQ(lib.GetKYExam(), nullptr);
    EXPECT_NE(lib.GetLastError().find("GetKYExam"), std::string::npos);

    // A factory installed later is used by the next call.
    lib.InstallFactories([](TQXServiceFactories& f) { f.Encrypt = [] { return Token<IEncryptFactory>(); }; });
    EXPECT_NE(lib.GetEncrypt(), nullptr);
}

// An exception from a factory passes through the getter unchanged, and the failed attempt neither
// raises the mark nor stops a later one.
TEST_F(LocatorTest, AFailingFactoryReachesTheCallerAndNothingIsCached) {
    TQXPubLib lib(options());
    int calls = 0;
    lib.InstallFactories([&](TQXServiceFactories& f) {
        f.BuildPaper = [&]() -> std::shared_ptr<IBuilderPaper> {
            // Fails on the first call only, so the second one shows that the locator is still
            // usable after the exception.
            if (++calls == 1) throw std::runtime_error("constructor failed");
            return Token<IBuilderPaper>();
        };
    });
    EXPECT_THROW(lib.GetBuildPaper(), std::runtime_error);
    EXPECT_EQ(lib.LoadMark(TQXPubLib::kMarkBuildPaper), 0);
    EXPECT_NE(lib.GetBuildPaper(), nullptr);
    EXPECT_EQ(calls, 2);
}

// Unlike the getters, this one is not cached: two calls with the same type run the factory twice
// and give different objects.
TEST_F(LocatorTest, CreateDBAccessMakesANewObjectEveryCall) {
    TQXPubLib lib(options());
    installAll(lib);
    auto a = lib.CreateDBAccess(0);
    auto b = lib.CreateDBAccess(0);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(dbTypes, (std::vector<int>{0, 0}));
}

// Two threads ask for the same services at the same moment, and each service must still be made
// once and shared by both.
TEST_F(LocatorTest, FirstUseFromTwoThreadsMakesOneService) {
    TQXPubLib lib(options());
    std::atomic<int> builders{0}, encrypts{0};
    lib.InstallFactories([&](TQXServiceFactories& f) {
        f.BuildPaper = [&] {
            ++builders;
            // Keeps the factory busy for 30 ms, so that the other thread very likely arrives while
            // the object is still being made. Without the delay an unguarded getter could pass by
            // luck.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return Token<IBuilderPaper>();
        };
        f.Encrypt = [&] {
            ++encrypts;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return Token<IEncryptFactory>();
        };
    });
    // Only the first round can meet empty caches. The later ones check that concurrent reads of a
    // filled cache give both threads the same objects.
    for (int round = 0; round < 3; ++round) {
        std::promise<void> go;
        // A shared future can be waited on by both threads, which one plain future does not allow.
        // It holds them back until set_value releases them together.
        std::shared_future<void> gate = go.get_future().share();
        struct Seen {
            std::shared_ptr<IBuilderPaper> builder;
            std::shared_ptr<IEncryptFactory> encrypt;
            TQXConfig* config = nullptr;
        };
        auto work = [&] {
            gate.wait();
            Seen s;
            s.config = lib.GetQxConfig();
            s.builder = lib.GetBuildPaper();
            s.encrypt = lib.GetEncrypt();
            return s;
        };
        // The async policy is needed: a deferred task would run inside get(), one after the other,
        // and nothing would be concurrent.
        auto t1 = std::async(std::launch::async, work);
        auto t2 = std::async(std::launch::async, work);
        go.set_value();
        Seen a = t1.get(), b = t2.get();
        EXPECT_EQ(a.builder, b.builder);
        EXPECT_EQ(a.encrypt, b.encrypt);
        EXPECT_EQ(a.config, b.config);
        ASSERT_NE(a.config, nullptr);
    }
    // Still one after three rounds with two threads each, six requests in all.
    EXPECT_EQ(builders, 1);
    EXPECT_EQ(encrypts, 1);
}

// The server transport is given a separate log, at level Normal and with its own file, so its
// lines stay out of the program log.
TEST_F(LocatorTest, ServerTransportGetsALogOfItsOwn) {
    TQXPubLib lib(options());
    installAll(lib);
    ASSERT_NE(lib.GetCommunicateServer(), nullptr);
    ASSERT_EQ(commLogs.size(), 1u);
    // The log comes from the same factory as the program log, so it can be cast back to the
    // recording type to read its level and file.
    auto commLog = std::dynamic_pointer_cast<TRecLog>(commLogs[0]);
    ASSERT_NE(commLog, nullptr);
    EXPECT_EQ(commLog->level, "Normal");
    EXPECT_EQ(commLog->file, "log/communicate.log");
    EXPECT_NE(commLogs[0], lib.GetLogService());

    // A log file that cannot be opened: the transport is made without a log.
    lib.InstallFactories([](TQXServiceFactories& f) {
        f.LogService = [](const std::string&) {
            auto l = std::make_shared<TRecLog>();
            l->refuseFile = true;
            return l;
        };
    });
    // Init drops the cached transport; otherwise the getter would return the old one and the new
    // log factory would not be tried. The transport factory itself is still the one from
    // installAll, which is why commLogs grows to 2.
    lib.Init();
    ASSERT_NE(lib.GetCommunicateServer(), nullptr);
    ASSERT_EQ(commLogs.size(), 2u);
    EXPECT_EQ(commLogs[1], nullptr);
}

// In a Practice run the locator hands out no program log, even one that already exists, unless
// debugging is switched on.
TEST_F(LocatorTest, EpaperPathKeepsNoLogUnlessDebugging) {
    TQXPubLib lib(options());
    installAll(lib);
    WriteLog(lib.CurrentLogService(), TQXPubLib::lt_Info, "src", "before any log");  // never makes one
    EXPECT_EQ(made["log"], 0);

    ASSERT_NE(lib.GetLogService(), nullptr);
    WriteLog(lib.CurrentLogService(), TQXPubLib::lt_Warn, "src", "kept");
    EXPECT_EQ(logs[0]->Lines(), std::vector<std::string>{"Warn|src|kept"});

    // The log was made before the run was settled, so this tests that the rule is applied on each
    // call and not only when the log is created.
    session.SettleRun(qx::TRunWay::Practice, false);
    EXPECT_EQ(lib.GetLogService(), nullptr);
    WriteLog(lib.CurrentLogService(), TQXPubLib::lt_Error, "src", "dropped");
    // Still the single line from before: the error went neither to the existing log nor to a new
    // one.
    EXPECT_EQ(logs[0]->Lines().size(), 1u);

    struct Case {
        bool mode3, debug, hasLog;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    // The rows change one thing at a time from plain Practice: the first gives no log, OfflinePack
    // gives one, and so does Practice with the debug switch on.
    for (const Case& c : cases) {
        session = TSessionState{};  // a fresh session for another way
        session.SettleRun(c.mode3 ? qx::TRunWay::OfflinePack : qx::TRunWay::Practice, false);
        session.qx_bDebug_epaper = c.debug;
        EXPECT_EQ(lib.GetLogService() != nullptr, c.hasLog) << c.mode3 << c.debug;
    }
}

TEST_F(LocatorTest, LogLevelsMapOntoTheLogOperations) {
    TQXPubLib lib(options());
    installAll(lib);
    // Needed for its effect: CurrentLogService returns the log that already exists and does not
    // make one, so without this call there would be nothing to write to.
    lib.GetLogService();
    const std::pair<TQXPubLib::TLogType, const char*> levels[] = {{TQXPubLib::lt_Info, "Info"},
                                                                  {TQXPubLib::lt_Debug, "Debug"},
                                                                  {TQXPubLib::lt_Error, "Error"},
                                                                  {TQXPubLib::lt_Warn, "Warn"},
                                                                  {TQXPubLib::lt_Fatal, "Fatal"}};
    for (const auto& [level, type] : levels) {
        WriteLog(lib.CurrentLogService(), level, "s", "t");
        // Looks at the newest line only, since the log gathers the lines of the earlier levels as
        // well.
        EXPECT_EQ(logs[0]->Lines().back(), std::string(type) + "|s|t");
    }
    // Puts the recording log in its state without a file. Writing to it then must not throw into
    // the code that only wanted to report something.
    logs[0]->noFile = true;
    EXPECT_NO_THROW(WriteLog(lib.CurrentLogService(), TQXPubLib::lt_Error, "s", "no file yet"));
}

TEST_F(LocatorTest, PlatformLinesReachTheProgramLog) {
    {
        // The inner block ends the locator partway through the test, so that the platform log can
        // also be tried after it is gone.
        TQXPubLib lib(options());
        installAll(lib);
        lib.GetLogService();
        // The test installs no sink itself; the line arrives because the locator connected the
        // platform log to its own.
        platform::log(lt_Warn, "LinuxLockDown", "unsupported");
        EXPECT_TRUE(logs[0]->Has("Warn|LinuxLockDown|unsupported"));
        logs[0]->noFile = true;  // the data module has not set the file yet
        EXPECT_NO_THROW(platform::log(lt_Error, "x", "falls back to stderr"));
        logs[0]->noFile = false;
        lib.Init();  // no log now: nothing to write to, nothing thrown
        EXPECT_NO_THROW(platform::log(lt_Debug, "x", "y"));
        // The count is still one, from the first message: neither the line sent while the log had
        // no file nor the one after Init was added to it.
        EXPECT_EQ(logs[0]->Lines().size(), 1u);
    }
    EXPECT_NO_THROW(platform::log(lt_Warn, "x", "after the locator ended"));
    // The sink belongs to the whole process, so it is cleared here to keep this test from
    // affecting later ones.
    platform::setLogSink(nullptr);
}

// The run way selects the file, Config_epaper.ini for Practice and Config.ini for ExamRoom, and
// the folder and file are matched regardless of case.
TEST_F(LocatorTest, ConfigurationFileIsFoundIgnoringCase) {
    struct Case {
        bool epaper;
        const char* onDisk;
    } cases[] = {{false, "CONFIG/config.INI"}, {true, "Config/CONFIG_EPAPER.ini"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onDisk);
        test::ScratchDir app;
        std::string file = app.write(c.onDisk, "[SYS]\napptitle=Practice\n");
        session = TSessionState{};  // a fresh session for another way
        session.SettleRun(c.epaper ? qx::TRunWay::Practice : qx::TRunWay::ExamRoom, false);
        TQXPubLibOptions o = options();
        o.appPath = app.path();
        TQXPubLib lib(o);
        // The reported name is the spelling found on disk, not the one the locator searched for.
        // On a case-sensitive file system no other spelling would open the file.
        EXPECT_EQ(lib.ConfigFileName(), file);
        EXPECT_TRUE(lib.GetQxConfig()->Loaded());
        EXPECT_EQ(lib.GetQxConfig()->AppTitle(), "Practice");
    }
    // No file: every setting empty, and the configuration is still handed out.
    session = TSessionState{};  // a fresh session for another way
    session.SettleRun(qx::TRunWay::ExamRoom, false);
    TQXPubLib lib(options());
    ASSERT_NE(lib.GetQxConfig(), nullptr);
    EXPECT_FALSE(lib.GetQxConfig()->Loaded());
    // With nothing on disk to match, the standard name under the program folder is reported
    // instead.
    EXPECT_EQ(lib.ConfigFileName(), d.path() + "/config/Config.ini");
}

// There is no configuration file here, so the data folder comes from the candidate in the options.
// Asking for the configuration is enough to have StudentData created beneath it.
TEST_F(LocatorTest, OfflinePackModeUsesTheOwnDataFolder) {
    session.SettleRun(qx::TRunWay::OfflinePack, true);
    TQXPubLib lib(options());
    const std::string want = d / "data/StudentData/";
    EXPECT_EQ(lib.GetQxConfig()->ClientDataPath(), want);
    EXPECT_TRUE(std::filesystem::is_directory(want));
}

TEST_F(LocatorTest, ForceClientPathTakesAFoundFolderIntoTheConfiguration) {
    platform::FakeFileSystem fs;
    // One fixed, writable volume at the root covers every path. Its 300,000,000 free bytes are
    // enough for the candidate to be accepted.
    fs.volumes.push_back({{"/", "ext4", "/dev/sda1", platform::VolumeKind::Fixed}, 300000000, true});
    // This replaces the file system for the whole process, hence the inner block: the locator is
    // gone before the real one is restored at the end.
    platform::SetFileSystem(&fs);
    {
        TQXPubLib lib(options());  // no configuration file: no data folder configured
        ASSERT_EQ(lib.GetQxConfig()->ClientDataPath(), "");
        // Searches the candidates and stores the folder it finds, so the configuration's data path
        // changes from empty to that folder.
        EXPECT_TRUE(lib.ForceClientPath());
        EXPECT_EQ(lib.GetQxConfig()->ClientDataPath(), d / "data/StudentData/");
        EXPECT_EQ(lib.GetDyncClentDataPath(), d / "data/StudentData/");
        // Lowers the free space after a folder was found. The next call returns an empty path, so
        // the space is judged on each call and the earlier answer is not reused.
        fs.volumes[0].freeBytes = 1000;
        EXPECT_EQ(lib.GetDyncClentDataPath(), "");
    }
    platform::SetFileSystem(nullptr);
}

// Stands in for the test driver and keeps the login it was given, with a count of how often that
// happened.
class FakeClientTest : public IClientTest {
public:
    void SetCtrlInfo(const TTest_CtrlInfo& info) override {
        studentNo = info.StudentNo;
        passwd = info.Passwd;
        ++setCalls;
    }
    void Set_State(int) override {}
    std::string studentNo, passwd;
    int setCalls = 0;
};

// First gives the locator its own command line, then uses the process-wide one to show that the
// decision about the driver is made once.
TEST_F(LocatorTest, TestDriverOnlyInTestModeAndTheCommandLineIsReadOnce) {
    auto driver = std::make_shared<FakeClientTest>();
    {
        // The marker comes first, followed by the student number and the password that the driver
        // is expected to receive.
        params = {"#TEST#", "2024001", "secret"};
        TQXPubLib lib(options());
        lib.InstallFactories([&](TQXServiceFactories& f) { f.ClientTest = [&] { return driver; }; });
        EXPECT_TRUE(lib.IsTestMode());
        EXPECT_EQ(lib.GetClientTest(), driver);
        // The second call returns the cached driver without passing the login again, which is why
        // setCalls is 1 below.
        EXPECT_EQ(lib.GetClientTest(), driver);
        EXPECT_EQ(driver->studentNo, "2024001");
        EXPECT_EQ(driver->passwd, "secret");
        EXPECT_EQ(driver->setCalls, 1);
        EXPECT_EQ(lib.LoadMark(TQXPubLib::kMarkClientTest), 1);
    }
    // Process-wide command line: looked at on the first call only.
    TQXPubLibOptions o = options();
    // Without parameters of its own the locator turns to the process-wide command line set on the
    // next line.
    o.params.reset();
    TQXPubLib::SetCommandLine({"CallByExamStudent2", "paper.zip"});
    TQXPubLib lib(o);
    lib.InstallFactories([&](TQXServiceFactories& f) { f.ClientTest = [&] { return driver; }; });
    EXPECT_FALSE(lib.IsTestMode());
    // This first call settles the matter: no marker on the command line, so no driver, even though
    // a factory is installed.
    EXPECT_EQ(lib.GetClientTest(), nullptr);
    TQXPubLib::SetCommandLine({"#test#"});
    // IsTestMode follows the new command line, and accepts the marker in lower case, while
    // GetClientTest below keeps its first answer. The two can therefore disagree.
    EXPECT_TRUE(lib.IsTestMode());
    EXPECT_EQ(lib.GetClientTest(), nullptr);
    // The command line is shared by the process, so it is emptied again for the tests that follow.
    TQXPubLib::SetCommandLine({});
}

// Items are counted from 0 and an index out of range is moved to the nearest end. "a;b,c" has the
// items a, b and c, so index 5 becomes 2 and gives c.
TEST(QX_GetSubString, ItemsSplitAtCommaAndSemicolon) {
    struct Case {
        const char* text;
        int idx;
        const char* want;
    } cases[] = {
        {"a;b,c", 5, "c"},    // clamped to the last
        {"a,b", -1, "a"},     // clamped to the first
        {"", 0, ""},          // no items
        {"a b,c", 0, "a b"},  // blanks do not split
        {"a,,c", 1, ""},      // empty items count
        {"a,", 1, ""},        // a final separator ends an empty item
        {";x", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TQXPubLib::QX_GetSubString(c.text, c.idx), c.want) << c.text << c.idx;
}

// Answers ShowRepeatMsg by asking the locator again while the first window is open.
class ReenteringPresenter : public TRecordingMessagePresenter {
public:
    // The nested request is made before the base class records the outer one, so a nested message
    // that got through would appear first in calls. With lib null the class acts as a plain
    // recorder.
    bool ShowRepeatMsg(const std::string& sMsg, int iDelay) override {
        if (lib) nested = lib->ShowRepeatMsg("second", 0);
        return TRecordingMessagePresenter::ShowRepeatMsg(sMsg, iDelay);
    }
    TQXPubLib* lib = nullptr;
    // Optional, so that "no nested request was made" can be told from "the nested request was
    // answered false".
    std::optional<bool> nested;
};

TEST_F(LocatorTest, MessageShortcutsGoThroughThePresenter) {
    ReenteringPresenter p;
    TQXPubLibOptions o = options();
    o.presenter = &p;
    TQXPubLib lib(o);
    // The presenter and the locator need each other, so the pointer back is set once the locator
    // exists.
    p.lib = &lib;
    p.answers = {true};
    EXPECT_TRUE(lib.ShowRepeatMsg("first", 0));
    // An empty optional does not equal false, so this also proves that the nested request was
    // really made.
    EXPECT_EQ(p.nested, false);  // only one at a time
    // The refused request never reached the presenter; only the first message is recorded.
    ASSERT_EQ(p.calls.size(), 1u);
    EXPECT_EQ(p.calls[0].text, "first");

    // Turns off the nested request, so the next call tests only that a new message is allowed once
    // the first has closed.
    p.lib = nullptr;
    EXPECT_FALSE(lib.ShowRepeatMsg("again", 3));  // the flag was cleared; answered "no"
    EXPECT_EQ(p.calls.back().delay, 3);

    lib.ShowDelayMsg("m1", 5, false);
    lib.ShowDelayMsg2("m2", 0, true);
    p.answers = {true};
    EXPECT_TRUE(lib.ShowBooleanMsg("ok?", 1, '7'));
    lib.CloseMsgWindow();
    std::vector<std::string> kinds;
    for (const auto& c : p.calls) kinds.push_back(c.kind);
    // Checks the order and the presenter method used for each shortcut. ShowRepeatMsg appears
    // twice, for "first" and "again"; the nested one is absent.
    EXPECT_EQ(kinds, (std::vector<std::string>{"ShowRepeatMsg", "ShowRepeatMsg", "ShowDelayMsg",
                                               "ShowDelayMsg2", "ShowBooleanMsg", "CloseMsgWindow"}));
    // Index 4 is the ShowBooleanMsg entry in the list above; its verification character has to
    // arrive unchanged.
    EXPECT_EQ(p.calls[4].verify, '7');
}

// The interpretation facade as the locator sees it.
TEST_F(LocatorTest, InterpretationFacadeFailureIsReportedToTheCaller) {
    TQXPubLib lib(options());
    installAll(lib);
    auto ky = std::make_shared<TFakeKYExam>();
    int created = 0;
    lib.InstallFactories([&](TQXServiceFactories& f) {
        // Returns the same fake each time, so created shows how often the locator asked for a new
        // one.
        f.KYExam = [&] {
            ++created;
            return std::shared_ptr<IKYExam>(ky);
        };
    });
    ILogServicePtr log = lib.GetLogService();

    // Makes the start of the audio module fail with this reason, which must come back inside the
    // error text.
    ky->failReason = "no device";
    session.qx_bDebug_time = true;
    EXPECT_EQ(lib.GetKYExam(), nullptr);
    // The full reason goes to GetLastError and to the log, while the user is shown just the short
    // text without the technical cause.
    const std::string why = "获取口译模块失败：音频模块初始化失败：no device";
    EXPECT_EQ(lib.GetLastError(), why);
    EXPECT_TRUE(logs[0]->Has("Error|TQXPubLib.GetKYExam QXDEBUG: |" + why));
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0].kind, "ShowDelayMsg");
    EXPECT_EQ(presenter.calls[0].text, "获取口译模块失败");
    EXPECT_EQ(presenter.calls[0].delay, 6);
    EXPECT_TRUE(presenter.calls[0].wait);
    // A facade that failed to start has no engine yet, so there is nothing the program log could
    // have been given to.
    EXPECT_EQ(ky->engine, nullptr);

    // Started again on the next call; the engine gets the program log once.
    ky->failReason.clear();
    session.qx_bDebug_time = false;
    auto facade = lib.GetKYExam();
    ASSERT_NE(facade, nullptr);
    // The facade is also placed in the global pointer, for code that does not go through the
    // locator.
    EXPECT_EQ(qx_KYExam, facade);
    EXPECT_EQ(lib.GetKYExam(), facade);
    // One object although the first call failed: the locator kept the facade and started it again
    // instead of making another.
    EXPECT_EQ(created, 1);
    // One entry for each GetKYExam call so far, the failed one included.
    EXPECT_EQ(ky->initCalls, (std::vector<bool>{true, false, false}));
    ASSERT_NE(ky->engine, nullptr);
    EXPECT_EQ(ky->engine->log, log);
    // Two calls have succeeded by now, but the log was handed over once, when the engine first
    // became available.
    EXPECT_EQ(ky->engine->setLogCalls, 1);

    // Started by the launcher: the engine keeps its own (empty) log.
    ky->engine->log.reset();
    session = TSessionState{};  // a fresh session for another way
    // The second argument marks a run started by the launcher, the case in which the engine must
    // not be given the program log.
    session.SettleRun(qx::TRunWay::Practice, true);
    lib.GetKYExam();
    EXPECT_EQ(ky->engine->setLogCalls, 1);
    // The global pointer would otherwise keep the fake facade alive beyond this test.
    qx_KYExam.reset();
}

TEST_F(LocatorTest, WorkedExampleCallbackIsBoundWhileTheLocatorLives) {
    {
        TQXPubLib lib(options());
        // Constructing the locator is enough to bind the callback in the session; no getter has to
        // be called first.
        EXPECT_TRUE(static_cast<bool>(session.qx_SDGSaveToFileFunc));
    }
    // The locator has ended, yet the session still holds something that can be called. It has to
    // answer false and must not reach into the destroyed object.
    EXPECT_FALSE(session.qx_SDGSaveToFileFunc("UEsFBg==", d / "x.doc"));
}

}  // namespace
}  // namespace qx
