// Signed names of recorded answer files and the check of the recordings listed by answer
// index files.
#include "files/signatures/sign_file.h"
#include "base/paths.h"
#include "files/crypto/cipher_md5.h"
#include "files/support/answer_fixture.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {
namespace {

using test::AnswerFilesTest;
using ::testing::HasSubstr;

// Checks how a recording gets a signed name, how that name is verified, and how index files in a
// result folder lead to the recordings they list. RecordingLog turns each message into one text
// line, which the tests count and search; SetUp makes a new one for every test. signedSegment and
// indexFile build a valid state, and the tests then rename, change or leave out files and compare
// the findings. A signature depends on factor, permit number, unsigned file name and content, so
// the check needs the same factor and permit number as the signing.
class RecordingLog : public ILogService {
public:
    // A line is level, source and text joined by colons: Debug("a", "b") is kept as "Debug:a:b".
    void Debug(const std::string& s, const std::string& d) override {
        lines.push_back("Debug:" + s + ":" + d);
    }
    void Info(const std::string& s, const std::string& d) override { lines.push_back("Info:" + s + ":" + d); }
    void Warn(const std::string& s, const std::string& d) override { lines.push_back("Warn:" + s + ":" + d); }
    void Error(const std::string& s, const std::string& d) override {
        lines.push_back("Error:" + s + ":" + d);
    }
    void Fatal(const std::string& s, const std::string& d) override {
        lines.push_back("Fatal:" + s + ":" + d);
    }
    void SetLogLevel(const std::string&) override {}
    void SetLogFileSavePath(const std::string&) override {}
    std::string Get_LogFileName() override { return {}; }
    bool Get_Synchro() override { return false; }
    void Set_Synchro(bool) override {}
    std::vector<std::string> lines;
};

class SignFileTest : public AnswerFilesTest {
protected:
    void SetUp() override {
        // gtest calls only the overriding SetUp, so the base one has to be called here, before
        // anything uses its paths.
        AnswerFilesTest::SetUp();
        log = std::make_shared<RecordingLog>();
    }
    // A recording segment named as the recorder names it, signed into dst.
    std::string signedSegment(const std::string& folder, const std::string& name,
                              const std::string& content) {
        // The source is written under work/ and signing moves it, so the target folder must exist
        // before this helper is called.
        std::string src = write("work/" + name, content);
        std::string dst;
        EXPECT_TRUE(QX_SignFile(factor, permit, src, path(folder), dst, log)) << QX_SignFileLastError();
        return dst;
    }
    // An answer index file listing recordings.
    void indexFile(const std::string& rel, const std::string& remark, const std::string& key) {
        // Creating the parent folder lets a test name a question folder that does not exist yet,
        // such as stu/Q3.
        std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
        // The record is saved under the given key; passing something other than the factor makes
        // an index that later fails to load.
        TAnswerResult r(state, key);
        r.FOperation = CN_Oper_AnswerIndex;
        r.FCmdType = CN_Cmd_AnswerIndex;
        r.FRemark = remark;
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(r.SaveToFile(path(rel), false));
    }
    std::shared_ptr<RecordingLog> log;
    std::string permit = "20260001";
};

TEST_F(SignFileTest, SignatureIsEightDigitsOfTheKeyedDigest) {
    // The digits of the digest are taken in order and the first eight kept: A1B2C3D4E5F6A7B8...
    // gives 12345678.
    EXPECT_EQ(QX_SignDigits("A1B2C3D4E5F6A7B8C9D0EEEEEEEEEEEE"), "12345678");
    // With only six digits in the digest the result is filled up with zeros at the end, and with
    // none it is all zeros, so a signature has eight digits in every case.
    EXPECT_EQ(QX_SignDigits("ABCDEF123456ABCDEFABCDEFABCDEFAB"), "12345600");
    EXPECT_EQ(QX_SignDigits("ABCDEFABCDEFABCDEFABCDEFABCDEFAB"), "00000000");
    EXPECT_EQ(get_file_main_name("Q1_0001_20260102.mp3"), "Q1_0001_20260102");
    EXPECT_EQ(get_file_main_name("noext"), "noext");

    std::string f = write("work/Q1_0001_20260102090000123.mp3", "audio");
    std::string sig;
    ASSERT_TRUE(QX_FileSignature(factor, permit, "Q1_0001_20260102090000123.mp3", f, sig));
    const std::string d1 = MD5Print(MD5File(f));
    // The signed text is factor, permit number, file name and the printed digest of the content,
    // joined without separators.
    EXPECT_EQ(sig,
              QX_SignDigits(MD5Print(MD5String(factor + permit + "Q1_0001_20260102090000123.mp3" + d1))));
    // Every input of the signature changes it.
    std::string other;
    ASSERT_TRUE(QX_FileSignature(factor, "20260002", "Q1_0001_20260102090000123.mp3", f, other));
    EXPECT_NE(other, sig);
}

TEST_F(SignFileTest, SigningModes) {
    std::string src = write("work/Q1_0001_20260102090000123.mp3", "audio");
    std::string dst = "junk";
    // With true as last argument only the name is worked out: dst becomes a bare file name without
    // folder, and the source stays in place.
    ASSERT_TRUE(QX_SignFile(factor, permit, src, "", dst, log, true));
    EXPECT_THAT(dst, ::testing::MatchesRegex("Q1_0001_20260102090000123_[0-9]{8}\\.mp3"));
    EXPECT_TRUE(std::filesystem::exists(src));
    const std::string signedName = dst;

    ASSERT_TRUE(QX_SignFile(factor, permit, src, "", dst, log, false));  // renamed in its folder
    // An empty target folder means renaming on the spot, and dst then holds the full path.
    EXPECT_EQ(dst, path("work/" + signedName));
    EXPECT_FALSE(std::filesystem::exists(src));
    EXPECT_TRUE(TAnswerResult::QX_CheckSignFile(factor, permit, dst));

    std::string src2 = write("work/Q2_0001_20260102090000123.mp3", "more audio");
    std::filesystem::create_directories(path("ans"));
    ASSERT_TRUE(QX_SignFile(factor, permit, src2, path("ans/"), dst, log, false));  // moved
    EXPECT_EQ(ExtractFilePath(dst), path("ans/"));
    EXPECT_FALSE(std::filesystem::exists(src2));
    EXPECT_EQ(read(dst), "more audio");
    EXPECT_TRUE(TAnswerResult::QX_CheckSignFile(factor, permit, dst));

    // The class's signer gives the same names.
    std::string src3 = write("work/Q3_0001_20260102090000123.mp3", "x");
    std::string expected;
    // The name is worked out first without touching the file, because the next call moves the
    // source away.
    ASSERT_TRUE(QX_SignFile(factor, permit, src3, "", expected, log, true));
    std::string moved;
    ASSERT_TRUE(TAnswerResult::QX_SignFile(factor, permit, src3, path("ans/"), moved));
    EXPECT_EQ(moved, path("ans/" + expected));
    // Successful signing writes nothing to the log.
    EXPECT_TRUE(log->lines.empty());
}

TEST_F(SignFileTest, SigningFailuresAreReportedAndLogged) {
    std::string dst = "junk";
    EXPECT_FALSE(QX_SignFile(factor, permit, path("work/none.mp3"), "", dst, log));
    // The output is emptied on failure, so the old "junk" cannot be taken for a signed path.
    EXPECT_EQ(dst, "");
    EXPECT_EQ(QX_SignFileLastError(), "签名原文件不存在：" + path("work/none.mp3"));
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_THAT(log->lines[0], HasSubstr("QX_SignFile ERROR qx_renamefile QXDEBUG：签名原文件不存在："));

    std::string src = write("work/a_0001_1.mp3", "x");
    // The target folder is not created by signing; the copy fails and the source must survive.
    EXPECT_FALSE(QX_SignFile(factor, permit, src, path("nofolder/"), dst, log));
    EXPECT_THAT(QX_SignFileLastError(), HasSubstr("拷贝并重命名失败："));
    EXPECT_TRUE(std::filesystem::exists(src));  // nothing lost

    std::string keep;
    std::string error;
    // The class's signer hands its error back through a pointer instead of a log.
    EXPECT_FALSE(TAnswerResult::QX_SignFile(factor, permit, path("work/none.mp3"), "", keep, &error));
    EXPECT_EQ(error, "签名原文件不存在：" + path("work/none.mp3"));
}

TEST_F(SignFileTest, AnUndeletableSourceIsReportedWhileTheSignedCopyStands) {
    // A file in a read-only folder; root deletes those, so it gets a kernel file it cannot delete.
    const bool root = ::geteuid() == 0;
    std::string src = root ? std::string("/proc/version") : write("ro/Q1_0001_1.mp3", "audio");
    std::filesystem::create_directories(path("ans"));
    std::string expected;
    ASSERT_TRUE(QX_SignFile(factor, permit, src, "", expected, log, true));
    if (!root) {
        // Deleting a file needs write permission on its folder, not on the file, so 0555 blocks
        // the deletion but still allows reading.
        ASSERT_EQ(::chmod(path("ro").c_str(), 0555), 0);
    }
    std::string dst;
    // The result is stored and checked later, so that no assertion can end the test before the
    // folder's permissions are restored.
    bool ok = QX_SignFile(factor, permit, src, path("ans/"), dst, log);
    if (!root) ::chmod(path("ro").c_str(), 0755);
    EXPECT_TRUE(std::filesystem::exists(src));
    // Moving is a copy followed by a delete. Once the signed copy stands the call succeeds, and
    // the failed delete is told only through the last error and the log.
    EXPECT_TRUE(ok);
    EXPECT_EQ(dst, path("ans/" + expected));
    EXPECT_EQ(read(dst), read(src));
    EXPECT_EQ(QX_SignFileLastError(), "删除原文件失败：" + src);
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_THAT(log->lines[0], HasSubstr("qx_movefile QXDEBUG：删除原文件失败："));
}

TEST_F(SignFileTest, ChecksRejectChangedNamesContentsAndKeys) {
    std::filesystem::create_directories(path("ans"));
    std::string good = signedSegment("ans/", "Q1_0001_20260102090000123.mp3", "audio");
    EXPECT_TRUE(TAnswerResult::QX_CheckSignFile(factor, permit, good));
    EXPECT_FALSE(TAnswerResult::QX_CheckSignFile("other", permit, good));
    EXPECT_FALSE(TAnswerResult::QX_CheckSignFile(factor, "20260002", good));

    // The first 26 characters are "Q1_0001_20260102090000123_" (3 + 5 + 17 + 1), so the rest is
    // the signature with its extension. Only the question in front changes, and the old signature
    // no longer fits.
    std::string renamed = path("ans/Q2_0001_20260102090000123_" + ExtractFileName(good).substr(26));
    std::filesystem::copy_file(good, renamed);
    EXPECT_FALSE(TAnswerResult::QX_CheckSignFile(factor, permit, renamed));

    std::string changed = signedSegment("ans/", "Q3_0001_20260102090000123.mp3", "audio");
    // The new content has the same length and differs only in case, so a size comparison would not
    // notice it.
    write("ans/" + ExtractFileName(changed), "AUDIO");
    EXPECT_FALSE(TAnswerResult::QX_CheckSignFile(factor, permit, changed));

    std::string three = write("ans/Q4_0001_12345678.mp3", "x");
    std::string error;
    EXPECT_FALSE(TAnswerResult::QX_CheckSignFile(factor, permit, three, &error));
    EXPECT_EQ(error, "文件签名无效：" + three);

    // The same content under its unsigned name is refused, since there is no signature part to
    // compare.
    std::string back = path("ans/Q1_0001_20260102090000123.mp3");
    std::filesystem::copy_file(good, back);
    EXPECT_FALSE(TAnswerResult::QX_CheckSignFile(factor, permit, back));

    EXPECT_FALSE(TAnswerResult::QX_CheckSignFile(factor, permit, path("ans/none_1_2_12345678.mp3"), &error));
    EXPECT_EQ(error, "文件不存在：" + path("ans/none_1_2_12345678.mp3"));
}

TEST_F(SignFileTest, RecordingsOfAResultFolderAreCheckedAgainstTheirIndexFiles) {
    std::filesystem::create_directories(path("stu/Q1"));
    std::filesystem::create_directories(path("stu/Q2"));
    std::string a = signedSegment("stu/Q1/", "Q1_0001_20260102090000123.mp3", "one");
    std::string b = signedSegment("stu/Q1/", "Q1_0002_20260102090100123.mp3", "two");
    std::string c = signedSegment("stu/Q2/", "Q2_0001_20260102090200123.mp3", "three");
    indexFile("stu/Q1/Q1.qtxi", "#" + ExtractFileName(a) + "#" + ExtractFileName(b), factor);
    indexFile("stu/Q2/Q2.qtxi", "#" + ExtractFileName(c), factor);

    // The two outputs behave differently: found files are added after the existing entry, while
    // the findings text is replaced, here by an empty one.
    std::vector<std::string> found = {"kept"};
    std::string findings = "earlier";
    EXPECT_TRUE(TAnswerResult::qx_VerifyFileQtxi(factor, path("stu"), permit, ".qtxi", &found, &findings));
    EXPECT_EQ(found, (std::vector<std::string>{"kept", path("stu/Q1/Q1.qtxi"), path("stu/Q2/Q2.qtxi")}));
    EXPECT_EQ(findings, "");

    // A renamed and a content-changed recording, a missing one and an index of another session.
    std::string renamedB = path("stu/Q1/Q1_0002_20260102090100124_" + ExtractFileName(b).substr(26));
    // The time changes by one but the signature stays. The index still lists the old name, so the
    // finding is a missing file, not an invalid one.
    std::filesystem::rename(b, renamedB);
    write("stu/Q2/" + ExtractFileName(c), "changed");
    // The second entry points to a correctly signed recording in another folder, yet it is
    // reported as invalid.
    indexFile("stu/Q3/Q3.qtxi", "#gone_0001_1_12345678.mp3#../Q1/" + ExtractFileName(a), factor);
    // An index that does not load under the factor is reported by its own path, and its entries
    // give no findings.
    indexFile("stu/Q4/Q4.qtxi", "#x", "other-session");
    EXPECT_FALSE(TAnswerResult::qx_VerifyFileQtxi(factor, path("stu"), permit, ".qtxi", nullptr, &findings));
    // Findings are numbered through all index files in folder order, 1 to 5, with a line break
    // between them and none at the end.
    EXPECT_EQ(TAnswerResult::QX_LastErrorMessage(findings),
              "1.缺少文件：" + ExtractFileName(b) + "\r\n" + "2.无效文件：" + ExtractFileName(c) + "\r\n" +
                  "3.缺少文件：gone_0001_1_12345678.mp3\r\n" + "4.无效文件：../Q1/" + ExtractFileName(a) +
                  "\r\n" + "5.无效文件：" + path("stu/Q4/Q4.qtxi"));
}

TEST_F(SignFileTest, EdgeCasesOfTheRecordingCheck) {
    std::filesystem::create_directories(path("empty"));
    // A folder without index files passes, because there is nothing to compare.
    EXPECT_TRUE(TAnswerResult::qx_VerifyFileQtxi(factor, path("empty"), permit, ".qtxi"));
    // Entries start at a #, so a remark without one lists no recordings and passes.
    indexFile("one/Q1.qtxi", "nohash", factor);
    EXPECT_TRUE(TAnswerResult::qx_VerifyFileQtxi(factor, path("one"), permit, ".qtxi"));
    std::string findings;
    // The same folder passed with a factor just before; an empty factor is refused as an invalid
    // parameter.
    EXPECT_FALSE(TAnswerResult::qx_VerifyFileQtxi("", path("one"), permit, ".qtxi", nullptr, &findings));
    EXPECT_EQ(TAnswerResult::QX_LastErrorMessage(findings), "1.考务参数无效");
    // Only index files of the given extension are read.
    indexFile("two/Q1.idx", "#missing.mp3", factor);
    EXPECT_TRUE(TAnswerResult::qx_VerifyFileQtxi(factor, path("two"), permit, ".qtxi"));
    // The listed recording is missing, and this is noticed only when the search uses the extension
    // of that index file.
    EXPECT_FALSE(TAnswerResult::qx_VerifyFileQtxi(factor, path("two"), permit, ".idx"));
}

}  // namespace
}  // namespace qx
