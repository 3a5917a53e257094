// Where the start takes an examinee's work from when two data folders may hold it: the configured
// one and the program's own, which stood in while the configured one could not be used. Real
// folders and answer records; each row says which folder holds the newest record, what is carried
// into the folder used, what the examinee is told, and when the start must stop.
#include "startup/steps/newest_work.h"
#include "files/answers/answer_log.h"
#include "files/answers/answer_records.h"
#include "files/answers/answer_result.h"
#include "startup/steps/data_path_switch.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using qx::TNewestWork;

constexpr const char* kAdm = "2001";
constexpr const char* kKey = "spare";

struct TRecord {
    uint16_t index;
    std::string answers;  // "#"-separated
};

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes an answer record of the examinee below data (the latest, "Quest.qtx", unless named).
void writeRecord(const fs::path& data, const TRecord& r, const std::string& name = "Quest.qtx") {
    const fs::path folder = data / "UpPath" / kAdm;
    fs::create_directories(folder);
    qx::TAnswerLogState log;
    log.SetCurrentFileIndex(r.index);
    qx::TAnswerResult rec(log, kKey);
    rec.FPermitcardId = kAdm;
    rec.SetAnswert(r.answers);
    ASSERT_TRUE(rec.SaveToFile((folder / name).string(), false)) << rec.QX_LastErrMsg;
}

// Flips one byte inside the header of every answer record below data: the sizes still fit, the
// digest no longer checks.
void damageRecords(const fs::path& data) {
    for (const auto& e : fs::directory_iterator(data / "UpPath" / kAdm)) {
        std::string bytes = readAll(e.path());
        bytes[20] = static_cast<char>(bytes[20] ^ 0x01);
        std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << bytes;
    }
}

// The bytes of every regular file below root.
std::multiset<std::string> filesBelow(const fs::path& root) {
    std::multiset<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.insert(readAll(e.path()));
    return out;
}

struct TRow {
    const char* name;
    std::optional<TRecord> configured, own;  // the records in each folder (none: no record)
    const char* unreadable;  // "configured" or "own": that folder's record is no record at all;
                             // "configured damaged" or "own damaged": a header byte flipped
    bool switched;           // the configured folder cannot be used: the own one is
    TNewestWork newest;
    bool carried;      // files were carried into the folder used
    const char* told;  // what the examinee is told ("" nothing, "-" something)
    bool stops;        // the start stops, naming both folders
};

TEST(SettleWork, TakesTheNewestWorkFromEitherFolderAndStopsWhenItCannotBeDecided) {
    const TRow rows[] = {
        {"newest in the configured folder, which is used", TRecord{7, "A#B#C"}, TRecord{4, "A#B"}, "", false,
         TNewestWork::Configured, false, "另有作答（记录编号4），未使用", false},
        {"newest in the own folder, carried back to the configured one", TRecord{4, "A#B"},
         TRecord{10, "A#B#C#D"}, "", false, TNewestWork::Own, true, "原有文件保存在 ", false},
        {"the same record in both", TRecord{5, "A#B"}, TRecord{5, "A#B"}, "", false, TNewestWork::Same, false,
         "", false},
        {"work only in the own folder", std::nullopt, TRecord{3, "A"}, "", false, TNewestWork::Own, true, "-",
         false},
        {"no work anywhere", std::nullopt, std::nullopt, "", false, TNewestWork::None, false, "", false},
        {"switched: newest in the configured folder, carried over", TRecord{6, "A#B#C"}, TRecord{2, "A"}, "",
         true, TNewestWork::Configured, true, "原有文件保存在 ", false},
        {"switched: newest already in the own folder", TRecord{4, "A"}, TRecord{9, "A#B#C"}, "", true,
         TNewestWork::Own, false, "另有作答（记录编号4），未使用", false},
        {"switched: no work anywhere", std::nullopt, std::nullopt, "", true, TNewestWork::None, false, "-",
         false},
        {"undecided: one index, two records", TRecord{5, "A#B"}, TRecord{5, "A#C"}, "", false,
         TNewestWork::Undecided, false, "", true},
        {"undecided: half the index range apart", TRecord{5, "A#B"}, TRecord{32773, "A#C"}, "", false,
         TNewestWork::Undecided, false, "", true},
        {"the configured folder's record is no record: the own folder's work", std::nullopt,
         TRecord{5, "A#C"}, "configured", false, TNewestWork::Own, true, "原有文件保存在 ", false},
        {"the own folder's record is no record: the configured folder's work", TRecord{5, "A#B"},
         std::nullopt, "own", true, TNewestWork::Configured, true, "原有文件保存在 ", false},
        {"damaged newer records in the own folder: the configured folder's intact work", TRecord{5, "A#B"},
         TRecord{12, "A#B#C#D"}, "own damaged", false, TNewestWork::Configured, false,
         "的作答记录不能通过校验，未使用", false},
        {"damaged records in both folders", TRecord{5, "A#B"}, TRecord{12, "A#B#C#D"}, "both damaged", false,
         TNewestWork::Undecided, false, "", true},
        {"the index wrapped in the own folder", TRecord{65535, "A#B"}, TRecord{5, "A#B#C"}, "", false,
         TNewestWork::Own, true, "最新作答在 ", false},
        {"the index wrapped in the configured folder", TRecord{3, "A#B#C"}, TRecord{65534, "A#B"}, "", false,
         TNewestWork::Configured, false, "另有作答（记录编号65534），未使用", false},
        {"diverged work: the older folder is named as not used", TRecord{14, "A#B#C"}, TRecord{12, "C#D"}, "",
         false, TNewestWork::Configured, false, "另有作答（记录编号12），未使用", false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path root = fs::path(::testing::TempDir()) / ("settle_" + std::to_string(&row - rows));
        fs::remove_all(root);
        const fs::path configured = root / "configured", own = root / "own";
        fs::create_directories(configured);
        fs::create_directories(own);
        if (row.configured) writeRecord(configured, *row.configured);
        if (row.own) writeRecord(own, *row.own);
        const std::string unreadable = row.unreadable;
        if (unreadable == "own" || unreadable == "configured") {
            const fs::path folder = (unreadable == "own" ? own : configured) / "UpPath" / kAdm;
            fs::create_directories(folder);
            std::ofstream(folder / "Quest.qtx") << "not a record";
        }
        if (unreadable == "own damaged" || unreadable == "both damaged") damageRecords(own);
        if (unreadable == "both damaged") damageRecords(configured);
        // The work folder beside the records goes the same way.
        fs::create_directories(own / kAdm);
        std::ofstream(own / kAdm / "work.txt") << "own";
        const fs::path cfgQuest = configured / "UpPath" / kAdm / "Quest.qtx";
        const fs::path ownQuest = own / "UpPath" / kAdm / "Quest.qtx";
        const std::string cfgBefore = readAll(cfgQuest), ownBefore = readAll(ownQuest);
        const std::multiset<std::string> before = filesBelow(root);

        qx::TWorkPlaces places;
        places.configured = configured.string() + "/";
        places.own = own.string() + "/";
        places.used = row.switched ? places.own : places.configured;
        places.cause = row.switched ? "磁盘已满" : "";
        places.admissionNo = places.studentNo = kAdm;
        places.recordExt = ".qtx";
        places.spareValue = kKey;
        places.stamp = "20260101120000";
        const qx::TSettledWork settled = qx::SettleWork(places, nullptr);

        EXPECT_EQ(settled.newest, row.newest);
        EXPECT_EQ(settled.carried > 0, row.carried) << settled.carried;
        EXPECT_EQ(!settled.told.empty(), *row.told != 0) << settled.told;
        if (std::string(row.told).size() > 1) {
            EXPECT_THAT(settled.told, ::testing::HasSubstr(row.told));
        }
        if (!settled.told.empty()) {
            EXPECT_THAT(settled.told, ::testing::HasSubstr("使用数据目录 " + places.used));
            if (row.newest == TNewestWork::Own) {
                EXPECT_THAT(settled.told, ::testing::HasSubstr("最新作答在 " + places.own));
            }
            if (row.carried) {
                EXPECT_THAT(settled.told, ::testing::HasSubstr("（已校验）"));
            }
        }
        if (row.stops) {
            EXPECT_THAT(settled.fault, ::testing::HasSubstr((configured / "UpPath" / kAdm).string()));
            EXPECT_THAT(settled.fault, ::testing::HasSubstr((own / "UpPath" / kAdm).string()));
            EXPECT_THAT(settled.fault, ::testing::HasSubstr("无法判断哪一份最新"));
            EXPECT_EQ(settled.told, "");
        } else {
            EXPECT_EQ(settled.fault, "");
        }
        // The newest record is where the start reads it; nothing else changed.
        const fs::path usedQuest = row.switched ? ownQuest : cfgQuest;
        if (row.newest == TNewestWork::Own) {
            EXPECT_EQ(readAll(usedQuest), ownBefore);
        }
        if (row.newest == TNewestWork::Configured) {
            EXPECT_EQ(readAll(usedQuest), cfgBefore);
        }
        if (!row.carried) {
            EXPECT_EQ(readAll(cfgQuest), cfgBefore);
            EXPECT_EQ(readAll(ownQuest), ownBefore);
        }
        // Nothing is lost: every file there was before is still on disk, in place or kept.
        const std::multiset<std::string> after = filesBelow(root);
        for (const std::string& bytes : before)
            EXPECT_GE(after.count(bytes), before.count(bytes)) << "a file's bytes are gone";
        fs::remove_all(root);
    }
}

// A copy is told from a newer record by the record's own index, not by the copy's file time, and
// a record shorter than its stated sizes is no record.
TEST(NewestRecordIn, ReadsTheIndexAndTimeOfTheNewestRecordAndSkipsWhatIsNoRecord) {
    const fs::path root = fs::path(::testing::TempDir()) / "newest_record";
    fs::remove_all(root);
    writeRecord(root, {12, "A#B"});
    const fs::path folder = root / "UpPath" / kAdm;
    fs::copy_file(folder / "Quest.qtx", folder / "status.qtx");
    std::string cut = readAll(folder / "Quest.qtx");
    cut.resize(cut.size() - 3);
    std::ofstream(folder / "Quest.qtx.bak", std::ios::binary) << cut;

    const qx::TNewestRecord r = qx::NewestRecordIn(folder.string() + "/", ".qtx", kKey);
    EXPECT_TRUE(r.any);
    EXPECT_TRUE(r.readable);
    EXPECT_EQ(r.index, 12);
    EXPECT_EQ(r.file, (folder / "Quest.qtx").string());
    EXPECT_FALSE(qx::NewestRecordIn((root / "none").string(), ".qtx", kKey).any);
    // Under another key no record checks.
    const qx::TNewestRecord other = qx::NewestRecordIn(folder.string() + "/", ".qtx", "other");
    EXPECT_TRUE(other.any);
    EXPECT_FALSE(other.readable);
    fs::remove_all(root);
}

// The running index is the low 16 bits of the save counter: 65535, then 0, then 5 are newer in
// turn, whichever record of the folder holds which.
TEST(NewestRecordIn, FollowsTheRunningIndexAcrossItsWrap) {
    const struct {
        uint16_t latest, latestBackup, state;
        uint16_t newest;
    } rows[] = {
        {5, 0, 65535, 5}, {0, 65535, 65534, 0}, {65535, 65534, 5, 5}, {65535, 5, 0, 5}, {100, 50, 65500, 100},
    };
    const fs::path root = fs::path(::testing::TempDir()) / "newest_wrap";
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.latest) + " " + std::to_string(row.latestBackup) + " " +
                     std::to_string(row.state));
        fs::remove_all(root);
        writeRecord(root, {row.latest, "A"}, "Quest.qtx");
        writeRecord(root, {row.latestBackup, "B"}, "Quest.qtx.bak");
        writeRecord(root, {row.state, "C"}, "status.qtx");
        const qx::TNewestRecord r = qx::NewestRecordIn((root / "UpPath" / kAdm).string(), ".qtx", kKey);
        EXPECT_EQ(r.index, row.newest);
    }
    fs::remove_all(root);
}

TEST(FileIndexAhead, ComparesTheSixteenBitIndexAcrossItsWrap) {
    const struct {
        uint16_t a, b;
        bool ahead;
    } rows[] = {
        {1, 0, true},      {0, 1, false},      {0, 65535, true},    {5, 65535, true},
        {65535, 5, false}, {5, 5, false},      {32767, 0, true},    {32768, 0, false},
        {0, 32768, false}, {100, 65500, true}, {65500, 100, false}, {40000, 10000, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(qx::FileIndexAhead(row.a, row.b), row.ahead) << row.a << " " << row.b;
}

}  // namespace
