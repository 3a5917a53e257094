/*
 * Exercises the client configuration by writing ini files into a scratch folder, loading them, and
 * comparing the getters, the published property list and the error text with expected values.
 * Table-driven tests mostly build a fresh configuration per row, so that a value seen in one row
 * cannot come from the row before. Control runs from a written file through Load to the getters;
 * ReLoad and UpdateFile are tried afterwards, because both return false while no file has been
 * loaded. The data folder tests replace the volume table and the clock with fakes but use real
 * directories. The remaining tests cover the refusal of an empty program folder, the marking of
 * secret properties and the file extension settings.
 */
#include "model/config/qx_config.h"

#include "base/clock.h"
#include "base/codepage.h"
#include "base/datetime.h"
#include "base/strings.h"
#include "model/config/config_svr_info.h"
#include "model/config/file_ext_config.h"
#include "model/config/table_info.h"
#include "model/services/local_param.h"
#include "platform/storage/file_system.h"

#include "platform/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace qx {
namespace {

// Flattens the property list into a map for lookup by name. If a name came twice the later value
// would win silently; SecretsAreMarked is the test that catches duplicates.
std::map<std::string, std::string> props(const TQXConfig& c) {
    std::map<std::string, std::string> m;
    for (const auto& p : c.Properties()) m[p.name] = p.value;
    return m;
}

// Opens in binary mode so that the \r\n line ends are compared exactly as stored. A file that
// cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The test framework makes a new fixture object for each test, so every test starts with a scratch
// folder of its own.
class QXConfigTest : public ::testing::Test {
protected:
    // Calls within a test share this one path, so the text of a table row takes the place of the
    // previous row's. The returned path is what Load is given.
    std::string config(const std::string& text) { return d.write("config/Config.ini", text); }
    test::ScratchDir d;
};

// An absent file makes Load return false with an empty LastError, which sets it apart from a
// malformed one. The settings then hold plain zeros and empty strings, not defaults: ServerPort is
// 0 here but 9771 as soon as a file with a bare [comm] section is read.
TEST_F(QXConfigTest, NoFileLeavesEverythingEmpty) {
    TQXConfig c(nullptr, d.path(), qx::platform::FileSystem(), qx::Clock());
    EXPECT_FALSE(c.Load(d / "config/Config.ini"));
    EXPECT_EQ(c.LastError(), "");
    EXPECT_FALSE(c.Loaded());
    EXPECT_EQ(c.ServerPort(), 0);
    EXPECT_FALSE(c.QuestionRandom());
    EXPECT_EQ(c.StuRealDir(), "");
    EXPECT_EQ(c.AppTitle(), "");
    EXPECT_EQ(c.StuAnswerEncryptV(), 0);
    EXPECT_EQ(c.DataServiceClient().HostPort, 0);
    EXPECT_FALSE(c.ReLoad());
    EXPECT_FALSE(c.UpdateFile());
}

// Pins the value that each listed property takes when its key is absent. Changing a default in the
// configuration means changing its row here.
TEST_F(QXConfigTest, EmptyCommSectionGivesEveryDefault) {
    TQXConfig c(nullptr, d.path(), qx::platform::FileSystem(), qx::Clock());
    ASSERT_TRUE(c.Load(config("[comm]\r\n"))) << c.LastError();
    const std::map<std::string, std::string> expected = {
        {"AppTitle", "考试系统"},
        {"OffLineDelay", "3"},
        {"ServerPort", "9771"},
        {"AdminListenPort", "9773"},
        {"ClientPort", "9772"},
        {"ClientListenPort", "9774"},
        {"SignClientPort", "9775"},
        {"KDFileServerPort", "9090"},
        {"KDServerPort", "9095"},
        {"KCHToKDLocalPort", "9085"},
        {"EnvirTeacherPort", "30196"},
        {"language", "zh"},
        {"LogLevel", "Normal"},
        {"ProductClassify", "network"},
        {"SupportFormalExam", "False"},
        {"DefaultImportType", "Compose"},
        {"KSStateFile", "szlib.zdb"},
        {"VerifyClassify", "VerifyCode"},
        {"TimeSyncWay", "None"},
        {"TimeSyncInterv", "15"},
        {"AppClassify", ""},
        {"PublishedTime", "2013-10-08 00:00:00"},
        {"CanSeeAnswerAndAnalyze", "False"},
        {"AutoSaveTimeInterv", "5"},
        {"HeartInterval", "30"},
        {"AnswerFileVerifyType", "MD5"},
        {"StuDirectoryDisk", "virtual"},
        {"VirtualDisk", "Y"},
        {"ClientDataPath", ""},
        {"StuRealDir", "qxtemp/"},
        {"SuperUser", "admin"},
        {"SuperUserPass", "573"},
        {"StuKeyName", "Permitcard"},
        {"StuKeyDisplay", "准考证号"},
        {"PFClassify", "None"},
        {"IsAutoSavePX", "False"},
        {"KSMode", ""},
        {"BeLateToExam", "15"},
        {"CanLogonBeforeExam", "10"},
        {"HandPaperMustLater", "0"},
        {"MonitorExamModle", "InOrder"},
        {"PaperShowWay", ""},
        {"QuestionRandom", "True"},
        {"OptionRandom", "True"},
        {"QuestypeConfuse", "False"},
        {"HaveIEQuestion", "True"},
        {"IsAllConfigSucess", "True"},
        {"BaseCompressType", "zip"},
        {"ExportModel", "Whole"},
        {"IncludeReportTools", "True"},
        {"ExportFormat", "Dir"},
        {"CompressPwd", "Tx5qLm3"},
        {"ExportEncryptType", "AES"},
        {"ExportEncryptPwd", "@Lx4pNd9w#"},
        {"MachineSeatNoSortType", "stPcIP"},
        {"MouseMoveForbid", "False"},
        {"StuDB_AnswerFileType", "1"},
        {"StuDB_AnswerFileName", ""},
        {"StuDB_CompressFileName", ".qx"},
        {"StuAnswerEncrypt", "AES"},
        {"StuAnswerEncryptV", "2"},
        {"StuEncryptPass", "@Tq7mWv3kRz#"},
        {"DJCompressPwd", "Kq7vRt2mZx9"},
        {"KWDBInfo.DBType", "0"},
        {"KWDBInfo.EncryptCode", "0"},
        {"KWDBInfo.AllowImportMinutesAC", "5"},
        {"KWDBInfo.AllowExamDelayMinutes", "15"},
        {"IsMultiTK", "False"},
        {"TKDBInfo.CurrSelectTK", "1"},
        {"DataServiceClient.HostAddress", ""},  // "$ServerIP" with no address set
        {"DataServiceClient.HostPort", "9721"},
        {"DataServiceClient.StallSeconds", "30"},
        {"WebService.HostAddress", ""},
        {"WebService.HostPort", "0"},
    };
    // The loop runs over the expected names, so a property that is published but not listed above
    // does not fail the test.
    auto got = props(c);
    for (const auto& [name, value] : expected) {
        // The presence check must come before the lookup: operator[] would insert an empty entry,
        // and an absent property would then pass for one whose default is empty, such as
        // AppClassify.
        ASSERT_TRUE(got.count(name)) << name;
        EXPECT_EQ(got[name], value) << name;
    }
}

// Each row writes one key and reads one property back. What bad text turns into depends on the
// key: ServerPort "12a" falls back to its default 9771, while TimeSyncInterv "abc" becomes 0
// although its default is 15.
TEST_F(QXConfigTest, Conversions) {
    // The key is the name in the file and the property is the published name. They can differ:
    // CompressFileName in [StuDB] is published as StuDB_CompressFileName, and one AnswerEncrypt
    // key feeds both a name and a numeric code.
    struct Case {
        std::string section, key, value, property, expected;
    } cases[] = {
        {"comm", "ServerPort", "12a", "ServerPort", "9771"},
        {"comm", "ServerPort", "$10", "ServerPort", "16"},
        {"comm", "TimeSyncInterv", "abc", "TimeSyncInterv", "0"},
        {"comm", "TimeSyncInterv", "", "TimeSyncInterv", "0"},
        {"DataServiceClient", "HostPort", "x", "DataServiceClient.HostPort", "0"},
        {"DataServiceClient", "HostPort", "8080", "DataServiceClient.HostPort", "8080"},
        {"DataServiceClient", "StallSeconds", "5", "DataServiceClient.StallSeconds", "5"},
        {"DataServiceClient", "StallSeconds", "-3", "DataServiceClient.StallSeconds", "0"},
        {"comm", "QuestionRandom", "0", "QuestionRandom", "False"},
        {"comm", "QuestionRandom", "yes", "QuestionRandom", "True"},
        {"comm", "SupportFormalExam", "TRUE", "SupportFormalExam", "True"},
        {"comm", "SupportFormalExam", "-1", "SupportFormalExam", "True"},
        {"comm", "PublishedTime", "2020-01-02 03:04:05", "PublishedTime", "2020-01-02 03:04:05"},
        {"comm", "PublishedTime", "soon", "PublishedTime", "2013-10-08 00:00:00"},
        {"comm", "StuKeyDisplay", "   ", "StuKeyDisplay", "准考证号"},
        {"comm", "StuKeyDisplay", "考号", "StuKeyDisplay", "考号"},
        {"comm", "LogLevel", "", "LogLevel", ""},  // an empty value stays empty
        {"StuDB", "CompressFileName", "", "StuDB_CompressFileName", ".qx"},
        {"comm", "StuDirectoryDisk", "Real", "StuDirectoryDisk", "real"},
        {"comm", "MachineSeatNoSortType", "stPcName", "MachineSeatNoSortType", "stPcName"},
        {"comm", "MachineSeatNoSortType", "stpcname", "MachineSeatNoSortType", "stPcIP"},
        {"StuDB", "AnswerEncrypt", "des", "StuAnswerEncrypt", "DES"},
        {"StuDB", "AnswerEncrypt", "des", "StuAnswerEncryptV", "1"},
        {"StuDB", "AnswerEncrypt", "none", "StuAnswerEncryptV", "0"},
        {"KWDB", "Encrypt", "xor", "KWDBInfo.EncryptCode", "3"},
        {"KWDB", "AllowImportMinutesAC", " 7 ", "KWDBInfo.AllowImportMinutesAC", "7"},
        {"WebServiceClient", "HostAddress", "web.local", "WebService.HostAddress", "web.local"},
    };
    for (const auto& k : cases) {
        TQXConfig c(nullptr, d.path(), qx::platform::FileSystem(), qx::Clock());
        // Without a byte-order mark the file is in the ANSI code page.
        ASSERT_TRUE(c.Load(config(toAnsi("[" + k.section + "]\r\n" + k.key + "=" + k.value + "\r\n"))))
            << c.LastError();
        // The comparison is on published text, so it also fixes the output form: "yes" comes back
        // as "True", "$10" is read as hexadecimal and comes back as "16", and " 7 " comes back
        // without its blanks.
        EXPECT_EQ(props(c)[k.property], k.expected) << k.key << "=" << k.value;
    }
}

// Auto-save needs two keys to agree: the word true and the mode Practice, both regardless of case.
// "1" does not count here, unlike the ordinary switches, where a nonzero number means True.
TEST_F(QXConfigTest, AutoSaveOnlyForTrueInPracticeMode) {
    struct Case {
        std::string autoSave, mode;
        bool expected;
    } cases[] = {
        {"true", "practice", true}, {"TRUE", "Practice", true}, {"1", "Practice", false},
        {"True", "Exam", false},    {"", "Practice", false},    {"True", "", false},
    };
    for (const auto& k : cases) {
        TQXConfig c(nullptr, d.path(), qx::platform::FileSystem(), qx::Clock());
        // KSMode comes after IsAutoSavePX in the file and in the reading order.
        ASSERT_TRUE(c.Load(config("[comm]\r\nIsAutoSavePX=" + k.autoSave + "\r\nKSMode=" + k.mode + "\r\n")));
        // Because KSMode is read last, a result fixed while IsAutoSavePX was being read would not
        // yet know the mode, and the first two rows would fail.
        EXPECT_EQ(c.IsAutoSavePX(), k.expected) << k.autoSave << "/" << k.mode;
    }
}

// Some keys do not fall back on bad text but stop the load. The rows cover a boolean, a
// non-numeric integer and an integer that is present but empty.
TEST_F(QXConfigTest, MalformedKeysFailTheLoadNamingFileAndKey) {
    struct Case {
        std::string section, key, value, message;
    } cases[] = {
        {"comm", "IncludeReportTools", "maybe",
         "[comm] IncludeReportTools: 'maybe' is not a valid boolean value"},
        {"KWDB", "AllowImportMinutesAC", "abc",
         "[KWDB] AllowImportMinutesAC: 'abc' is not a valid integer value"},
        {"KWDB", "AllowExamDelayMinutes", "",
         "[KWDB] AllowExamDelayMinutes: '' is not a valid integer value"},
    };
    for (const auto& k : cases) {
        TQXConfig c(nullptr, d.path(), qx::platform::FileSystem(), qx::Clock());
        // The bad key stands between a good value and the [TKDB] section, which shows where
        // reading stopped. In the first row [comm] appears twice, and both parts count: ServerPort
        // comes from the first, the bad key from the second.
        const std::string file = config("[comm]\r\nServerPort=1234\r\n[" + k.section + "]\r\n" + k.key + "=" +
                                        k.value + "\r\n[TKDB]\r\nModuleid=M1\r\n");
        EXPECT_FALSE(c.Load(file)) << k.key;
        // The message is the file path, a colon, then the section, key and offending value, so a
        // user can find the line to correct.
        EXPECT_EQ(c.LastError(), file + ": " + k.message);
        // Loaded() is true even though Load returned false. It therefore does not prove a complete
        // read; callers need the result of Load for that.
        EXPECT_TRUE(c.Loaded());
        EXPECT_EQ(c.ServerPort(), 1234);       // read before the fault
        EXPECT_EQ(c.TKDBInfo().Moduleid, "");  // after it
        // The bad key is still in the file on disk, so reading it again cannot succeed.
        EXPECT_FALSE(c.ReLoad());
    }
}

// Section and key names match in any mix of cases. One key is taken from each of six sections, so
// that a section compared exactly would show up.
TEST_F(QXConfigTest, MixedCaseSectionsAndKeys) {
    TQXConfig c(nullptr, d.path(), qx::platform::FileSystem(), qx::Clock());
    // The text opens with the UTF-8 byte-order mark, so the Chinese title is decoded as UTF-8.
    // Without the mark it would be taken as ANSI, which is why Conversions passes its text through
    // toAnsi.
    ASSERT_TRUE(c.Load(config(
        "\xEF\xBB\xBF[sys]\r\nAPPTITLE=练习\r\n[COMM]\r\nserverport=1\r\n[studb]\r\nanswerfilename=a.qx\r\n"
        "[kwdb]\r\ndbfilename=kw.mdb\r\n[tkdb]\r\nISMULTITK=1\r\n[dataserviceclient]\r\nuser=u\r\n")));
    EXPECT_EQ(c.AppTitle(), "练习");
    EXPECT_EQ(c.ServerPort(), 1);
    EXPECT_EQ(c.StuDB_AnswerFileName(), "a.qx");
    EXPECT_EQ(c.KWDBInfo().DBFileName, "kw.mdb");
    EXPECT_TRUE(c.IsMultiTK());
    EXPECT_EQ(c.DataServiceClient().User, "u");
}

// The placeholder is recognised in any case and replaced by the address given through SetServerIP.
// With no address set it becomes an empty host, not the literal placeholder text.
TEST_F(QXConfigTest, ServerIpPlaceholder) {
    struct Case {
        std::string section, address, serverIP, expected;
    } cases[] = {
        {"DataServiceClient", "$SERVERIP", "10.1.2.3", "10.1.2.3"},
        {"DataServiceClient", "$SERVERIP", "", ""},
        {"DataServiceClient", "", "10.1.2.3", ""},  // an empty value is not the placeholder
        {"DataServiceClient", "host.local", "10.1.2.3", "host.local"},
        {"WebServiceClient", "$ServerIp", "10.9.9.9", "10.9.9.9"},
    };
    for (const auto& k : cases) {
        TQXConfig c(nullptr, d.path(), qx::platform::FileSystem(), qx::Clock());
        // The address is handed over before Load, and the getters are read after it, so the host
        // seen below is already the replaced one.
        c.SetServerIP(k.serverIP);
        ASSERT_TRUE(c.Load(config("[" + k.section + "]\r\nHostAddress=" + k.address + "\r\n")));
        const auto& service = k.section == "WebServiceClient" ? c.WebService() : c.DataServiceClient();
        EXPECT_EQ(service.HostAddress, k.expected) << k.address << " / " << k.serverIP;
    }
    // Absent, the data service's host is the placeholder itself.
    TQXConfig c(nullptr, d.path(), qx::platform::FileSystem(), qx::Clock());
    c.SetServerIP("192.168.0.9");
    ASSERT_TRUE(c.Load(config("[comm]\r\n")));
    EXPECT_EQ(c.DataServiceClient().HostAddress, "192.168.0.9");
    // The web service has no placeholder as its default, so an absent host stays empty even though
    // a server address is set.
    EXPECT_EQ(c.WebService().HostAddress, "");
}

// Load starts again from the defaults instead of merging into the earlier settings. The server
// address survives because it came from the caller, not from a file.
TEST_F(QXConfigTest, SecondLoadReplacesSettingsButKeepsServerIp) {
    TQXConfig c(nullptr, d.path(), qx::platform::FileSystem(), qx::Clock());
    c.SetServerIP("10.0.0.1");
    ASSERT_TRUE(c.Load(config("[comm]\r\nServerPort=1\r\nHeartInterval=7\r\n")));
    // Changes the value in memory, so that the next load has something to discard besides what the
    // first file held.
    c.SetHeartInterval(99);
    EXPECT_EQ(c.HeartInterval(), 99);
    ASSERT_TRUE(c.Load(d.write("config/Other.ini", "[comm]\r\nClientPort=2\r\n")));
    EXPECT_EQ(c.ServerPort(), 9771);
    EXPECT_EQ(c.ClientPort(), 2);
    // Neither the 7 of the first file nor the 99 set by hand remains; the key is absent from the
    // second file, so the default 30 applies.
    EXPECT_EQ(c.HeartInterval(), 30);
    EXPECT_EQ(c.DataServiceClient().HostAddress, "10.0.0.1");
    // A missing file afterwards changes nothing.
    EXPECT_FALSE(c.Load(d / "config/None.ini"));
    // The settings of the last good load stay in force. Clearing them on a missing file would make
    // this 0.
    EXPECT_EQ(c.ClientPort(), 2);
}

// Case is ignored but blanks are not trimmed, so " AES" gives 0. An unknown name and NONE share
// that code, and a caller cannot tell them apart from the number.
TEST(QXConfigStatic, EncryTypeNameToCode) {
    const std::pair<const char*, int> cases[] = {{"DES", 1},  {"aes", 2}, {"Aes", 2}, {"xor", 3},
                                                 {"NONE", 0}, {"", 0},    {"RSA", 0}, {" AES", 0}};
    for (const auto& [name, code] : cases) EXPECT_EQ(TQXConfig::EncryTypeNameToCode(name), code) << name;
}

// Values from an exam package replace those of the file. Text that is no boolean gives a fixed
// result for each setting: true for the question and option order, false for the question type
// order.
TEST_F(QXConfigTest, PackageDisplayRulesOverrideTheFile) {
    TQXConfig c(nullptr, d.path(), qx::platform::FileSystem(), qx::Clock());
    // These values are chosen to be overridden: OptionRandom is 0 here, yet the first row expects
    // true for an empty argument, so the fallback is not the value from the file.
    ASSERT_TRUE(c.Load(config("[comm]\r\nPaperShowWay=whole\r\nQuestionRandom=1\r\nOptionRandom=0\r\n")));
    struct Case {
        std::string questionConfuse, questypeConfuse, choiseConfuse;
        bool questionRandom, questypeConfuse2, optionRandom;
    } cases[] = {
        {"0", "1", "", false, true, true},
        {"1", "", "0", true, false, false},
        {"x", "x", "x", true, false, true},
        {"False", "True", "TRUE", false, true, true},
    };
    // One configuration serves every row on purpose. The third row expects OptionRandom to be true
    // right after the second made it false, which shows that unreadable text does not keep the
    // previous value.
    for (const auto& k : cases) {
        // The two "any" arguments are fillers; no expectation below depends on them.
        c.UpdateTKConfigParam("Single", "any", k.questionConfuse, k.questypeConfuse, k.choiseConfuse, "any");
        EXPECT_EQ(c.PaperShowWay(), "Single");
        EXPECT_EQ(c.QuestionRandom(), k.questionRandom) << k.questionConfuse;
        EXPECT_EQ(c.QuestypeConfuse(), k.questypeConfuse2) << k.questypeConfuse;
        EXPECT_EQ(c.OptionRandom(), k.optionRandom) << k.choiseConfuse;
    }
}

// Follows a changed question bank selection from memory, through ReLoad, to the file, and then
// provokes a write error.
TEST_F(QXConfigTest, WriteTKDbInfoReloadAndUpdateFile) {
    TQXConfig c(nullptr, d.path(), qx::platform::FileSystem(), qx::Clock());
    const std::string file = config("[TKDB]\r\nEncrypt=AES\r\nCurrSelectTK=3\r\n");
    ASSERT_TRUE(c.Load(file));
    // Encrypt is left unset in this record, so it can be seen whether SetTKDBInfo merges with the
    // loaded record or replaces it.
    TTKDB tk;
    tk.CurrSelectTK = 5;
    tk.Moduleid = "M7";
    tk.Currid = "C1";
    tk.CurrParaName = "P";
    c.SetTKDBInfo(tk);
    EXPECT_EQ(c.TKDBInfo().Encrypt, "");                                       // the whole record is copied
    EXPECT_EQ(readFile(file), "[TKDB]\r\nEncrypt=AES\r\nCurrSelectTK=3\r\n");  // memory only so far
    // ReLoad takes Encrypt from the file again but keeps the selection made in memory:
    // CurrSelectTK stays 5 although the file said 3.
    ASSERT_TRUE(c.ReLoad());
    EXPECT_EQ(c.TKDBInfo().Encrypt, "AES");
    EXPECT_EQ(c.TKDBInfo().CurrSelectTK, 5);
    EXPECT_EQ(c.TKDBInfo().Moduleid, "M7");

    EXPECT_TRUE(c.UpdateFile());
    // A second object has no memory of the first, so the 5 and the "P" it reports must have come
    // from the disk.
    TQXConfig again(nullptr, d.path(), qx::platform::FileSystem(), qx::Clock());
    ASSERT_TRUE(again.Load(file));
    EXPECT_EQ(again.TKDBInfo().CurrSelectTK, 5);
    EXPECT_EQ(again.TKDBInfo().CurrParaName, "P");

    // A write that cannot happen is reported.
    std::filesystem::remove(file);
    // A directory at that path blocks the write for any user. Removing write permission would not
    // do, since the root user is not bound by it.
    std::filesystem::create_directory(file);  // a folder now stands where the file was
    EXPECT_FALSE(c.UpdateFile());
    EXPECT_NE(c.LastError(), "");
}

// The template is filled in order: the first %s takes the full database path, the second the
// password, and %% becomes a single percent sign. The relative DBPath is placed under the program
// folder and its backslashes become slashes.
TEST_F(QXConfigTest, ExamAffairsConnectionString) {
    TQXConfig c(nullptr, d.path(), qx::platform::FileSystem(), qx::Clock());
    ASSERT_TRUE(
        c.Load(config("[KWDB]\r\nDBPath=data\\kw\\\r\nDBFileName=kw.mdb\r\nDBPassword=pw\r\n"
                      "DBConnectString=Source=%s;Password=%s;100%%\r\n")));
    EXPECT_EQ(c.KWDBConnString(), "Source=" + d.path() + "/data/kw/kw.mdb;Password=pw;100%");
    // With DBType 1 the result is empty whatever the template says, so the stray %s is never
    // expanded into a path.
    ASSERT_TRUE(c.Load(config("[KWDB]\r\nDBType=1\r\nDBConnectString=x%s\r\n")));
    EXPECT_EQ(c.KWDBConnString(), "");
}

// LoadDisplayConfig takes no path; it looks under the program folder given to the constructor.
// Until the view file exists it returns false, and a later call finds it.
TEST_F(QXConfigTest, DisplayConfig) {
    TQXConfig c(nullptr, d.path(), qx::platform::FileSystem(), qx::Clock());
    EXPECT_FALSE(c.LoadDisplayConfig());
    d.write("Config/View.ini", "[KChManageView]\r\nStuDisplayCol=a,b\r\n");
    EXPECT_TRUE(c.LoadDisplayConfig());
    EXPECT_EQ(c.ManageDisplayFields(), "a,b");
}

// The program folder is its owner's to give: an empty one is refused by name, never looked up.
TEST(ProgramFolder, AnEmptyOneIsRefusedByTheObjectThatNeedsIt) {
    // Each name is both the label of the row and the start of the expected message, so it has to
    // match the wording of the code that throws.
    const std::pair<std::string, std::function<void()>> cases[] = {
        {"client configuration", [] { TQXConfig c(nullptr, "", platform::FileSystem(), Clock()); }},
        {"server settings", [] { TConfigSvrInfo s("", nullptr, false); }},
        {"file extensions", [] { (void)TFileExtConfig::GetQuestFileExt(""); }},
        {"table-name map", [] { (void)TDB_TableInfo::Load("", nullptr); }},
        {"local parameters", [] { TLocalParam().SetAppPath(""); }},
    };
    for (const auto& [name, make] : cases) {
        try {
            make();
            // Reached only if nothing was thrown. ADD_FAILURE records the miss without leaving the
            // loop, so the remaining owners are still tried.
            ADD_FAILURE() << name << ": an empty program folder was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), name + ": no program folder given");
        }
    }
}

// A configuration made without a program folder reads no file.
TEST_F(QXConfigTest, WithoutAProgramFolderNothingIsRead) {
    // The view file does exist, so the false from LoadDisplayConfig below is due to the absent
    // program folder and not to an absent file.
    d.write("config/view.ini", "[KChManageView]\r\nStuDisplayCol=a\r\n");
    TQXConfig none;
    EXPECT_FALSE(none.Load(config("[comm]\r\nKSMode=1\r\n")));
    // A default-constructed configuration reports the same text as the constructor that is given
    // an empty folder, but through LastError instead of an exception.
    EXPECT_EQ(none.LastError(), "client configuration: no program folder given");
    EXPECT_FALSE(none.Loaded());
    EXPECT_FALSE(none.LoadDisplayConfig());
}

// Checks the secret mark against a naming rule, in both directions: a name that looks secret must
// be marked, and a marked one must look secret. A secret property with another kind of name needs
// the rule below extended.
TEST(QXConfigProperties, SecretsAreMarked) {
    TQXConfig c;
    std::set<std::string> names;
    for (const auto& p : c.Properties()) {
        // insert reports false in its second member when the name is already present, which is how
        // a property published twice is found.
        EXPECT_TRUE(names.insert(p.name).second) << "twice: " << p.name;
        auto ends = [&p](const char* tail) { return EndsText(tail, p.name); };
        // PromptPass and PromptExamTimePass are about time passing, not passwords.
        const bool looksSecret = (ends("Pass") && !StartsText("Prompt", p.name)) || ends("Pwd") ||
                                 ends("Password") || ends("BaseKey") || p.name == "KWDBConnString";
        EXPECT_EQ(p.secret, looksSecret) << p.name;
    }
}

// The data folder on a fake file-system table, given to the configuration (not installed
// process-wide: the rule must ask the one it was given).
class DataFolderRule : public QXConfigTest {
protected:
    // Both folders are made on the real disk: mnt/data is the one configured in the tests and own
    // is the one to fall back on. The fake supplies the volume's kind and whether it can be
    // written.
    void SetUp() override {
        std::filesystem::create_directories(d / "mnt/data");
        std::filesystem::create_directories(d / "own");
    }
    // Leaves a single volume, mounted at the scratch folder, so every path the tests use belongs
    // to it and shares its kind and write flag.
    void volume(platform::VolumeKind kind, bool writable) {
        fs.volumes = {{{d.path(), "ext4", "/dev/x", kind}, 1u << 30, writable}};
    }
    // Loads a file naming the given data folder and returns the folder actually chosen. The
    // fallback is handed over before Load; the text about a switch is kept in told for the caller
    // to check.
    std::string load(const std::string& path, const std::string& own) {
        TQXConfig c(nullptr, d.path(), fs, clock);
        c.SetOwnDataPath(own);
        EXPECT_TRUE(c.Load(config("[comm]\r\nClientDataPath=" + path + "\r\n"))) << c.LastError();
        // The working folder must follow the chosen data folder, not the configured one. The plain
        // concatenation also relies on ClientDataPath ending in a slash.
        EXPECT_EQ(c.StuRealDir(), c.ClientDataPath() + "qxtemp/");
        told = c.DataPathSwitchText();
        return c.ClientDataPath();
    }
    platform::FakeFileSystem fs;
    std::string told;  // what the last load says of a switch
    // Set to a chosen moment, so the folder check does not depend on the time of the machine.
    FakeClock clock{EncodeDateTime(2026, 1, 2, 3, 4, 5)};
};

TEST_F(DataFolderRule, KeptOnAFixedWritableFolder) {
    volume(platform::VolumeKind::Fixed, true);
    // The path is cleaned before it is used: outer blanks go, doubled slashes and backslashes
    // become one slash, and a final slash is added. Without a switch the text stays empty.
    EXPECT_EQ(load("  " + d.path() + "//mnt\\\\data ", d / "own/"), d / "mnt/data/");
    EXPECT_EQ(told, "");
    // The probe leaves nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(d / "mnt/data"));
}

// The first three rows are refused for the kind of volume although it can be written; the last two
// sit on a fixed volume and are refused for being read-only and for not existing.
TEST_F(DataFolderRule, MovedToTheProgramsOwnDataFolder) {
    // Each switch says which folder, why, and which folder is used instead.
    struct Case {
        platform::VolumeKind kind;
        bool writable;
        std::string folder;
        std::string cause;
    } cases[] = {
        {platform::VolumeKind::Removable, true, "mnt/data", "可移动磁盘（ext4 "},
        {platform::VolumeKind::Network, true, "mnt/data", "网络磁盘（ext4 "},
        {platform::VolumeKind::Virtual, true, "mnt/data", "内存或虚拟磁盘（ext4 "},
        {platform::VolumeKind::Fixed, false, "mnt/data", "不能写入"},
        {platform::VolumeKind::Fixed, true, "mnt/missing", "目录不存在"},
    };
    for (const auto& k : cases) {
        volume(k.kind, k.writable);
        EXPECT_EQ(load(d / k.folder, d / "own/"), d / "own/")
            << static_cast<int>(k.kind) << k.writable << k.folder;
        // rfind with position 0 tests whether the text starts with the given words. Only the
        // opening of the cause is compared, so details after it are free to vary.
        EXPECT_EQ(told.rfind("数据目录 " + (d / k.folder) + "/ 不能使用（" + k.cause, 0), 0u) << told;
        EXPECT_TRUE(EndsText("），改用 " + (d / "own/"), told)) << told;
    }
    // With no folder of its own known the configured one stays for the start-up to judge.
    volume(platform::VolumeKind::Removable, true);
    EXPECT_EQ(load(d / "mnt/data", ""), d / "mnt/data/");
    EXPECT_EQ(told, "");
}

// Calls the folder check directly, without a configuration around it. It accepts an existing
// writable directory and refuses a missing one, a plain file and an empty path.
TEST_F(DataFolderRule, ProbeOfTheFolderItself) {
    volume(platform::VolumeKind::Fixed, true);
    EXPECT_TRUE(QX_CheckDiskIsValid(d / "mnt/data", fs, clock));
    EXPECT_FALSE(QX_CheckDiskIsValid(d / "mnt/none", fs, clock));
    EXPECT_FALSE(QX_CheckDiskIsValid(d.write("mnt/file", "x"), fs, clock));
    EXPECT_FALSE(QX_CheckDiskIsValid("", fs, clock));
    // Changes one thing on a folder that was accepted above, so the refusal that follows can only
    // come from the write flag.
    fs.volumes[0].writable = false;
    EXPECT_FALSE(QX_CheckDiskIsValid(d / "mnt/data", fs, clock));
    // Covers the accepted check and the refused one together: neither may leave a trial file in
    // the data folder.
    EXPECT_TRUE(std::filesystem::is_empty(d / "mnt/data"));
}

// First reads each extension with no settings file present, then with a file that sets some of the
// keys.
TEST(FileExtConfig, DefaultsAndOwnKeys) {
    test::ScratchDir d;
    EXPECT_EQ(TFileExtConfig::GetQuestFileExt(d.path()), ".qtx");
    EXPECT_EQ(TFileExtConfig::GetQuestDataFileExt(d.path()), ".qtxd");
    EXPECT_EQ(TFileExtConfig::GetQuestIndexFileExt(d.path()), ".qtxi");
    EXPECT_EQ(TFileExtConfig::GetQuestRecordFileExt(d.path()), ".mp3");
    EXPECT_EQ(TFileExtConfig::GetSignFileExt(d.path()), ".sig");
    EXPECT_EQ(TFileExtConfig::GetSignFileFingerExt(d.path()), ".fin");
    EXPECT_EQ(TFileExtConfig::GetSignFilePhotoExt(d.path()), ".pic");

    // The same folder gave ".qtx" a moment ago, so the values must be read afresh and not
    // remembered from the first call. A key missing from the file keeps its default, as the index
    // extension shows.
    d.write("config/fileextconfig.ini",
            "[COMM]\r\nQuestFileExt=.abc\r\nQuestRecordFileExt=.ogg\r\nSignFileExt=\r\n");
    EXPECT_EQ(TFileExtConfig::GetQuestFileExt(d.path()), ".abc");
    EXPECT_EQ(TFileExtConfig::GetQuestIndexFileExt(d.path()), ".qtxi");
    EXPECT_EQ(TFileExtConfig::GetQuestRecordFileExt(d.path()), ".ogg");
    EXPECT_EQ(TFileExtConfig::GetSignFileExt(d.path()), "");  // present but empty
}

}  // namespace
}  // namespace qx
