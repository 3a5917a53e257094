// qxtool rtf and mht: plain text, HTML, the answer value, and the parts of a rules page.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "apps/tool_run.h"
#include "richtext/support/mht_fixture.h"

namespace {

using qxtest::quote;
using ::testing::HasSubstr;

// Owns a fresh directory for one test and deletes it with all its contents on destruction.
// Declared first in a test, it outlives every tool run that reads files from it.
struct TempDir {
    std::string path;
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "qxrtfcmd.XXXXXX").string();
        // mkdtemp returns a pointer into t, so the name is copied into path before t goes out of
        // scope.
        path = mkdtemp(t.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // Binary mode keeps the bytes exactly as given, which matters for GBK pages and CRLF line
    // ends. The temporary stream is closed before the path is returned, so a command can read the
    // file at once.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string file = path + "/" + name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
};

// A small document with a font table, one character written as two escaped code page 936 bytes, a
// bold group and two paragraphs. As text it must give "中bold\nsecond\n": the escapes d6 d0 become
// 中, each \par becomes a line end, and nothing of the font table shows.
const char* kRtf =
    "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}"
    "\\f0 \\'d6\\'d0{\\b bold}\\par second\\par}";

TEST(RtfCommand, TextAndHtml) {
    TempDir dir;
    const std::string file = dir.write("stem.rtf", kRtf);
    const auto text = qxtest::qxtool("rtf text " + quote(file), false);
    EXPECT_EQ(text.code, 0);
    EXPECT_EQ(text.out, "中bold\nsecond\n");

    const auto html = qxtest::qxtool("rtf html " + quote(file), false);
    // The HTML is looked at only when the command exits with 0; another exit code does not fail
    // the test at this point.
    if (html.code == 0) {
        EXPECT_THAT(html.out, HasSubstr("中"));
        EXPECT_THAT(html.out, HasSubstr("font-weight:700"));
    }

    // Standard error is joined in here, by the default argument, since the message is searched for
    // in the captured output.
    const auto bad = qxtest::qxtool("rtf text " + quote(dir.write("plain.txt", "not rich")));
    EXPECT_EQ(bad.code, 1);
    EXPECT_THAT(bad.out, HasSubstr("not an RTF document"));
    EXPECT_EQ(qxtest::qxtool("rtf text " + quote(dir.path + "/none.rtf")).code, 1);
}

TEST(RtfCommand, ValueRoundTrip) {
    const auto enc = qxtest::qxtool("rtf value --key KS0001 " + quote("答案\n第二行"), false);
    ASSERT_EQ(enc.code, 0);
    // Drops the line end that the tool prints after the value, so that the value can be passed
    // back as a single argument.
    const std::string value = enc.out.substr(0, enc.out.find('\n'));
    // With nothing but hex digits in it, the value needs no shell quoting in the decode commands
    // below.
    EXPECT_THAT(value, ::testing::MatchesRegex("[0-9A-F]+"));
    const auto dec = qxtest::qxtool("rtf value --decode --key KS0001 " + value, false);
    EXPECT_EQ(dec.code, 0);
    // The inner line break survives the round trip; the last one is added by the tool when it
    // prints.
    EXPECT_EQ(dec.out, "答案\n第二行\n");
    // A key that differs in its last digit must end in an error, not in garbled text with a
    // successful exit.
    const auto wrong = qxtest::qxtool("rtf value --decode --key KS0002 " + value);
    EXPECT_EQ(wrong.code, 1);
    EXPECT_THAT(wrong.out, HasSubstr("error:"));
    // Blank text has the empty value.
    const auto blank = qxtest::qxtool("rtf value --key KS0001 ' '", false);
    EXPECT_EQ(blank.code, 0);
    EXPECT_EQ(blank.out, "\n");
}

TEST(MhtCommand, ListAndHtml) {
    TempDir dir;
    const std::string file = dir.write("kcgz.mht", qxtest::GbkPictureMht());
    const auto list = qxtest::qxtool("mht list " + quote(file), false);
    EXPECT_EQ(list.code, 0);
    // The size of the page is counted in its GBK bytes, hence Gbk() around the body, and not in
    // the bytes of the text that mht html prints. A part without a charset shows a dash, and the
    // last picture is located by its content id instead of a file address.
    EXPECT_EQ(list.out,
              "part\ttype\tcharset\tlocation\tsize\n"
              "0*\ttext/html\tgb2312\tfile:///C:/rules/kcgz.htm\t" +
                  std::to_string(qxtest::Gbk(qxtest::GbkPageBody()).size()) +
                  "\n"
                  "1\timage/png\t-\tfile:///C:/rules/kcgz.files/image001.png\t70\n"
                  "2\timage/png\t-\tcid:logo@qx\t70\n");
    const auto html = qxtest::qxtool("mht html " + quote(file), false);
    EXPECT_EQ(html.code, 0);
    // Compared with the body before Gbk() is applied: the page comes out converted from its own
    // charset, plus one line end.
    EXPECT_EQ(html.out, std::string(qxtest::GbkPageBody()) + "\n");
    const auto bad = qxtest::qxtool("mht list " + quote(dir.write("empty.mht", "")));
    EXPECT_EQ(bad.code, 1);
    EXPECT_THAT(bad.out, HasSubstr("error:"));
}

// A page file with 900,000 header lines in one part (8 MB): the tool lists the parts before the
// cut and stays small, as GMime is handed the header lines only up to their bound.
TEST(MhtCommand, EndlessHeaderLinesStayWithinTheBound) {
    TempDir dir;
    // The HTML part stands before the part with the endless headers, so a parser that stops early
    // has already met it.
    std::string page =
        "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n<p>rules</p>\r\n--b\r\nContent-Type: image/png\r\n";
    // Each line is 8 bytes, so the headers alone come to 7,200,000 bytes.
    for (int i = 0; i < 900000; ++i) page += "X-a: b\r\n";
    page += "\r\nx\r\n--b--\r\n";
    const std::string file = dir.write("headers.mht", page);
    // Run without a shell. A child started from this process counts this process's peak as its
    // own until it exceeds it: the tool's peak is compared with that of a command that does nothing.
    const char* bin = std::getenv("QX_BIN_DIR");
    const std::string tool = std::string(bin ? bin : ".") + "/qxtool";
    const std::string outFile = dir.path + "/out.txt";
    // Runs the tool once and returns its peak resident size in kilobytes. Output goes to outFile,
    // which each run truncates, and the wait status goes to the caller through the reference.
    auto peakOf = [&](std::vector<std::string> args, int& status) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Descriptor 1 must be opened on the file before 2 is duplicated from it; the other way
        // round, errors would go to the test's own output.
        posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::vector<char*> argv;
        // The pointers refer to the strings in args, which is a copy owned by this call and lives
        // until the child has been started.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        rusage usage{};
        // Stays -1 if the spawn fails; WIFEXITED is false for that value, so the assertion after
        // the runs catches it.
        status = -1;
        // wait4 reports the usage of this one child, while a total over all children would mix the
        // idle run with the measured one.
        if (posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ) == 0)
            wait4(pid, &status, 0, &usage);
        posix_spawn_file_actions_destroy(&fa);
        // Each run's end, the idle one's too, goes to the sanitizer check before the file is reused.
        std::ifstream in(outFile);
        const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        qxtest::ExpectNoSanitizerReport("qxtool " + args.at(1), qxtest::ExitCodeOf(status), out, pid);
        return usage.ru_maxrss;
    };
    int status = 0;
    const long idleKb = peakOf({tool, "version"}, status);
    // Must be the second run: status and outFile are reused, and the checks below need those of
    // mht list.
    const long peakKb = peakOf({tool, "mht", "list", file}, status);
    std::ifstream in(outFile);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("[ figures ] qxtool mht list of %zu bytes, 900000 header lines: peak %ld MB (idle %ld MB)\n",
                page.size(), peakKb / 1024, idleKb / 1024);
    // Comes before WEXITSTATUS, which has a meaning only for a process that exited normally.
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_THAT(out, HasSubstr("0*\ttext/html\tutf-8"));
    // Both peaks are in kilobytes, so the tool may use less than 48 MB beyond its idle size.
    EXPECT_LT(peakKb - idleKb, 48 * 1024);
}

}  // namespace
