// The in-memory INI text and the reader/writer's entry modes, with a stand-in cipher service.
#include "model/config/ini_reader_writer.h"
#include "base/codepage.h"
#include "base/durable_file.h"
#include "base/hex.h"

#include <gtest/gtest.h>

#include <ctime>

#include <algorithm>
#include <filesystem>

namespace qx {
namespace {

// Reversible stand-in: DES is the hex of the reversed text, AES the hex of the text.
class FakeFactory : public IEncryptFactory {
public:
    // The parameter called dest is the text to encipher. The reversal for DES makes the two
    // algorithms give different text, so a test notices when the wrong one is used.
    std::string Encrypt(uint8_t algo, const std::string& dest, const std::string& key, int32_t& err,
                        bool) override {
        err = 0;
        lastKey = key;
        std::string t = dest;
        if (algo == CN_Encrypt_DES) std::reverse(t.begin(), t.end());
        return toHex(t);
    }
    std::string Decrypt(uint8_t algo, const std::string& source, const std::string&, int32_t& err,
                        bool) override {
        err = 0;
        std::string t;
        if (!fromHex(source, t)) {
            err = CN_Err_Exception;
            return {};
        }
        if (algo == CN_Encrypt_DES) std::reverse(t.begin(), t.end());
        return t;
    }
    // The remaining calls are stubs that satisfy the interface; entry modes need just the two text
    // functions above.
    bool DecryptFile(uint8_t, const std::string&, const std::string&, uint8_t, int32_t&) override {
        return false;
    }
    bool EncryptFile(uint8_t, const std::string&, const std::string&, uint8_t, int32_t&) override {
        return false;
    }
    std::string GetFileValidateCode(uint8_t, const std::string&, int32_t&) override { return {}; }
    std::string GetValidateCode(uint8_t, const std::string&, int32_t&) override { return {}; }
    std::string GetErrorCodeInfo(int32_t) override { return "fake error"; }
    int32_t rsa_key_create(int32_t, std::string&, std::string&) override { return 0; }
    int32_t rsa_str_encode(int32_t, const std::string&, const std::string&, std::string&) override {
        return 0;
    }
    int32_t rsa_str_decode(int32_t, const std::string&, const std::string&, std::string&) override {
        return 0;
    }
    void start_usb_lock() override {}
    void stop_usb_lock() override {}
    void MouseMoveConect(const std::optional<platform::ScreenRect>&) override {}
    void NoViewOnDrives(bool, char) override {}
    void CloseClientMsg(int32_t, const std::string&) override {}

    std::string lastKey;
};

// Gives each test its own folder of real files, with helpers that write and read raw bytes so that
// line ends and byte order marks can be compared exactly.
class Ini : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the template must be a writable
        // array and not a literal.
        char tmpl[] = "/tmp/qx_ini_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string p = dir + "/" + name;
        // An ASSERT cannot stand in a function that returns a value, so a failed write is reported
        // and the test goes on.
        EXPECT_TRUE(WriteFileDurable(p, bytes));
        return p;
    }
    static std::string read(const std::string& p) {
        std::string b;
        EXPECT_TRUE(ReadFileBytes(p, b));
        return b;
    }
    std::string dir;
    // Readers hold a plain pointer to the service. As a fixture member it outlives the readers
    // that are local to a test.
    FakeFactory fake;
};

TEST_F(Ini, ParsesAndWritesBackInOrder) {
    std::string file = write("a.ini",
                             "; leading comment\r\n"
                             "[comm]\r\n"
                             "  ServerPort =  9771  \r\n"
                             "\r\n"
                             "; port of the client\r\n"
                             "ClientPort=9772\r\n"
                             "NoValueLine\r\n"
                             "[SYS]\n"
                             "filemode=0\n"
                             "[COMM]\n"
                             "Extra=a=b\n");
    TMemIniFile ini(file);
    // Section and key are found ignoring case, and blanks around the key and the value are
    // dropped.
    EXPECT_EQ(ini.ReadString("Comm", "serverport", "x"), "9771");
    EXPECT_EQ(ini.ReadString("comm", "Extra", "x"), "a=b");  // a repeated section joins the first
    EXPECT_EQ(ini.ReadString("comm", "missing", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("none", "ServerPort", ""), "");
    std::vector<std::string> keys;
    // Comment lines and NoValueLine, which has no equals sign, are kept in the text but are not
    // listed as keys.
    ini.ReadSection("COMM", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"ServerPort", "ClientPort", "Extra"}));

    ini.WriteString("comm", "SERVERPORT", "1000");  // updates in place, keeps the stored spelling
    ini.WriteString("new", "k", "v");
    ini.UpdateFile();
    // Writing normalizes the layout: line ends become CRLF, blank lines inside a section go, and
    // one blank line closes each section. Comments and unparsed lines keep their place, and the
    // leading comment forms a block of its own before the first section.
    EXPECT_EQ(read(file),
              "; leading comment\r\n\r\n"
              "[comm]\r\nServerPort=1000\r\n; port of the "
              "client\r\nClientPort=9772\r\nNoValueLine\r\nExtra=a=b\r\n\r\n"
              "[SYS]\r\nfilemode=0\r\n\r\n"
              "[new]\r\nk=v\r\n\r\n");

    ini.DeleteKey("COMM", "clientport");
    ini.EraseSection("sys");
    std::vector<std::string> sections;
    // The block before the first header has no name and is not listed as a section.
    ini.ReadSections(sections);
    EXPECT_EQ(sections, (std::vector<std::string>{"comm", "new"}));
    // The vector still holds three names from the earlier call; ReadSection replaces its content
    // instead of adding to it.
    ini.ReadSection("comm", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"ServerPort", "Extra"}));
}

TEST_F(Ini, EncodingFromByteOrderMark) {
    const std::string utf8 = "[考场]\r\n名称=第一考场\r\n";
    std::u16string u16 = toUtf16(utf8);
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (char16_t c : u16) {
        // Both byte orders are built by hand: little endian puts the low byte first, big endian
        // the high byte.
        le += static_cast<char>(c & 0xFF);
        le += static_cast<char>(c >> 8);
        be += static_cast<char>(c >> 8);
        be += static_cast<char>(c & 0xFF);
    }
    struct Case {
        const char* what;
        std::string bytes;
        TMemIniFile::TTextEncoding encoding;
        // Start of the file after rewriting, mark included. For UTF-16 the 8 bytes are the 2-byte
        // mark and the first three characters of the header, 2 + 3 * 2.
        std::string writtenStart;
    } cases[] = {
        {"no mark: ANSI code page", toAnsi(utf8), TMemIniFile::TTextEncoding::Ansi, toAnsi("[考场]")},
        {"UTF-8 mark", "\xEF\xBB\xBF" + utf8, TMemIniFile::TTextEncoding::Utf8, "\xEF\xBB\xBF[考场]"},
        {"UTF-16 LE mark", le, TMemIniFile::TTextEncoding::Utf16LE, le.substr(0, 8)},
        {"UTF-16 BE mark", be, TMemIniFile::TTextEncoding::Utf16BE, be.substr(0, 8)},
    };
    for (const auto& c : cases) {
        std::string file = write("enc.ini", c.bytes);
        TMemIniFile ini(file);
        EXPECT_EQ(ini.Encoding(), c.encoding) << c.what;
        EXPECT_EQ(ini.ReadString("考场", "名称", ""), "第一考场") << c.what;
        // Changing and saving the file shows that it goes back in the encoding it came in, not in
        // one fixed encoding.
        ini.WriteString("考场", "座位", "12");
        ini.UpdateFile();
        std::string bytes = read(file);
        EXPECT_EQ(bytes.substr(0, c.writtenStart.size()), c.writtenStart) << c.what;
        // A fresh object reads the saved file, so the value comes from disk and not from memory.
        EXPECT_EQ(TMemIniFile(file).ReadString("考场", "座位", ""), "12") << c.what;
    }
}

TEST_F(Ini, MissingFileReadsDefaults) {
    TIniReaderWriter ini(&fake);
    // A missing file is no error: the name is remembered for a later UpdateFile, and reads give
    // their defaults.
    ini.LoadFile(dir + "/none.ini");
    EXPECT_EQ(ini.GetFileName(), dir + "/none.ini");
    EXPECT_EQ(ini.FileMode(), INI_None);
    EXPECT_EQ(ini.ReadString("comm", "ServerPort", "9771"), "9771");
    // Writing creates it.
    ini.WriteString("comm", "ServerPort", "1");
    ini.UpdateFile();
    EXPECT_EQ(read(dir + "/none.ini"), "[comm]\r\nServerPort=1\r\n\r\n");
}

// A filemode of 1 or 2 selects a cipher; another number, a text that is no number or a missing
// entry counts as no encipherment.
TEST_F(Ini, FileModeFromSys) {
    struct Case {
        std::string sys;
        uint8_t mode;
    } cases[] = {
        {"", INI_None},
        {"[SYS]\nfilemode=1\n", INI_DES},
        {"[sys]\nFILEMODE=2\n", INI_AES},
        {"[SYS]\nfilemode=5\n", INI_None},
        {"[SYS]\nfilemode=x\n", INI_None},
        {"[SYS]\nfilemode=0\n", INI_None},
    };
    for (const auto& c : cases) {
        TIniReaderWriter ini(&fake);
        ini.LoadFile(write("m.ini", c.sys + "[comm]\nServerPort=9771\n"));
        EXPECT_EQ(ini.FileMode(), c.mode) << c.sys;
    }
}

TEST_F(Ini, EnciphersEveryKeyAndValueOutsideSys) {
    std::string file = write("e.ini", "[SYS]\r\nfilemode=1\r\n");
    TIniReaderWriter ini(&fake);
    ini.LoadFile(file);
    ini.WriteString("comm", "ServerPort", "9771");
    // [SYS] stays plain because filemode has to be readable before the mode is known.
    ini.WriteString("SYS", "Plain", "yes");
    ini.WriteString("comm", "Empty", "");
    EXPECT_EQ(fake.lastKey, "Q");  // the built-in entry key
    std::vector<std::string> lines;
    // The stored lines show the enciphered form: ServerPort is reversed to troPrevreS and written
    // as hex, 9771 becomes the hex of 1779. The empty value leaves nothing after the equals sign.
    ini.GetStrings(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"[SYS]", "filemode=1", "Plain=yes", "", "[comm]",
                                               toHex("troPrevreS") + "=" + toHex("1779"),
                                               toHex("ytpmE") + "=", ""}));
    EXPECT_EQ(ini.ReadString("comm", "ServerPort", ""), "9771");
    // The hex of another spelling differs from the stored one, so enciphering the requested name
    // and comparing would miss it. The match has to be made on deciphered names.
    EXPECT_EQ(ini.ReadString("comm", "serverPORT", ""), "9771");  // keys are found ignoring case
    // A key stored with an empty value is present, so the default "d" does not apply.
    EXPECT_EQ(ini.ReadString("comm", "Empty", "d"), "");
    EXPECT_EQ(ini.ReadString("sys", "plain", ""), "yes");
    EXPECT_EQ(ini.ReadString("comm", "Absent", ""), "");
    // The default comes back untouched, blanks included, without passing through the cipher.
    EXPECT_EQ(ini.ReadString("comm", "Absent", " exact default "), " exact default ");
    std::vector<std::string> keys;
    ini.ReadSection("comm", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"ServerPort", "Empty"}));

    ini.WriteString("comm", "SERVERPORT", "1");  // the existing entry, not a second one
    ini.ReadSection("comm", keys);
    EXPECT_EQ(keys.size(), 2u);
    ini.DeleteKey("comm", "serverport");
    ini.ReadSection("comm", keys);
    EXPECT_EQ(keys, std::vector<std::string>{"Empty"});
}

TEST_F(Ini, BadStoredEntryRaises) {
    TIniReaderWriter ini(&fake);
    // Reversed, "yek" is the key name "key", so the lookup finds an entry whose value is not hex.
    // ZZ is a key name that cannot be deciphered at all.
    ini.LoadFile(write("bad.ini", "[SYS]\nfilemode=1\n[comm]\n" + toHex("yek") + "=NOTHEX\nZZ=00\n"));
    try {
        ini.ReadString("comm", "key", "");
        FAIL();
    } catch (const EIniError& e) {
        EXPECT_STREQ(e.what(), "Error: not a Hex String");
    }
    std::vector<std::string> keys;
    // Listing the section needs its key names deciphered, and ZZ makes that fail.
    EXPECT_THROW(ini.ReadSection("comm", keys), EIniError);

    // Without a cipher service an enciphered entry fails and says which file needs one; [SYS]
    // stays plain and readable.
    TIniReaderWriter noCipher;
    // Uses the file written above; a reader made without a service can still load it, and fails
    // just when an enciphered entry is needed.
    noCipher.LoadFile(dir + "/bad.ini");
    try {
        noCipher.ReadString("comm", "key", "");
        FAIL();
    } catch (const EIniError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("no cipher service"), std::string::npos) << what;
        EXPECT_NE(what.find("bad.ini"), std::string::npos) << what;
    }
    EXPECT_EQ(noCipher.ReadString("SYS", "filemode", ""), "1");
}

TEST_F(Ini, ChangeFileMode) {
    // The text already has the layout that writing produces, CRLF and one blank line after each
    // section, so the round trip below can be compared byte for byte.
    const std::string plain =
        "[SYS]\r\nfilemode=0\r\n\r\n[comm]\r\nServerPort=9771\r\n; kept\r\nName=考场\r\n\r\n";
    TIniReaderWriter none(&fake);
    EXPECT_FALSE(none.ChangeFileMode(1));  // nothing loaded

    // Without a byte order mark the file is read as ANSI, so the Chinese value must be stored in
    // that code page.
    std::string file = write("c.ini", toAnsi(plain));
    TIniReaderWriter ini(&fake);
    ini.LoadFile(file);
    // The file is already in mode 0, so there is nothing to convert and the answer is false.
    EXPECT_FALSE(ini.ChangeFileMode(0));
    EXPECT_FALSE(ini.ChangeFileMode(7));  // counts as 0
    ASSERT_TRUE(ini.ChangeFileMode(1));
    EXPECT_EQ(ini.FileMode(), INI_DES);
    // ChangeFileMode saves the file itself; no UpdateFile comes before this read.
    std::string onDisk = read(file);
    EXPECT_NE(onDisk.find("filemode=1"), std::string::npos);
    EXPECT_NE(onDisk.find(toHex("troPrevreS") + "=" + toHex("1779")), std::string::npos);
    // Comment lines are not entries and stay readable in an enciphered file.
    EXPECT_NE(onDisk.find("; kept"), std::string::npos);
    EXPECT_EQ(ini.ReadString("comm", "Name", ""), "考场");
    // Going from 1 to 2 deciphers with the old mode and enciphers with the new one. Back at 0, the
    // file must equal the starting text exactly.
    ASSERT_TRUE(ini.ChangeFileMode(2));
    ASSERT_TRUE(ini.ChangeFileMode(0));
    EXPECT_EQ(read(file), toAnsi(plain));

    // Without a [SYS] filemode number nothing can be converted.
    for (const std::string& text : {std::string("[comm]\r\nServerPort=9771\r\n"),
                                    std::string("[SYS]\r\nfilemode=abc\r\n[comm]\r\nServerPort=9771\r\n")}) {
        std::string f2 = write("n.ini", text);
        TIniReaderWriter other(&fake);
        other.LoadFile(f2);
        // A refusal must also leave the file alone, or entries would be enciphered with no
        // filemode to say so.
        EXPECT_FALSE(other.ChangeFileMode(1));
        EXPECT_EQ(read(f2), text);
    }

    // A stored entry that does not decode leaves file and object as they were.
    std::string f3 = write("d.ini", "[SYS]\r\nfilemode=1\r\n[comm]\r\nGG=00\r\n");
    TIniReaderWriter broken(&fake);
    broken.LoadFile(f3);
    // GG is not hex, so deciphering fails. The exception has to come before the file or the mode
    // changes, otherwise the file could end up half in one mode and half in another.
    EXPECT_THROW(broken.ChangeFileMode(0), EIniError);
    EXPECT_EQ(broken.FileMode(), INI_DES);
    EXPECT_EQ(read(f3), "[SYS]\r\nfilemode=1\r\n[comm]\r\nGG=00\r\n");
}

// Lookups are hashed: a file of 200,000 sections reads and answers in linear time.
TEST_F(Ini, ManySectionsReadInLinearTime) {
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "[S" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n";
    // Taken after the text is built, so that the time covers the reader's work and not the test's
    // own string building.
    const std::clock_t start = std::clock();
    TMemIniFile ini;
    ini.SetText(text);
    // Steps of 997 sample 201 sections across the whole file. The other case in section and key
    // shows that the hashed lookup ignores case too.
    for (int i = 0; i < 200000; i += 997)
        EXPECT_EQ(ini.ReadString("s" + std::to_string(i), "K", ""), std::to_string(i));
    // Changing, deleting and erasing after the large read checks that the neighbours S5 and S8 are
    // still found correctly around the gaps.
    ini.WriteString("S5", "k", "five");
    ini.DeleteKey("S6", "k");
    ini.EraseSection("S7");
    EXPECT_EQ(ini.ReadString("S5", "k", ""), "five");
    EXPECT_FALSE(ini.ValueExists("S6", "k"));
    EXPECT_FALSE(ini.SectionExists("S7"));
    EXPECT_EQ(ini.ReadString("S8", "k", ""), "8");
    // Processor time, which other programs on the machine do not add to: far under a second, a
    // few in a sanitizer build; the quadratic reader took minutes.
    EXPECT_LT(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, 30.0);
}

TEST_F(Ini, IndexesFollowEveryChange) {
    TMemIniFile ini;
    ini.SetText("[A]\r\nx=1\r\nx=2\r\n;note\r\n[B]\r\ny=3\r\n[a]\r\nz=4\r\n");
    EXPECT_EQ(ini.ReadString("a", "X", ""), "1");  // the first of two keys
    EXPECT_EQ(ini.ReadString("A", "z", ""), "4");  // a repeated header continues its section
    // Just the first x goes. The lookup must then lead to the second, which was hidden until now,
    // and return 2.
    ini.DeleteKey("A", "x");
    EXPECT_EQ(ini.ReadString("A", "x", ""), "2");
    // Erasing A moves B from position 1 to position 0, so a stored position that is not renewed
    // would miss it or point past the end.
    ini.EraseSection("A");
    EXPECT_EQ(ini.ReadString("B", "y", ""), "3");
    // The name is changed directly in the list, without a method that could update the lookup. The
    // next search has to find C and no longer find B.
    ini.Sections()[0].name = "C";
    EXPECT_EQ(ini.ReadString("C", "y", ""), "3");
    EXPECT_FALSE(ini.SectionExists("B"));
}

TEST_F(Ini, FileLargerThanTheBoundIsRefused) {
    // The value alone is as long as the limit, so the header, the key and the line ends put the
    // file 9 bytes over it.
    const std::string p = write("big.ini", "[A]\r\nk=" + std::string(kMaxIniFileBytes, 'v') + "\r\n");
    try {
        // The constructor reads the file, so the refusal arrives here as an exception and no
        // object is made.
        TMemIniFile ini(p);
        FAIL() << "read";
    } catch (const EIniError& e) {
        EXPECT_NE(std::string(e.what()).find("is larger than"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace qx
