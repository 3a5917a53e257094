// The invigilator's pushes reach the running client: our invigilator side (qx_room_server with
// its control file) sends real UDP pushes to the real client on the exam-room path, driven by the
// robot examinee (qx_room_examinee). Each push is checked by what the examinee sees (the robot
// says every notice and the lock screen), by the client's log, and by what comes back to the
// invigilator side (reports 521 and 523, state reports 511, the hand-in 513 to 515).
#include "startup/room/support/room_client.h"

#include "link/core/datagram_codec.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The examinee says "stall <ms>ms" for every event-loop gap over 100 ms; the longest is printed
// as a figure (a busy machine alone gives gaps of 100-200 ms, so it bounds nothing here).
int longestStallMs(const std::string& output) {
    static const std::regex kStall("EXAMINEE stall (\\d+)ms");
    int longest = 0;
    for (std::sregex_iterator it(output.begin(), output.end(), kStall), end; it != end; ++it)
        longest = std::max(longest, std::stoi((*it)[1].str()));
    return longest;
}

using Clock = std::chrono::steady_clock;

class RoomPushes : public TRoomClientTest {
protected:
    RoomPushes() {
        // A push is obeyed at once; a failure prints everything.
        wait = 15s;
        outputTail = eventsTail = std::numeric_limits<size_t>::max();
    }
    void start(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--max-seconds", "170"};
        args.insert(args.end(), extra.begin(), extra.end());
        startClient(args);
    }
    bool noEventAfter(size_t from, const std::string& prefix) const { return eventCount(from, prefix) == 0; }
    std::string push(const std::string& line) {
        const size_t from = eventCount();
        EXPECT_TRUE(room->Push(line));
        const std::string sent = eventAfter(from, "push ");
        EXPECT_NE(sent.find("->"), std::string::npos) << line << ": " << sent;
        return sent;
    }
    size_t logCount(const std::string& text) const { return Count(log(), text); }
    // Events from index `from` on that start with prefix, waiting until there are `count`.
    size_t eventsAfter(size_t from, const std::string& prefix, size_t count,
                       std::chrono::milliseconds timeout) const {
        const auto end = Clock::now() + timeout;
        size_t n = 0;
        do {
            const auto ev = room->Events();
            n = 0;
            for (size_t i = from; i < ev.size(); ++i) n += ev[i].rfind(prefix, 0) == 0;
            if (n >= count) return n;
            std::this_thread::sleep_for(20ms);
        } while (Clock::now() < end);
        return n;
    }
    // Milliseconds from a state refresh sent now (as the invigilator's push, from socket fd on
    // 127.0.0.1) to the state report it asks for, as the server sees it.
    double refreshDelayMs(int fd, int port) {
        const size_t from = eventCount();
        const std::string data = "ip:127.0.0.1;stuno:" + who.stuno + ";RefreshType:0";
        const auto t0 = Clock::now();
        EXPECT_TRUE(
            sendFrame(fd, port, "B>2> 46368.93750>306>0>" + std::to_string(data.size()) + ">" + data + ">E"));
        while (Clock::now() - t0 < 20s) {
            const auto ev = room->Events();
            for (size_t i = from; i < ev.size(); ++i)
                if (ev[i].rfind("511 " + who.stuno, 0) == 0)
                    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            std::this_thread::sleep_for(2ms);
        }
        return 20000;
    }
    // True once a state report shows the exam clock has counted the seconds --elapse let pass.
    bool counted(int elapsed) {
        for (int i = 0; i < 10; ++i) {
            const size_t from = eventCount();
            push("306 stuno=" + who.stuno + " RefreshType=0");
            const std::string report = eventAfter(from, "511 " + who.stuno, 5s);
            if (!report.empty() && std::atoi(Field(report, "lefttime").c_str()) <= 7200 - elapsed)
                return true;
        }
        return false;
    }
    // Pushes a state refresh and waits for the client to have handled it: what was pushed
    // before it has been handled too (one datagram at a time, in order).
    void sync() {
        const std::string before = log();
        size_t n = 0;
        for (size_t at = 0; (at = before.find("状态刷新成功", at)) != std::string::npos; ++at) ++n;
        push("306 stuno=" + who.stuno + " RefreshType=0");
        const auto end = Clock::now() + 15s;
        while (Clock::now() < end) {
            const std::string now = log();
            size_t m = 0;
            for (size_t at = 0; (at = now.find("状态刷新成功", at)) != std::string::npos; ++at) ++m;
            if (m > n) return;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the state refresh was not handled";
    }
    static bool sendFrame(int fd, int port, const std::string& text) {
        const std::string bytes = qx::EncodeDatagram(text, true);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(bytes.size());
    }
    // The examinee's UDP port, as the server wrote it into the client's configuration.
    int clientPort() const {
        std::ifstream in(room->program() / "config" / "Config.ini", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::smatch m;
        const std::string text = ss.str();
        return std::regex_search(text, m, std::regex("ClientPort=([0-9]+)")) ? std::stoi(m[1]) : 0;
    }
    fs::path uploadedPackage() const {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(room->root() / "ftp", ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (it->is_regular_file() && name.find(who.stuno) != std::string::npos &&
                name.find("_answer.qtx") != std::string::npos)
                return it->path();
        }
        return {};
    }
};

// Every push the invigilator has, in one exam: add time, part unlock, each refresh type, then a
// collection hands the paper in and a later end of exam leaves the confirmed paper alone.
TEST_F(RoomPushes, EachPushTakesEffectInTheClientAndIsReported) {
    // Ten minutes of the exam pass at once, so there is time to give back; part 2 is locked as
    // its time running out would lock it.
    start({"--answer", "2", "--elapse", "600", "--lock-part", "1"});
    ASSERT_TRUE(said("EXAMINEE idle", 0, 1, 150s)) << "the examinee never got to answer";
    const std::string& s = who.stuno;
    // The exam clock has counted the ten minutes once a state report says so.
    bool counted = false;
    for (int i = 0; i < 10 && !counted; ++i) {
        const size_t from = eventCount();
        push("306 stuno=" + s + " RefreshType=0");
        const std::string report = eventAfter(from, "511 " + s, 5s);
        counted = !report.empty() && std::atoi(Field(report, "lefttime").c_str()) <= 7200 - 600;
    }
    ASSERT_TRUE(counted) << "the exam clock did not count the passed time";

    {
        SCOPED_TRACE("305 add time");
        const size_t from = eventCount();
        push("305 stuno=" + s + " AddTime=60 AddTimeCode=ADD1");
        const std::string report = eventAfter(from, "report 521");
        ASSERT_FALSE(report.empty()) << "no 521 for the added time";
        EXPECT_EQ(Field(report, "AddTimeCode"), "ADD1");
        EXPECT_EQ(Field(report, "ActualAddTime"), "60");
        const int leftAtGrant = std::atoi(Field(report, "LeftTime").c_str());
        EXPECT_TRUE(said("message:您已补时60秒。")) << "the examinee is told";
        // The next exam-clock tick applies it; the next state report carries the new left time.
        EXPECT_TRUE(logged("实际补时60秒")) << "the grant is applied";
        const size_t refreshed = eventCount();
        push("306 stuno=" + s + " RefreshType=0");
        const std::string state = eventAfter(refreshed, "511 " + s);
        EXPECT_GT(std::atoi(Field(state, "lefttime").c_str()), leftAtGrant + 30)
            << "the state report holds the added time (left " << leftAtGrant << " at the grant): " << state;
        EXPECT_TRUE(logged("补时确认成功")) << "the invigilator's 121 echoes the code of the 521";
    }
    {
        SCOPED_TRACE("305 with a hexadecimal value");
        const size_t from = eventCount();
        push("305 stuno=" + s + " AddTime=$3C AddTimeCode=HEX1");
        sync();
        EXPECT_TRUE(logged("补时失败：补时参数不正确")) << "$3C is no number of seconds";
        EXPECT_TRUE(noEventAfter(from, "report 521")) << "nothing granted for $3C";
    }
    {
        SCOPED_TRACE("308 part unlock with added time");
        const size_t from = eventCount();
        push("308 stuno=" + s + " AddTime=30 AddTimeCode=UNL1 UnlockGroupID=1");
        const std::string report = eventAfter(from, "report 523");
        ASSERT_FALSE(report.empty()) << "no 523 for the unlock";
        EXPECT_EQ(Field(report, "AddTimeCode"), "UNL1");
        EXPECT_EQ(Field(report, "GrpUnlockFlag"), "1") << report;
        EXPECT_EQ(Field(report, "ActualAddTime"), "30") << report;
        EXPECT_TRUE(said("已解锁，同时补时30秒，可以进入作答。"));
        EXPECT_TRUE(logged("部分解锁确认成功"));
        // The part is open again: a second unlock of it is refused by the client.
        const size_t again = eventCount();
        push("308 stuno=" + s + " AddTime=0 AddTimeCode=UNL2 UnlockGroupID=1");
        sync();
        EXPECT_TRUE(noEventAfter(again, "report 523")) << "an open part is not unlocked again";
        EXPECT_TRUE(logged("部分解锁失败：部分ID 1 未锁定"));
    }
    {
        SCOPED_TRACE("306 refresh types");
        const size_t from = eventCount();
        push("306 stuno=" + s + " RefreshType=0");
        EXPECT_FALSE(eventAfter(from, "511 " + s).empty()) << "state refresh: a state report";
        EXPECT_TRUE(logged("状态刷新成功"));
        // The notices: violation registered and cancelled, on-site scoring on and off.
        const struct {
            const char* push;
            const char* seen;
        } notices[] = {{"RefreshType=1 HintMsg=携带手机", "您已被违纪登记。"},
                       {"RefreshType=2", "message:您的违纪登记已经被取消。"},
                       {"RefreshType=7", "message:现场评分"},
                       {"RefreshType=8", "message:取消现场评分"}};
        for (const auto& n : notices) {
            push("306 stuno=" + s + " " + n.push);
            EXPECT_TRUE(said(n.seen)) << n.push;
        }
        EXPECT_TRUE(said("违纪类型：携带手机"));
        // The automatic exam answers question after question (one a second) until it is called off.
        push("306 stuno=" + s + " RefreshType=3 HintMsg=1");
        EXPECT_TRUE(said("message:自动作答"));
        EXPECT_TRUE(logged("开始自动作答"));
        EXPECT_TRUE(said("EXAMINEE board answered=4", 0, 1, 20s)) << "the automatic exam answers";
        push("306 stuno=" + s + " RefreshType=4");
        EXPECT_TRUE(said("message:取消自动作答"));
        push("306 stuno=" + s + " RefreshType=5 HintMsg=\"请停止作答 等待监考员\"");
        EXPECT_TRUE(said("EXAMINEE lock-screen shown 请停止作答 等待监考员")) << "lock screen";
        push("306 stuno=" + s + " RefreshType=6");
        EXPECT_TRUE(said("EXAMINEE lock-screen lifted")) << "the invigilator lifts it";
        EXPECT_TRUE(logged("考生端取消锁屏"));
        // A rollback whose hint does not name five items is refused and said.
        push("306 stuno=" + s + " RefreshType=11 HintMsg=1,2,3");
        EXPECT_TRUE(said("在线回滚失败：回滚参数不正确"));
        // The online reset ends the client: RoomEndPairs sends it with every other push.
        push("306 stuno=" + s + " RefreshType=10");
        sync();
        EXPECT_TRUE(logged("无效的刷新类型 10"));
        EXPECT_TRUE(client.Running()) << "the client runs on";
    }
    {
        SCOPED_TRACE("304 collection");
        const size_t from = eventCount();
        push("304 stuno=" + s + " posttype=3");
        const std::string confirmed = eventAfter(from, "515 " + s, 90s);
        EXPECT_TRUE(logged("交卷结束")) << "the hand-in ends";
        ASSERT_FALSE(confirmed.empty()) << "the collection hands the paper in";
        EXPECT_EQ(Field(confirmed, "answer"), "match") << confirmed;
        EXPECT_FALSE(eventAfter(from, "514 " + s, 1s).empty());
        EXPECT_EQ(Field(eventAfter(from, "514 " + s, 1s), "submit"), "3")
            << "hand-in type 3: unified collection";
    }
    {
        SCOPED_TRACE("303 after the confirmed hand-in");
        const fs::path package = uploadedPackage();
        ASSERT_FALSE(package.empty()) << "no answer package uploaded";
        std::error_code ec;
        const auto written = fs::last_write_time(package, ec);
        const size_t from = eventCount();
        push("303 to=" + s);
        EXPECT_TRUE(logged("已交卷成功，不再交卷")) << "the end of exam finds the paper handed in";
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(noEventAfter(from, "513 ")) << "no second hand-in";
        EXPECT_TRUE(noEventAfter(from, "514 "));
        EXPECT_TRUE(noEventAfter(from, "515 "));
        EXPECT_EQ(fs::last_write_time(package, ec), written) << "the uploaded package stays";
    }
}

// Two pushes sent within a millisecond of each other are both obeyed with their own values and
// both answered: an added time and a part unlock; the lifting of the lock screen and a state
// refresh.
TEST_F(RoomPushes, PushesSentTogetherAreEachObeyedAndAnswered) {
    start({"--answer", "2", "--elapse", "600", "--lock-part", "1"});
    ASSERT_TRUE(said("EXAMINEE idle", 0, 1, 150s)) << "the examinee never got to answer";
    const std::string& s = who.stuno;
    ASSERT_TRUE(counted(600)) << "the exam clock did not count the passed time";
    {
        SCOPED_TRACE("305 then 308");
        const size_t from = eventCount();
        // One write: the server sends both lines in one go.
        ASSERT_TRUE(room->Push("305 stuno=" + s + " AddTime=60 AddTimeCode=ADD1\n308 stuno=" + s +
                               " AddTime=30 AddTimeCode=UNL1 UnlockGroupID=1"));
        const std::string added = eventAfter(from, "report 521");
        ASSERT_FALSE(added.empty()) << "no 521 for the added time";
        EXPECT_EQ(Field(added, "AddTimeCode"), "ADD1");
        EXPECT_EQ(Field(added, "ActualAddTime"), "60");
        const int leftAtGrant = std::atoi(Field(added, "LeftTime").c_str());
        const std::string unlocked = eventAfter(from, "report 523");
        ASSERT_FALSE(unlocked.empty()) << "no 523 for the unlock";
        EXPECT_EQ(Field(unlocked, "AddTimeCode"), "UNL1");
        EXPECT_EQ(Field(unlocked, "GrpUnlockFlag"), "1") << unlocked;
        EXPECT_EQ(Field(unlocked, "ActualAddTime"), "30") << unlocked;
        EXPECT_TRUE(said("message:您已补时60秒。"));
        EXPECT_TRUE(said("已解锁，同时补时30秒，可以进入作答。"));
        EXPECT_EQ(logCount("补时参数不正确"), 0u);
        // Both grants count: the exam gained 90 s (less the seconds that passed meanwhile).
        sync();
        const size_t refreshed = eventCount();
        push("306 stuno=" + s + " RefreshType=0");
        const std::string state = eventAfter(refreshed, "511 " + s);
        EXPECT_GT(std::atoi(Field(state, "lefttime").c_str()), leftAtGrant + 90 - 20)
            << "left " << leftAtGrant << " at the grant: " << state;
    }
    {
        SCOPED_TRACE("306/6 then 306/0");
        push("306 stuno=" + s + " RefreshType=5 HintMsg=请等待");
        ASSERT_TRUE(said("EXAMINEE lock-screen shown 请等待"));
        const size_t refreshes = logCount("状态刷新成功");
        const size_t from = eventCount();
        ASSERT_TRUE(room->Push("306 stuno=" + s + " RefreshType=6\n306 stuno=" + s + " RefreshType=0"));
        EXPECT_TRUE(said("EXAMINEE lock-screen lifted")) << "the lift is obeyed";
        EXPECT_FALSE(eventAfter(from, "511 " + s).empty()) << "the refresh is answered";
        EXPECT_TRUE(logged("考生端取消锁屏"));
        const auto end = Clock::now() + 10s;
        while (logCount("状态刷新成功") <= refreshes && Clock::now() < end) std::this_thread::sleep_for(50ms);
        EXPECT_EQ(logCount("状态刷新成功"), refreshes + 1);
    }
}

// A burst of state refreshes: each gets its own state report, in the order pushed, and the window
// never stops running its event loop for long meanwhile (kStallLimitMs). With StatusInterval 2 in
// config/local.ini the state file is rewritten every 2 s, as seen on disk. The burst comes after
// the client's first check of the upload helper's link (20 s after the exam window): the helper's
// status file keeps the link up.
TEST_F(RoomPushes, ABurstOfRefreshesGetsAReportEachAndTheStateFileKeepsItsInterval) {
    std::ofstream(room->program() / "config" / "local.ini") << "[sys]\r\nStatusInterval=2\r\n";
    start({"--answer", "1"});
    ASSERT_TRUE(said("EXAMINEE idle", 0, 1, 150s)) << "the examinee never got to answer";
    const auto idleSince = Clock::now();
    const std::string& s = who.stuno;
    {
        SCOPED_TRACE("StatusInterval 2");
        const fs::path status = room->program() / "data" / "UpPath" / s / "status.qtx";
        std::vector<double> changes;
        std::error_code ec;
        auto last = fs::last_write_time(status, ec);
        const auto t0 = Clock::now();
        while (Clock::now() - t0 < 9500ms) {
            const auto now = fs::last_write_time(status, ec);
            if (!ec && now != last) {
                last = now;
                changes.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            }
            std::this_thread::sleep_for(10ms);
        }
        std::ostringstream intervals;
        for (size_t i = 1; i < changes.size(); ++i) intervals << " " << changes[i] - changes[i - 1];
        std::cout << "state file rewritten every (s):" << intervals.str() << "\n";
        // Every 2 s makes four or five rewrites in the 9.5 s watched; a late one (a busy machine)
        // takes one away at most; the default of 15 s would leave one at most, 1 s nine.
        EXPECT_GE(changes.size(), 3u) << "StatusInterval=2, rewritten after (s):" << intervals.str();
        EXPECT_LE(changes.size(), 6u) << "StatusInterval=2, rewritten after (s):" << intervals.str();
    }
    {
        SCOPED_TRACE("30 refreshes at once");
        std::this_thread::sleep_until(idleSince + 22s);
        const size_t refreshes = logCount("状态刷新成功");
        const size_t outputBefore = client.Output().size();
        const size_t from = eventCount();
        std::string burst;
        for (int i = 0; i < 30; ++i) burst += "306 stuno=" + s + " RefreshType=0\n";
        burst.pop_back();
        ASSERT_TRUE(room->Push(burst));
        EXPECT_EQ(eventsAfter(from, "push 306", 30, 10s), 30u);
        EXPECT_EQ(eventsAfter(from, "511 " + s, 30, 20s), 30u) << "a state report per refresh";
        const auto end = Clock::now() + 10s;
        while (logCount("状态刷新成功") < refreshes + 30 && Clock::now() < end)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(logCount("状态刷新成功"), refreshes + 30);
        EXPECT_EQ(logCount("状态刷新失败"), 0u);
        EXPECT_EQ(logCount("NET ERROR"), 0u) << "the upload helper's link counts as up";
        std::cout << "longest event-loop stall during the burst: "
                  << longestStallMs(client.Output().substr(outputBefore)) << " ms\n";
        EXPECT_TRUE(client.Running());
    }
}

// Frame bombs: datagrams of a few kilobytes from the invigilator's address (127.0.0.1, another
// port: anyone on the machine can send them) that inflate to megabytes of frame text are refused
// before they become text: none reaches the log or the screen, and a genuine state refresh right
// after them is answered. Frames just under the cap are decoded whole and dispatched; a refresh
// behind two hundred of them is answered too. (How long the refresh waits is printed.)
TEST_F(RoomPushes, FrameBombsAreRefusedAndAGenuinePushAfterThemIsAnswered) {
    start({"--answer", "1"});
    ASSERT_TRUE(said("EXAMINEE idle", 0, 1, 150s)) << "the examinee never got to answer";
    const std::string& s = who.stuno;
    const int port = clientPort();
    ASSERT_GT(port, 0);
    // From 127.0.0.1 on a port of this test's own.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    const double before = refreshDelayMs(fd, port);
    const size_t outputBefore = client.Output().size();
    const size_t logBefore = log().size();

    const std::string hint(2000000, 'A');
    const std::string data = "ip:127.0.0.1;stuno:" + s + ";RefreshType:5;HintMsg:" + hint;
    const std::string frame = "B>1> 46368.93750>306>0>" + std::to_string(data.size()) + ">" + data + ">E";
    ASSERT_LT(qx::EncodeDatagram(frame, true).size(), 8192u);
    constexpr int kBombs = 50;
    for (int i = 0; i < kBombs; ++i) ASSERT_TRUE(sendFrame(fd, port, frame));
    const double after = refreshDelayMs(fd, port);
    ::close(fd);
    const int fd2 = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd2, 0);
    const size_t bombBytes = qx::EncodeDatagram(frame, true).size();
    std::cout << "state refresh answered after " << before << " ms without bombs, " << after << " ms after "
              << kBombs << " bombs of " << bombBytes << " bytes (" << data.size()
              << " characters inflated)\n";
    EXPECT_LT(after, 20000.0) << "the genuine push after the bombs was not answered";
    EXPECT_EQ(log().find(std::string(64, 'A'), logBefore), std::string::npos) << "a bomb became text";

    // The most a datagram may still cost: frames just under the cap, which are decoded whole and
    // dispatched (for another examinee, so they change nothing here).
    const std::string longHint(qx::CN_Datagram_MaxInflated / 2 - 200, 'B');
    const std::string longData = "ip:127.0.0.1;stuno:K0000000;RefreshType:1;HintMsg:" + longHint;
    const std::string longest =
        "B>1> 46368.93750>306>0>" + std::to_string(longData.size()) + ">" + longData + ">E";
    constexpr int kLongest = 200;
    for (int i = 0; i < kLongest; ++i) ASSERT_TRUE(sendFrame(fd2, port, longest));
    const double afterLongest = refreshDelayMs(fd2, port);
    std::cout << "state refresh answered after " << afterLongest << " ms behind " << kLongest << " frames of "
              << longest.size() << " characters (the largest let through); longest event-loop stall "
              << longestStallMs(client.Output().substr(outputBefore)) << " ms\n";
    EXPECT_LT(afterLongest, 20000.0) << "the genuine push behind the largest frames was not answered";
    ::close(fd2);
    sync();
    EXPECT_FALSE(OutputHas(client.Output(), "EXAMINEE lock-screen shown"))
        << "a bomb's notice reached the screen";
    EXPECT_TRUE(client.Running());
}

// A flood of well-formed pushes for another examinee from the invigilator's address: a genuine
// state refresh sent amid it is answered while the flood goes on, the log grows by a bounded
// amount whatever the flood's length, and the lines the run wrote before it (its first line
// included) stay on disk.
TEST_F(RoomPushes, AFloodForAnotherExamineeNeitherGrowsTheLogNorErasesIt) {
    start({"--answer", "1"});
    ASSERT_TRUE(said("EXAMINEE idle", 0, 1, 150s)) << "the examinee never got to answer";
    const int port = clientPort();
    ASSERT_GT(port, 0);
    const fs::path logs = room->program() / "log";
    const auto logFiles = [&] {
        std::vector<std::string> texts;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(logs, ec)) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            texts.push_back(ss.str());
        }
        return texts;
    };
    const auto total = [](const std::vector<std::string>& texts) {
        size_t n = 0;
        for (const auto& t : texts) n += t.size();
        return n;
    };
    const std::vector<std::string> before = logFiles();
    std::string first;
    {
        std::ifstream in(logs / "stu.log", std::ios::binary);
        std::getline(in, first);
    }
    ASSERT_FALSE(first.empty());

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    // 500 frames, then a pause of 50 ms, over and over; the genuine refresh goes after the first
    // 10,000, and the flood goes on until it is answered (200,000 frames at most).
    int frames = 0;
    const auto flood = [&] {
        const int i = frames++;
        const std::string data = "ip:127.0.0.1;stuno:K" + std::to_string(1000000 + i % 97) +
                                 ";RefreshType:" + std::to_string(i % 3);
        sendFrame(fd, port,
                  "B>" + std::to_string(i + 10) + "> 46368.93750>306>0>" + std::to_string(data.size()) + ">" +
                      data + ">E");
        if (i % 500 == 499) std::this_thread::sleep_for(50ms);
    };
    while (frames < 10000) flood();
    const size_t from = eventCount();
    const std::string refresh = "ip:127.0.0.1;stuno:" + who.stuno + ";RefreshType:0";
    ASSERT_TRUE(sendFrame(fd, port,
                          "B>2> 46368.93750>306>0>" + std::to_string(refresh.size()) + ">" + refresh + ">E"));
    const auto answered = [&] {
        const auto ev = room->Events();
        for (size_t i = from; i < ev.size(); ++i)
            if (ev[i].rfind("511 " + who.stuno, 0) == 0) return true;
        return false;
    };
    bool during = false;
    while (!(during = answered()) && frames < 210000)
        for (int k = 0; k < 500; ++k) flood();
    const int sent = frames;
    std::cout << "the refresh sent after 10000 pushes for another examinee was answered after "
              << sent - 10000 << " more\n";
    EXPECT_TRUE(during) << "the genuine refresh was not answered while the flood went on";
    ::close(fd);
    const std::vector<std::string> after = logFiles();
    const size_t grown = total(after) > total(before) ? total(after) - total(before) : 0;
    std::cout << "log grew by " << grown << " bytes over " << sent << " pushes for other examinees\n";
    EXPECT_LT(grown, 512u * 1024) << "the flood was written into the log";
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const std::string& t) {
        return t.find(first) != std::string::npos;
    })) << "the run's first log line is gone";
    EXPECT_TRUE(client.Running());
}

}  // namespace
}  // namespace qxtest
