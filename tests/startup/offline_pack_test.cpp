// Offline exam packs: the file sign and authorisation code, unlocking the packs, logging an
// examinee in from a pack (extracted once, found again through the register), and the refusals.
#include "startup/offline/exam_pack_files.h"
#include "startup/offline/exam_pack_login.h"
#include "support/exam_pack_maker.h"

#include "base/clock.h"
#include "files/archive/compress_factory.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/config/ini_reader_writer.h"
#include "model/exam/stu_exam_info.h"
#include "platform/storage/temp_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qx {
namespace {

namespace fs = std::filesystem;

// Gives each test its own app, tmp and data folders and wires TExamPackFiles and TExamPackLogin to
// stubs whose results and counters the test controls. Messages from both objects end up in shown,
// and the login works on the fixture's pack, so a test reads the outcome of a login from there.
class OfflinePack : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes running at the same time, and tests
        // within one process, out of each other's folders. A leftover tree under the same name is
        // removed first, because a pack found in the app folder would change what AuthClick sees.
        root = fs::temp_directory_path() / ("qx_offline_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "app");
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "data");
        settings.appPath = (root / "app").string();
        settings.tempPath = (root / "tmp").string();
        settings.clientDataPath = (root / "data").string();
        // Built here rather than in the member list because the three paths in settings have to be
        // filled in first.
        files = std::make_unique<TExamPackFiles>(settings, clock, enc, zip, resultChecker,
                                                 [this](const std::string& t, int s) {
                                                     shown.push_back(t);
                                                     // Every message the pack files raise must come with
                                                     // 6 as its second argument; the login's own messages
                                                     // are not held to this.
                                                     EXPECT_EQ(s, 6);
                                                 });
    }
    void TearDown() override { fs::remove_all(root); }

    // The login borrows files and pack from the fixture and its callbacks capture this, so it must
    // not outlive the test. Call makePack before AuthClick, not necessarily before makeLogin.
    std::unique_ptr<TExamPackLogin> makeLogin() {
        TExamPackLoginDeps d;
        d.files = files.get();
        d.showMsg = [this](const std::string& t, int) { shown.push_back(t); };
        // A request for four characters gives "7777", which is why the tests derive the expected
        // authorisation code from that string.
        d.randomString = [](int n) { return std::string(static_cast<size_t>(n), '7'); };
        d.unpackExamAffairs = [this] {
            ++kwUnpacks;
            return true;
        };
        d.hasKwAccess = [] { return true; };
        // Stands in for the stored subject index: storedReadable decides whether the read
        // succeeds, storedOrderId what it yields.
        d.readStoredOrderId = [this](const std::string&, std::string& v) {
            v = storedOrderId;
            return storedReadable;
        };
        d.fillSession = [this](const TExamPack&, TStuExamInfo&) { ++fills; };
        return std::make_unique<TExamPackLogin>(d, pack);
    }
    // Writes a pack into the app folder, where AuthClick looks for packs, and returns its path. An
    // empty adminPwd makes a pack without a password.
    std::string makePack(const std::string& adminPwd = "A1b2", std::vector<std::string> adms = {"2026001"}) {
        return test::MakeExamPack(settings.appPath, "Room", "EXAM2026",
                                  test::SamplePackContent(settings, adminPwd, adms), settings);
    }

    fs::path root;
    TExamPackSettings settings;
    FakeClock clock;
    TEncryptFactory enc;
    // Initialised from enc, so enc has to stay declared above it.
    const TStuRltFileVerifyExt resultChecker{enc, platform::TempFiles(), {}};  // the run's
    TFileCompressFactory zip;
    // Declared after settings, clock, enc, resultChecker and zip, which its constructor is given,
    // so it is destroyed before them.
    std::unique_ptr<TExamPackFiles> files;
    std::vector<std::string> shown;
    TExamPack pack;
    int kwUnpacks = 0, fills = 0;
    std::string storedOrderId;
    bool storedReadable = true;
};

TEST(OfflinePackCodes, DigitsAreTakenInOrderAndPadded) {
    // Letters are skipped. The first text holds nine digits, of which the first eight are kept;
    // "abc1def" has only the 1, so three zeros fill it up to "1000".
    EXPECT_EQ(QX_DigestDigits("a1b2c3d4e5f6a7b8c9", 8), "12345678");
    EXPECT_EQ(QX_DigestDigits("abc1def", 4), "1000");
    EXPECT_EQ(QX_ExamPack_ExpectedAuthCode("2026", "7777").size(), 4u);
}

TEST_F(OfflinePack, FileNamesSignsAndCodes) {
    const std::string good = makePack();
    const std::string code = QX_ExamPack_ExpectedAuthCode("2026", "7777");
    struct Case {
        std::string file, code;
        bool ok;
        std::string shown;
    } cases[] = {
        {good, code, true, ""},
        {good, code.substr(0, 3), false, ""},                                     // short codes never match
        {good, code == "0000" ? "1111" : "0000", false, ""},                      // wrong code
        {settings.appPath + "/Room_EXAM2026_12345678.QXEPACK", code, false, ""},  // wrong sign
        {settings.appPath + "/Room_EXAM2026.QXEPACK", code, false,
         "单机作答包文件名非法：Room_EXAM2026.QXEPACK"},
        {settings.appPath + "/a_b_c_d.QXEPACK", code, false, "单机作答包文件名非法：a_b_c_d.QXEPACK"},
    };
    // Only a malformed name brings a message: two or four parts between underscores are reported,
    // while a wrong sign or code in a three-part name just returns false. The wrong-code row
    // switches to "1111" in case the expected code happens to be "0000".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.code);
        shown.clear();
        EXPECT_EQ(files->QX_ExamPack_CheckFileSign(c.file, c.code, "7777"), c.ok);
        EXPECT_EQ(shown.empty() ? "" : shown.front(), c.shown);
    }
}

TEST_F(OfflinePack, AuthorisationNeedsPacksAndTheirCode) {
    auto login = makeLogin();
    EXPECT_EQ(login->RandomCode(), "7777");
    // With no pack in the folder the message is about the missing pack, not about the code.
    EXPECT_FALSE(login->AuthClick("1234"));
    EXPECT_EQ(shown.back(), "找不到单机作答包");

    const std::string p = makePack();
    std::ofstream(settings.appPath + "/notes.txt") << "x";
    const std::string code = QX_ExamPack_ExpectedAuthCode("2026", "7777");
    // Picks a code that is sure to differ from the expected one, whatever that works out to be.
    EXPECT_FALSE(login->AuthClick(code == "0000" ? "1111" : "0000"));
    EXPECT_EQ(shown.back(), "授权码不正确");
    EXPECT_FALSE(login->Authorised());

    EXPECT_TRUE(login->AuthClick(code));
    // The exact comparison also shows that notes.txt in the same folder is not taken for a pack.
    EXPECT_EQ(login->Packs(), std::vector<std::string>{p});
    EXPECT_EQ(pack.AuthCode, code);
}

TEST_F(OfflinePack, LoginExtractsOnceReadsTheRecordAndFindsThePackAgain) {
    const std::string p = makePack("A1b2", {"2026001", "2026002"});
    auto login = makeLogin();
    ASSERT_TRUE(login->AuthClick(QX_ExamPack_ExpectedAuthCode("2026", "7777")));

    TStuExamInfo stu;
    // Login takes the number by reference and rewrites it, so lower case and blanks go in and
    // "C123" comes out. Later calls set cert afresh for the same reason.
    std::string cert = " c123 ";
    ASSERT_TRUE(login->Login(" 2026001 ", cert, stu)) << (shown.empty() ? "" : shown.back());
    EXPECT_EQ(cert, "C123");  // the pack's own spelling
    EXPECT_EQ(pack.adminpwd, "A1b2");
    EXPECT_EQ(stu.jkypwd, "A1b2");
    EXPECT_EQ(pack.kmcount, 2);
    EXPECT_EQ(pack.deltime, 120);
    EXPECT_EQ(stu.ExamLength, 90);
    EXPECT_EQ(stu.ExamLength2, 90);
    EXPECT_EQ(stu.PermitCardID, "2026001");
    EXPECT_EQ(stu.ModuleID, "01");
    EXPECT_EQ(stu.ModuleName, "科目一");
    EXPECT_EQ(stu.OrderID, 1);
    EXPECT_EQ(stu.ExamSpareValue, "F9");
    // One flag for each of the pack's two subjects, both "0" as the data folder holds no paper
    // file of this examinee.
    EXPECT_EQ(pack.PaperFlags, (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(login->PaperFile(), files->PackFolder(p) + "paper1.qxk");
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(kwUnpacks, 1);

    // The register holds the extraction and the enciphered factor.
    TMemIniFile reg(files->RegisterFile());
    EXPECT_EQ(reg.ReadString(fs::path(p).filename().string(), "2026001", ""), "2026-01-01 08:00:00");
    const std::string factor = reg.ReadString("ExamPack", "BeiKaoFactor", "");
    // This check alone would also pass if the entry were missing and the default came back;
    // deciphering it to "F9" rules that out.
    EXPECT_NE(factor, "F9");
    EXPECT_EQ(files->DecipherValue(factor), "F9");

    // The same examinee again: found through the register, the pack file is not read again.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << "no longer a pack";
    TStuExamInfo again;
    cert = "C123";
    EXPECT_TRUE(login->Login("2026001", cert, again));
    EXPECT_EQ(kwUnpacks, 1);  // once per run
    // Another examinee of the same pack: its folder is there already.
    cert = "C123";
    EXPECT_TRUE(login->Login("2026002", cert, again));
}

// The examinee's paper file of an earlier run lies enciphered in the data folder: the login reads
// its subject through the checker the pack's files were handed, with no other cipher set up.
TEST_F(OfflinePack, TheStoredPaperIsReadThroughTheChecker) {
    makePack("A1b2", {"2026001"});
    const fs::path paper = root / "data" / "UpPath" / "2026001" / "Paper.qtx";
    fs::create_directories(paper.parent_path());
    {
        // The block ends the ini object before EncryQuestFile works on the same file.
        TMemIniFile ini(paper.string());
        ini.WriteString("data", "Permitcardid", "2026001");
        ini.WriteString("data", "OrderID", "2");
        ini.UpdateFile();
    }
    ASSERT_TRUE(resultChecker.EncryQuestFile(paper.string()));
    auto login = makeLogin();
    ASSERT_TRUE(login->AuthClick(QX_ExamPack_ExpectedAuthCode("2026", "7777")));
    TStuExamInfo stu;
    std::string cert = "C123";
    ASSERT_TRUE(login->Login("2026001", cert, stu)) << (shown.empty() ? "" : shown.back());
    // The stored OrderID counts from 1: 2 sets the second flag, giving "0", "1".
    EXPECT_EQ(pack.StuPaperOrderID, 2);
    EXPECT_EQ(pack.PaperFlags, (std::vector<std::string>{"0", "1"}));
}

TEST_F(OfflinePack, LoginRefusals) {
    makePack("", {"2026001"});
    auto login = makeLogin();
    ASSERT_TRUE(login->AuthClick(QX_ExamPack_ExpectedAuthCode("2026", "7777")));
    TStuExamInfo stu;
    std::string cert = "WRONG";
    EXPECT_FALSE(login->Login("2026001", cert, stu));
    EXPECT_EQ(shown.back(), "证件号码不正确");
    // Holds although the login was refused.
    EXPECT_EQ(pack.adminpwd, "573");  // no password in the pack: the default setting

    // A correct number, so that the refusal below can only come from the admission number.
    cert = "C123";
    EXPECT_FALSE(login->Login("2026999", cert, stu));
    EXPECT_EQ(shown.back(), "找不到考生的离线考试包");

    // A name that would leave the pack folder is refused before anything is touched.
    EXPECT_FALSE(login->Login("../2026001", cert, stu));
    EXPECT_FALSE(fs::exists(root / "app" / "2026001.ini"));

    // A pack already in use: the stored subject index cannot be read.
    cert = "C123";
    const std::string folder = files->PackFolder(login->Packs().front());
    {
        TMemIniFile stuIni(folder + "2026001.ini");
        // With this mark set the login depends on readStoredOrderId: a failed read refuses it, a
        // successful one chooses the subject.
        stuIni.WriteString("data", "ExamPack", "1");
        stuIni.UpdateFile();
    }
    storedReadable = false;
    EXPECT_FALSE(login->Login("2026001", cert, stu));
    EXPECT_EQ(shown.back(), "读取单机作答信息失败");
    // Stored: the second subject.
    storedReadable = true;
    // This index counts from 0, unlike OrderID in the paper file: "1" leads to module "02" and
    // paper2.qxk.
    storedOrderId = "1";
    cert = "C123";
    ASSERT_TRUE(login->Login("2026001", cert, stu));
    EXPECT_EQ(stu.ModuleID, "02");
    EXPECT_EQ(login->PaperFile(), folder + "paper2.qxk");

    // The subject's paper missing from the pack.
    fs::remove(folder + "paper2.qxk");
    cert = "C123";
    // The stored index still points to the second subject, and the login reports the missing paper
    // instead of falling back to the first.
    EXPECT_FALSE(login->Login("2026001", cert, stu));
    EXPECT_EQ(shown.back(), "离线考试包的电子试卷文件不存在：paper2.qxk");
}

TEST_F(OfflinePack, ResumeMarkerAndBrokenPack) {
    makePack();
    auto login = makeLogin();
    ASSERT_TRUE(login->AuthClick(QX_ExamPack_ExpectedAuthCode("2026", "7777")));
    TStuExamInfo stu;
    std::string cert = "C123";
    ASSERT_TRUE(login->Login("2026001", cert, stu));
    EXPECT_EQ(stu.KSMode, 0);
    // The empty file is enough, since its presence alone turns KSMode from 0 to 1. It can be
    // written only after the first login, which creates the pack folder.
    std::ofstream(files->PackFolder(login->Packs().front()) + "2026001.stu") << "";
    // A fresh object, so that the values checked below cannot be left over from the first login.
    TStuExamInfo resumed;
    ASSERT_TRUE(login->Login("2026001", cert, resumed));
    EXPECT_EQ(resumed.KSMode, 1);
    EXPECT_EQ(resumed.KSMode0, 1);

    // A pack that does not decipher into a zip leaves no folder behind.
    TExamPackSettings other = settings;
    // The pack is made with this key while files still works with the one in settings, so
    // deciphering cannot give back the zip.
    other.packKey = "another key";
    const std::string bad = test::MakeExamPack(settings.appPath, "Bad", "XEXAM2026",
                                               test::SamplePackContent(other, "x", {"2026003"}), other);
    bool r = false;
    shown.clear();
    EXPECT_FALSE(files->QX_ExamPack_ExtractStudent(bad, "2026003", r));
    ASSERT_FALSE(shown.empty());
    // Either message will do: a wrong key may be noticed while deciphering, or only when the
    // resulting bytes turn out not to be a zip.
    EXPECT_TRUE(shown.back() == "解压考生离线考试包失败" || shown.back() == "解密离线考试包失败")
        << shown.back();
    // A folder left behind could pass for a finished extraction, because later logins reuse a pack
    // folder that is already there.
    EXPECT_FALSE(fs::exists(files->PackFolder(bad)));
    EXPECT_TRUE(fs::is_empty(root / "tmp"));  // the work folder is gone
}

}  // namespace
}  // namespace qx
