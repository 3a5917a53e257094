// qxtool record dump / record verify / paper verify on files made by the library.
#include "base/paths.h"
#include "files/signatures/sign_file.h"
#include "files/support/answer_fixture.h"

#include "common/child_sanitizer.h"

#include <gmock/gmock.h>
#include <sys/wait.h>
#include <fstream>

namespace qx {
namespace {

using test::AnswerFilesTest;
using ::testing::HasSubstr;

// The result of one run of the tool. exitCode stays -1 unless the command ended by a normal exit.
struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs the built qxtool through the shell on files that the library has written in the test's
// folder, so the tool and the library are checked against each other.
class AnswerCli : public AnswerFilesTest {
protected:
    void SetUp() override {
        AnswerFilesTest::SetUp();
        const char* bin = std::getenv("QX_BIN_DIR");
        // QX_BIN_DIR, when set, takes precedence over the build folder compiled into the test.
        tool = std::string(bin ? bin : QX_BINARY_DIR "/bin") + "/qxtool";
        ASSERT_TRUE(std::filesystem::exists(tool)) << "qxtool not built: " << tool;
    }
    ToolRun run(const std::string& args) {
        // Each run overwrites the same two output files, so their text is copied into the result
        // before the next run starts. args goes to the shell as it stands; paths in it need q().
        std::string cmd = tool + " " + args + " >" + dir + "out 2>" + dir + "err";
        int status = std::system(cmd.c_str());
        ToolRun r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // A program that wrote nothing leaves the texts empty.
        (void)ReadFileBytes(dir + "out", r.out);
        (void)ReadFileBytes(dir + "err", r.err);
        // Several tests expect exit code 1, so a sanitizer report must be caught here for every
        // run. No pid is passed, so only the exit code and the captured output are examined, not
        // the report files.
        qxtest::ExpectNoSanitizerReport("qxtool " + args, r.exitCode, r.out + r.err);
        return r;
    }
    // Single quotes keep the shell from splitting or expanding the text, which must not contain a
    // single quote itself.
    std::string q(const std::string& s) { return "'" + s + "'"; }
    std::string tool;
};

TEST_F(AnswerCli, RecordDumpPrintsEveryFieldOrTheReason) {
    std::filesystem::create_directories(path("stu"));
    state.qx_QuestionIdLen2 = 2;
    TAnswerResult r(state, factor);
    r.FPermitcardId = "20260001";
    r.FCurQuestionId = "Q1";
    r.FOperation = CN_Oper_AnswerChanged;
    r.SetAnswert("A#BD#");
    r.SetGroupLeftTime("600");
    r.FGroupLock = "1";
    r.FRemark = "答题日志";
    r.FCurAnswerTime = EncodeDateTime(2026, 1, 2, 9, 30, 15, 250);
    ASSERT_TRUE(r.SaveToFile(path("stu/Quest.qtx"), true));
    // The dump is given the name the save reports, not the path that was passed in.
    const std::string file = r.FinallySaveName();

    ToolRun ok = run("record dump --factor " + q(factor) + " " + q(file));
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    for (const char* expected : {"Operation: 60\n", "FileIndex: 1\n", "PermitcardId: 20260001\n",
                                 "Answers: A#BD#\n", "GroupLock: 1\n", "Remark: 答题日志\n",
                                 "CurAnswerTime: 2026-01-02 09:30:15.250", "LogList2Count: 1\n", "  1:"})
        EXPECT_THAT(ok.out, HasSubstr(expected));

    // The factor enters the record's self-check: another one makes the tool refuse the same file
    // with exit code 1 and the reason on stderr.
    ToolRun wrong = run("record dump --factor other " + q(file));
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.err, "rejected: 加载失败原因：自校验失败\n");
    // Without the digest check the factor no longer matters, and the output says that the digest
    // was not checked.
    ToolRun sizesOnly = run("record dump --no-digest --factor other " + q(file));
    EXPECT_EQ(sizesOnly.exitCode, 0);
    EXPECT_THAT(sizesOnly.out, HasSubstr("Digest: not checked"));

    std::string bytes = read(file);
    // The first 64 bytes alone are refused even with the right factor. The next run shows that a
    // missing file also gives exit code 1.
    write("cut.qtx", bytes.substr(0, 64));
    ToolRun cut = run("record dump --factor " + q(factor) + " " + q(path("cut.qtx")));
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_THAT(cut.err, HasSubstr("rejected: "));
    EXPECT_EQ(run("record dump " + q(path("none.qtx"))).exitCode, 1);
}

// Builds a complete result folder first, so that the later failures can only come from the two
// changes made to it.
TEST_F(AnswerCli, RecordVerifyAndPaperVerifyOnAGeneratedResultFolder) {
    writePaperFile("stu/Paper.qtx", paperKeys());
    saveRecord(path("stu/Quest.qtx"), CN_Oper_AnswerChanged, CN_Cmd_Answer);
    saveRecord(path("stu/Answer.qtx"), CN_Oper_HandPaper, CN_Cmd_Answer);
    saveRecord(path("stu/status.qtx"), CN_Oper_StuState, CN_Cmd_StuState);
    std::string seg = write("work/Q1_0001_20260102090000123.mp3", "audio");
    std::string signedSeg;
    std::filesystem::create_directories(path("stu/Q1"));
    // Signing puts the recording into stu/Q1 and returns its new name in signedSeg. The index
    // record must list that name, after a "#", so the signing has to come first.
    ASSERT_TRUE(QX_SignFile(factor, "20260001", seg, path("stu/Q1/"), signedSeg, checkerLog));
    TAnswerResult index(state, factor);
    index.FOperation = CN_Oper_AnswerIndex;
    index.FRemark = "#" + ExtractFileName(signedSeg);
    ASSERT_TRUE(index.SaveToFile(path("stu/Q1/Q1.qtxi"), false));

    const std::string base = "--permit 20260001 --factor " + q(factor) + " " + q(path("stu"));
    ToolRun ok = run("record verify " + base);
    EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
    EXPECT_THAT(ok.out, HasSubstr("result folder: complete"));
    EXPECT_THAT(ok.out, HasSubstr("1 index file(s)"));
    EXPECT_THAT(ok.out, HasSubstr("StuVerify: none"));  // no per-question answer INI files here

    ToolRun paper =
        run("paper verify --permit 20260001 --factor " + q(factor) + " " + q(path("stu/Paper.qtx")));
    EXPECT_EQ(paper.exitCode, 0) << paper.out << paper.err;
    EXPECT_THAT(paper.out, HasSubstr("verification code: ok"));
    EXPECT_THAT(paper.out, HasSubstr("examinee: ok (order 0)"));
    // No permit is given here, so the failure rests on the verification code, which depends on the
    // factor.
    ToolRun otherFactor = run("paper verify --factor other " + q(path("stu/Paper.qtx")));
    EXPECT_EQ(otherFactor.exitCode, 1);
    EXPECT_THAT(otherFactor.out, HasSubstr("verification code: mismatch"));
    // The same permit and factor passed above; with --mock the examinee check gives -2 and the run
    // fails.
    ToolRun mock =
        run("paper verify --mock --permit 20260001 --factor " + q(factor) + " " + q(path("stu/Paper.qtx")));
    EXPECT_EQ(mock.exitCode, 1);
    EXPECT_THAT(mock.out, HasSubstr("examinee: -2"));

    // A content-changed recording and a missing state file.
    write("stu/Q1/" + ExtractFileName(signedSeg), "other audio");
    // Both faults are present in one run, and both are expected in the output: the missing state
    // file does not stop the check of the recordings.
    std::filesystem::remove(path("stu/status.qtx"));
    ToolRun bad = run("record verify " + base);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_THAT(bad.out, HasSubstr("result folder: 状态文件不存在！"));
    EXPECT_THAT(bad.out, HasSubstr("1.无效文件：" + ExtractFileName(signedSeg)));
    // The x follows the closing quote, so the shell joins it to the path and the tool gets the
    // folder "stux", which does not exist.
    EXPECT_EQ(run("record verify " + base + "x").exitCode, 1);
}

TEST_F(AnswerCli, RecordDumpRefusesAFileNoRecordCanBe) {
    // Larger than any record the format can hold: refused before it is read (a sparse file).
    const std::string big = path("big.qtx");
    // An output stream creates no folders, so the test's folder must exist before the file is
    // opened.
    std::filesystem::create_directories(path(""));
    { std::ofstream(big, std::ios::binary) << "x"; }
    // One byte over the limit is the smallest size that must be refused. Growing the file this way
    // writes no data for the added range.
    std::filesystem::resize_file(big, kAnswerRecordMaxBytes + 1);
    ToolRun r = run("record dump --factor " + q(factor) + " " + q(big));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("is larger than"));
    TAnswerResult back(state, factor);
    // The library refuses the file by itself with the same wording, so the limit does not depend
    // on the tool.
    EXPECT_FALSE(back.LoadFromFile(big));
    EXPECT_THAT(back.QX_LastErrMsg, HasSubstr("is larger than"));
}

}  // namespace
}  // namespace qx
