// The exam-room hand-in end to end, as separate processes: our invigilator side with its FTP server
// (qx_room_server on a fresh copy of the sample room), the real client driven by the robot
// examinee (qx_room_examinee) and the exam room's scoring program beside the client.
//   - scoring on the client (PFClassify=Client): the hand-in starts the scoring program, uploads
//     its package (.qxa) and is confirmed (515) with the package's check code;
//   - two subjects: the examinee hands in the first, goes on to the second and hands it in, or
//     gives the second up and the invigilator side accepts it (125).
#include "startup/room/support/room_run.h"

#include "files/crypto/encrypt_factory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string md5Of(const fs::path& file) {
    qx::TEncryptFactory enc;
    int32_t err = 0;
    return enc.GetFileValidateCode(2, file.string(), err);
}

class RoomHandIn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp.path().empty());
        room = std::make_unique<TRoom>(tmp.path());
        ASSERT_TRUE(room->Start()) << room->error();
        env = PrivateHomeEnv(tmp.path());
    }
    void TearDown() override {
        if (!room) return;
        if (HasFailure()) PrintServerAndEvents(*room);
        room->Stop();
    }

    // The examinee of the sample with one subject (the first) or with two (the last).
    TRoomExaminee examinee(bool twoSubjects) const {
        const auto people = room->examinees();
        return people.empty() ? TRoomExaminee{} : (twoSubjects ? people.back() : people.front());
    }
    // A setting of the client's Config.ini, put into its [comm] section.
    void configure(const std::string& line) {
        const fs::path file = room->program() / "config" / "Config.ini";
        std::string text = readAll(file);
        const auto at = text.find("[comm]\r\n");
        ASSERT_NE(at, std::string::npos) << text;
        text.insert(at + 8, line + "\r\n");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    void start(TChild& child, const TRoomExaminee& who, const std::vector<std::string>& extra) {
        ASSERT_TRUE(
            child.Start(RoomExamineeArgv(*room, who, extra), (tmp.path() / "examinee.out").string(), env))
            << child.error();
    }
    // The first event line starting with prefix, waited for ("" after the time).
    std::string event(const std::string& prefix, std::chrono::milliseconds timeout = 10s) const {
        std::string found;
        room->WaitEvent(
            [&](const std::string& l) {
                if (l.rfind(prefix, 0) != 0) return false;
                found = l;
                return true;
            },
            timeout);
        return found;
    }
    std::vector<std::string> events(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : room->Events())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    fs::path uploads() const { return room->root() / "ftp" / "upfiletemp" / "P1R1" / "12"; }

    TTempDir tmp;
    std::unique_ptr<TRoom> room;
    std::map<std::string, std::string> env;
};

// Scoring on the client: the scoring program runs, its package reaches the file server and the
// confirmation carries the package's check code beside the answer file's.
TEST_F(RoomHandIn, ClientScoringUploadsTheScoringPackageAndIsConfirmed) {
    const TRoomExaminee who = examinee(false);
    ASSERT_FALSE(who.stuno.empty());
    configure("PFClassify=Client");
    TChild run;
    start(run, who, {"--hand-in"});
    ASSERT_TRUE(WaitOutput(run, "EXAMINEE handed-in", 240s)) << run.Output();
    EXPECT_TRUE(OutputHas(run.Output(), "EXAMINEE started Veltrane")) << run.Output();
    const std::string confirmed = event("515 " + who.stuno + " state=1");
    ASSERT_FALSE(confirmed.empty()) << "no confirmed hand-in";
    const fs::path qxa = uploads() / (who.stuno + ".qxa");
    ASSERT_TRUE(fs::is_regular_file(qxa)) << "no scoring package on the file server";
    const std::string pfcode = Field(confirmed, "pfcode");
    const auto cut = pfcode.find('_');
    ASSERT_NE(cut, std::string::npos) << confirmed;
    EXPECT_EQ(pfcode.substr(0, cut), md5Of(qxa)) << "the confirmation names the uploaded package";
    EXPECT_EQ(Field(confirmed, "answer"), "match") << confirmed;
    run.Stop();
}

// Two subjects: the first handed in, the hand-in view goes on to the second ("继续考试"), which the
// examinee answers and hands in; the invigilator side confirms both.
TEST_F(RoomHandIn, SecondSubjectFollowsTheFirstAndIsHandedIn) {
    const TRoomExaminee who = examinee(true);
    ASSERT_FALSE(who.stuno.empty());
    TChild run;
    start(run, who, {"--hand-in", "--next-subject"});
    ASSERT_TRUE(WaitOutput(run, "EXAMINEE handed-in order=1", 240s)) << run.Output();
    EXPECT_FALSE(event("515 " + who.stuno + " state=1").empty());
    ASSERT_TRUE(WaitOutput(run, "EXAMINEE next-subject", 60s)) << run.Output();
    EXPECT_FALSE(event("504 " + who.stuno + " type=1 login=1 ksmode=0 subject=2", 60s).empty())
        << "no next-subject login";
    ASSERT_TRUE(WaitOutput(run, "order=2", 120s)) << "the second subject's paper was not shown\n"
                                                  << run.Output();
    ASSERT_TRUE(WaitOutput(run, "EXAMINEE handed-in order=2", 240s)) << run.Output();
    room->WaitEvent([&](const std::string&) { return events("515 " + who.stuno + " state=1").size() >= 2; },
                    20s);
    const auto confirmed = events("515 " + who.stuno + " state=1");
    ASSERT_EQ(confirmed.size(), 2u) << "both subjects confirmed";
    for (const auto& l : confirmed) EXPECT_EQ(Field(l, "answer"), "match") << l;
    EXPECT_FALSE(OutputHas(run.Output(), "gave-up")) << run.Output();
    run.Stop();
}

// Giving the second subject up on the hand-in view: the invigilator side accepts (125 state 1),
// the reply reaches the view and the client ends; no time-out message.
TEST_F(RoomHandIn, GivingTheSecondSubjectUpIsAccepted) {
    const TRoomExaminee who = examinee(true);
    ASSERT_FALSE(who.stuno.empty());
    TChild run;
    start(run, who, {"--hand-in", "--give-up"});
    ASSERT_TRUE(WaitOutput(run, "EXAMINEE handed-in order=1", 240s)) << run.Output();
    ASSERT_TRUE(WaitOutput(run, "EXAMINEE give-up", 60s)) << run.Output();
    const std::string gaveUp = event("525 " + who.stuno, 20s);
    ASSERT_FALSE(gaveUp.empty()) << "no give-up request";
    EXPECT_EQ(Field(gaveUp, "state"), "1") << gaveUp;
    EXPECT_EQ(Field(gaveUp, "OrderID"), "1") << gaveUp;
    EXPECT_TRUE(WaitOutput(run, "EXAMINEE quit", 30s)) << "the accepted give-up ends the client\n"
                                                       << run.Output();
    EXPECT_EQ(run.Wait(30s), 0) << run.Output();
    EXPECT_FALSE(OutputHas(run.Output(), "弃考失败")) << run.Output();
    EXPECT_TRUE(events("504 " + who.stuno + " type=1").empty()) << "a given-up subject was started";
    // The invigilator side keeps the examinee as done.
    EXPECT_NE(readAll(room->root() / "state.json").find("\"handedIn\": true"), std::string::npos);
}

}  // namespace
}  // namespace qxtest
