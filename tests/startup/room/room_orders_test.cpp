// The invigilator's pushes in every order: our invigilator side (qx_room_server) sends two pushes
// in one write (within a millisecond of each other) over real UDP to the real client on the
// exam-room path, driven by the robot examinee. Each push must be obeyed and answered with its own
// code and values: the reports 521 and 523 the server receives, what the examinee is told (the
// robot says every notice and the lock screen), the client's log, and the left time the server
// keeps on disk (state.json) after the next state report. A pair with an end of exam or a
// collection gets a client of its own, and the hand-in it makes is read back from disk.
#include "startup/room/support/room_client.h"

#include "base/codepage.h"
#include "files/answers/answer_result.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace qxtest {
// A namespace of its own: the folder's tests are compiled as one unity source.
namespace room_orders_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What is wrong with the time the grants logged in logSince (the client's log from before the
// pushes on) add, by the client's own account and not by the test's clock, whose bound also took
// in how stale the state report before them was (up to a tick late under load): each adds what it
// says, they add `granted` in all with no time from elsewhere, and leftAfter (the state report on
// disk after them) counts down from the last one by no more than the client's clock ran from its
// log line to refreshedAt (the log time of the refresh that sent that report, as LoggedAt gives
// it). The client applies a grant at a tick of its clock, so the left time it logs then is
// current; a second is allowed for the whole-second count and one for a periodic report just
// after the refresh.
std::vector<std::string> GrantProblems(const std::string& logSince, long long refreshedAt, int leftBefore,
                                       int granted, int leftAfter) {
    std::vector<std::string> problems;
    const std::vector<TLoggedGrant> grants = LoggedGrants(logSince);
    int added = 0, known = leftBefore;
    for (const TLoggedGrant& g : grants) {
        if (g.after - g.before != g.added)
            problems.push_back("a grant of " + std::to_string(g.added) + " s: " + std::to_string(g.before) +
                               " -> " + std::to_string(g.after));
        if (g.before > known)
            problems.push_back("the clock gained time before a grant: " + std::to_string(known) + " left, " +
                               std::to_string(g.before) + " before the grant");
        added += g.added;
        known = g.after;
    }
    if (added != granted)
        problems.push_back(std::to_string(added) + " s granted in " + std::to_string(grants.size()) +
                           " grants logged, " + std::to_string(granted) + " s given");
    if (leftAfter > known)
        problems.push_back("left time on disk " + std::to_string(leftAfter) + ": " +
                           std::to_string(leftBefore) + " before, " + std::to_string(granted) + " s granted");
    if (grants.empty()) return problems;
    long long ran = refreshedAt - grants.back().at;
    if (ran < 0) ran += 24LL * 3600 * 1000;  // midnight between them
    const int passed = static_cast<int>((ran + 999) / 1000) + 2;
    if (leftAfter < known - passed)
        problems.push_back("left time on disk " + std::to_string(leftAfter) + ": " + std::to_string(known) +
                           " left after the last grant, the state report " + std::to_string(passed - 2) +
                           " s later");
    return problems;
}

class RoomOrders : public TRoomClientTest {
protected:
    void start(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--more", more.string(),
                                         // The log is read as evidence at a pace of many pushes
                                         // a second: every line of it.
                                         "--log-every-line"};
        args.insert(args.end(), extra.begin(), extra.end());
        startClient(args);
    }
    size_t eventIndex(size_t from, const std::string& prefix) const {
        const auto ev = room->Events();
        for (size_t i = from; i < ev.size(); ++i)
            if (ev[i].rfind(prefix, 0) == 0) return i;
        return static_cast<size_t>(-1);
    }
    // Everything pushed before has been handled once a state refresh is: one datagram at a time.
    void sync() {
        const size_t n = Count(log(), "状态刷新成功");
        ASSERT_TRUE(room->Push("306 stuno=" + who.stuno + " RefreshType=0"));
        ASSERT_TRUE(logged("状态刷新成功", n + 1)) << "the state refresh was not handled";
    }
    // The left time the server keeps on disk for the examinee (its last state report).
    int leftOnDisk() const {
        std::ifstream in(room->root() / "state.json");
        const auto j = nlohmann::json::parse(in, nullptr, false);
        if (j.is_discarded()) return -1;
        for (const auto& [key, value] : j.items())
            if (key == "examinees" || key == "students")
                for (const auto& [no, st] : value.items())
                    if (no == who.stuno) return st.value("leftTime", -1);
        if (j.contains(who.stuno)) return j[who.stuno].value("leftTime", -1);
        return -1;
    }
    // The time the grants logged from byte `from` on add, by the client's own account
    // (GrantProblems), with the state report on disk after the last sync.
    void expectGranted(size_t from, int leftBefore, int granted) {
        const std::string l = log();
        for (const std::string& p :
             GrantProblems(l.substr(std::min(from, l.size())), LoggedAt(l, "状态刷新成功"), leftBefore,
                           granted, leftOnDisk()))
            ADD_FAILURE() << p;
    }
    void lockPart(int part) {
        const size_t from = client.Output().size();
        std::ofstream(more, std::ios::app) << "lock " << part << "\n";
        ASSERT_TRUE(said("EXAMINEE locked part " + std::to_string(part), from));
    }
};

// One push of the table: its control line (n: the pair's number, second: the same kind came first
// in the pair, so this one carries other values), and how it is seen to be obeyed and answered.
struct TPush {
    const char* name;
    std::function<std::string(const std::string& stu, int n, bool second)> line;
    int seconds = 0;  // the exam gains this much (an add time, an unlock with time)
};

std::vector<TPush> NonEndingPushes() {
    auto refresh = [](int type, bool hint) {
        return [type, hint](const std::string& s, int n, bool second) {
            std::string l = "306 stuno=" + s + " RefreshType=" + std::to_string(type);
            if (hint)
                l += " HintMsg=" +
                     std::string(type == 3 ? "1" : "H" + std::to_string(n) + (second ? "b" : "a"));
            return l;
        };
    };
    return {
        {"305",
         [](const std::string& s, int n, bool second) {
             return "305 stuno=" + s + " AddTime=" + (second ? "20" : "10") + " AddTimeCode=A" +
                    std::to_string(n) + (second ? "b" : "a");
         },
         10},
        {"308",
         [](const std::string& s, int n, bool second) {
             return "308 stuno=" + s + " AddTime=" + (second ? "0" : "10") + " AddTimeCode=U" +
                    std::to_string(n) + (second ? "b" : "a") + " UnlockGroupID=" + (second ? "2" : "1");
         },
         10},
        {"306/1", refresh(1, true)},
        {"306/2", refresh(2, false)},
        {"306/3", refresh(3, true)},
        {"306/4", refresh(4, false)},
        {"306/5", refresh(5, true)},
        {"306/6", refresh(6, false)},
        {"306/7", refresh(7, false)},
        {"306/8", refresh(8, false)},
    };
}

// Every ordered pair of the pushes that leave the exam running, sent in one write: each is obeyed
// and answered with its own code and values, in arrival order, and the time both grant is on disk.
TEST_F(RoomOrders, EveryOrderedPairOfPushesIsObeyedAndAnsweredWithItsOwnValues) {
    start({"--answer", "1", "--elapse", "900", "--max-seconds", "3000"});
    ASSERT_TRUE(said("EXAMINEE idle", 0, 1, 150s)) << "the examinee never got to answer";
    const std::string& s = who.stuno;
    // The exam clock has counted the passed time once a state report on disk says so.
    for (int i = 0; i < 20 && !(leftOnDisk() > 0 && leftOnDisk() <= 7200 - 900); ++i) sync();
    ASSERT_LE(leftOnDisk(), 7200 - 900) << "the exam clock did not count the passed time";
    const std::vector<TPush> kinds = NonEndingPushes();
    int n = 0;
    bool autoExam = false;
    for (const TPush& a : kinds)
        for (const TPush& b : kinds) {
            ++n;
            const bool same = std::string(a.name) == b.name;
            const std::string pair = std::string(a.name) + " then " + b.name;
            SCOPED_TRACE(pair);
            if (std::string(a.name) == "308") lockPart(1);
            if (std::string(b.name) == "308") lockPart(same ? 2 : 1);
            sync();
            const int leftBefore = leftOnDisk();
            const size_t out0 = client.Output().size(), ev0 = room->Events().size();
            const std::string log0 = log();
            const std::string la = a.line(s, n, false), lb = b.line(s, n, same);
            ASSERT_TRUE(room->Push(la + "\n" + lb));

            // Each one's own evidence.
            auto check = [&](const TPush& p, const std::string& line, bool second) {
                const std::string kind = p.name;
                if (kind == "305" || kind == "308") {
                    const std::string code = Field(" " + line, "AddTimeCode");
                    const std::string report =
                        eventAfter(ev0, std::string("report ") + (kind == "305" ? "521" : "523") +
                                            " AddTimeCode=" + code);
                    EXPECT_FALSE(report.empty()) << line << ": not answered";
                    EXPECT_EQ(Field(report, "ActualAddTime"), Field(" " + line, "AddTime")) << report;
                    if (kind == "308") {
                        EXPECT_EQ(Field(report, "GrpUnlockFlag"), "1") << report;
                    }
                    const std::string told =
                        kind == "305" ? "EXAMINEE notice 您已补时" + Field(" " + line, "AddTime") + "秒。"
                                      : (Field(" " + line, "AddTime") == "0"
                                             ? std::string("已解锁，可以进入作答。")
                                             : "已解锁，同时补时" + Field(" " + line, "AddTime") +
                                                   "秒，可以进入作答。");
                    EXPECT_TRUE(said(told, out0)) << told;
                } else {
                    const int type = std::atoi(Field(" " + line, "RefreshType").c_str());
                    const std::string hint = Field(" " + line, "HintMsg");
                    switch (type) {
                    case 1: EXPECT_TRUE(said("违纪类型：" + hint, out0)); break;
                    case 2:
                        EXPECT_TRUE(said("EXAMINEE notice 您的违纪登记已经被取消。", out0, same ? 2 : 1));
                        break;
                    case 3:
                        EXPECT_TRUE(said("EXAMINEE notice 自动作答", out0, same ? 2 : 1));
                        autoExam = true;
                        break;
                    case 4:
                        EXPECT_TRUE(said("EXAMINEE notice 取消自动作答", out0, same ? 2 : 1));
                        autoExam = false;
                        break;
                    case 5:
                        // A second lock screen while one shows only changes its hint.
                        if (!(second && same)) {
                            EXPECT_TRUE(
                                said("EXAMINEE lock-screen shown " + hint.substr(0, hint.size() - 1), out0));
                        }
                        break;
                    case 6:
                        // Lifted when the pair's first push showed one, else logged as none showing.
                        if (std::string(a.name) == "306/5" && second) {
                            EXPECT_TRUE(said("EXAMINEE lock-screen lifted", out0));
                        } else {
                            EXPECT_TRUE(
                                logged("考生端没有锁屏", Count(log0, "考生端没有锁屏") + (same ? 2 : 1)));
                        }
                        break;
                    case 7: EXPECT_TRUE(said("EXAMINEE notice 现场评分", out0, same ? 2 : 1)); break;
                    case 8: EXPECT_TRUE(said("EXAMINEE notice 取消现场评分", out0, same ? 2 : 1)); break;
                    default: break;
                    }
                }
            };
            // A lock screen covers the notices shown before it: it is seen and lifted first.
            auto lift = [&] {
                ASSERT_TRUE(room->Push("306 stuno=" + s + " RefreshType=6"));
                ASSERT_TRUE(said("EXAMINEE lock-screen lifted", out0));
            };
            const bool aLocks = std::string(a.name) == "306/5", bLocks = std::string(b.name) == "306/5";
            if (aLocks && std::string(b.name) == "306/6") {
                // Shown and lifted within a millisecond: the robot may never see it; the log does.
                EXPECT_TRUE(logged("考生端锁屏。", Count(log0, "考生端锁屏。") + 1));
                EXPECT_TRUE(logged("考生端取消锁屏。", Count(log0, "考生端取消锁屏。") + 1));
                EXPECT_EQ(Count(log(), "考生端没有锁屏"), Count(log0, "考生端没有锁屏"))
                    << "the lift found it";
            } else if (bLocks && !aLocks) {
                check(b, lb, true);
                lift();
                check(a, la, false);
            } else {
                check(a, la, false);
                if (aLocks && std::string(b.name) != "306/6") lift();
                check(b, lb, true);
            }
            // Both answers in arrival order where both go to the invigilator.
            const auto reportOf = [&](const TPush& p, const std::string& line) -> std::string {
                const std::string kind = p.name;
                if (kind != "305" && kind != "308") return {};
                return std::string("report ") + (kind == "305" ? "521" : "523") +
                       " AddTimeCode=" + Field(" " + line, "AddTimeCode");
            };
            if (!reportOf(a, la).empty() && !reportOf(b, lb).empty()) {
                EXPECT_LT(eventIndex(ev0, reportOf(a, la)), eventIndex(ev0, reportOf(b, lb)));
            }
            EXPECT_EQ(Count(log().substr(log0.size() < log().size() ? log0.size() : 0), "忽略新的解锁命令"),
                      0u);

            // Leave the exam as the next pair expects it.
            if (autoExam) {
                const size_t o = client.Output().size();
                ASSERT_TRUE(room->Push("306 stuno=" + s + " RefreshType=4"));
                ASSERT_TRUE(said("EXAMINEE notice 取消自动作答", o));
                autoExam = false;
            }
            // The time granted is on disk with the state report after the clock applied it.
            const size_t grants =
                (std::string(a.name) == "305" || std::string(a.name) == "308" ? 1 : 0) +
                (std::string(b.name) == "305" || (std::string(b.name) == "308" && !same) ? 1 : 0);
            ASSERT_TRUE(logged("补时后剩余时间", Count(log0, "补时后剩余时间") + grants)) << "grants applied";
            sync();
            const int granted =
                (std::string(a.name) == "305" || std::string(a.name) == "308" ? a.seconds : 0) +
                (std::string(b.name) == "305" ? (same ? 20 : 10) : 0) +
                (std::string(b.name) == "308" ? (same ? 0 : 10) : 0);
            expectGranted(log0.size(), leftBefore, granted);
            std::cout << "pair " << pair << ": ok, left time on disk " << leftBefore << " -> " << leftOnDisk()
                      << " (granted " << granted << ")\n";
        }
    // Three add times within one second: each granted and answered with its own 521.
    {
        SCOPED_TRACE("three add times");
        sync();
        const int leftBefore = leftOnDisk();
        const size_t ev0 = room->Events().size();
        const std::string log0 = log();
        const size_t applied = Count(log0, "补时后剩余时间");
        ASSERT_TRUE(room->Push("305 stuno=" + s + " AddTime=11 AddTimeCode=T1\n305 stuno=" + s +
                               " AddTime=12 AddTimeCode=T2\n305 stuno=" + s + " AddTime=13 AddTimeCode=T3"));
        std::vector<size_t> at;
        for (const char* code : {"T1", "T2", "T3"}) {
            const std::string report = eventAfter(ev0, std::string("report 521 AddTimeCode=") + code);
            ASSERT_FALSE(report.empty()) << code;
            EXPECT_EQ(Field(report, "ActualAddTime"), std::string("1") + code[1]) << report;
            at.push_back(eventIndex(ev0, std::string("report 521 AddTimeCode=") + code));
        }
        EXPECT_LT(at[0], at[1]);
        EXPECT_LT(at[1], at[2]);
        ASSERT_TRUE(logged("补时后剩余时间", applied + 3)) << "all three applied";
        sync();
        expectGranted(log0.size(), leftBefore, 36);
    }
    EXPECT_TRUE(client.Running());
}

// A push that ends the exam (303, or 304 of each post type) with pushes before and after it in the
// same write: the ones before are obeyed and answered first, the hand-in runs with its own type
// and its package reaches the server, and the ones after find the paper handed in.
struct TEndCase {
    const char* name;
    std::string push;    // "%s" for the student number
    const char* submit;  // hand-in type of 514
};
class RoomEnds : public RoomOrders, public ::testing::WithParamInterface<TEndCase> {};

TEST_P(RoomEnds, PushesAroundAnEndOfExamOrACollection) {
    const TEndCase& c = GetParam();
    start({"--answer", "2", "--elapse", "600", "--lock-part", "1", "--max-seconds", "600"});
    ASSERT_TRUE(said("EXAMINEE idle", 0, 1, 150s)) << "the examinee never got to answer";
    const std::string& s = who.stuno;
    for (int i = 0; i < 20 && !(leftOnDisk() > 0 && leftOnDisk() <= 7200 - 600); ++i) sync();
    std::string end = c.push;
    end.replace(end.find("%s"), 2, s);
    const size_t ev0 = room->Events().size();
    // 308 and 305 before it; a second collection, an add time and a notice after it.
    ASSERT_TRUE(room->Push("308 stuno=" + s + " AddTime=10 AddTimeCode=UB UnlockGroupID=1\n305 stuno=" + s +
                           " AddTime=20 AddTimeCode=AB\n" + end + "\n304 stuno=" + s +
                           " posttype=3\n305 stuno=" + s + " AddTime=30 AddTimeCode=AA\n306 stuno=" + s +
                           " RefreshType=7"));
    const std::string unlocked = eventAfter(ev0, "report 523 AddTimeCode=UB");
    ASSERT_FALSE(unlocked.empty()) << "the unlock before the end is answered";
    EXPECT_EQ(Field(unlocked, "GrpUnlockFlag"), "1") << unlocked;
    EXPECT_EQ(Field(unlocked, "ActualAddTime"), "10") << unlocked;
    const std::string added = eventAfter(ev0, "report 521 AddTimeCode=AB");
    ASSERT_FALSE(added.empty()) << "the add time before the end is answered";
    EXPECT_EQ(Field(added, "ActualAddTime"), "20") << added;
    EXPECT_LT(eventIndex(ev0, "report 523 AddTimeCode=UB"), eventIndex(ev0, "report 521 AddTimeCode=AB"));
    const std::string confirmed = eventAfter(ev0, "515 " + s, 120s);
    ASSERT_FALSE(confirmed.empty()) << "the paper is handed in";
    EXPECT_EQ(Field(confirmed, "answer"), "match") << confirmed;
    EXPECT_EQ(Field(eventAfter(ev0, "514 " + s), "submit"), c.submit);
    EXPECT_LT(eventIndex(ev0, "report 521 AddTimeCode=AB"), eventIndex(ev0, "514 " + s))
        << "the pushes before the end are answered before the hand-in";
    // The ones after: no second hand-in, no time added to a handed-in paper.
    EXPECT_TRUE(logged("考生不在考试中，不能补时")) << "the add time after the hand-in is refused";
    EXPECT_TRUE(eventAfter(ev0, "report 521 AddTimeCode=AA", 1ms).empty())
        << "time granted after the hand-in";
    EXPECT_EQ(eventCount(ev0, "515 " + s), 1u) << "one hand-in";
    std::cout << c.name << ": 523 UB flag 1 +10 s, then 521 AB +20 s, then hand-in type " << c.submit
              << " confirmed (answer=match); after it the second collection is ignored and 305 AA refused\n";
}

INSTANTIATE_TEST_SUITE_P(EachEnd, RoomEnds,
                         ::testing::Values(TEndCase{"304/3", "304 stuno=%s posttype=3", "3"},
                                           TEndCase{"304/4", "304 stuno=%s posttype=4", "4"},
                                           TEndCase{"304/5", "304 stuno=%s posttype=5", "5"},
                                           TEndCase{"303", "303 to=%s", "5"}),
                         [](const auto& param) {
                             std::string n = param.param.name;
                             for (char& ch : n)
                                 if (ch == '/') ch = '_';
                             return "push" + n;
                         });

// ---- every ordered pair with a push that ends the exam ----
//
// An end of exam (303) or a collection (304, each post type) finishes the client's exam, so each
// pair gets a client of its own: a robot examinee per pair, each its own examinee of one room
// server, several pairs at a time. The pushes that leave the exam running are those of the table
// above.

bool Ends(const std::string& kind) { return kind == "303" || kind.rfind("304/", 0) == 0; }
// The online reset (306 refresh type 9) ends the client; the rollback (type 11) gives back the
// seconds its hint names (the room's subject code 1: a rollback by seconds) and runs on.
bool Resets(const std::string& kind) { return kind == "306/9"; }
bool RollsBack(const std::string& kind) { return kind == "306/11"; }
// The seconds a rollback gives back, by its place in the pair (the second one other values).
int RollbackSeconds(bool second) { return second ? 200 : 300; }

// The control line of one push of an end pair (n: the pair's number, second: its place).
std::string EndPairLine(const std::string& kind, const std::string& s, int n, bool second) {
    const std::string tag = std::to_string(n) + (second ? "b" : "a");
    if (kind == "303") return "303 to=" + s;
    if (kind.rfind("304/", 0) == 0) return "304 stuno=" + s + " posttype=" + kind.substr(4);
    if (kind == "305") return "305 stuno=" + s + " AddTime=10 AddTimeCode=A" + tag;
    if (kind == "308") return "308 stuno=" + s + " AddTime=10 AddTimeCode=U" + tag + " UnlockGroupID=1";
    const int type = std::atoi(kind.substr(4).c_str());
    std::string l = "306 stuno=" + s + " RefreshType=" + std::to_string(type);
    if (type == 1 || type == 5) l += " HintMsg=H" + tag;
    if (type == 3) l += " HintMsg=1";
    // Admission number, question ("all"), question kind, rollback code, seconds.
    if (type == 11) l += " HintMsg=" + s + ",all,1,R" + tag + "," + std::to_string(RollbackSeconds(second));
    return l;
}

// The invigilator side all pairs share: a room made for the test with one examinee per pair (the
// client checks its examinee against the room's exam-affairs package), served by one server.
class TManyRoom {
public:
    // False with error() set.
    bool Start(size_t examinees) {
        const fs::path src = fs::path(QX_SOURCE_DIR) / "share/sample/room";
        std::ifstream in(src / "room.json");
        auto j = nlohmann::json::parse(in, nullptr, false);
        if (j.is_discarded()) return fail("no sample room source");
        // The paper package beside the sample's source; the rules pages beside the new source.
        j["paper"]["package"] = (src / j["paper"]["package"].get<std::string>()).lexically_normal().string();
        j.erase("paper2");
        // Subject code 1: the invigilator's rollback is one by seconds, which any paper takes.
        j["paper"]["subjectCode"] = "1";
        for (const auto& r : j["rules"])
            fs::copy_file(src / r["file"].get<std::string>(), tmp.path() / r["file"].get<std::string>());
        const nlohmann::json first = j["examinees"].at(0);
        j["examinees"] = nlohmann::json::array();
        for (size_t i = 0; i < examinees; ++i) {
            nlohmann::json e = first;
            char no[32], cert[40];
            std::snprintf(no, sizeof no, "K%07zu", 3000001 + i);
            std::snprintf(cert, sizeof cert, "1101011990%08zu", i);
            e["studentNo"] = no;
            e["certificateNo"] = cert;
            e["seat"] = std::to_string(i + 1);
            j["examinees"].push_back(e);
        }
        std::ofstream(tmp.path() / "room_source.json") << j.dump(1);
        TChild tool;
        const fs::path bin = fs::path(QX_BINARY_DIR) / "bin";
        if (!tool.Start({(bin / "qxtool").string(), "room", "sample", "--source",
                         (tmp.path() / "room_source.json").string(), "--bank",
                         (fs::path(QX_BINARY_DIR) / "share/sample/sample_bank.db").string(), "--out",
                         (tmp.path() / "sample").string()},
                        (tmp.path() / "qxtool.out").string()) ||
            tool.Wait(300s) != 0)
            return fail("qxtool room sample: " + tool.Output());
        room = std::make_unique<TRoom>(tmp.path() / "work", (tmp.path() / "sample").string());
        fs::create_directories(tmp.path() / "work");
        if (!room->Start()) return fail(room->error());
        // The key of the examinee's answer records.
        std::ifstream desc(room->root() / "room.json");
        const auto made = nlohmann::json::parse(desc, nullptr, false);
        if (made.is_discarded()) return fail("no room description");
        spareValue = made.value("session", nlohmann::json()).value("spareValue", std::string());
        return true;
    }
    const std::string& error() const { return m_error; }
    // Pushes of several pairs at once: one control line group at a time.
    void Push(const std::string& lines) {
        const std::lock_guard<std::mutex> lock(m_push);
        room->Push(lines);
    }

    TTempDir tmp;
    std::unique_ptr<TRoom> room;
    std::string spareValue;

private:
    bool fail(const std::string& why) {
        m_error = why;
        return false;
    }
    std::mutex m_push;
    std::string m_error;
};

// A UDP port on 127.0.0.1 free now (0 when none).
int FreeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// One client run for one pair against the shared room: a program folder of its own (its own UDP
// port, data folder and log); what went wrong, one line each, and what each push gave.
class TEndPairRun {
public:
    TEndPairRun(TManyRoom& room, std::string a, std::string b, int n)
        : m_many(room), room(room.room.get()), m_a(std::move(a)), m_b(std::move(b)), m_n(n) {}

    std::vector<std::string> problems;
    std::string summary;

    void Run() {
        const auto all = room->examinees();
        who = all.at(static_cast<size_t>(m_n));
        m_program = tmp.path() / "program";
        std::error_code ec;
        fs::copy(room->program(), m_program, fs::copy_options::recursive, ec);
        fs::remove_all(m_program / "data", ec);
        fs::remove_all(m_program / "log", ec);
        fs::create_directories(m_program / "data", ec);
        // The room's client configuration with this run's port and data folder.
        std::string config = readFile(room->program() / "config" / "Config.ini");
        const std::string oldData = (room->program() / "data").string(),
                          newData = (m_program / "data").string();
        for (size_t at; (at = config.find(oldData)) != std::string::npos;)
            config.replace(at, oldData.size(), newData);
        const size_t port = config.find("ClientPort=");
        if (port == std::string::npos) return fail("no client port in the room's configuration");
        std::map<std::string, std::string> env;
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            fs::create_directories(tmp.path() / "home" / v);
            fs::permissions(tmp.path() / "home" / v, fs::perms::owner_all, fs::perm_options::replace);
            env[v] = (tmp.path() / "home" / v).string();
        }
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["TMPDIR"] = (tmp.path() / "home").string();
        // A port free when chosen may be taken before the client binds it (other runs, other
        // programs): the client then says so and ends, and the run starts again on another.
        for (int attempt = 1;; ++attempt) {
            std::string c = config;
            c.replace(port, c.find('\r', port) - port, "ClientPort=" + std::to_string(FreeUdpPort()));
            std::ofstream(m_program / "config" / "Config.ini", std::ios::binary | std::ios::trunc) << c;
            const size_t from = client.Output().size();
            // Ten minutes pass at once, so there is time to give back; part 1 is locked for the unlock.
            if (!client.Start({(fs::path(QX_BINARY_DIR) / "bin/qx_room_examinee").string(), "--program",
                               m_program.string(), "--stuno", who.stuno, "--certno", who.certno, "--answer",
                               "2", "--elapse", "600", "--lock-part", "1", "--max-seconds", "400",
                               "--log-every-line", "--no-stall-watch"},
                              (tmp.path() / "examinee.out").string(), env))
                return fail("examinee: " + client.error());
            if (said("EXAMINEE idle", from, 150s)) break;
            const bool taken = client.Output().find("Could not bind socket", from) != std::string::npos;
            client.Stop();
            if (!taken || attempt == 3) return fail("the examinee never got to answer");
        }
        const std::string& s = who.stuno;
        // The exam clock has counted the ten minutes once a state report says so.
        bool counted = false;
        int leftBefore = -1;
        for (int i = 0; i < 10 && !counted; ++i) {
            const size_t from = room->Events().size();
            m_many.Push("306 stuno=" + s + " RefreshType=0");
            const std::string report = eventAfter(from, "511 " + s, 10s);
            leftBefore = std::atoi(Field(report, "lefttime").c_str());
            counted = !report.empty() && leftBefore <= 7200 - 600;
        }
        if (!counted) return fail("the exam clock did not count the passed time");

        const size_t out0 = client.Output().size(), ev0 = room->Events().size(), log0 = log().size();
        const std::string la = EndPairLine(m_a, s, m_n, false), lb = EndPairLine(m_b, s, m_n, true);
        m_many.Push(la + "\n" + lb);
        // The first push that ends the exam (a hand-in) or the client (a reset), if any.
        const auto stops = [](const std::string& k) { return Ends(k) || Resets(k); };
        if (!stops(m_a) && !stops(m_b)) return runOn(la, lb, ev0, out0, leftBefore, log0);
        if (Resets(m_a) || (!stops(m_a) && Resets(m_b))) {
            const bool resetFirst = Resets(m_a);
            return reset(resetFirst ? m_b : m_a, resetFirst ? lb : la, resetFirst, ev0, out0);
        }
        const std::string& end = Ends(m_a) ? m_a : m_b;
        const bool endFirst = Ends(m_a);

        // The end: one hand-in of its own type, confirmed with the package the client holds.
        const std::string confirmed = eventAfter(ev0, "515 " + s, 120s);
        if (confirmed.empty()) return fail("no hand-in for " + end);
        const std::string applied = eventAfter(ev0, "514 " + s);
        if (Field(applied, "submit") != submitOf(end))
            problem("hand-in type " + Field(applied, "submit") + ", " + end + " asks " + submitOf(end));
        if (Field(confirmed, "answer") != "match") problem("uploaded package: " + confirmed);
        // The pushes before the end are answered before its hand-in; after it, with its refusal.
        const std::string& other = endFirst ? m_b : m_a;
        const std::string& otherLine = endFirst ? lb : la;
        if (Ends(other)) {
            // The second end finds the paper handed in (or being handed in) and leaves it alone.
            if (!logged({"收卷失败：当前考生", "放弃统一收卷命令", "已正在交卷中", "已交卷成功，不再交卷"}))
                problem("the second end was neither refused nor ignored");
            summary = "second end ignored";
        } else if (endFirst) {
            afterEnd(other, otherLine, ev0, out0);
        } else {
            beforeEnd(other, otherLine, ev0, out0);
        }
        // Files on disk right afterwards: one hand-in, the server's state, the package.
        size_t handIns = 0;
        for (const auto& e : room->Events()) handIns += e.rfind("515 " + s, 0) == 0;
        if (handIns != 1) problem(std::to_string(handIns) + " hand-ins confirmed");
        onDisk(end);
        if (!client.Running() && client.Wait(0ms) != 0) problem("the client ended");
    }

    std::string output() const { return client.Output(); }
    std::string events() const {
        std::string out;
        // This examinee's lines and the reports of this pair's codes.
        const std::string tag = " AddTimeCode=A" + std::to_string(m_n),
                          utag = " AddTimeCode=U" + std::to_string(m_n);
        for (const auto& e : room->Events())
            if (e.find(" " + who.stuno) != std::string::npos || e.find(tag) != std::string::npos ||
                e.find(utag) != std::string::npos)
                out += e + "\n";
        return out;
    }
    std::string log() const { return qx::fromAnsi(readFile(m_program / "log" / "stu.log")); }

private:
    bool m_endsClient = false;
    void fail(const std::string& why) { problems.push_back(why); }
    void problem(const std::string& why) { problems.push_back(why); }
    static std::string submitOf(const std::string& end) { return end == "303" ? "5" : end.substr(4); }
    static std::string code(const std::string& line) { return Field(" " + line, "AddTimeCode"); }

    // A push before the end: obeyed and answered with its own values before the hand-in.
    void beforeEnd(const std::string& kind, const std::string& line, size_t ev0, size_t out0) {
        const std::string& s = who.stuno;
        if (kind == "305" || kind == "308") {
            const std::string prefix =
                std::string("report ") + (kind == "305" ? "521" : "523") + " AddTimeCode=" + code(line);
            const std::string report = eventAfter(ev0, prefix, 30s);
            if (report.empty()) return problem(kind + " not answered");
            if (Field(report, "ActualAddTime") != "10") problem(kind + " answered " + report);
            if (kind == "308" && Field(report, "GrpUnlockFlag") != "1") problem("308 answered " + report);
            if (eventIndex(ev0, prefix) > eventIndex(ev0, "514 " + s))
                problem(kind + " answered after the hand-in");
            summary = report.substr(0, report.find(" VerifyCode")) + " before the hand-in";
            return;
        }
        if (kind == "306/6") {
            if (!logged({"考生端没有锁屏"})) problem("306/6 not obeyed");
            summary = "306/6 logged no lock screen";
            return;
        }
        if (RollsBack(kind)) {
            const std::string prefix = "report 521 AddTimeCode=" + rollbackCode(line);
            const std::string report = eventAfter(ev0, prefix, 30s);
            if (report.empty()) return problem("306/11 not answered");
            const std::string seconds = std::to_string(rollbackSecondsOf(line));
            if (Field(report, "ActualAddTime") != seconds) problem("306/11 answered " + report);
            if (eventIndex(ev0, prefix) > eventIndex(ev0, "514 " + s))
                problem("306/11 answered after the hand-in");
            // A lock screen showing holds the notices: neither covers the other, so the rollback's
            // notice waits behind it, and the log says it was given.
            if (logged({"考生端锁屏。"}, 1ms) && logged({"回滚成功：回滚补时"}, 1ms)) {
                summary = "rollback " + report.substr(0, report.find(" VerifyCode")) +
                          " held behind the lock screen";
                return;
            }
            summary = "rollback " + report.substr(0, report.find(" VerifyCode"));
            if (said(seenText(kind, line), out0)) {
                summary += " shown";
            } else if (m_endsClient && logged({"考生端退出，提示未读完：回滚成功：回滚补时"}, 1ms)) {
                summary += " logged not shown as the client ended";
            } else {
                problem("306/11 not shown: " + seenText(kind, line));
            }
            return;
        }
        // A lock screen that an end of the client covers at once may never be the examinee's
        // window long enough for the robot to say it: the log says it was shown.
        if (kind == "306/5" && !client.Running() && logged({"考生端锁屏。"}, 1ms)) {
            summary = "306/5 logged shown";
            return;
        }
        const std::string text = seenText(kind, line);
        if (said(text, out0)) {
            summary = kind + " shown";
            return;
        }
        // An ending notice goes in front of a notice showing or not shown yet, which the log names.
        const std::string bare = text.rfind("EXAMINEE notice ", 0) == 0 ? text.substr(16) : text;
        if (m_endsClient && logged({"考生端退出，提示未读完："}, 1ms) &&
            log().find(bare) != std::string::npos) {
            summary = kind + " logged not shown as the client ended";
            return;
        }
        problem(kind + " not shown: " + text);
    }
    static std::string rollbackCode(const std::string& line) {
        const std::string hint = Field(" " + line, "HintMsg");
        size_t at = 0;
        for (int i = 0; i < 3 && at != std::string::npos; ++i) at = hint.find(',', at + 1);
        return at == std::string::npos ? std::string() : hint.substr(at + 1, hint.find(',', at + 1) - at - 1);
    }
    static int rollbackSecondsOf(const std::string& line) {
        const std::string hint = Field(" " + line, "HintMsg");
        return std::atoi(hint.substr(hint.rfind(',') + 1).c_str());
    }
    // What the client logs when it obeys a refresh ("" for one that logs nothing of its own).
    static std::string loggedText(const std::string& kind) {
        if (kind.rfind("306/", 0) != 0) return {};
        switch (std::atoi(kind.substr(4).c_str())) {
        case 3: return "开始自动作答";
        case 4: return "取消自动作答";
        case 5: return "考生端锁屏。";
        case 6: return "考生端取消锁屏";
        case 7: return "启用现场评分";
        case 8: return "取消现场评分";
        case 11: return "在线回滚。";
        default: return {};
        }
    }
    // What the robot says when a refresh shows ("" for one that shows nothing).
    static std::string seenText(const std::string& kind, const std::string& line) {
        if (kind.rfind("306/", 0) != 0) return {};
        const int type = std::atoi(kind.substr(4).c_str());
        const std::string hint = Field(" " + line, "HintMsg");
        switch (type) {
        case 1: return "违纪类型：" + hint;
        case 2: return "EXAMINEE notice 您的违纪登记已经被取消。";
        case 3: return "EXAMINEE notice 自动作答";
        case 4: return "EXAMINEE notice 取消自动作答";
        case 5: return "EXAMINEE lock-screen shown " + hint.substr(0, hint.size() - 1);
        case 7: return "EXAMINEE notice 现场评分";
        case 8: return "EXAMINEE notice 取消现场评分";
        case 9: return "EXAMINEE notice 在线重置，考生端即将退出";
        case 11: {
            const std::string n = std::to_string(rollbackSecondsOf(line));
            return "EXAMINEE notice 回滚成功：回滚补时" + n + "秒，回滚实际补时" + n + "秒。";
        }
        default: return {};
        }
    }

    // A push after the end: refused or ignored as the paper is handed in.
    void afterEnd(const std::string& kind, const std::string& line, size_t ev0, size_t out0) {
        if (kind == "305") {
            if (!logged({"考生不在考试中，不能补时"})) problem("305 after the end: not refused");
            if (!eventAfter(ev0, "report 521 AddTimeCode=" + code(line), 1ms).empty())
                problem("time granted after the hand-in");
            summary = "305 refused";
            return;
        }
        if (kind == "308") {
            if (!logged({"部分解锁失败"})) problem("308 after the end: not refused");
            const std::string report = eventAfter(ev0, "report 523 AddTimeCode=" + code(line), 1ms);
            if (!report.empty() && Field(report, "GrpUnlockFlag") == "1")
                problem("part unlocked after the hand-in: " + report);
            summary = report.empty() ? "308 dropped" : "308 answered not carried out";
            return;
        }
        // A lift after the end is still obeyed (no lock screen shows here); any other refresh
        // finds the paper handed in: dropped, nothing shown.
        if (kind == "306/6") {
            if (!logged({"考生端没有锁屏"})) problem("306/6 after the end: not obeyed");
            summary = "306/6 obeyed, no lock screen";
            return;
        }
        if (!logged({"状态刷新失败：当前考生"})) problem(kind + " after the end: not dropped");
        if (RollsBack(kind) && !eventAfter(ev0, "report 521 AddTimeCode=" + rollbackCode(line), 1ms).empty())
            problem("rolled back after the hand-in");
        const std::string out = client.Output().substr(std::min(out0, client.Output().size()));
        const std::string what = seenText(kind, line);
        if (!what.empty() && out.find(what) != std::string::npos) problem(kind + " shown after the end");
        summary = kind + " dropped";
    }

    // A pair that leaves the exam running (a rollback with a push that does, or two rollbacks):
    // both obeyed and answered with their own values in arrival order, and the time both give
    // back is in the left time the server keeps on disk after the next state report, by the
    // client's own log from byte log0 on (GrantProblems).
    void runOn(const std::string& la, const std::string& lb, size_t ev0, size_t out0, int leftBefore,
               size_t log0) {
        const std::string& s = who.stuno;
        const auto obeyed = [&](const std::string& kind, const std::string& line) {
            beforeEnd(kind, line, ev0, out0);
            if (const size_t at = summary.find(" before the hand-in"); at != std::string::npos)
                summary.erase(at);
            return summary;
        };
        const std::string first = obeyed(m_a, la);
        summary = first + "; " + obeyed(m_b, lb);
        const auto reportOf = [](const std::string& kind, const std::string& line) -> std::string {
            if (RollsBack(kind)) return "report 521 AddTimeCode=" + rollbackCode(line);
            if (kind == "305") return "report 521 AddTimeCode=" + code(line);
            if (kind == "308") return "report 523 AddTimeCode=" + code(line);
            return {};
        };
        const std::string ra = reportOf(m_a, la), rb = reportOf(m_b, lb);
        if (!ra.empty() && !rb.empty() && eventIndex(ev0, ra) > eventIndex(ev0, rb))
            problem("answered out of order");
        int granted = 0;
        for (const auto& [kind, line] : {std::pair{m_a, la}, std::pair{m_b, lb}})
            granted += RollsBack(kind) ? rollbackSecondsOf(line) : kind == "305" || kind == "308" ? 10 : 0;
        // The grants are applied by the exam clock's tick; the rollback at once.
        const size_t clockGrants = (m_a == "305" || m_a == "308") + (m_b == "305" || m_b == "308");
        const auto end = Clock::now() + 60s;
        while (Count(log(), "请求补时10秒。补时前剩余时间") < clockGrants && Clock::now() < end)
            std::this_thread::sleep_for(100ms);
        if (Count(log(), "请求补时10秒。补时前剩余时间") < clockGrants) problem("the grant was not applied");
        const size_t from = room->Events().size(), refreshes = Count(log(), "状态刷新成功");
        m_many.Push("306 stuno=" + s + " RefreshType=0");
        if (eventAfter(from, "511 " + s).empty()) return problem("no state report after the pair");
        const auto until = Clock::now() + 60s;
        while (Count(log(), "状态刷新成功") <= refreshes && Clock::now() < until)
            std::this_thread::sleep_for(100ms);
        const std::string l = log();
        if (Count(l, "状态刷新成功") <= refreshes)
            return problem("the state refresh after the pair was not logged");
        const int left = leftOnDisk();
        for (const std::string& p : GrantProblems(l.substr(std::min(log0, l.size())),
                                                  LoggedAt(l, "状态刷新成功"), leftBefore, granted, left))
            problem(p);
        summary += "; left time on disk " + std::to_string(leftBefore) + " -> " + std::to_string(left);
        if (!client.Running()) problem("the client ended");
    }

    // A pair with an online reset (and no hand-in before it): the push before the reset is obeyed
    // and answered with its own values, the client ends, nothing after the reset is obeyed, and
    // the examinee's files are whole on disk as the client left them.
    void reset(const std::string& other, const std::string& otherLine, bool resetFirst, size_t ev0,
               size_t out0) {
        const int exit = client.Wait(120s);
        if (exit == -1) return problem("the client runs on after the online reset");
        if (exit != 0) problem("the client ended with " + std::to_string(exit));
        if (!said("EXAMINEE notice 在线重置，考生端即将退出", out0, 1ms)) problem("the reset was not shown");
        m_endsClient = true;
        if (resetFirst) {
            notObeyed(other, otherLine, ev0, out0);
            summary = other + " not obeyed";
        } else {
            beforeEnd(other, otherLine, ev0, out0);
            if (const size_t at = summary.find(" before the hand-in"); at != std::string::npos)
                summary.erase(at);
        }
        const std::string l = log();
        if (Count(l, "在线重置。") != 1) problem(std::to_string(Count(l, "在线重置。")) + " resets obeyed");
        for (const char* hand : {"513 ", "514 ", "515 "})
            if (eventIndex(ev0, hand + who.stuno) != static_cast<size_t>(-1))
                problem("a hand-in after the reset");
        filesWhole();
        summary += ", client ended";
    }
    // A push after the reset: not obeyed. An added time that arrives while the ending notice shows
    // is still answered, with its own values; one that arrives later finds the client ended.
    void notObeyed(const std::string& kind, const std::string& line, size_t ev0, size_t out0) {
        if (kind == "305") {
            const std::string report = eventAfter(ev0, "report 521 AddTimeCode=" + code(line), 1ms);
            if (!report.empty() && Field(report, "ActualAddTime") != "10")
                problem("305 answered after the reset with " + report);
            return;
        }
        if (kind == "308") {
            if (eventIndex(ev0, "report 523 AddTimeCode=" + code(line)) != static_cast<size_t>(-1))
                problem(kind + " answered after the reset");
            return;
        }
        if (RollsBack(kind) &&
            eventIndex(ev0, "report 521 AddTimeCode=" + rollbackCode(line)) != static_cast<size_t>(-1))
            problem("rolled back after the reset");
        if (const std::string t = loggedText(kind); !t.empty() && log().find(t) != std::string::npos)
            problem(kind + " obeyed after the reset");
        const std::string out = client.Output();
        if (const std::string t = seenText(kind, line);
            !Resets(kind) && !t.empty() && out.find(t, std::min(out0, out.size())) != std::string::npos)
            problem(kind + " shown after the reset");
    }
    // The examinee's answer record and state file are whole records of this examinee, with the
    // answers the robot gave.
    void filesWhole() {
        const fs::path dir = m_program / "data" / "UpPath" / who.stuno;
        for (const char* name : {"Quest.qtx", "status.qtx"}) {
            qx::TAnswerResult rec(m_many.spareValue);
            if (!rec.LoadFromFile((dir / name).string())) {
                problem(std::string(name) + ": " + rec.QX_LastErrMsg);
                continue;
            }
            if (rec.FPermitcardId != who.stuno)
                problem(std::string(name) + ": examinee " + rec.FPermitcardId);
            if (std::string(name) == "Quest.qtx" && rec.AnsweredCount() < 2)
                problem("Quest.qtx holds " + std::to_string(rec.AnsweredCount()) + " answers, 2 given");
        }
    }
    int leftOnDisk() const {
        std::ifstream in(room->root() / "state.json");
        const auto j = nlohmann::json::parse(in, nullptr, false);
        if (j.is_discarded()) return -1;
        return j.value("examinees", nlohmann::json())
            .value(who.stuno, nlohmann::json())
            .value("leftTime", -1);
    }

    void onDisk(const std::string& end) {
        std::ifstream in(room->root() / "state.json");
        const auto j = nlohmann::json::parse(in, nullptr, false);
        const auto st = j.is_discarded()
                            ? nlohmann::json()
                            : j.value("examinees", nlohmann::json()).value(who.stuno, nlohmann::json());
        if (!st.is_object() || !st.value("handedIn", false)) problem("state.json: not handed in");
        else if (std::to_string(st.value("handInType", 0)) != submitOf(end))
            problem("state.json: hand-in type " + std::to_string(st.value("handInType", 0)));
        // The package the server holds is the answer file the client handed in.
        fs::path uploaded;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(room->root() / "ftp", ec), e; !ec && it != e;
             it.increment(ec))
            if (it->path().filename().string().find(who.stuno + "_answer.qtx") != std::string::npos)
                uploaded = it->path();
        const fs::path local = m_program / "data" / "UpPath" / who.stuno / "answer.qtx";
        if (uploaded.empty() || readFile(uploaded) != readFile(local) || readFile(local).empty())
            problem("the uploaded package is not the client's answer file");
        if (!fs::exists(m_program / "data" / "UpPath" / who.stuno / "status.qtx")) problem("no status file");
    }
    static std::string readFile(const fs::path& f) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    bool said(const std::string& text, size_t from, std::chrono::milliseconds t = 60s) {
        const auto end = Clock::now() + t;
        for (;;) {
            const std::string out = client.Output();
            if (out.size() > from && out.find(text, from) != std::string::npos) return true;
            if (!client.Running() || Clock::now() >= end) return false;
            std::this_thread::sleep_for(100ms);
        }
    }
    bool logged(const std::vector<std::string>& any, std::chrono::milliseconds t = 60s) const {
        const auto end = Clock::now() + t;
        for (;;) {
            const std::string l = log();
            for (const auto& w : any)
                if (l.find(w) != std::string::npos) return true;
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(100ms);
        }
    }
    std::string eventAfter(size_t from, const std::string& prefix, std::chrono::milliseconds t = 60s) const {
        const auto end = Clock::now() + t;
        for (;;) {
            const auto ev = room->Events();
            for (size_t i = from; i < ev.size(); ++i)
                if (ev[i].rfind(prefix, 0) == 0) return ev[i];
            if (Clock::now() >= end) return {};
            std::this_thread::sleep_for(100ms);
        }
    }
    size_t eventIndex(size_t from, const std::string& prefix) const {
        const auto ev = room->Events();
        for (size_t i = from; i < ev.size(); ++i)
            if (ev[i].rfind(prefix, 0) == 0) return i;
        return static_cast<size_t>(-1);
    }

    TManyRoom& m_many;
    TRoom* room;
    std::string m_a, m_b;
    int m_n;
    TTempDir tmp;
    fs::path m_program;
    TRoomExaminee who;
    TChild client;
};

// Every ordered pair of an end (303, 304 of each post type), an online reset (306/9) or a
// rollback (306/11) with every push that leaves the exam running and with each other, sent in one
// write, each pair on a client of its own: the pushes before the end are obeyed and answered with
// their own values before its hand-in, the hand-in has the end's own type and the package on the
// server is the client's answer file, and the pushes after it are refused (305, 308) or find the
// paper handed in (a second end, a reset, a rollback). The push before a reset is obeyed and
// answered before the client ends; after it nothing is, and the examinee's files are whole on
// disk. A rollback gives back its seconds, is said and answered with its own code, and the
// time is on disk; the push with it is obeyed and answered with its own values too.
TEST(RoomEndPairs, EveryOrderedPairWithAnEndOfExamOrACollection) {
    std::vector<std::string> others;
    for (const TPush& p : NonEndingPushes()) others.push_back(p.name);
    const std::vector<std::string> ends = {"303", "304/3", "304/4", "304/5"};
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& e : ends) {
        for (const auto& o : others) {
            pairs.emplace_back(o, e);
            pairs.emplace_back(e, o);
        }
        for (const auto& e2 : ends) pairs.emplace_back(e, e2);
    }
    const std::vector<std::string> resets = {"306/9", "306/11"};
    for (const auto& r : resets) {
        for (const auto& o : others) {
            pairs.emplace_back(o, r);
            pairs.emplace_back(r, o);
        }
        for (const auto& e : ends) {
            pairs.emplace_back(e, r);
            pairs.emplace_back(r, e);
        }
        for (const auto& r2 : resets) pairs.emplace_back(r, r2);
    }
    // QX_END_PAIR_KIND=306/9 (say) runs only the pairs with that push.
    if (const char* k = std::getenv("QX_END_PAIR_KIND"))
        std::erase_if(pairs, [k](const auto& p) { return p.first != k && p.second != k; });
    TManyRoom room;
    ASSERT_TRUE(room.Start(pairs.size())) << room.error();
    // Several clients at once: each spends most of its run waiting on its timers.
    int workers = 8;
    if (const char* w = std::getenv("QX_END_PAIR_WORKERS")) workers = std::max(1, std::atoi(w));
    std::vector<std::vector<std::string>> problems(pairs.size());
    std::atomic<size_t> next{0};
    std::mutex out;
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < pairs.size();) {
                auto run =
                    std::make_unique<TEndPairRun>(room, pairs[i].first, pairs[i].second, static_cast<int>(i));
                run->Run();
                const std::lock_guard<std::mutex> lock(out);
                std::cout << "pair " << pairs[i].first << " then " << pairs[i].second << ": "
                          << (run->problems.empty() ? "ok, " + run->summary : "FAILED") << std::endl;
                if (!run->problems.empty()) {
                    const std::string o = run->output(), l = run->log();
                    std::cout << "---- examinee (tail)\n"
                              << o.substr(o.size() > 6000 ? o.size() - 6000 : 0) << "\n---- events\n"
                              << run->events() << "---- client log (tail)\n"
                              << l.substr(l.size() > 12000 ? l.size() - 12000 : 0) << "\n";
                }
                problems[i] = run->problems;
            }
        });
    for (auto& t : pool) t.join();
    for (size_t i = 0; i < pairs.size(); ++i)
        for (const auto& p : problems[i])
            ADD_FAILURE() << pairs[i].first << " then " << pairs[i].second << ": " << p;
}

// The examinee mistypes the certificate number and the invigilator answers slowly: the client gives
// up on that check, the examinee tries again with the right number, and the late answer to the
// mistyped one arrives while the new check waits. It refuses nothing: the new check's own answer
// logs the examinee in. The same when the invigilator's replies carry old command 0 (as a peer that
// leaves the field empty would): the stale answer is still not taken as the retry's answer.
struct TLateLoginCase {
    const char* name;
    bool oldCommandZero;
    const char* answer;  // what the late answer is called in the failures
};
class RoomLateLogin : public RoomOrders, public ::testing::WithParamInterface<TLateLoginCase> {};

TEST_P(RoomLateLogin, ALateAnswerToAnAbandonedLoginCheckRefusesNothing) {
    const TLateLoginCase& c = GetParam();
    if (c.oldCommandZero) {
        ASSERT_TRUE(room->Push("replies 503 oldcmd 0"));
    }
    ASSERT_TRUE(room->Push("replies 503 delay 24000"));
    start({"--answer", "1", "--certno-first", "000000000000000000", "--max-seconds", "300"});
    ASSERT_TRUE(said("EXAMINEE login try 1 mistyped", 0, 1, 150s));
    ASSERT_FALSE(eventAfter(0, "held 503", 60s).empty());
    // The next check is answered within the client's bound, after the late answer came.
    ASSERT_TRUE(room->Push("replies 503 delay 8000"));
    // The client's bound is 20 s: it gives up, the robot tries again with the right number; the
    // mistyped one's answer (mark 2) arrives while that check waits (or, on a slow machine, before
    // it was asked).
    ASSERT_TRUE(said("EXAMINEE login try 2", 0, 1, 120s));
    ASSERT_FALSE(eventAfter(0, "503 " + who.stuno + " mark=2", 60s).empty()) << "the mistyped check answered";
    ASSERT_TRUE(logged("reply 103 SEQ", 1, 60s)) << "the late answer is dropped";
    const std::string l = log();
    const size_t at = l.find("reply 103 SEQ");
    const std::string line = l.substr(at, l.find('\n', at) - at);
    std::cout << "late answer: " << line << "\n";
    if (c.oldCommandZero) {
        EXPECT_NE(line.find("(old command 0)"), std::string::npos) << line;
    }
    EXPECT_TRUE(said("EXAMINEE idle", 0, 1, 150s)) << "the right numbers log the examinee in";
    EXPECT_EQ(Count(log(), "证件号码错误"), 0u) << "the " << c.answer << " answer refused the right numbers";
    EXPECT_FALSE(said("EXAMINEE login try 3", 0, 1, 1ms)) << "the second try was answered";
}

INSTANTIATE_TEST_SUITE_P(EachOldCommand, RoomLateLogin,
                         ::testing::Values(TLateLoginCase{"AnswerOfTheCheck", false, "late"},
                                           TLateLoginCase{"OldCommandZero", true, "stale"}),
                         [](const auto& param) { return std::string(param.param.name); });

// Two state reports 511 wait at once (two refreshes while the waiting window shows: the data
// module reports each at once), and the invigilator answers them the other way round: each is
// answered, none of the answers is dropped as stale. The start is held meanwhile: its first
// request is answered only once the client asks again.
TEST_F(RoomOrders, TwoStateReportsWaitingAtOnceAreEachAnswered) {
    ASSERT_TRUE(room->Push("replies 507 swap"));
    ASSERT_TRUE(room->Push("replies 511 swap"));
    start({"--answer", "1", "--max-seconds", "300"});
    ASSERT_FALSE(eventAfter(0, "held 507", 150s).empty()) << "the examinee never asked to start";
    const size_t ev0 = room->Events().size();
    ASSERT_TRUE(
        room->Push("306 stuno=" + who.stuno + " RefreshType=0\n306 stuno=" + who.stuno + " RefreshType=0"));
    const std::string swapped = eventAfter(ev0, "swapped 511", 60s);
    ASSERT_FALSE(swapped.empty()) << "the two reports did not wait together";
    std::cout << swapped << "\n";
    const std::string byModule = "Source:TdmMain;Describe:当前考生 " + who.stuno + " 状态刷新成功";
    ASSERT_TRUE(logged(byModule, 2)) << "both refreshes reached the waiting window";
    ASSERT_TRUE(said("EXAMINEE idle", 0, 1, 150s));
    // Datagrams are read one at a time, in order: once a later report's answer is in, both
    // answers before it were read.
    ASSERT_TRUE(room->Push("replies 511 off\nreplies 507 off"));
    sync();
    EXPECT_EQ(Count(log(), "reply 111 SEQ"), 0u) << "an answer to a waiting report was dropped";
}

// An add-time's acknowledgement is judged against its own report's code: the invigilator answers
// two add-time reports 521 the other way round, so the first one's acknowledgement comes after the
// second report went out; both are confirmed.
TEST_F(RoomOrders, AnAcknowledgementIsJudgedAgainstItsOwnReportsCode) {
    start({"--answer", "1", "--max-seconds", "300"});
    ASSERT_TRUE(said("EXAMINEE idle", 0, 1, 150s)) << "the examinee never got to answer";
    ASSERT_TRUE(room->Push("replies 521 swap"));
    const size_t ev0 = room->Events().size();
    ASSERT_TRUE(room->Push("305 stuno=" + who.stuno + " AddTime=10 AddTimeCode=K1"));
    ASSERT_FALSE(eventAfter(ev0, "report 521 AddTimeCode=K1").empty()) << "the first add time reported";
    ASSERT_TRUE(room->Push("305 stuno=" + who.stuno + " AddTime=20 AddTimeCode=K2"));
    ASSERT_FALSE(eventAfter(ev0, "report 521 AddTimeCode=K2").empty()) << "the second add time reported";
    ASSERT_FALSE(eventAfter(ev0, "swapped 521").empty());
    EXPECT_TRUE(logged("补时确认成功", 2)) << "each acknowledgement matches its own report";
    EXPECT_EQ(Count(log(), "补时确认失败"), 0u);
}

// Pushed values that are no valid number or date are refused, each with its log line: no start
// time is set, no part is unlocked in place of part 0, no refresh runs as type 0.
TEST_F(RoomOrders, PushedValuesThatAreNoNumberOrDateAreRefused) {
    start({"--answer", "1", "--max-seconds", "300"});
    ASSERT_TRUE(said("EXAMINEE idle", 0, 1, 150s)) << "the examinee never got to answer";
    lockPart(0);
    const std::string s = who.stuno;
    struct TCase {
        std::string push, logLine;
    };
    const std::vector<TCase> cases = {
        {"306 stuno=" + s + " RefreshType=12 HintMsg=\"99999-01-01 10:00:00\"",
         "开考时间格式不正确：99999-01-01 10:00:00"},
        {"306 stuno=" + s + " RefreshType=12 HintMsg=\"2026-02-31 10:00:00\"",
         "开考时间格式不正确：2026-02-31 10:00:00"},
        {"308 stuno=" + s + " AddTime=0 AddTimeCode=X1 UnlockGroupID=2147483648",
         "部分解锁失败：部分ID不正确（2147483648）"},
        {"308 stuno=" + s + " AddTime=0 AddTimeCode=X2 UnlockGroupID=abc",
         "部分解锁失败：部分ID不正确（abc）"},
        {"308 stuno=" + s + " AddTime=0 AddTimeCode=X3 UnlockGroupID=\"\"", "部分解锁失败：部分ID不正确（）"},
        {"308 stuno=" + s + " AddTime=abc AddTimeCode=X4 UnlockGroupID=0",
         "部分解锁失败：补时秒数不正确（abc）"},
        {"306 stuno=" + s + " RefreshType=2147483648", "状态刷新失败：刷新类型不正确（2147483648）"},
        {"306 stuno=" + s + " RefreshType=NaN", "状态刷新失败：刷新类型不正确（NaN）"},
    };
    const size_t refreshed = Count(log(), "状态刷新成功");
    const size_t ev0 = room->Events().size();
    for (const TCase& c : cases) ASSERT_TRUE(room->Push(c.push));
    sync();
    // Obeyed in arrival order: once this unlock of part 0 is reported, none before it was.
    ASSERT_TRUE(room->Push("308 stuno=" + s + " AddTime=0 AddTimeCode=UOK UnlockGroupID=0"));
    const std::string unlocked = eventAfter(ev0, "report 523 AddTimeCode=UOK");
    ASSERT_FALSE(unlocked.empty()) << "the valid unlock of part 0 is obeyed";
    EXPECT_EQ(Field(unlocked, "GrpUnlockFlag"), "1") << "part 0 was still locked: " << unlocked;
    EXPECT_EQ(eventIndex(ev0, "report 523 AddTimeCode=X"), static_cast<size_t>(-1)) << "a refused unlock";
    const std::string l = log();
    for (const TCase& c : cases) EXPECT_NE(l.find(c.logLine), std::string::npos) << c.push;
    EXPECT_EQ(Count(l, "状态刷新成功"), refreshed + 1) << "a refused refresh ran as type 0";
}

}  // namespace room_orders_test
}  // namespace qxtest
