/*
 * Covers the state of one run: its start values, how it is settled as exam room, practice or
 * offline pack, its start-up and shut-down, and the helpers that read it. SettleRun fixes the run
 * once and the rules follow from that choice. StartUp takes a clock and a temp-file service from
 * the caller, and fakes stand in for both here, as another does for processes. The local
 * parameters hold the paper tactic, a clock and server values. The last test installs its own
 * session in a shared accessor and removes it afterwards.
 */
#include "model/services/session_state.h"

#include "base/clock.h"
#include "common/process_session.h"

#include "platform/process/processes.h"
#include "platform/storage/temp_files.h"

#include "platform/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <array>

#include <filesystem>

namespace qx {
namespace {

TEST(SessionState, StartValues) {
    TSessionState s;
    EXPECT_EQ(s.G_LastGroupIdOnBreak, "-1");
    EXPECT_EQ(s.qx_version, "系统版本：V3.7.0.0");
    EXPECT_EQ(s.qx_examtype, 1);
    EXPECT_TRUE(s.bMultiModuleExamMode);
    EXPECT_EQ(s.iMultiModuleExamMode_ModuleCount, 1);
    EXPECT_TRUE(s.qx_bHasAllowCopyPaste && s.bHasKYExamModule && s.qx_bUseLocalHtmlFile && s.qx_bUseLock);
    EXPECT_TRUE(s.qx_bHasQuestionGroupSample);
    EXPECT_FALSE(s.Run().Settled());
    EXPECT_TRUE(s.Run().RoomLink() && !s.Run().StartedByLauncher());
    EXPECT_FALSE(s.qx_bStepDebug);
    EXPECT_EQ(s.G_TkTmpDir, "");
    EXPECT_EQ(s.g_LocalParam.HandPaperType(), 2);
    EXPECT_FALSE(s.qx_AddToLogRecList);
}

// The way is settled by the first call; a later call that would change it is refused and leaves
// the first, so nothing wired for the run can turn it into another.
TEST(SessionState, TheRunWayIsSettledOnce) {
    // byLauncher is what the caller passes and launcherRead is what the rules report; they differ
    // for the exam room, which drops the flag, and for the offline pack, which sets it.
    struct Case {
        const char* name;
        TRunWay way;
        bool byLauncher;
        bool launcherRead;                    // the offline pack always comes from the launcher
        TRunWay later;                        // a second call
        bool laterByLauncher, laterAccepted;  // the same way again is no change
    } cases[] = {
        {"practice by hand", TRunWay::Practice, false, false, TRunWay::ExamRoom, false, false},
        {"practice from the launcher", TRunWay::Practice, true, true, TRunWay::Practice, false, false},
        {"the same practice again", TRunWay::Practice, true, true, TRunWay::Practice, true, true},
        {"exam room", TRunWay::ExamRoom, true, false, TRunWay::ExamRoom, false, true},
        {"offline pack", TRunWay::OfflinePack, false, true, TRunWay::Practice, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSessionState s;
        EXPECT_TRUE(s.SettleRun(c.way, c.byLauncher));
        // Acceptance depends on the settled result, not on the raw arguments. Exam room with true
        // and then with false is accepted because the launcher flag has no effect there, while
        // practice with true and then with false is refused because it would change the rules.
        EXPECT_EQ(s.SettleRun(c.later, c.laterByLauncher), c.laterAccepted);
        EXPECT_TRUE(s.Run().Settled());
        EXPECT_EQ(s.Run().Way(), c.way);
        EXPECT_EQ(s.Run().StartedByLauncher(), c.launcherRead);
        EXPECT_EQ(s.Run().RoomLink(), c.way == TRunWay::ExamRoom);
        EXPECT_EQ(s.Run().FromExamPack(), c.way == TRunWay::OfflinePack);
    }
}

// Each way and start settle one set of rules; the parts of the run read only these.
TEST(RunRules, EachWayAndStartSettleTheirRules) {
    struct Case {
        const char* name;
        TRunWay way;
        bool byLauncher;
        // RoomLink EpaperConfig WritesRecords HoldsKeyboard ExamAffairs StartTimeToSecond
        // HandInUploads FromExamPack StartedByLauncher LauncherPractice HandPractice PracticePasswords
        std::array<bool, 12> rules;
    } cases[] = {
        {"exam room", TRunWay::ExamRoom, false, {1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0}},
        {"exam room, launcher keyword ignored",
         TRunWay::ExamRoom,
         true,
         {1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0}},
        {"practice by hand", TRunWay::Practice, false, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
        {"practice by the launcher", TRunWay::Practice, true, {0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1}},
        {"offline pack", TRunWay::OfflinePack, false, {0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRunRules r;
        ASSERT_TRUE(r.Settle(c.way, c.byLauncher));
        // The order has to match the comment on the rules field, since the rows are compared by
        // position.
        const std::array<bool, 12> got = {r.RoomLink(),         r.EpaperConfig(), r.WritesRecords(),
                                          r.HoldsKeyboard(),    r.ExamAffairs(),  r.StartTimeToSecond(),
                                          r.HandInUploads(),    r.FromExamPack(), r.StartedByLauncher(),
                                          r.LauncherPractice(), r.HandPractice(), r.PracticePasswords()};
        EXPECT_EQ(got, c.rules);
    }
    // Unsettled, the rules are the exam room's: nothing is left out by a run that never settled.
    EXPECT_TRUE(TRunRules().RoomLink());
    EXPECT_TRUE(TRunRules().WritesRecords());
}

TEST(SessionState, StartUpMakesAPrivateFolderAndShutDownEmptiesTexts) {
    test::ScratchDir d;
    platform::FakeTempFiles temp(d.path() + "/");
    FakeClock clock(EncodeDateTime(2026, 3, 1, 9, 30, 15));
    TSessionState s;
    EXPECT_TRUE(temp.calls.empty());  // nothing is made before the explicit start-up
    ASSERT_TRUE(s.StartUp(clock, temp));
    EXPECT_TRUE(s.qx_bStepDebug);
    EXPECT_TRUE(std::filesystem::is_directory(s.G_TkTmpDir));
    EXPECT_EQ(s.G_TkTmpDir.back(), '/');
    // The start of the name is hhnnsszzz of the fake clock, so 09:30:15.000 gives 093015000. rfind
    // with position 0 matches only at the beginning of the string.
    EXPECT_EQ(temp.calls.at(0).rfind("MakeTempDir(qxtk093015000_", 0), 0u);  // named by the given clock

    s.qx_lstKYMS.push_back(std::make_shared<std::string>("pcm"));
    s.G_LocalIP = "10.0.0.5";
    s.ShutDown();
    EXPECT_TRUE(s.qx_lstKYMS.empty());
    EXPECT_EQ(s.G_LocalIP, "");
    EXPECT_EQ(s.G_TkTmpDir, "");

    temp.fails = true;
    TSessionState t;
    EXPECT_FALSE(t.StartUp(clock, temp));
}

// Traces where the module id V ends up for each tactic. Tactic 0 gives it to the student's module
// alone, 1 puts it in PaperID and leaves the student's module at 0, and 2 puts it in both the
// student's module and ModuleID. Other values, such as 3 and -1, are still stored but place the id
// nowhere.
TEST(LocalParam, BuildPaperTactic) {
    struct Case {
        int tactic;
        const char* stuModule;
        const char* tacticPaper;
        const char* tacticModule;
    } cases[] = {{0, "V", "", ""}, {1, "0", "V", ""}, {2, "V", "", "V"}, {3, "0", "", ""}, {-1, "0", "", ""}};
    for (const Case& c : cases) {
        TLocalParam p;
        std::string moduleId = "0", moduleName = "old";
        // The braces bind the two locals, and the call writes its results back through them.
        p.SetBuildPaperTactic(c.tactic, "V", "Module", {moduleId, moduleName});
        EXPECT_EQ(p.StuPaperTactic().Tactic, c.tactic);
        EXPECT_EQ(moduleId, c.stuModule) << c.tactic;
        EXPECT_EQ(p.StuPaperTactic().PaperID, c.tacticPaper) << c.tactic;
        EXPECT_EQ(p.StuPaperTactic().ModuleID, c.tacticModule) << c.tactic;
        EXPECT_EQ(moduleName, "Module");
    }
}

TEST(LocalParam, ClockAndServerValues) {
    TLocalParam p;
    p.IncTime();
    p.IncTime();
    // The clock starts at midnight and each IncTime adds one second, so two calls give 00:00:02.
    EXPECT_EQ(FormatDateTime("hh:nn:ss", p.NowTime()), "00:00:02");
    p.SetSvrKsInfo("KD1", "KCH2", 3, 4, 5, 6);
    EXPECT_EQ(p.SvrKDID(), "KD1");
    EXPECT_EQ(p.SvrKCHID(), "KCH2");
    EXPECT_EQ(p.SvrTKNum(), 3);
    EXPECT_EQ(p.SvrChCType(), 4);
    EXPECT_EQ(p.SvrState(), 5);
    EXPECT_EQ(p.SvrChCID(), 6);

    // The program folder is the run's to give; nothing looks it up.
    EXPECT_THROW((void)p.GetAppPath(), std::logic_error);
    EXPECT_THROW(p.SetAppPath(""), std::invalid_argument);
    p.SetAppPath("/opt/qvtm/bin");
    // A missing trailing slash is added, so callers can append a file name directly.
    EXPECT_EQ(p.GetAppPath(), "/opt/qvtm/bin/");
}

TEST(SessionHelpers, AnswerFileFlagsAndEditionTitle) {
    TSessionState s;
    struct Case {
        const char* type;
        bool flag;
    } cases[] = {{"1", true}, {"1 ", false}, {"", false}, {"0", false}, {"01", false}};
    // The type is compared as a whole string without trimming or numeric conversion, so neither 1
    // with a trailing space nor 01 counts.
    for (const Case& c : cases) {
        s.G_EPfType = c.type;
        EXPECT_EQ(qx_ansfile_flags(s), c.flag) << '"' << c.type << '"';
    }
    qx_examname_init(s, 4);
    EXPECT_EQ(s.qx_examtype, 4);
    EXPECT_EQ(s.qx_examname, "口译考试");
    qx_examname_init(s, 0);
    EXPECT_EQ(s.qx_examname, "");
    for (int t : {1, 2, 3, 9}) {
        qx_examname_init(s, t);
        EXPECT_FALSE(s.qx_examname.empty()) << t;
    }
}

TEST(SessionHelpers, RandomDigitsFromTheGivenSource) {
    // The source counts up from 7 and returns the count modulo n, so six digits come out as 7, 8,
    // 9, 0, 1, 2.
    uint32_t next = 7;
    std::vector<uint32_t> asked;
    auto source = [&](uint32_t n) {
        asked.push_back(n);
        return next++ % n;
    };
    EXPECT_EQ(QX_RandomString(0, source), "");
    EXPECT_EQ(QX_RandomString(6, source), "789012");
    EXPECT_EQ(asked, std::vector<uint32_t>(6, 10));
    // Output of the clock-seeded source cannot be predicted, so just the length and the digit set
    // are checked.
    std::string r = QX_RandomString(200, ClockSeededRandom());
    EXPECT_EQ(r.size(), 200u);
    EXPECT_EQ(r.find_first_not_of("0123456789"), std::string::npos);
}

// An empty result means no error, either because the keyboard was started or because touch mode is
// off. Otherwise the text says what went wrong.
TEST(SessionHelpers, TouchKeyboard) {
    platform::FakeProcesses procs;
    TSessionState s;
    EXPECT_EQ(QX_ShowTouchKeyboard(s, {"sh"}, "", procs), "");  // not in touch mode
    EXPECT_TRUE(procs.calls.empty());

    s.qx_bTouchMode = true;
    EXPECT_EQ(QX_ShowTouchKeyboard(s, {"/nonexistent/kbd"}, "", procs),
              "启动触摸键盘出错：文件不存在：/nonexistent/kbd");
    EXPECT_EQ(QX_ShowTouchKeyboard(s, {"kbd-not-installed-anywhere"}, "", procs),
              "启动触摸键盘出错：文件不存在：kbd-not-installed-anywhere");
    EXPECT_EQ(QX_ShowTouchKeyboard(s, {}, "", procs), "启动触摸键盘出错：文件不存在：");
    // The program is looked up before anything is started, so missing files and an empty command
    // never reach the process service.
    EXPECT_TRUE(procs.calls.empty());

    EXPECT_EQ(QX_ShowTouchKeyboard(s, {"sh", "-c", "true"}, "/tmp", procs), "");
    EXPECT_EQ(procs.calls, (std::vector<std::string>{"Start(sh -c true|/tmp)", "Detach(5000)"}));
    procs.startFails = true;
    EXPECT_EQ(QX_ShowTouchKeyboard(s, {"sh"}, "", procs), "启动触摸键盘出错：start refused");
}

TEST(SessionAccessor, TestsCanInstallTheirOwn) {
    TSessionState mine;
    test::SetSession(&mine);
    test::Session().G_EPfType = "1";
    EXPECT_TRUE(qx_ansfile_flags(test::Session()));
    // mine is a local, so the accessor has to drop it before the test ends.
    test::SetSession(nullptr);
    EXPECT_NE(&test::Session(), &mine);
}

}  // namespace
}  // namespace qx
