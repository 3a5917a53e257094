// Error lines of the exam-room client that reach its log file on disk, seen from outside: the real
// client (qx_room_examinee) against a room whose paper carries a damaged worked example.
#include "startup/room/support/room_client.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <fstream>

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The sample room made anew from a copy of the sample bank in which the operation part's worked
// example is Base64 text that ends in the middle of a byte: the client cannot save it.
class RoomLogs : public TRoomClientTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp.path().empty());
        const fs::path src = fs::path(QX_SOURCE_DIR) / "share/sample/room";
        std::ifstream in(src / "room.json");
        auto j = nlohmann::json::parse(in, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << "no sample room source";
        j["paper"]["package"] = (src / j["paper"]["package"].get<std::string>()).lexically_normal().string();
        for (const auto& r : j["rules"])
            fs::copy_file(src / r["file"].get<std::string>(), tmp.path() / r["file"].get<std::string>());
        std::ofstream(tmp.path() / "room_source.json") << j.dump(1);

        const fs::path bank = tmp.path() / "bank.db";
        fs::copy_file(fs::path(QX_BINARY_DIR) / "share/sample/sample_bank.db", bank);
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(bank.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db,
                              "UPDATE tPaperQuestionGroup SET QuestionGroupSampleDesc = 'UEsDBAoAAAAAA' "
                              "WHERE QuestionGroupSampleDesc <> ''",
                              nullptr, nullptr, nullptr);
        const int changed = rc == SQLITE_OK ? sqlite3_changes(db) : 0;
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK);
        ASSERT_EQ(changed, 1) << "the sample bank has one worked example";

        TChild tool;
        const fs::path bin = fs::path(QX_BINARY_DIR) / "bin";
        ASSERT_TRUE(tool.Start({(bin / "qxtool").string(), "room", "sample", "--source",
                                (tmp.path() / "room_source.json").string(), "--bank", bank.string(), "--out",
                                (tmp.path() / "sample").string()},
                               (tmp.path() / "qxtool.out").string()))
            << tool.error();
        ASSERT_EQ(tool.Wait(300s), 0) << tool.Output();

        fs::create_directories(tmp.path() / "work");
        ASSERT_NO_FATAL_FAILURE(
            useRoom(std::make_unique<TRoom>(tmp.path() / "work", (tmp.path() / "sample").string())));
    }
};

// The examinee opens the part's worked example: the save fails, the examinee is told, the reason
// is in the log file and the exam goes on to the hand-in.
TEST_F(RoomLogs, TheWorkedExamplesSaveFailureIsInTheClientsLogFile) {
    ASSERT_NO_FATAL_FAILURE(startClient({"--answer", "0", "--more", more.string()}));
    ASSERT_TRUE(said("EXAMINEE idle", 0, 1, 150s)) << "the examinee never got to the exam";
    std::ofstream(more, std::ios::app) << "example\n";
    ASSERT_TRUE(said("EXAMINEE example clicked")) << "the worked example's link is not there";
    EXPECT_TRUE(said("box 提示: 获取例题失败")) << "the examinee is not told";
    EXPECT_TRUE(logged("保存例题失败：Base64 text ends in the middle of a byte")) << "not in the log file";
    std::ofstream(more, std::ios::app) << "hand-in\n";
    EXPECT_TRUE(said("EXAMINEE handed-in")) << "the exam did not go on to the hand-in";
}

// A restart finds the examinee's paper record damaged: the result checker cannot read it, and the
// refusal is in the log file.
TEST_F(RoomLogs, TheDamagedPaperRecordsRefusalIsInTheClientsLogFile) {
    ASSERT_NO_FATAL_FAILURE(startClient({"--answer", "1"}));
    ASSERT_TRUE(said("EXAMINEE idle", 0, 1, 150s)) << "the examinee never got to the exam";
    client.Stop();
    const fs::path paper = room->program() / "data" / "UpPath" / who.stuno / "Paper.qtx";
    ASSERT_TRUE(fs::is_regular_file(paper)) << paper;
    std::ofstream(paper, std::ios::binary | std::ios::trunc) << "not a paper record";
    const std::string refusal = "考生" + who.stuno + "本地试卷文件读取失败";
    const size_t before = Count(log(), refusal);
    ASSERT_NO_FATAL_FAILURE(startClient({"--answer", "0"}));
    EXPECT_TRUE(logged(refusal, before + 1)) << "not in the log file";
}

}  // namespace
}  // namespace qxtest
