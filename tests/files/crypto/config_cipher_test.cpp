// The configuration and the package descriptors read from files whose entries are enciphered
// with the real DES and AES forms.
#include "base/clock.h"
#include "base/durable_file.h"
#include "files/crypto/encrypt_factory.h"
#include "model/config/cipher_constants.h"
#include "model/config/config_svr_info.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/packet_describe.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "platform/storage/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qx {
namespace {

// Checks that the configuration classes work on INI files whose entries are enciphered with DES
// (mode 1) or AES (mode 2). protectedFile produces such a file through TIniReaderWriter, and
// brokenFile adds one entry with a findable name and an unreadable value; the classes under test
// then load the result. They differ in how they report a bad entry: TQXConfig returns false and
// fills LastError, TPacketDescribe keeps what it has read, and TTkConfigInfo and TConfigSvrInfo
// throw EIniError. The tests pin down these differences as well as the values read.
class ConfigCipher : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qx_ccfg_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    struct Entry {
        std::string section, key, value;
    };
    // A protected file written by our own reader/writer.
    std::string protectedFile(const std::string& name, int mode, const std::vector<Entry>& entries) {
        const std::string file = dir + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        // The mode has to be in the file before LoadFile, because the reader takes it from there
        // and WriteString then stores the entries in that form.
        EXPECT_TRUE(WriteFileDurable(file, "[SYS]\r\nfilemode=" + std::to_string(mode) + "\r\n"));
        TIniReaderWriter ini(&factory);
        ini.LoadFile(file);
        for (const auto& e : entries) ini.WriteString(e.section, e.key, e.value);
        ini.UpdateFile();
        return file;
    }
    // A file with one entry whose stored value is not an enciphered form.
    std::string brokenFile(const std::string& name, int mode, const std::string& section,
                           const std::string& key, const std::vector<Entry>& before = {}) {
        // The sound entries are written first, so a test can check what a load makes of them when
        // it meets the bad one.
        const std::string file = protectedFile(name, mode, before);
        int32_t err = 0;
        // The name is enciphered with the mode and key the reader will use; otherwise the entry
        // would count as absent and its value would never be deciphered.
        const std::string storedKey = factory.Encrypt(static_cast<uint8_t>(mode), key, IniEntryKey(), err);
        EXPECT_EQ(err, 0);
        // TMemIniFile stores text as given, which is what lets a value that is not hex into an
        // enciphered file.
        TMemIniFile raw(file);
        raw.WriteString(section, storedKey, "ZZ-not-hex");
        raw.UpdateFile();
        return file;
    }
    static std::string read(const std::string& p) {
        std::string b;
        EXPECT_TRUE(ReadFileBytes(p, b));
        return b;
    }
    TEncryptFactory factory;
    std::string dir;
};

TEST_F(ConfigCipher, ConfigurationInBothModes) {
    for (int mode : {1, 2}) {
        const std::string file = protectedFile("config/Config.ini", mode,
                                               {{"comm", "ServerPort", "1234"},
                                                {"comm", "KSMode", "Practice"},
                                                {"comm", "IsAutoSavePX", "true"},
                                                {"StuDB", "EncryptPass", "pw-of-answers"},
                                                {"KWDB", "AllowImportMinutesAC", "7"},
                                                {"DataServiceClient", "HostAddress", "$SERVERIP"}});
        const std::string bytes = read(file);
        // Neither the entry name nor the value may be readable in the raw bytes.
        EXPECT_EQ(bytes.find("ServerPort"), std::string::npos) << mode;
        EXPECT_EQ(bytes.find("pw-of-answers"), std::string::npos) << mode;

        TQXConfig c(&factory, dir, qx::platform::FileSystem(), qx::Clock());
        // The address is set before the load, and the $SERVERIP in HostAddress has to come out as
        // 10.1.1.1.
        c.SetServerIP("10.1.1.1");
        ASSERT_TRUE(c.Load(file)) << mode << ": " << c.LastError();
        EXPECT_EQ(c.ServerPort(), 1234);
        EXPECT_TRUE(c.IsAutoSavePX());
        EXPECT_EQ(c.StuEncryptPass(), "pw-of-answers");
        EXPECT_EQ(c.KWDBInfo().AllowImportMinutesAC, 7);
        EXPECT_EQ(c.DataServiceClient().HostAddress, "10.1.1.1");
        EXPECT_EQ(c.ClientPort(), 9772);  // absent: default
    }
}

TEST_F(ConfigCipher, ReadersGivenNoCipherReadPlainFilesAndRefuseEncipheredOnes) {
    // In mode 0 the entries are stored as plain text, so a reader with a null factory can use the
    // file.
    const std::string plain = protectedFile("config/Plain.ini", 0, {{"comm", "ClientPort", "4321"}});
    TQXConfig p(nullptr, dir, qx::platform::FileSystem(), qx::Clock());
    ASSERT_TRUE(p.Load(plain)) << p.LastError();
    EXPECT_EQ(p.ClientPort(), 4321);

    const std::string file = protectedFile("config/Config.ini", 2, {{"comm", "ClientPort", "4321"}});
    TQXConfig c(nullptr, dir, qx::platform::FileSystem(), qx::Clock());
    EXPECT_FALSE(c.Load(file));
    EXPECT_NE(c.LastError().find("no cipher service"), std::string::npos) << c.LastError();
    // The value must not be taken over from an entry that could not be deciphered.
    EXPECT_NE(c.ClientPort(), 4321);

    TTkConfigInfo t(nullptr);
    // These two classes have no status to return from load, so the missing cipher reaches the
    // caller as an exception.
    EXPECT_THROW(t.load(protectedFile("TKConfig.ini", 1, {{"data", "DBFileName", "tk.mdb"}})), EIniError);
    TConfigSvrInfo s(dir, nullptr, false);
    EXPECT_THROW(s.load(protectedFile("ConfigSrv.ini", 2, {{"TKDB", "TKCount", "1"}}), ""), EIniError);
}

TEST_F(ConfigCipher, UndecipherableEntryFailsTheLoadNamingTheKey) {
    for (int mode : {1, 2}) {
        const std::string file =
            brokenFile("config/Config.ini", mode, "StuDB", "EncryptPass", {{"comm", "ServerPort", "55"}});
        TQXConfig c(&factory, dir, qx::platform::FileSystem(), qx::Clock());
        EXPECT_FALSE(c.Load(file)) << mode;
        // rfind with position 0 tests for a prefix: the message starts with the file, the section
        // and the readable key name, not the enciphered one.
        EXPECT_EQ(c.LastError().rfind(file + ": [StuDB] EncryptPass: ", 0), 0u) << c.LastError();
        // The stored value stays out of the message, since LastError may be shown or logged.
        EXPECT_EQ(c.LastError().find("ZZ-not-hex"), std::string::npos);
        // A failed load is not rolled back: the port read from the sound entry stays in the
        // object.
        EXPECT_EQ(c.ServerPort(), 55);
    }
}

TEST_F(ConfigCipher, WrittenBackEnciphered) {
    const std::string file = protectedFile("config/Config.ini", 1, {{"TKDB", "Encrypt", "AES"}});
    TQXConfig c(&factory, dir, qx::platform::FileSystem(), qx::Clock());
    ASSERT_TRUE(c.Load(file));
    TTKDB tk;
    tk.CurrSelectTK = 4;
    tk.Moduleid = "Module-X";
    // The values are handed over here, and UpdateFile then brings them to the disk.
    c.WriteTKDbInfo(tk);
    EXPECT_TRUE(c.UpdateFile());
    // The raw bytes are checked before reading back, because a value stored as plain text would be
    // a fault that the later comparison need not reveal.
    EXPECT_EQ(read(file).find("Module-X"), std::string::npos);
    TQXConfig again(&factory, dir, qx::platform::FileSystem(), qx::Clock());
    ASSERT_TRUE(again.Load(file));
    EXPECT_EQ(again.TKDBInfo().Moduleid, "Module-X");
    EXPECT_EQ(again.TKDBInfo().CurrSelectTK, 4);
    // Encrypt was in the file from the start and is not set on tk, and it has to read the same
    // after the write.
    EXPECT_EQ(again.TKDBInfo().Encrypt, "AES");
}

TEST_F(ConfigCipher, Descriptors) {
    TPacketDescribe p(&factory);
    // The section is stored as tkdata and asked for as TKDATA, so its case must not matter.
    p.Load(protectedFile("Describe.ini", 2,
                         {{"tkdata", "PackageName", "inner.qx"}, {"tkdata", "CompressType", "4"}}),
           "TKDATA");
    EXPECT_EQ(p.PackageName(), "inner.qx");
    EXPECT_EQ(p.CompressType(), 4);

    TTkConfigInfo t(&factory);
    t.load(protectedFile("TKConfig.ini", 1,
                         {{"data", "DBFileName", "tk.mdb"}, {"config", "QuestionBaseKey", "qk"}}));
    EXPECT_EQ(t.strDBFileName, "tk.mdb");
    EXPECT_EQ(t.QuestionBaseKey, "qk");

    TConfigSvrInfo s(dir, &factory, false);
    s.load(protectedFile("ConfigSrv.ini", 2, {{"TKDB", "TKCount", "1"}, {"TkData01", "TKName", "bank.ptq"}}),
           "");
    ASSERT_EQ(s.TkList().size(), 1u);
    // The list is keyed from 1, in step with the section name TkData01, and TKCount gives the
    // number of entries.
    EXPECT_EQ(s.TkList().at(1).TKName, "bank.ptq");
}

TEST_F(ConfigCipher, UndecipherableDescriptorEntries) {
    // The package descriptor swallows the fault and keeps what it read before it.
    TPacketDescribe p(&factory);
    // CompressType comes before the broken CompressPass, so its value 3 is kept. Load returns
    // normally, so the caller gets no exception to tell it that the descriptor is incomplete.
    p.Load(brokenFile("Describe.ini", 1, "kwdata", "CompressPass", {{"kwdata", "CompressType", "3"}}),
           "kwdata");
    // The file has no PackageName entry, and the name is then built from the section: kwdata gives
    // kwdata.qx.
    EXPECT_EQ(p.PackageName(), "kwdata.qx");
    EXPECT_EQ(p.CompressType(), 3);
    EXPECT_EQ(p.VerifyClassify(), 0);

    // The other two pass it on.
    TTkConfigInfo t(&factory);
    // No sound entries are needed here, since a single bad one is enough to end the load with an
    // exception.
    EXPECT_THROW(t.load(brokenFile("TKConfig.ini", 2, "data", "DBPassword")), EIniError);
    TConfigSvrInfo s(dir, &factory, false);
    EXPECT_THROW(s.load(brokenFile("ConfigSrv.ini", 1, "kwdb", "VerifyValue"), ""), EIniError);
}

}  // namespace
}  // namespace qx
