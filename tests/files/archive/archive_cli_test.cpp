// qxtool pack / unpack: formats recognised from content, codes and messages on failure.
#include "files/support/archive_test_support.h"

#include <gtest/gtest.h>

using namespace qxtest;

namespace {

// Runs the built qxtool as a child process and judges it by its exit code, its printed text and
// the files it leaves behind. The fixture is parameterised by format name: SetUp finds the tool,
// writes a small tree and packs it with the password "pw", so the test bodies start from a ready
// archive at arc(). The printed text lands in out, which is why the checks on it directly follow
// the call they belong to. The tests outside the fixture locate the tool themselves and bring
// their own input.
class ArchiveCli : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The environment variable wins over the directory compiled in. getenv returns null when
        // it is unset, so the pointer is tested before a string is made from it.
        const char* bin = std::getenv("QX_BIN_DIR");
        tool = std::string(bin ? bin : QX_BINARY_DIR "/bin") + "/qxtool";
        ASSERT_EQ(access(tool.c_str(), X_OK), 0) << "qxtool not built: " << tool;
        writeFile(tmp / "src/a.txt", "alpha");
        writeFile(tmp / "src/目录/b.txt", std::string(50000, 'b'));
        // An empty folder survives only if the archive stores folders as entries of their own.
        fs::create_directories(tmp / "src/empty");
        ASSERT_EQ(qxtool({"pack", "--format", GetParam(), "--password", "pw", tmp / "src", arc()}), 0) << out;
    }
    int qxtool(std::vector<std::string> args) {
        args.insert(args.begin(), tool);
        return run(args, {}, &out);
    }
    std::string arc() { return tmp / (std::string("t.") + GetParam()); }
    bool isQx() { return std::string(GetParam()) == "qxzip"; }

    TempDir tmp;
    std::string tool, out;
};

TEST_P(ArchiveCli, PackUnpackAndList) {
    ASSERT_EQ(qxtool({"unpack", "--password", "pw", arc(), tmp / "out"}), 0) << out;
    EXPECT_EQ(readFile(tmp / "out/a.txt"), "alpha");
    EXPECT_EQ(readFile(tmp / "out/目录/b.txt"), std::string(50000, 'b'));
    EXPECT_TRUE(fs::is_directory(tmp / "out/empty"));
    // No password is given: names can be listed even though the archive was packed with one.
    ASSERT_EQ(qxtool({"unpack", "--list", arc()}), 0) << out;
    EXPECT_NE(out.find("a.txt"), std::string::npos);
    EXPECT_NE(out.find("目录/b.txt"), std::string::npos);
    EXPECT_NE(out.find("empty/"), std::string::npos);
}

TEST_P(ArchiveCli, FailuresGiveCodeMessageAndNonZeroExit) {
    const std::string good = readFile(arc());
    struct Row {
        const char* label;
        std::string bytes;
        const char* password;
        const char* qxMessage;
        const char* zipMessage;
    };
    std::string tampered = good;
    // One flipped bit in the middle changes the content but not the length.
    tampered[good.size() / 2] = static_cast<char>(tampered[good.size() / 2] ^ 0x01);
    // Each row carries the message expected from either format. Cutting ten bytes off the end
    // breaks the zip end record, which is at least 22 bytes long, so the file no longer counts as
    // a zip; in the packed format the same cut shows up as a wrong checksum.
    const Row rows[] = {
        {"wrong password", good, "nope", "error 4: wrong password", "error 401: wrong or missing password"},
        {"tampered byte", tampered, "pw", "error 5: checksum wrong", "error "},
        {"truncated", good.substr(0, good.size() - 10), "pw", "error 5: checksum wrong",
         "error 19: Not a zip archive"},
        {"not an archive", "just text", "pw", "error: not an archive", "error: not an archive"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        writeFile(tmp / "bad.bin", r.bytes);
        const std::string dest = tmp / "dest";
        // Cleared for each row, so a file left by an earlier row cannot decide the check on b.txt.
        fs::remove_all(dest);
        EXPECT_NE(qxtool({"unpack", "--password", r.password, tmp / "bad.bin", dest}), 0);
        EXPECT_NE(out.find(isQx() ? r.qxMessage : r.zipMessage), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(dest + "/目录/b.txt"));
    }
    EXPECT_NE(qxtool({"unpack", tmp / "missing.zip", tmp / "dest"}), 0);
    EXPECT_NE(out.find("no such archive"), std::string::npos) << out;
    EXPECT_NE(qxtool({"pack", "--format", "rar", tmp / "src", tmp / "x.rar"}), 0);
    EXPECT_NE(qxtool({"pack", "--format", GetParam(), tmp / "nosuch", tmp / "x.arc"}), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveCli, ::testing::Values("zip", "qxzip"));

TEST(PackedFormatCli, ANameTheCodePageCannotHoldIsNamedInTheError) {
    TempDir tmp;
    writeFile(tmp / "src/ok.txt", "fine");
    writeFile(tmp / "src/smile\xF0\x9F\x98\x80.txt", "no ANSI form");
    const char* bin = std::getenv("QX_BIN_DIR");
    const std::string tool = std::string(bin ? bin : QX_BINARY_DIR "/bin") + "/qxtool";
    std::string out;
    // One name that cannot be written fails the whole run: ok.txt is not packed alone, and no
    // archive is left.
    EXPECT_EQ(run({tool, "pack", "--format", "qxzip", tmp / "src", tmp / "p.qx"}, {}, &out), 1);
    EXPECT_NE(out.find("name cannot be written in the ANSI code page"), std::string::npos) << out;
    EXPECT_NE(out.find("smile"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(tmp / "p.qx"));
}

// Crafted zip directories through the tool, unpacked and listed: an end record that understates
// a directory of a million names or of twenty thousand, and entries carrying thousands of empty
// extra-field records. Each is refused with its reason while the tool stays small.
TEST(ZipCli, CraftedDirectoriesAreRefusedWithTheirReason) {
    TempDir tmp;
    const char* bin = std::getenv("QX_BIN_DIR");
    const std::string tool = std::string(bin ? bin : QX_BINARY_DIR "/bin") + "/qxtool";
    // In the first two rows the end record claims 9000 entries, below the limit of 10000, so
    // trusting that count would let them through. The 16383 empty extra-field records take 4 bytes
    // each, 65532 in all, which just fits the 16-bit length of an extra field.
    const struct {
        const char* name;
        CraftedZip shape;
        const char* says;
    } cases[] = {
        {"understated-million.zip",
         {1000000, 9000},
         "error 406: the archive is refused: its directory spans"},
        {"understated.zip", {20000, 9000}, "error 405: too many entries: more than 10000"},
        {"central-extras.zip",
         {1000, 1000, false, 16383},
         "error 406: the archive is refused: its directory"},
        {"extras.zip", {200, 200, false, 16383}, "error 406: the archive is refused: the extra fields"},
        {"local-extras.zip",
         {1000, 1000, false, 0, 16383},
         "error 406: the archive is refused: the extra fields"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeCraftedZip(tmp / c.name, c.shape);
        // Listing and unpacking both have to read the directory, so both must refuse it.
        for (const bool list : {false, true}) {
            // A child started from this process counts this process's peak as its own until it
            // exceeds it: the tool's peak is compared with that of a command that does nothing.
            long idleKb = 0, peakKb = 0;
            std::string out;
            run({tool, "version"}, {}, &out, &idleKb);
            std::vector<std::string> args = {tool, "unpack", tmp / c.name, tmp / "out"};
            if (list) args = {tool, "unpack", "--list", tmp / c.name};
            EXPECT_EQ(run(args, {}, &out, &peakKb), 1) << out;
            EXPECT_NE(out.find(c.says), std::string::npos) << out;
            std::printf("[ figures ] qxtool unpack%s %s: peak %ld MB (idle %ld MB)\n", list ? " --list" : "",
                        c.name, peakKb / 1024, idleKb / 1024);
            // Both figures are in KB, so the tool may use at most 48 MB more than its idle run.
            EXPECT_LT(peakKb - idleKb, 48 * 1024);
        }
        EXPECT_TRUE(!fs::exists(tmp / "out") || fs::is_empty(tmp / "out"));
        // A thousand entries with 65532 bytes of extra fields each come to about 65 MB, so every
        // archive is deleted before the next is written.
        fs::remove(tmp / c.name);
    }
}

}  // namespace
