// The invigilator's pushes reach the running client: our invigilator side (qx_room_server with
// its control file) sends real UDP pushes to the real client on the exam-room path, driven by the
// robot examinee (qx_room_examinee). Each push is checked by what the examinee sees (the robot
// says every notice and the lock screen), by the client's log, and by what comes back to the
// invigilator side (reports 521 and 523, state reports 511, the hand-in 513 to 515).
#include "startup/room/support/room_run.h"

#include "base/codepage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// "key=value" of an event line, "" when absent.
std::string field(const std::string& line, const std::string& key) {
    const std::string k = " " + key + "=";
    const size_t at = line.find(k);
    if (at == std::string::npos) return {};
    const size_t from = at + k.size();
    return line.substr(from, line.find(' ', from) - from);
}

class RoomPushes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp.path().empty());
        room = std::make_unique<TRoom>(tmp.path());
        ASSERT_TRUE(room->Start()) << room->error();
        const auto people = room->examinees();
        ASSERT_FALSE(people.empty());
        who = people.front();
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            fs::create_directories(tmp.path() / "home" / v);
            fs::permissions(tmp.path() / "home" / v, fs::perms::owner_all, fs::perm_options::replace);
            env[v] = (tmp.path() / "home" / v).string();
        }
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["TMPDIR"] = (tmp.path() / "home").string();
    }
    void TearDown() override {
        if (HasFailure()) {
            std::cout << "---- examinee\n" << client.Output() << "\n---- events\n";
            for (const auto& e : room->Events()) std::cout << e << "\n";
            std::cout << "---- client log (tail)\n";
            const std::string l = log();
            std::cout << l.substr(l.size() > 20000 ? l.size() - 20000 : 0) << "\n";
        }
        client.Stop();
        room->Stop();
    }

    void startClient(const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {(fs::path(QX_BINARY_DIR) / "bin/qx_room_examinee").string(),
                                         "--program", room->program().string(), "--stuno", who.stuno,
                                         "--certno", who.certno, "--max-seconds", "170"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_TRUE(client.Start(argv, (tmp.path() / "examinee.out").string(), env)) << client.error();
    }
    bool said(const std::string& text, std::chrono::milliseconds timeout = 15s) {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            if (OutputHas(client.Output(), text)) return true;
            if (!client.Running()) break;
            std::this_thread::sleep_for(20ms);
        }
        return OutputHas(client.Output(), text);
    }
    // The client's log (written in the system code page) as UTF-8.
    std::string log() const {
        std::ifstream in(room->program() / "log" / "stu.log", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return qx::fromAnsi(ss.str());
    }
    bool logged(const std::string& text, std::chrono::milliseconds timeout = 15s) const {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            if (log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    size_t eventCount() const { return room->Events().size(); }
    // The first event from index `from` on that starts with prefix.
    std::string eventAfter(size_t from, const std::string& prefix, std::chrono::milliseconds timeout = 15s) const {
        const auto end = Clock::now() + timeout;
        do {
            const auto ev = room->Events();
            for (size_t i = from; i < ev.size(); ++i)
                if (ev[i].rfind(prefix, 0) == 0) return ev[i];
            std::this_thread::sleep_for(20ms);
        } while (Clock::now() < end);
        return {};
    }
    bool noEventAfter(size_t from, const std::string& prefix) const {
        const auto ev = room->Events();
        for (size_t i = from; i < ev.size(); ++i)
            if (ev[i].rfind(prefix, 0) == 0) return false;
        return true;
    }
    std::string push(const std::string& line) {
        const size_t from = eventCount();
        EXPECT_TRUE(room->Push(line));
        const std::string sent = eventAfter(from, "push ");
        EXPECT_NE(sent.find("->"), std::string::npos) << line << ": " << sent;
        return sent;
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
    fs::path uploadedPackage() const {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(room->root() / "ftp", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (it->is_regular_file() && name.find(who.stuno) != std::string::npos &&
                name.find("_answer.qtx") != std::string::npos)
                return it->path();
        }
        return {};
    }

    TTempDir tmp;
    std::unique_ptr<TRoom> room;
    TRoomExaminee who;
    std::map<std::string, std::string> env;
    TChild client;
};

// Every push the invigilator has, in one exam: add time, part unlock, each refresh type, then a
// collection hands the paper in and a later end of exam leaves the confirmed paper alone.
TEST_F(RoomPushes, EachPushTakesEffectInTheClientAndIsReported) {
    // Ten minutes of the exam pass at once, so there is time to give back; part 2 is locked as
    // its time running out would lock it.
    startClient({"--answer", "2", "--elapse", "600", "--lock-part", "1"});
    ASSERT_TRUE(said("EXAMINEE idle", 150s)) << "the examinee never got to answer";
    const std::string& s = who.stuno;
    // The exam clock has counted the ten minutes once a state report says so.
    bool counted = false;
    for (int i = 0; i < 10 && !counted; ++i) {
        const size_t from = eventCount();
        push("306 stuno=" + s + " RefreshType=0");
        const std::string report = eventAfter(from, "511 " + s, 5s);
        counted = !report.empty() && std::atoi(field(report, "lefttime").c_str()) <= 7200 - 600;
    }
    ASSERT_TRUE(counted) << "the exam clock did not count the passed time";

    {
        SCOPED_TRACE("305 add time");
        const size_t from = eventCount();
        push("305 stuno=" + s + " AddTime=60 AddTimeCode=ADD1");
        const std::string report = eventAfter(from, "report 521");
        ASSERT_FALSE(report.empty()) << "no 521 for the added time";
        EXPECT_EQ(field(report, "AddTimeCode"), "ADD1");
        EXPECT_EQ(field(report, "ActualAddTime"), "60");
        const int leftAtGrant = std::atoi(field(report, "LeftTime").c_str());
        EXPECT_TRUE(said("message:您已补时60秒。")) << "the examinee is told";
        // The next exam-clock tick applies it; the next state report carries the new left time.
        EXPECT_TRUE(logged("实际补时60秒")) << "the grant is applied";
        const size_t refreshed = eventCount();
        push("306 stuno=" + s + " RefreshType=0");
        const std::string state = eventAfter(refreshed, "511 " + s);
        EXPECT_GT(std::atoi(field(state, "lefttime").c_str()), leftAtGrant + 30)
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
        EXPECT_EQ(field(report, "AddTimeCode"), "UNL1");
        EXPECT_EQ(field(report, "GrpUnlockFlag"), "1") << report;
        EXPECT_EQ(field(report, "ActualAddTime"), "30") << report;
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
        EXPECT_TRUE(said("EXAMINEE board answered=4", 20s)) << "the automatic exam answers";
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
        push("306 stuno=" + s + " RefreshType=9 HintMsg=重置");
        EXPECT_TRUE(said("message:在线重置，考生端即将退出"));
        EXPECT_TRUE(logged("在线重置。"));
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
        EXPECT_EQ(field(confirmed, "answer"), "match") << confirmed;
        EXPECT_FALSE(eventAfter(from, "514 " + s, 1s).empty());
        EXPECT_EQ(field(eventAfter(from, "514 " + s, 1s), "submit"), "3") << "hand-in type 3: unified collection";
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

}  // namespace
}  // namespace qxtest
