// The invigilator's notices with nobody clicking, on the real client on the exam-room path: our
// invigilator side (qx_room_server) pushes over real UDP, and the robot examinee leaves every
// notice to its own countdown (--leave-notices). How long the notices hold the exam window is
// measured on the test's clock and printed.
#include "startup/room/support/room_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace qxtest {
// A namespace of its own: the folder's tests are compiled as one unity source.
namespace room_notices_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class RoomNotices : public TRoomClientTest {
protected:
    RoomNotices() { wait = 150s; }
    // The examinee answers one question, then idles with nobody clicking a notice.
    void start() {
        startClient({"--answer", "1", "--elapse", "900", "--more", more.string(), "--leave-notices",
                     "--log-every-line", "--max-seconds", "900"});
        ASSERT_TRUE(said("EXAMINEE idle", 0, 1, 150s)) << "the examinee never got to answer";
    }
    // Pushes the burst of notices. Returns the notices they give, in arrival order (each added
    // time's with the seconds its report says were granted).
    std::vector<std::string> pushBurst() {
        const size_t ev0 = room->Events().size();
        EXPECT_TRUE(room->Push(noticeBurst()));
        std::vector<std::string> notices;
        for (int i = 1; i <= 6; ++i) {
            const std::string report = eventAfter(ev0, "report 521 AddTimeCode=N" + std::to_string(i));
            EXPECT_FALSE(report.empty()) << "added time " << i << " not answered";
            notices.push_back("您已补时" + Field(report, "ActualAddTime") + "秒。");
        }
        notices.push_back("您已被违纪登记。  违纪类型：H1");
        notices.push_back("您的违纪登记已经被取消。");
        return notices;
    }
};

// Nobody clicking: the burst's notices show one at a time, in arrival order, none skipped, and
// the exam window answers a click on 下一题 (made every half second through the window system,
// where a notice showing takes it) within the longest countdown and a few seconds for each
// notice after it, well before the sum of their countdowns (412 s).
TEST_F(RoomNotices, QueuedNoticesFreeTheExamWindowWithinTheirLongestCountdown) {
    start();
    const size_t out0 = client.Output().size();
    const auto pushed = Clock::now();
    const std::vector<std::string> expected = pushBurst();
    ASSERT_TRUE(said("EXAMINEE notice " + expected.front(), out0, 1, 30s));
    std::ofstream(more, std::ios::app) << "next\n";
    const bool answered = said("EXAMINEE next moved", out0, 1, 100s);
    const double held = SecondsSince(pushed);
    std::cout << "nobody clicking, 8 notices: the exam window answered 下一题 " << held
              << " s after the pushes\n";
    ASSERT_TRUE(answered) << "the exam window was held for more than 100 s";
    EXPECT_EQ(noticesSaid(out0), expected) << "one at a time, in arrival order, none skipped";
    EXPECT_LE(held, 100.0);
    EXPECT_TRUE(client.Running());
}

// Nobody clicking, the burst's notices queued and the first showing: the online reset shows its
// notice at once, counting down from 3, and the client ends within a few seconds of it. A state
// refresh and an added time pushed right behind it are still answered (511, 521); the notices
// not yet shown are written to the log.
TEST_F(RoomNotices, TheOnlineResetEndsTheClientAtOnceBehindQueuedNotices) {
    start();
    const std::string& s = who.stuno;
    const size_t out0 = client.Output().size();
    const std::vector<std::string> burst = pushBurst();
    ASSERT_TRUE(said("EXAMINEE notice " + burst.front(), out0, 1, 30s));
    const size_t ev0 = room->Events().size();
    const auto reset = Clock::now();
    ASSERT_TRUE(room->Push("306 stuno=" + s + " RefreshType=9\n306 stuno=" + s +
                           " RefreshType=0\n305 stuno=" + s + " AddTime=30 AddTimeCode=E1"));
    const int exit = client.Wait(60s);
    const double took = SecondsSince(reset);
    std::cout << "nobody clicking, notices queued: the client ended " << took
              << " s after the online reset\n";
    ASSERT_NE(exit, -1) << "the client runs on 60 s after the online reset";
    EXPECT_EQ(exit, 0);
    EXPECT_LE(took, 10.0);
    EXPECT_TRUE(said("EXAMINEE notice 在线重置，考生端即将退出", out0, 1, 1ms));
    EXPECT_FALSE(eventAfter(ev0, "511 " + s, 1ms).empty())
        << "the state refresh behind the reset was not answered";
    EXPECT_FALSE(eventAfter(ev0, "report 521 AddTimeCode=E1", 1ms).empty())
        << "the added time behind the reset was not answered";
    EXPECT_TRUE(logged("考生端退出，提示未读完：您的违纪登记已经被取消。", 1, 1ms))
        << "the notices not yet shown go to the log";
    const std::vector<std::string> seen = noticesSaid(out0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "在线重置，考生端即将退出") << "nothing shows after the ending notice";
}

}  // namespace room_notices_test
}  // namespace qxtest
