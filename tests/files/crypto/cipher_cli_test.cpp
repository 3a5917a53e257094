// qxtool crypt and ini: output, error texts and exit codes (runs the built tool when present).
#include "base/codepage.h"
#include "base/durable_file.h"
#include "files/crypto/cipher_des.h"

#include "common/child_sanitizer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <set>

#include <cstdlib>
#include <filesystem>

namespace qx {
namespace {

// What one qxtool run left behind, as CipherCli::run fills it in. exitCode stays -1 and crashed
// turns true when the command did not end by a normal exit, so a case that expects a refusal has
// to look at crashed as well as at a non-zero code.
struct ToolRun {
    int exitCode = -1;
    bool crashed = false;
    std::string out, err;
};

// Gives each test its own folder under /tmp and a way to run the real tool in it. A test writes
// its inputs with file(), passes the returned paths to run() inside the argument text, and then
// checks the exit code, the two output texts or the files in dir.
class CipherCli : public ::testing::Test {
protected:
    void SetUp() override {
        // QX_BIN_DIR names the folder that holds the tool itself, so nothing is added to it; the
        // build folder used in its place gets "/bin".
        const char* bin = std::getenv("QX_BIN_DIR");
        tool = std::string(bin ? bin : QX_BINARY_DIR "/bin") + "/qxtool";
        // A missing tool ends SetUp here with dir still empty. TearDown runs even then, which is
        // why it tests dir before removing anything.
        ASSERT_TRUE(std::filesystem::exists(tool)) << "qxtool not built: " << tool;
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/qx_cli_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Runs the tool through the shell and collects its result. args goes into the command as it
    // stands, so a caller must quote blanks and spaces itself. Both output files sit in dir and
    // are overwritten by the next run.
    ToolRun run(const std::string& args) {
        std::string cmd = tool + " " + args + " >" + dir + "/out 2>" + dir + "/err";
        int status = std::system(cmd.c_str());
        ToolRun r;
        // The wait status carries an exit code only after a normal exit, so WEXITSTATUS is read
        // only when WIFEXITED holds.
        r.crashed = !WIFEXITED(status);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // A program that wrote nothing leaves the texts empty.
        (void)ReadFileBytes(dir + "/out", r.out);
        (void)ReadFileBytes(dir + "/err", r.err);
        // A refusal is a non-zero exit too: a sanitizer's report must not pass as one.
        qxtest::ExpectNoSanitizerReport("qxtool " + args, r.exitCode, r.out + r.err);
        return r;
    }
    std::string file(const std::string& name, const std::string& bytes) {
        std::string p = dir + "/" + name;
        EXPECT_TRUE(WriteFileDurable(p, bytes));
        return p;
    }
    std::string tool, dir;
};

TEST_F(CipherCli, TextFormsAndCheckCodes) {
    ToolRun r = run("crypt encrypt --algo 1 --key ab hello");
    EXPECT_EQ(r.exitCode, 0);
    // The tool must print just what the library function gives in this process, plus one line end.
    EXPECT_EQ(r.out, DESEncryptStrToHex("hello", "ab") + "\n");
    for (int algo = 0; algo <= 3; ++algo) {
        std::string a = std::to_string(algo);
        // The single quotes keep the text one argument despite its space. Key and text are not
        // ASCII, so the round trip also covers the character conversion in both directions.
        ToolRun enc = run("crypt encrypt --algo " + a + " --key 钥匙 '考试 text'");
        ASSERT_EQ(enc.exitCode, 0) << algo;
        // Cuts off the line end that the tool prints, so that only the enciphered text goes back
        // in.
        std::string hex = enc.out.substr(0, enc.out.size() - 1);
        ToolRun dec = run("crypt decrypt --algo " + a + " --key 钥匙 '" + hex + "'");
        EXPECT_EQ(dec.out, "考试 text\n") << algo;
    }
    EXPECT_EQ(run("crypt check --kind crc 123456789").out, "CBF43926\n");
    EXPECT_EQ(run("crypt check --kind md5 abc").out, "900150983CD24FB0D6963F7D28E17F72\n");
    // The same CRC is printed in two ways: a text gives hexadecimal CBF43926, a file gives the
    // decimal form of that number, 3421780262.
    EXPECT_EQ(run("crypt check --kind crc --file " + file("d", "123456789")).out, "3421780262\n");
}

TEST_F(CipherCli, BadInputGivesErrorTextAndExitCode) {
    // message is looked for as a part of the error output, so the tool may print more around it.
    // The digits ABC appear twice: three digits are half a byte short, and the compressed form
    // reports that with a different text than the plain one.
    struct Case {
        std::string args, message;
    } cases[] = {
        {"crypt decrypt --algo 1 --key ab ABC", "程序异常报错"},
        {"crypt decrypt --algo 2 --key ab 0100000000000000ZZ", "程序异常报错"},
        {"crypt decrypt --algo 2 --compressed --key ab ABC", "流加密现现错误"},
        {"crypt decrypt --algo 3 --key ab AB", "程序异常报错"},
        {"crypt encrypt --algo 7 --key ab text", "加密类型无效"},
        {"crypt encrypt --algo 252 --key ab text", "加密类型无效"},
        {"crypt encrypt --algo 1 --key ' ' text", "加密密码为空"},
        {"crypt check --kind md5 --file " + dir + "/missing", "文件不存在"},
        {"crypt encrypt-file --algo 2 --key k " + dir + "/missing " + dir + "/out.bin", "文件不存在"},
        {"ini show " + dir + "/missing.ini", "文件不存在"},
    };
    for (const auto& c : cases) {
        ToolRun r = run(c.args);
        // Checked apart from the exit code, because a crash sets exitCode to -1 and would pass the
        // non-zero test below.
        EXPECT_FALSE(r.crashed) << c.args;
        EXPECT_NE(r.exitCode, 0) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST_F(CipherCli, FileFormsRoundTrip) {
    std::string content(5000, '\0');
    // The values run from 0 to 252 and start again. 253 shares no factor with 8 or 16, so the
    // pattern does not line up with the cipher blocks.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
    std::string src = file("src.bin", content);
    for (int algo = 1; algo <= 3; ++algo) {
        std::string a = std::to_string(algo);
        ASSERT_EQ(
            run("crypt encrypt-file --algo " + a + " --key key2 " + src + " " + dir + "/enc.bin").exitCode,
            0);
        std::string enc, dec;
        ASSERT_TRUE(ReadFileBytes(dir + "/enc.bin", enc)) << algo;
        // The XOR file form leaves a file unchanged under a one-character key, so this check needs
        // a longer one such as key2.
        EXPECT_TRUE(enc != content) << algo;
        ASSERT_EQ(
            run("crypt decrypt-file --algo " + a + " --key key2 " + dir + "/enc.bin " + dir + "/dec.bin")
                .exitCode,
            0);
        ASSERT_TRUE(ReadFileBytes(dir + "/dec.bin", dec)) << algo;
        EXPECT_TRUE(dec == content) << algo;
    }
    // Deciphering what is not enciphered fails and leaves no destination.
    ToolRun r = run("crypt decrypt-file --algo 2 --key k " + src + " " + dir + "/never.bin");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/never.bin"));
}

TEST_F(CipherCli, AFailedFileFormKeepsTheDestinationAndLeavesNothingBehind) {
    // After the 8 leading bytes 92 remain, which is neither a multiple of 8 for DES nor of 16 for
    // AES. Code 3 is not in the loop, since the XOR form takes a file of any length.
    std::string src = file("plain.bin", std::string(100, 'p'));
    std::string dst = file("dst.bin", "old content");
    for (int algo = 1; algo <= 2; ++algo) {
        // Not a file form: its length is no whole number of blocks.
        EXPECT_NE(
            run("crypt decrypt-file --algo " + std::to_string(algo) + " --key k " + src + " " + dst).exitCode,
            0);
        std::string back;
        ASSERT_TRUE(ReadFileBytes(dst, back));
        EXPECT_EQ(back, "old content") << algo;
    }
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    // out and err come from run() itself. Any other name would be a temporary file left by the
    // failed step; the set makes the comparison independent of the order in which the folder is
    // listed.
    EXPECT_EQ(names, (std::set<std::string>{"dst.bin", "err", "out", "plain.bin"}));
}

TEST_F(CipherCli, IniShowAndConvert) {
    // The file holds CP936 bytes and CRLF line ends, while show is expected to print UTF-8 with
    // plain line ends.
    std::string ini =
        file("c.ini", toAnsi("[SYS]\r\nfilemode=0\r\n[comm]\r\nServerPort=9771\r\n名称=考场\r\n"));
    const std::string shown = "[SYS]\nfilemode=0\n[comm]\nServerPort=9771\n名称=考场\n";
    EXPECT_EQ(run("ini show " + ini).out, shown);
    // Each pass converts what the one before it left, so the file goes from 0 to 1, 2 and back to
    // 0. No mode may follow itself, because converting to the present mode is refused, as checked
    // below.
    for (int mode : {1, 2, 0}) {
        ASSERT_EQ(run("ini convert --mode " + std::to_string(mode) + " " + ini).exitCode, 0) << mode;
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(ini, bytes)) << mode;
        // The entry name is readable in the raw bytes in mode 0 and must be gone from them in
        // modes 1 and 2.
        EXPECT_EQ(bytes.find("ServerPort") == std::string::npos, mode != 0) << mode;
        std::string expected = shown;
        // 10 is the length of "filemode=0". Nothing but the mode digit may differ in what show
        // prints.
        expected.replace(expected.find("filemode=0"), 10, "filemode=" + std::to_string(mode));
        EXPECT_EQ(run("ini show " + ini).out, expected) << mode;
    }
    // The loop ended in mode 0, so this asks for the mode the file already has.
    ToolRun same = run("ini convert --mode 0 " + ini);
    EXPECT_NE(same.exitCode, 0);
    // An ini without a filemode entry cannot be converted, and the error has to name the absent
    // entry.
    ToolRun noKey = run("ini convert --mode 1 " + file("n.ini", "[comm]\r\nA=1\r\n"));
    EXPECT_NE(noKey.exitCode, 0);
    EXPECT_NE(noKey.err.find("filemode"), std::string::npos);
    // Another entry key cannot read the entries.
    ASSERT_EQ(run("ini convert --mode 2 --entry-key K " + ini).exitCode, 0);
    // The same key must bring the entry back; otherwise the check below would also pass for a file
    // that was simply ruined.
    EXPECT_EQ(run("ini show --entry-key K " + ini).out.find("ServerPort=9771") != std::string::npos, true);
    EXPECT_EQ(run("ini show " + ini).out.find("ServerPort=9771"), std::string::npos);
}

}  // namespace
}  // namespace qx
