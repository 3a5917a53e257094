/*
 * Checks how exam-pack events end up in ini files: which key names an entry, which fields are
 * enciphered and which calls are refused. The fixture gives each test its own temporary folder, a
 * clock standing at 2026-03-04 09:30:15 and a log that writes below that folder. The first three
 * tests call the log, then open the ini file and decipher single fields, so the stored form itself
 * is compared. The last one covers another key, refused numbers and default values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/strings.h"
#include "files/crypto/encrypt_factory.h"
#include "model/config/ini_reader_writer.h"
#include "model/support/recording_log.h"
#include "session/exampack/exam_pack_log.h"

using namespace qx;
namespace fs = std::filesystem;

namespace {

struct ExamPackFixture : ::testing::Test {
    fs::path root;
    FakeClock clock{EncodeDateTime(2026, 3, 4, 9, 30, 15)};
    TEncryptFactory enc;
    std::shared_ptr<test::RecordingLog> errors = std::make_shared<test::RecordingLog>();
    std::unique_ptr<TExamPackLog> log;

    void SetUp() override {
        root = fs::temp_directory_path() / ("qx_exampack_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "pack");
        TExamPackLogSettings s;
        s.ClientDataPath = (root / "data").string();
        s.ExamPackPath = (root / "pack").string() + "/";
        s.LocalIp = "10.1.2.3";
        log = std::make_unique<TExamPackLog>(clock, enc, s, errors);
    }
    void TearDown() override { fs::remove_all(root); }
    // SetUp leaves the Key setting alone, so this literal has to equal the default key. The error
    // code is dropped: a failed decryption shows up only as a text that does not match.
    std::string Plain(const std::string& hex) {
        int32_t err = 0;
        return enc.Decrypt(2, hex, "Kq7vRt2mZx9", err);
    }
    TMemIniFile Ini(const std::string& no) {
        return TMemIniFile((root / "data" / "UpPath" / no / (no + "_exampack.ini")).string());
    }
};

}  // namespace

TEST_F(ExamPackFixture, TwoEntriesInOneSecondKeepBoth) {
    EXPECT_TRUE(log->QX_ExamPack_AddTimeLog("2601", "A1", "停电", 600, 1000, 1600, 600));
    EXPECT_TRUE(log->QX_ExamPack_AddTimeLog("2601", "A2", "再补", 60, 1600, 1660, 60));
    std::vector<std::string> keys;
    TMemIniFile ini = Ini("2601");
    ini.ReadSection("addtime", keys);
    // The clock does not move between the two calls, so both want the key 20260304093015; the
    // second gets the suffix _1 instead of replacing the first.
    ASSERT_EQ(keys, (std::vector<std::string>{"20260304093015", "20260304093015_1"}));
    const auto first = SplitStrict(ini.ReadString("addtime", keys[0], ""), ',');
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(Plain(first[0]), "A1");
    EXPECT_EQ(Plain(first[1]), "停电");
    EXPECT_EQ(first[2] + "," + first[3] + "," + first[4] + "," + first[5], "600,1000,1600,600");
    EXPECT_EQ(Plain(SplitStrict(ini.ReadString("addtime", keys[1], ""), ',')[0]), "A2");
}

TEST_F(ExamPackFixture, RollbackEntryCarriesLabelAddressAndType) {
    EXPECT_TRUE(log->QX_ExamPack_RollBackLog("2601", "R1", "", "第3题", 0, 0, 4));
    TMemIniFile ini = Ini("2601");
    const auto v = SplitStrict(ini.ReadString("rollback", "20260304093015", ""), ',');
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(Plain(v[0]), "R1");
    EXPECT_EQ(Plain(v[4]), "第3题");
    EXPECT_EQ(Plain(v[5]), "10.1.2.3");
    EXPECT_EQ(v[6], "4");
}

TEST_F(ExamPackFixture, StartOfAnsweringWritesTheCodeInBothFiles) {
    TExamPackRecord pack;
    pack.BeiKaoFactor = "BK7";
    // About half an hour before the fixture's clock, so the key 20260304090001 can only come from
    // the start time passed in.
    const TDateTime start = EncodeDateTime(2026, 3, 4, 9, 0, 1);
    ASSERT_TRUE(log->QX_ExamPack_StartAnswerLog("S01", "AUTH", start, pack));
    EXPECT_EQ(pack.ExamPack, 1);
    TMemIniFile ini = Ini("S01");
    EXPECT_EQ(Plain(ini.ReadString("answer", "20260304090001", "")), "AUTH");
    EXPECT_EQ(Plain(ini.ReadString("ExamPack", "BeiKaoFactor", "")), "BK7");
    TMemIniFile packFile((root / "pack" / "S01.ini").string());
    EXPECT_EQ(Plain(packFile.ReadString("answer", "20260304090001", "")), "AUTH");
    EXPECT_EQ(packFile.ReadString("data", "ExamPack", ""), "1");
}

TEST_F(ExamPackFixture, KeyIsASettingAndOutsideNumbersAreRefused) {
    TExamPackLogSettings s;
    s.ClientDataPath = (root / "data").string();
    s.Key = "OtherKey";
    TExamPackLog other(clock, enc, s);
    ASSERT_TRUE(other.QX_ExamPack_Save("2601", "note", "item", "x"));
    EXPECT_NE(Plain(other.Encipher("abc")), "abc");
    int32_t err = 0;
    EXPECT_EQ(enc.Decrypt(2, other.Encipher("abc"), "OtherKey", err), "abc");

    for (const char* bad : {"", "..", "a/b", "..\\x"}) {
        EXPECT_FALSE(log->QX_ExamPack_AddTimeLog(bad, "A", "B", 1, 2, 3, 4)) << bad;
        TExamPackRecord pack;
        EXPECT_FALSE(log->QX_ExamPack_StartAnswerLog(bad, "A", 0, pack)) << bad;
        // A refused start leaves ExamPack at 0; an accepted one sets it to 1.
        EXPECT_EQ(pack.ExamPack, 0);
    }
    EXPECT_FALSE(fs::exists(root / "x"));
    std::string value;
    // Nothing was written for 2699, so the read fails, yet value still receives the default. For
    // 2601 the file exists through the save above, and a missing key alone still counts as
    // success.
    EXPECT_FALSE(log->QX_ExamPack_Read("2699", "addtime", "k", "d", value));
    EXPECT_EQ(value, "d");
    EXPECT_TRUE(log->QX_ExamPack_Read("2601", "note", "none", "d", value));
}
