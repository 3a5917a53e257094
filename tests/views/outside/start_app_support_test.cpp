/*
 * Checks how a configured command or program name is turned into something that can be started,
 * and how the settings behind it are read. The first tests pass plain text to free functions. The
 * others share a fixture with a fresh temporary folder and a process table that records calls: a
 * test typically writes AppInfo.xml or StartApp.ini there, calls SetAppPath, and then asks for a
 * program. StartApp.ini has to be on disk before SetAppPath, because that call loads the settings.
 */
#include "views/outside/start_app_support.h"

#include "model/config/ini_reader_writer.h"
#include "model/support/recording_log.h"
#include "platform/process/processes.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Quotes around the program go, and the text is cut at the %1 placeholder, so a /q behind it is
// lost too. The blank before the placeholder stays, while /dde takes its blank along:
// "/usr/bin/app /dde" gives "/usr/bin/app", but "X.EXE %1 /q" gives "X.EXE " with a trailing
// blank.
TEST(OpenCommand, ProgramOfARegisteredCommand) {
    struct Case {
        const char* command;
        const char* program;
    } cases[] = {
        {"\"C:\\P\\W.EXE\" /n /dde", "C:\\P\\W.EXE /n"},
        {"C:\\P\\X.EXE \"%1\"", "C:\\P\\X.EXE "},
        {"C:\\P\\X.EXE %1 /q", "C:\\P\\X.EXE "},
        {"\"/usr/bin/libreoffice\" --writer \"%1\"", "/usr/bin/libreoffice --writer "},
        {"/usr/bin/app /dde", "/usr/bin/app"},
        {"/usr/bin/app", "/usr/bin/app"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qx::QX_ParseOpenCommand(c.command), c.program) << c.command;
}

// Blanks separate words and quotes hold one together, so "/opt/my app/run" is a single entry. The
// trailing blank that QX_ParseOpenCommand can leave adds no empty argument.
TEST(OpenCommand, ArgumentVectorOfAProgramText) {
    struct Case {
        const char* text;
        std::vector<std::string> argv;
    } cases[] = {
        {"/usr/bin/app --writer ", {"/usr/bin/app", "--writer"}},
        {"\"/opt/my app/run\" -x", {"/opt/my app/run", "-x"}},
        {"  ", {}},
        {"a;rm -rf x", {"a;rm", "-rf", "x"}},  // words, never a shell line
    };
    for (const auto& c : cases) EXPECT_EQ(qx::QX_ProgramArgv(c.text), c.argv) << c.text;
}

TEST(OfficeList, ThirtyRecordsAndTheirInstallRoots) {
    const auto& list = qx::CheckSoftListExt();
    // Stops the test on a wrong count, because the indexes below reach 29. Index and SoftID are
    // different numbers: index 7 holds SoftID 12.
    ASSERT_EQ(list.size(), 30u);
    EXPECT_EQ(list[0].SoftID, 1);
    EXPECT_EQ(list[0].ProgID, "Word.Application.9");
    EXPECT_EQ(list[29].SoftID, 54);
    EXPECT_EQ(list[29].ProgID, "FrontPage.Application.8");
    EXPECT_EQ(list[7].SoftID, 12);
    EXPECT_EQ(qx::OfficeInstallRootKey(list[7]), "11.0/Excel");
    EXPECT_EQ(qx::OfficeInstallRootKey(list[27]), "11.0/Common");  // SoftID 52
}

struct Support : ::testing::Test {
    fs::path dir;
    qx::platform::FakeProcesses procs;
    // Takes procs, so procs must stay declared above it: members are constructed in declaration
    // order.
    qx::TStartAppSupport sup{procs};
    void SetUp() override {
        // Process id and test name keep tests that run at the same time out of each other's
        // folders.
        dir = fs::temp_directory_path() / ("qx_sasup_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(Support, ProgramList) {
    struct Case {
        const char* name;
        const char* xml;  // "" : no file
        int opType;
        bool found;
        int softId;
        std::string exe;
    } cases[] = {
        {"kind found, $AppPath replaced",
         "<a><p operationtype=\"11\" SoftID=\"3\" StartApp=\"$AppPath\\t/run\"/></a>", 11, true, 3, "@t/run"},
        {"first match wins",
         "<a><p operationtype=\"4\" StartApp=\"one\"/><p operationtype=\"4\" StartApp=\"two\"/></a>", 4, true,
         0, "one"},
        {"SoftID not a number", "<a><p operationtype=\"4\" SoftID=\"x\" StartApp=\"/x\"/></a>", 4, true, 0,
         "/x"},
        {"grandchildren do not count", "<a><g><p operationtype=\"4\" StartApp=\"/x\"/></g></a>", 4, false, 0,
         ""},
        {"no such kind", "<a><p operationtype=\"5\" StartApp=\"/x\"/></a>", 4, false, 0, ""},
        {"not well-formed", "<a><p operationtype=\"4\"", 4, false, 0, ""},
        {"no file", "", 4, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the "no file" case would still find the XML of the case before it.
        fs::remove(dir / "AppInfo.xml");
        if (*c.xml) std::ofstream(dir / "AppInfo.xml") << c.xml;
        sup.SetAppPath(dir.string());
        qx::TSoftInfo info;
        EXPECT_EQ(sup.GetVirQuestAppPath(c.opType, info), c.found);
        if (!c.found) continue;
        EXPECT_EQ(info.SoftType, c.opType);
        EXPECT_EQ(info.SoftID, c.softId);
        std::string want = c.exe;
        // The folder is known only at run time, so a leading '@' in the table stands for it:
        // "@t/run" becomes dir + "/t/run". That also shows the backslash after $AppPath turned
        // into a slash.
        if (want[0] == '@') want = dir.string() + "/" + want.substr(1);
        EXPECT_EQ(info.ExeName, want);
    }
}

TEST_F(Support, OfficeKindsTakeTheListedOfficeProgramsInstallRoot) {
    std::ofstream(dir / "AppInfo.xml") << "<a><p operationtype=\"7\" SoftID=\"12\" StartApp=\"x\"/>"
                                          "<p operationtype=\"6\" SoftID=\"99\" StartApp=\"y\"/></a>";
    // SoftID 12 is the record with root key "11.0/Excel", so kind 7 gives "/opt/office/" plus
    // "EXCEL.EXE" and its StartApp "x" is ignored. Kind 6 has SoftID 99, which matches no record,
    // and gives an empty text instead of falling back to "y".
    std::ofstream(dir / "StartApp.ini") << "[InstallRoots]\n11.0/Excel=/opt/office/\n";
    sup.SetAppPath(dir.string());
    EXPECT_EQ(sup.GetVirQuestAppPath(7), "/opt/office/EXCEL.EXE");
    EXPECT_EQ(sup.GetVirQuestAppPath(6), "") << "SoftID 99 is no office record";
}

TEST_F(Support, ProgramIsLookedForNeverStarted) {
    const fs::path tool = dir / "tool";
    std::ofstream(tool) << "#!/bin/sh\n";
    fs::permissions(tool, fs::perms::owner_all);
    std::ofstream(dir / "plain") << "x";
    std::ofstream(dir / "StartApp.ini") << "[AppPaths]\nwordpad.exe=\"" << tool.string() << "\"\n";
    sup.SetAppPath(dir.string());
    EXPECT_TRUE(sup.JudgeAppIsASet("wordpad.exe"));
    EXPECT_TRUE(sup.JudgeAppIsASet(tool.string()));
    EXPECT_TRUE(sup.JudgeAppIsASet("sh"));  // on the PATH
    EXPECT_FALSE(sup.JudgeAppIsASet((dir / "plain").string())) << "not executable";
    EXPECT_FALSE(sup.JudgeAppIsASet("sndrec32.exe"));
    EXPECT_TRUE(procs.calls.empty()) << "nothing started, nothing ended";
}

TEST_F(Support, MailServerSettings) {
    sup.localIp = [] { return std::string("192.0.2.7"); };
    EXPECT_FALSE(sup.DisableMailServerAutoSite()) << "no settings file configured";
    EXPECT_EQ(sup.GetMailServerAddress(), "http://192.0.2.7");
    const fs::path ini = dir / "mail.ini";
    std::ofstream(ini) << "[config]\nAutoSite=1\nLocalAddress=http://mail.local:81\n";
    sup.settings.mailServerIni = ini.string();
    EXPECT_TRUE(sup.DisableMailServerAutoSite());
    // Reads the file anew from disk, so the switch must have been saved and not just changed in
    // memory.
    EXPECT_EQ(qx::TMemIniFile(ini.string()).ReadString("config", "AutoSite", ""), "0");
    EXPECT_EQ(sup.GetMailServerAddress(), "http://mail.local:81");
}

TEST_F(Support, AnUnreadableSettingsFileGivesTheDefaultsAndIsLogged) {
    // Larger than an INI file may be: the reader refuses it.
    const fs::path ini = dir / "StartApp.ini";
    std::ofstream(ini) << "[Desktop]\nOpener=/bin/other\n";
    // Growing the file keeps its valid start, so a reader that took just the first part would
    // return /bin/other. The default opener shows that the whole file was refused.
    fs::resize_file(ini, qx::kMaxIniFileBytes + 1);
    std::string error;
    const qx::TStartAppSettings s = qx::LoadStartAppSettings(ini.string(), &error);
    EXPECT_EQ(s.opener, qx::TStartAppSettings{}.opener);
    EXPECT_NE(error.find(ini.string()), std::string::npos) << error;

    auto log = std::make_shared<qx::test::RecordingLog>();
    // Must be set before SetAppPath, since the load error is reported during that call.
    sup.G_Log = log;
    sup.SetAppPath(dir.string());
    EXPECT_EQ(sup.settings.opener, qx::TStartAppSettings{}.opener);
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_EQ(log->lines[0].type, "Error");
    EXPECT_NE(log->lines[0].text.find("StartApp.ini"), std::string::npos) << log->lines[0].text;

    // The mail server's address falls back to the local one, and says why.
    sup.localIp = [] { return std::string("192.0.2.7"); };
    sup.settings.mailServerIni = ini.string();
    EXPECT_EQ(sup.GetMailServerAddress(), "http://192.0.2.7");
    EXPECT_EQ(log->lines.size(), 2u);
}

TEST_F(Support, ProxyIsOnlyForProgramsStartedLater) {
    sup.SetProxy("", "", false);
    EXPECT_TRUE(sup.ProxyEnvironment().empty());
    sup.SetProxy("proxy.example", "8080", true);
    ASSERT_EQ(sup.ProxyEnvironment().size(), 4u);
    EXPECT_EQ(sup.ProxyEnvironment()[0], "http_proxy=http://proxy.example:8080");
    sup.SetProxy("proxy.example", "8080", false);
    EXPECT_TRUE(sup.ProxyEnvironment().empty());
}

}  // namespace
