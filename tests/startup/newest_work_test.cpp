// Where the start takes an examinee's work from when two data folders may hold it: the configured
// one and the program's own, which stood in while the configured one could not be used. Real
// folders and answer records; each row says which folder holds the newest record, what is carried
// into the folder used, what the examinee is told, and when the start must stop.
#include "startup/steps/newest_work.h"
#include "files/answers/answer_log.h"
#include "files/answers/answer_result.h"
#include "startup/steps/data_path_switch.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <optional>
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

// Writes the latest record ("Quest.qtx") of the examinee below data.
void writeRecord(const fs::path& data, const TRecord& r) {
    const fs::path folder = data / "UpPath" / kAdm;
    fs::create_directories(folder);
    qx::TAnswerLogState log;
    log.SetCurrentFileIndex(r.index);
    qx::TAnswerResult rec(log, kKey);
    rec.FPermitcardId = kAdm;
    rec.SetAnswert(r.answers);
    ASSERT_TRUE(rec.SaveToFile((folder / "Quest.qtx").string(), false)) << rec.QX_LastErrMsg;
}

struct TRow {
    const char* name;
    std::optional<TRecord> configured, own;  // the records in each folder (none: no record)
    const char* unreadable;  // "configured" or "own": that folder's record is no record at all
    bool switched;           // the configured folder cannot be used: the own one is
    TNewestWork newest;
    bool carried;  // files were carried into the folder used
    bool told;     // the examinee is told
    bool stops;    // the start stops, naming both folders
};

TEST(SettleWork, TakesTheNewestWorkFromEitherFolderAndStopsWhenItCannotBeDecided) {
    const TRow rows[] = {
        {"newest in the configured folder, which is used", TRecord{7, "A#B#C"}, TRecord{4, "A#B"}, "", false,
         TNewestWork::Configured, false, false, false},
        {"newest in the own folder, carried back to the configured one", TRecord{4, "A#B"},
         TRecord{10, "A#B#C#D"}, "", false, TNewestWork::Own, true, true, false},
        {"the same record in both", TRecord{5, "A#B"}, TRecord{5, "A#B"}, "", false, TNewestWork::Same, false,
         false, false},
        {"work only in the own folder", std::nullopt, TRecord{3, "A"}, "", false, TNewestWork::Own, true,
         true, false},
        {"no work anywhere", std::nullopt, std::nullopt, "", false, TNewestWork::None, false, false, false},
        {"switched: newest in the configured folder, carried over", TRecord{6, "A#B#C"}, TRecord{2, "A"}, "",
         true, TNewestWork::Configured, true, true, false},
        {"switched: newest already in the own folder", TRecord{4, "A"}, TRecord{9, "A#B#C"}, "", true,
         TNewestWork::Own, false, true, false},
        {"switched: no work anywhere", std::nullopt, std::nullopt, "", true, TNewestWork::None, false, true,
         false},
        {"undecided: one index, two records", TRecord{5, "A#B"}, TRecord{5, "A#C"}, "", false,
         TNewestWork::Undecided, false, false, true},
        {"undecided: the configured folder's record cannot be read", std::nullopt, TRecord{5, "A#C"},
         "configured", false, TNewestWork::Undecided, false, false, true},
        {"undecided: the own folder's record cannot be read", TRecord{5, "A#B"}, std::nullopt, "own", true,
         TNewestWork::Undecided, false, false, true},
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
        if (*row.unreadable) {
            const fs::path folder =
                (std::string(row.unreadable) == "own" ? own : configured) / "UpPath" / kAdm;
            fs::create_directories(folder);
            std::ofstream(folder / "Quest.qtx") << "not a record";
        }
        // The work folder beside the records goes the same way.
        fs::create_directories(own / kAdm);
        std::ofstream(own / kAdm / "work.txt") << "own";
        const fs::path cfgQuest = configured / "UpPath" / kAdm / "Quest.qtx";
        const fs::path ownQuest = own / "UpPath" / kAdm / "Quest.qtx";
        const std::string cfgBefore = readAll(cfgQuest), ownBefore = readAll(ownQuest);

        qx::TWorkPlaces places;
        places.configured = configured.string() + "/";
        places.own = own.string() + "/";
        places.used = row.switched ? places.own : places.configured;
        places.cause = row.switched ? "磁盘已满" : "";
        places.admissionNo = places.studentNo = kAdm;
        places.recordExt = ".qtx";
        const qx::TSettledWork settled = qx::SettleWork(places, nullptr);

        EXPECT_EQ(settled.newest, row.newest);
        EXPECT_EQ(settled.carried > 0, row.carried) << settled.carried;
        EXPECT_EQ(!settled.told.empty(), row.told) << settled.told;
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

    const qx::TNewestRecord r = qx::NewestRecordIn(folder.string() + "/", ".qtx");
    EXPECT_TRUE(r.any);
    EXPECT_TRUE(r.readable);
    EXPECT_EQ(r.index, 12);
    EXPECT_EQ(r.file, (folder / "Quest.qtx").string());
    EXPECT_FALSE(qx::NewestRecordIn((root / "none").string(), ".qtx").any);
    fs::remove_all(root);
}

}  // namespace
