// Many added times from the invigilator, and a lock screen that outlives the hand-in: our
// invigilator side (qx_room_server) pushes over real UDP to the real client on the exam-room path,
// driven by the robot examinee. Added times waiting for the exam clock hold no other command up,
// each is answered with its own 521, and a sender far faster than any invigilator is refused past
// a bound rather than queued without end. A lift reaches a lock screen whatever the paper's state.
// Times are read from the client's own log, so a busy machine does not change them.
#include "startup/room/support/room_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/codepage.h"

namespace qxtest {
// A namespace of its own: the folder's tests are compiled as one unity source.
namespace room_flood_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Milliseconds of the day of the client's log line holding `what` (the first one from `from` on),
// -1 when there is none. Lines start "Time:yyyy-mm-dd hh:nn:ss.zzz;".
int64_t loggedAtMs(const std::string& log, const std::string& what, size_t from = 0) {
    const size_t at = log.find(what, from);
    if (at == std::string::npos) return -1;
    const size_t line = log.rfind("Time:", at);
    if (line == std::string::npos) return -1;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    if (std::sscanf(log.c_str() + line, "Time:%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms) != 7)
        return -1;
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return static_cast<int64_t>(timegm(&t)) * 1000 + ms;
}

// Kilobytes of resident memory of a process (0 when it cannot be read).
long residentKb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// A UDP socket of this host as /proc/net/udp shows it: bytes waiting to be read and datagrams the
// kernel dropped for want of room.
struct TUdpSocket {
    bool found = false;
    long waiting = 0;
    unsigned long dropped = 0;
};

TUdpSocket udpSocket(int port) {
    std::ifstream in("/proc/net/udp");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode, ref, ptr;
        unsigned long drops = 0;
        if (!(f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
              inode >> ref >> ptr >> drops))
            continue;
        const size_t colon = local.find(':');
        if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
        TUdpSocket s;
        s.found = true;
        s.waiting = std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
        s.dropped = drops;
        return s;
    }
    return {};
}

class RoomFlood : public TRoomClientTest {
protected:
    RoomFlood() {
        // The log runs to megabytes: read it less often. The events run to 20,000 lines: print
        // fewer of them.
        logPoll = 100ms;
        outputTail = 20000;
        eventsTail = 200;
    }
    // The examinee answering with `elapse` seconds of the exam gone (room for added time).
    void start(int elapse) {
        ASSERT_NO_FATAL_FAILURE(startClient({"--more", more.string(),
                                             // The log is read for the times: every line of it.
                                             "--log-every-line", "--answer", "1", "--elapse",
                                             std::to_string(elapse), "--max-seconds", "3000"}));
        ASSERT_TRUE(said("EXAMINEE idle", 0, 1, 150s)) << "the examinee never got to answer";
        // The exam clock has counted the passed time once a state report says so.
        bool counted = false;
        for (int i = 0; i < 20 && !counted; ++i) {
            const size_t from = room->Events().size();
            ASSERT_TRUE(room->Push("306 stuno=" + who.stuno + " RefreshType=0"));
            const std::string report = eventAfter(from, "511 " + who.stuno, 10s);
            counted = !report.empty() && std::atoi(Field(report, "lefttime").c_str()) <= 7200 - elapse;
        }
        ASSERT_TRUE(counted) << "the exam clock did not count the passed time";
    }
    // The client's log with the copies it rotated out (past 5 MB), oldest first, as UTF-8: a flood
    // logs more than one file holds.
    std::string wholeLog() const {
        namespace fs = std::filesystem;
        std::vector<fs::path> rotated;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(room->program() / "log", ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("stu.log", 0) == 0 && name != "stu.log") rotated.push_back(e.path());
        }
        std::sort(rotated.begin(), rotated.end());  // the names end in their time of rotation
        std::string all;
        for (const auto& p : rotated) {
            std::ifstream in(p, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            all += qx::fromAnsi(ss.str());
        }
        return all + log();
    }
    // The client's UDP port, from the room's line for a push sent to it since event ev0 (0: none).
    int clientPort(size_t ev0) const {
        const std::string sent = eventAfter(ev0, "push ", 1ms);
        const size_t colon = sent.rfind(':');
        return colon == std::string::npos ? 0 : std::atoi(sent.c_str() + colon + 1);
    }
    // The steps the client has taken through the added times coded B... since event ev0 and log
    // byte from: each answered with its own 521, refused with a log line, or its answer's
    // acknowledgement judged (logged). The log writes only so many lines of a kind a minute, so
    // the datagrams still waiting in the client's socket (port) are a step too: it reads them.
    size_t dealtWith(size_t ev0, size_t from) const {
        const std::string l = wholeLog(), since = l.substr(std::min(from, l.size()));
        const size_t waiting = port > 0 ? static_cast<size_t>(udpSocket(port).waiting) : 0;
        return eventCount(ev0, "report 521 AddTimeCode=B") + Count(since, "忽略：已有") +
               Count(since, "补时确认") + waiting;
    }
    int port = 0;  // the client's UDP port once known
    // Waits for done (itself a short wait) while the client works through the added times: false
    // only once it has dealt with no more of them for `stalled`, or has ended, and done still does
    // not hold. A slow client (a sanitizer's build on a busy machine) is waited for, a stuck one
    // is not. why: what the failure says of the progress.
    bool whileDealing(const std::function<bool()>& done, size_t ev0, size_t from,
                      std::chrono::milliseconds stalled, std::string& why) {
        size_t seen = dealtWith(ev0, from);
        auto moved = Clock::now();
        const auto began = moved;
        while (!done()) {
            const size_t now = dealtWith(ev0, from);
            if (now != seen) {
                seen = now;
                moved = Clock::now();
            } else if (Clock::now() - moved >= stalled || !client.Running()) {
                if (done()) return true;
                const auto s = [](Clock::duration d) {
                    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + " s";
                };
                why = std::to_string(seen) + " steps through the added times in " + s(Clock::now() - began) +
                      ", none more in the last " + s(Clock::now() - moved) +
                      (client.Running() ? "" : "; the client ended");
                return false;
            }
        }
        return true;
    }
};

// 110 added times 100 ms apart, then a state refresh and a collection: each added time is answered
// with its own 521 and counts, and the refresh and the collection are obeyed. That they wait for
// no tick of the exam clock is checked with a clock of the test's own
// (Fixture.AddedTimesWaitingForTheClockHoldNothingUpAndAreBounded); the time they took after the
// last added time (the client's own log times) is printed.
TEST_F(RoomFlood, AddTimesHoldUpNeitherARefreshNorACollection) {
    ASSERT_NO_FATAL_FAILURE(start(900));
    const std::string& s = who.stuno;
    const size_t ev0 = room->Events().size();
    const std::string log0 = log();
    constexpr int kAddTimes = 110;
    std::string lines;
    for (int i = 0; i < kAddTimes; ++i)
        lines += "305 stuno=" + s + " AddTime=5 AddTimeCode=F" + std::to_string(i) + "\nsleep 100\n";
    lines += "306 stuno=" + s + " RefreshType=0\n304 stuno=" + s + " posttype=3";
    ASSERT_TRUE(room->Push(lines));

    const std::string confirmed = eventAfter(ev0, "515 " + s, 180s);
    ASSERT_FALSE(confirmed.empty()) << "the collection was not handed in";
    EXPECT_EQ(Field(confirmed, "answer"), "match") << confirmed;
    for (int i = 0; i < kAddTimes; ++i) {
        const std::string report = eventAfter(ev0, "report 521 AddTimeCode=F" + std::to_string(i) + " ", 1ms);
        EXPECT_FALSE(report.empty()) << "F" << i << " not answered";
        EXPECT_EQ(Field(report, "ActualAddTime"), "5") << report;
    }
    const std::string l = log();
    const size_t from = log0.size() <= l.size() ? log0.size() : 0;
    EXPECT_EQ(Count(l.substr(from), "请求补时5秒。补时前剩余时间"), static_cast<size_t>(kAddTimes))
        << "every grant applied";
    const int64_t lastAddTime =
        loggedAtMs(l, "需要补时 5 秒，补时验证码 F" + std::to_string(kAddTimes - 1), from);
    const int64_t refreshed =
        loggedAtMs(l, "状态刷新成功", l.find("补时验证码 F" + std::to_string(kAddTimes - 1), from));
    const int64_t collected = loggedAtMs(l, "统一收卷", from);
    ASSERT_GT(lastAddTime, 0) << "the last added time's arrival is not logged";
    ASSERT_GT(refreshed, 0) << "the refresh is not logged";
    ASSERT_GT(collected, 0) << "the collection is not logged";
    std::cout << kAddTimes << " added times answered; after the last one the refresh was obeyed in "
              << refreshed - lastAddTime << " ms and the collection in " << collected - lastAddTime
              << " ms\n";
}

// The largest count a sender can send: 20,000 added times within 5 s, then a lock screen and a
// state refresh. The client keeps a bounded number waiting and refuses the rest with a log line;
// the lock and the refresh are obeyed (the time the lock took is printed), waited for as long as
// the client still deals with added times; its memory stays bounded.
TEST_F(RoomFlood, TwentyThousandAddTimesAreBoundedAndHoldUpNeitherALockNorARefresh) {
    ASSERT_NO_FATAL_FAILURE(start(900));
    const std::string& s = who.stuno;
    const size_t ev0 = room->Events().size();
    port = clientPort(0);
    ASSERT_GT(port, 0) << "the client's port is not known";
    const unsigned long dropped0 = udpSocket(port).dropped;
    const std::string log0 = wholeLog();
    const long kbBefore = residentKb(client.pid());
    constexpr int kAddTimes = 20000, kPerPoll = 400;  // the server sends a group every 100 ms
    std::string lines;
    for (int i = 0; i < kAddTimes; ++i) {
        lines += "305 stuno=" + s + " AddTime=1 AddTimeCode=B" + std::to_string(i) + "\n";
        if ((i + 1) % kPerPoll == 0) lines += "sleep 100\n";
    }
    const std::string lockAndRefresh =
        "306 stuno=" + s + " RefreshType=5 HintMsg=请停笔\n306 stuno=" + s + " RefreshType=0";
    ASSERT_TRUE(room->Push(lines + lockAndRefresh));

    // The lock and the refresh come after the added times: while the client still deals with
    // those, it is working towards them. Pushes are sent once over UDP: a client slower than the
    // flood (a sanitizer's build on a busy machine) fills its socket and the kernel drops what
    // comes then, the lock too. The invigilator then pushes them again, as one would, once the
    // client has read all its socket held without them.
    const auto lostOnTheWay = [&] {
        const TUdpSocket now = udpSocket(port);
        if (!now.found || now.waiting > 0 || now.dropped == dropped0) return false;
        const std::string l = wholeLog();
        return Count(l.substr(std::min(log0.size(), l.size())), "收到状态刷新通知") < 2;
    };
    std::string why;
    bool pushedAgain = false, pushFailed = false;
    const auto lockShown = [&] {
        if (said("EXAMINEE lock-screen shown 请停笔", 0, 1, 1s)) return true;
        // Read twice a second apart: the last datagram read may still be on its way to the log.
        if (!pushedAgain && lostOnTheWay() && !said("EXAMINEE lock-screen shown 请停笔", 0, 1, 1s) &&
            lostOnTheWay()) {
            pushedAgain = true;
            pushFailed = !room->Push(lockAndRefresh);
        }
        return false;
    };
    ASSERT_TRUE(whileDealing(lockShown, ev0, log0.size(), 120s, why))
        << "the lock screen was not shown: " << why << (pushedAgain ? " (pushed again)" : "");
    ASSERT_FALSE(pushFailed);
    const size_t n0 = Count(log0, "状态刷新成功");
    const auto refreshed = [&] {
        if (Count(wholeLog(), "状态刷新成功") > n0) return true;
        std::this_thread::sleep_for(1s);
        return false;
    };
    ASSERT_TRUE(whileDealing(refreshed, ev0, log0.size(), 60s, why)) << "the refresh was not obeyed: " << why;
    const std::string l = wholeLog();
    const size_t from = std::min(log0.size(), l.size());
    const int64_t received = loggedAtMs(l, "收到状态刷新通知", l.find("补时验证码 B", from));
    const int64_t locked = loggedAtMs(l, "考生端锁屏。", from);
    ASSERT_GT(received, 0);
    ASSERT_GT(locked, 0);
    const size_t refused = Count(l.substr(from), "忽略：已有");
    const size_t answered = eventCount(ev0, "report 521 AddTimeCode=B");
    const unsigned long dropped = udpSocket(port).dropped - dropped0;
    // A client that reads slower than it grants (a sanitizer's build) never fills its bound: the
    // kernel bounds the flood at its full socket instead.
    EXPECT_TRUE(refused > 0 || dropped > 0) << "no added time refused past the bound nor dropped";
    // Those not answered were refused or lost on the way (a UDP buffer overflowing); none waits.
    EXPECT_LE(answered + refused, static_cast<size_t>(kAddTimes));
    const long kbAfter = residentKb(client.pid());
#if !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the resident memory also holds the freed blocks it keeps back (256 MB)
    // and the stack of every allocation: it is printed, not bounded.
    EXPECT_LT(kbAfter - kbBefore, 64 * 1024) << kbBefore << " kB before, " << kbAfter << " kB after";
#endif
    ASSERT_TRUE(room->Push("306 stuno=" + s + " RefreshType=6"));
    EXPECT_TRUE(said("EXAMINEE lock-screen lifted"));
    std::cout << kAddTimes << " added times sent: " << answered << " answered, " << refused
              << " refusals logged (the log writes only so many a minute); " << dropped
              << " datagrams dropped by the kernel at the client's socket"
              << (pushedAgain ? ", the lock and the refresh among them: pushed again" : "")
              << "; the lock screen " << locked - received << " ms after the refresh arrived; memory "
              << kbBefore << " -> " << kbAfter << " kB\n";
}

// A lock screen, then a collection or an end of exam, then a lift: the lift closes the lock screen
// and the paper is handed in and confirmed.
class RoomLift : public RoomFlood, public ::testing::WithParamInterface<const char*> {};

TEST_P(RoomLift, ALiftClosesALockScreenShownBeforeAHandIn) {
    ASSERT_NO_FATAL_FAILURE(start(600));
    const std::string& s = who.stuno;
    std::string end = GetParam();
    end.replace(end.find("%s"), 2, s);
    const size_t ev0 = room->Events().size(), out0 = client.Output().size();
    ASSERT_TRUE(room->Push("306 stuno=" + s + " RefreshType=5 HintMsg=稍候"));
    ASSERT_TRUE(said("EXAMINEE lock-screen shown 稍候", out0)) << "the lock screen was not shown";
    ASSERT_TRUE(room->Push(end));
    const std::string confirmed = eventAfter(ev0, "515 " + s, 180s);
    ASSERT_FALSE(confirmed.empty()) << "not handed in behind the lock screen";
    EXPECT_EQ(Field(confirmed, "answer"), "match") << confirmed;
    ASSERT_TRUE(room->Push("306 stuno=" + s + " RefreshType=6"));
    EXPECT_TRUE(said("EXAMINEE lock-screen lifted", out0)) << "the lift after the hand-in was refused";
    EXPECT_TRUE(logged("考生端取消锁屏。")) << "the lift was not obeyed";
}

INSTANTIATE_TEST_SUITE_P(EachEnd, RoomLift, ::testing::Values("304 stuno=%s posttype=3", "303 to=%s"),
                         [](const auto& param) {
                             return std::string(param.param).rfind("303", 0) == 0 ? "push303" : "push304";
                         });

}  // namespace room_flood_test
}  // namespace qxtest
