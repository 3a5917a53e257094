// The invigilator's rollback to a question with nobody clicking, on the real client on the exam-room
// path: the interpretation paper (the one view that rolls back to a question) in a room whose
// examinee's subject code makes a rollback one to a question. The robot examinee leaves every
// notice to its countdown (--leave-notices); the client plays and records through ALSA into a
// virtual sound card of the test's own.
#include "startup/room/support/room_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace qxtest {
// A namespace of its own: the folder's tests are compiled as one unity source.
namespace room_rollback_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The sample room made anew around the short interpretation paper, its subject code "2".
class RoomRollback : public TRoomClientTest {
protected:
    RoomRollback() { wait = 150s; }
    void SetUp() override {
        ASSERT_FALSE(tmp.path().empty());
        const fs::path bin = fs::path(QX_BINARY_DIR) / "bin";
        const fs::path share = fs::path(QX_SOURCE_DIR) / "share/sample";
        auto run = [&](const std::vector<std::string>& argv, const char* what) {
            TChild tool;
            ASSERT_TRUE(tool.Start(argv, (tmp.path() / "qxtool.out").string())) << tool.error();
            ASSERT_EQ(tool.Wait(300s), 0) << what << ":\n" << tool.Output();
        };
        const fs::path bank = tmp.path() / "bank.db";
        ASSERT_NO_FATAL_FAILURE(run({(bin / "qxtool").string(), "bank", "make",
                                     (share / "bank/interp_short_bank.json").string(), bank.string()},
                                    "the interpretation bank"));
        std::ifstream in(share / "room/room.json");
        auto j = nlohmann::json::parse(in, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << "no sample room source";
        j.erase("paper2");
        for (auto& e : j["examinees"]) e.erase("subjects");
        j["paper"] = {{"package", (share / "package/interp_short").string()},
                      {"ePaperId", "EP302"},
                      {"paperId", "302"},
                      {"moduleId", "03"},
                      {"moduleName", "英语口译"},
                      {"subjectCode", "2"},
                      {"tkName", "tk01.qx"}};
        j["rules"] = nlohmann::json::array({{{"file", "rules1.htm"}, {"title", "考场规则"}}});
        fs::copy_file(share / "room/rules1.htm", tmp.path() / "rules1.htm");
        std::ofstream(tmp.path() / "room_source.json") << j.dump(1);
        ASSERT_NO_FATAL_FAILURE(run({(bin / "qxtool").string(), "room", "sample", "--source",
                                     (tmp.path() / "room_source.json").string(), "--bank", bank.string(),
                                     "--out", (tmp.path() / "sample").string()},
                                    "the room"));
        fs::create_directories(tmp.path() / "work");
        ASSERT_NO_FATAL_FAILURE(
            useRoom(std::make_unique<TRoom>(tmp.path() / "work", (tmp.path() / "sample").string())));
        // The sounds the client ships (the reading cue, the beep) lie beside it.
        for (const auto& f : fs::directory_iterator(fs::path(QX_BINARY_DIR) / "share/sounds"))
            fs::copy_file(f.path(), room->program() / f.path().filename(),
                          fs::copy_options::overwrite_existing);
        // A sound card of the test's own: what is played goes to a file, what is recorded comes
        // from a file holding a tone.
        const fs::path home = tmp.path() / "home";
        {
            std::ofstream tone(home / "capture.raw", std::ios::binary);
            for (int i = 0; i < 44100 * 60; ++i) {
                const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
                tone.write(reinterpret_cast<const char*>(&v), 2);
            }
        }
        std::ofstream(home / ".asoundrc")
            << "pcm.!default {\n  type plug\n  slave.pcm \"qxvirtual\"\n}\n"
            << "pcm.qxvirtual {\n  type file\n  slave.pcm \"null\"\n  file \""
            << (home / "played.raw").string() << "\"\n  infile \"" << (home / "capture.raw").string()
            << "\"\n  format \"raw\"\n  truncate false\n}\n";
        env["HOME"] = home.string();
    }
    // The examinee reaches the exam window, then idles with nobody clicking a notice. It runs from
    // the program folder, as the client does: the recordings go beside the program.
    void start() {
        std::vector<std::string> argv = RoomExamineeArgv(
            *room, who, {"--answer", "0", "--leave-notices", "--log-every-line", "--max-seconds", "900"});
        const fs::path copy = room->program() / fs::path(argv[0]).filename();
        fs::copy_file(argv[0], copy, fs::copy_options::overwrite_existing);
        argv[0] = copy.string();
        ASSERT_TRUE(client.Start(argv, (tmp.path() / "examinee.out").string(), env)) << client.error();
        ASSERT_TRUE(said("EXAMINEE idle", 0, 1, 150s)) << "the examinee never got to the exam";
    }
};

// Nobody clicking, the burst's notices queued and the first showing: the rollback to a question
// shows its notice at once, counting down from 5, and the client ends within a few seconds of it.
// The rollback's report reaches the invigilator side; a state refresh and an added time pushed
// right behind it are still answered (511, 521); the notices not yet shown are written to the log.
TEST_F(RoomRollback, ARollbackToAQuestionEndsTheClientAtOnceBehindQueuedNotices) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string& s = who.stuno;
    const size_t out0 = client.Output().size();
    ASSERT_TRUE(room->Push(noticeBurst()));
    ASSERT_TRUE(said("EXAMINEE notice 您已补时", out0, 1, 30s)) << "the burst's first notice never showed";
    const size_t ev0 = room->Events().size();
    const auto rollback = Clock::now();
    ASSERT_TRUE(room->Push("306 stuno=" + s + " RefreshType=11 HintMsg=" + s +
                           ",30012,5,RB1,600\n306 stuno=" + s + " RefreshType=0\n305 stuno=" + s +
                           " AddTime=30 AddTimeCode=E1"));
    const int exit = client.Wait(60s);
    const double took = SecondsSince(rollback);
    std::cout << "nobody clicking, notices queued: the client ended " << took
              << " s after the rollback to a question\n";
    ASSERT_NE(exit, -1) << "the client runs on 60 s after the rollback";
    EXPECT_EQ(exit, 0);
    EXPECT_LE(took, 10.0);
    const std::string told = "回滚到“第1段”成功。  考生端即将退出。";
    EXPECT_TRUE(said("EXAMINEE notice " + told, out0, 1, 1ms));
    const std::string report = eventAfter(ev0, "report 521 AddTimeCode=RB1", 1ms);
    EXPECT_FALSE(report.empty()) << "the rollback's report did not reach the invigilator side";
    std::cout << "the rollback's report: " << report << "\n";
    // The examinee's left time is the rollback's seconds, reported as the time granted.
    EXPECT_EQ(Field(report, "ActualAddTime"), "600");
    EXPECT_EQ(Field(report, "LeftTime"), "600");
    EXPECT_FALSE(eventAfter(ev0, "511 " + s, 1ms).empty())
        << "the state refresh behind the rollback was not answered";
    EXPECT_FALSE(eventAfter(ev0, "report 521 AddTimeCode=E1", 1ms).empty())
        << "the added time behind the rollback was not answered";
    EXPECT_TRUE(logged("考生端退出，提示未读完：您的违纪登记已经被取消。", 1, 1ms))
        << "the notices not yet shown go to the log";
    const std::vector<std::string> seen = noticesSaid(out0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), told) << "nothing shows after the ending notice";
}

// A rollback to a question the paper does not hold is refused: the examinee is told, the
// invigilator side gets the refusal (-4) with the left time as it was, and the client goes on. The
// invigilator's next rollback, to a question the paper holds, is obeyed and ends the client.
TEST_F(RoomRollback, ARefusedRollbackIsToldAndReportedAndTheNextOneIsObeyed) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string& s = who.stuno;
    const size_t out0 = client.Output().size();
    const size_t ev0 = room->Events().size();
    ASSERT_TRUE(room->Push("306 stuno=" + s + " RefreshType=11 HintMsg=" + s + ",99999,5,RB1,600"));
    const std::string refused = eventAfter(ev0, "report 521 AddTimeCode=RB1");
    ASSERT_FALSE(refused.empty()) << "the refusal did not reach the invigilator side";
    EXPECT_EQ(Field(refused, "ActualAddTime"), "-4");
    EXPECT_GT(std::atoi(Field(refused, "LeftTime").c_str()), 7000) << "the left time is not as it was";
    EXPECT_TRUE(said("EXAMINEE notice 当前考生 " + s + " 在线回滚失败：执行回滚失败", out0));
    EXPECT_TRUE(client.Running());
    const size_t ev1 = room->Events().size();
    ASSERT_TRUE(room->Push("306 stuno=" + s + " RefreshType=11 HintMsg=" + s + ",30012,5,RB2,600"));
    EXPECT_EQ(client.Wait(60s), 0) << "the client runs on after the second rollback";
    EXPECT_EQ(Field(eventAfter(ev1, "report 521 AddTimeCode=RB2", 1ms), "LeftTime"), "600");
    EXPECT_TRUE(said("EXAMINEE notice 回滚到“第1段”成功。  考生端即将退出。", out0, 1, 1ms));
}

}  // namespace room_rollback_test
}  // namespace qxtest
