// Protected INI files and rename files with the real DES and AES forms.
#include "base/codepage.h"
#include "base/durable_file.h"
#include "files/crypto/cipher_aes.h"
#include "files/crypto/cipher_des.h"
#include "files/crypto/encrypt_factory.h"
#include "model/config/cipher_constants.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/table_info.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qx {
namespace {

// Runs TIniReaderWriter and TDB_TableInfo over real files, where the filemode entry under [SYS]
// selects plain text (0), the DES form (1) or the AES form (2). Most of the work follows one path:
// a small file holding just that entry is written and loaded, entries go in through WriteString,
// UpdateFile saves them, and the raw bytes or a second reader show what reached the disk. The
// readers of a test share one factory. The entry key lives outside the fixture and is shared by
// the tests, so TearDown resets it along with removing the directory.
class CipherIni : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/qx_cini_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion, so the key "Z" of EntryKeyIsASetting cannot
        // leak into the next test.
        SetIniEntryKey("");
        std::filesystem::remove_all(dir);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string p = dir + "/" + name;
        // A name may hold a subdirectory, as config/tablename.ini does, and the file cannot be
        // created before its parent exists.
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        EXPECT_TRUE(WriteFileDurable(p, bytes));
        return p;
    }
    static std::string read(const std::string& p) {
        std::string b;
        EXPECT_TRUE(ReadFileBytes(p, b));
        return b;
    }
    // An empty string is refused explicitly, because a search for a foreign character finds none
    // in it and would let it pass as hex.
    static bool upperHex(const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789ABCDEF") == std::string::npos;
    }
    TEncryptFactory factory;
    std::string dir;
};

// The entry name and the value are each enciphered on their own, while section names and the [SYS]
// entry stay readable. Both forms give the same output for the same text and key, which is why the
// expected file can be built here and compared byte for byte.
TEST_F(CipherIni, StoredFormsOfBothModes) {
    const std::string key = CN_IniEntryKeyDefault;
    struct Case {
        int mode;
        std::string storedName, storedValue;
    } cases[] = {
        {1, DESEncryptStrToHex("ServerPort", key), DESEncryptStrToHex("9771", key)},
        {2, EncryptString("ServerPort", key), EncryptString("9771", key)},
    };
    for (const auto& c : cases) {
        std::string file = write("m.ini", "[SYS]\r\nfilemode=" + std::to_string(c.mode) + "\r\n");
        TIniReaderWriter ini(&factory);
        ini.LoadFile(file);
        ini.WriteString("comm", "ServerPort", "9771");
        ini.UpdateFile();
        EXPECT_EQ(read(file), "[SYS]\r\nfilemode=" + std::to_string(c.mode) + "\r\n\r\n[comm]\r\n" +
                                  c.storedName + "=" + c.storedValue + "\r\n\r\n");
        EXPECT_TRUE(upperHex(c.storedName) && upperHex(c.storedValue));
        if (c.mode == 1) {
            // A DES block of 8 bytes gives 16 hex digits; the 10 bytes of ServerPort are padded to
            // 16 and give 32.
            EXPECT_EQ(c.storedName.size() % 16, 0u);
        }

        TIniReaderWriter again(&factory);
        again.LoadFile(file);
        EXPECT_EQ(again.ReadString("comm", "ServerPort", ""), "9771") << c.mode;
        // Name lookup ignores case even though the stored name was enciphered from "ServerPort",
        // so comparing the cipher text of SERVERPORT with it would not be enough.
        EXPECT_EQ(again.ReadString("Comm", "SERVERPORT", ""), "9771") << c.mode;
        EXPECT_EQ(again.ReadString("comm", "Absent", ""), "") << c.mode;
        // The default comes back untouched. It is not hex, so an attempt to decipher it would
        // raise an error.
        EXPECT_EQ(again.ReadString("comm", "Absent", "d e f"), "d e f") << c.mode;
        EXPECT_EQ(again.ReadString("sys", "FileMode", ""), std::to_string(c.mode));
        std::vector<std::string> keys;
        again.ReadSection("comm", keys);
        EXPECT_EQ(keys, std::vector<std::string>{"ServerPort"}) << c.mode;
    }
}

// The entries cover a name and value outside ASCII, an empty value and backslashes, each of which
// has to survive both the encipherment and the INI syntax.
TEST_F(CipherIni, EveryModeWrittenAndReadBack) {
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"ServerIP", "192.168.1.10"}, {"考点名称", "第一考点"}, {"Empty", ""}, {"Path", "C:\\exam\\data"}};
    for (int mode = 0; mode <= 2; ++mode) {
        std::string file = write("rw.ini", "[SYS]\r\nfilemode=" + std::to_string(mode) + "\r\n");
        {
            TIniReaderWriter ini(&factory);
            ini.LoadFile(file);
            for (const auto& [k, v] : entries) ini.WriteString("comm", k, v);
            ini.UpdateFile();
        }
        std::string bytes = read(file);
        // The name may be visible in the raw bytes in mode 0 and must be hidden in modes 1 and 2.
        EXPECT_EQ(bytes.find("ServerIP") == std::string::npos, mode != 0) << mode;
        TIniReaderWriter ini(&factory);
        ini.LoadFile(file);
        // The fallback "?" tells a lost entry from one stored empty: Empty has to return "" here.
        for (const auto& [k, v] : entries) EXPECT_EQ(ini.ReadString("comm", k, "?"), v) << mode << " " << k;
    }
}

TEST_F(CipherIni, DamagedEntriesRaiseTheCipherText) {
    struct Case {
        int mode;
        std::string value, message;
    } cases[] = {
        {1, "NOTHEX", "Error: not a Hex String"},
        {2, "NOTHEX", "Error: not a Hex String"},
        {2, EncryptString("9771", CN_IniEntryKeyDefault) + "00", "Invalid buffer size for decryption"},
    };
    for (const auto& c : cases) {
        // The name is enciphered correctly so that the lookup finds the entry and the fault arises
        // in the value. In the third case the value is still valid hex, but the extra byte makes
        // 25 bytes, which is not a length of 8 plus whole blocks of 16.
        std::string name = c.mode == 1 ? DESEncryptStrToHex("Port", CN_IniEntryKeyDefault)
                                       : EncryptString("Port", CN_IniEntryKeyDefault);
        std::string file = write("bad.ini", "[SYS]\r\nfilemode=" + std::to_string(c.mode) + "\r\n[comm]\r\n" +
                                                name + "=" + c.value + "\r\n");
        TIniReaderWriter ini(&factory);
        ini.LoadFile(file);
        try {
            ini.ReadString("comm", "Port", "");
            ADD_FAILURE() << c.mode;
        } catch (const EIniError& e) {
            EXPECT_EQ(e.what(), c.message) << c.mode;
        }
    }
}

TEST_F(CipherIni, ChangeFileModeThroughEveryMode) {
    // The text is converted to ANSI because the file is later compared as raw bytes, Chinese name
    // and value included.
    const std::string plain =
        toAnsi("[SYS]\r\nfilemode=0\r\n\r\n[comm]\r\nServerPort=9771\r\n名称=考场\r\n\r\n");
    std::string file = write("c.ini", plain);
    TIniReaderWriter ini(&factory);
    ini.LoadFile(file);
    // Starting from 0, this order passes through each of the six possible changes: 0 to 1, 1 to 2,
    // 2 to 1, 1 to 0, 0 to 2 and 2 to 0.
    for (uint8_t mode : {1, 2, 1, 0, 2, 0}) {
        ASSERT_TRUE(ini.ChangeFileMode(mode)) << int(mode);
        EXPECT_EQ(ini.ReadString("comm", "ServerPort", ""), "9771") << int(mode);
        EXPECT_EQ(ini.ReadString("comm", "名称", ""), "考场") << int(mode);
        // The test never calls UpdateFile, so a fresh reader proves that ChangeFileMode itself
        // saved the converted file.
        TIniReaderWriter fresh(&factory);
        fresh.LoadFile(file);
        EXPECT_EQ(fresh.FileMode(), mode);
        EXPECT_EQ(fresh.ReadString("comm", "名称", ""), "考场") << int(mode);
    }
    EXPECT_EQ(read(file), plain);
    // The file is already in mode 0, and a change to the current mode reports false.
    EXPECT_FALSE(ini.ChangeFileMode(0));
}

// A new reader is made after each change of key, so nothing is claimed here about a reader that
// was already loaded.
TEST_F(CipherIni, EntryKeyIsASetting) {
    std::string file = write("k.ini", "[SYS]\r\nfilemode=2\r\n");
    SetIniEntryKey("Z");
    {
        TIniReaderWriter ini(&factory);
        ini.LoadFile(file);
        ini.WriteString("comm", "ServerPort", "9771");
        ini.UpdateFile();
    }
    SetIniEntryKey("");  // back to the built-in key: the entries are not found
    TIniReaderWriter other(&factory);
    other.LoadFile(file);
    EXPECT_EQ(other.ReadString("comm", "ServerPort", "none"), "none");
    SetIniEntryKey("Z");
    TIniReaderWriter same(&factory);
    same.LoadFile(file);
    // The same file answers again under the first key, which shows that the entry was there during
    // the failed lookup.
    EXPECT_EQ(same.ReadString("comm", "ServerPort", "none"), "9771");
}

TEST_F(CipherIni, RenameFilePlainAndEnciphered) {
    for (int mode = 0; mode <= 2; ++mode) {
        // Each mode starts without the rename file of the previous one.
        std::filesystem::remove_all(dir + "/config");
        std::string file =
            write("config/tablename.ini", "[SYS]\r\nfilemode=" + std::to_string(mode) + "\r\n");
        TIniReaderWriter ini(&factory);
        ini.LoadFile(file);
        ini.WriteString("DBTableName", "TSTUINFO", "Student");
        ini.WriteString("DBTableName", "tUnknown", "X");
        ini.WriteString("DBTableName", "tPaper", "");
        ini.WriteString("DBTableName", "tBase", "x); DROP TABLE tResult; --");
        ini.UpdateFile();

        // The constructor gets the root directory and finds config/tablename.ini below it.
        TDB_TableInfo t(dir, &factory);
        EXPECT_EQ(t.tStuInfo(), "Student") << mode;
        // A name the class does not know gives an empty result although the file has an entry for
        // it, whereas a known table with an empty entry, tPaper, falls back to its own name.
        EXPECT_EQ(t.ReadProperty("tUnknown"), "") << mode;
        EXPECT_EQ(t.tPaper(), "tPaper") << mode;
        EXPECT_EQ(t.tBase(), "x); DROP TABLE tResult; --") << mode;  // quoted wherever it enters SQL
    }
}

}  // namespace
}  // namespace qx
