/*
 * Feeds pushed frames to QX_DecideUpdate together with a dispatch state and compares the decision
 * that comes back: whether the frame is stored, which messages are posted, which lines are logged
 * and which values are set. The decision is plain data, so no window or network is needed.
 * Acknowledgements are also judged against TReportCodes, which remembers the code sent with each
 * SEQ. The last tests cover TReplyStore, which holds replies either by command alone or by command
 * and SEQ; in the second form a SEQ that comes round again replaces what was kept under it.
 */
#include "link/datamodule/push_dispatch.h"
#include "link/datamodule/reply_store.h"

#include <gtest/gtest.h>

namespace {

using qx::TDispatchState;
using qx::TPost;
using qx::TPushFrame;

// The state from which each case starts: S001 is logged in and answering, the exam window exists,
// part 0 is locked and part 1 is not. Cases change just what they need, so altering a value here
// shifts the meaning of many rows at once.
TDispatchState examinee() {
    TDispatchState s;
    s.studentNo = "S001";
    s.verifyCode1 = "ab12";
    s.stepCurrent = qx::kStepAnswer;
    s.mainWindowExists = true;
    s.parts = {{"单项选择题", true}, {"判断题", false}};
    return s;
}

// One row of the table: a frame, a change to the starting state, and the decision expected from
// the two.
struct Case {
    const char* name;
    TPushFrame frame;
    // Changes the state before the decision. Command 120, for example, is stored once this
    // installs a judgeTimeReply that accepts it, and is not stored when there is no such function.
    std::function<void(TDispatchState&)> arrange;
    // Whether the frame's values are to be kept. A frame can be stored without causing a post, as
    // with a reply that somebody is waiting for.
    bool store;
    // The exact list of messages, each a number with two values. An empty list demands that
    // nothing is posted.
    std::vector<TPost> posts;
    std::vector<std::string> logs;  // each expected line, in order (a prefix of the lines is enough)
    // Checks what the other columns can't express, such as quitMessage. Type 9 sets that just for
    // the hint "设为单机作答", and not once the rules are settled for practice.
    std::function<void(const qx::TDispatchDecision&)> more = {};
};

// For rows that use the starting state unchanged.
void none(TDispatchState&) {}

// A key that is absent and a value that is wrong are treated differently. Without stuno,
// AddTimeCode or VerifyCode the frame is stored but posts nothing; a bad number, an examinee other
// than S001 or a part that isn't locked is refused with a log line and not stored. A missing
// RefreshType is the exception and counts as type 0. The examinee number is compared without
// regard to case, so "s001" matches, and posttype is trimmed, so " 5 " selects 1129.
TEST(PushTable, EveryCommand) {
    const Case cases[] = {
        {"303 ends the exam", {303, {}}, none, true, {{1124, 0, 0}}, {}},
        {"304 post type 3", {304, {{"posttype", "3"}, {"stuno", "s001"}}}, none, true, {{1125, 0, 0}}, {}},
        {"304 post type 4", {304, {{"posttype", "4"}, {"stuno", "S001"}}}, none, true, {{1126, 0, 0}}, {}},
        {"304 post type 5", {304, {{"posttype", " 5 "}, {"stuno", "S001"}}}, none, true, {{1129, 0, 0}}, {}},
        {"304 other post type",
         {304, {{"posttype", "6"}, {"stuno", "S001"}}},
         none,
         true,
         {{1125, 0, 0}},
         {}},
        {"304 another examinee", {304, {{"posttype", "4"}, {"stuno", "S002"}}}, none, false, {}, {}},
        {"304 without keys", {304, {{"posttype", "4"}}}, none, true, {}, {}},
        {"304 after hand-in",
         {304, {{"posttype", "3"}, {"stuno", "S001"}}},
         [](TDispatchState& s) { s.handPapered = true; },
         false,
         {},
         {"收卷失败：当前考生 S001 已交卷或在进入科目2前的倒计时界面"}},
        {"305 adds time",
         {305, {{"AddTime", "300"}, {"stuno", "S001"}, {"AddTimeCode", "X9"}}},
         none,
         true,
         {{1127, 0, 0}},
         {"补时通知：考生 S001 需要补时 300 秒，补时验证码 X9"},
         [](const qx::TDispatchDecision& d) {
             // The posted message carries just zeros, so the seconds and the code have to travel
             // in the decision itself.
             EXPECT_EQ(d.iQX_AddTime, 300);
             EXPECT_EQ(d.sQX_AddTimeCode, "X9");
         }},
        {"305 zero seconds",
         {305, {{"AddTime", "0"}, {"stuno", "S001"}, {"AddTimeCode", "X9"}}},
         none,
         false,
         {},
         {"补时失败：补时参数不正确 "}},
        {"305 bad number",
         {305, {{"AddTime", "abc"}, {"stuno", "S001"}, {"AddTimeCode", "X9"}}},
         none,
         false,
         {},
         {"补时失败：补时参数不正确 "}},
        // Pushed numbers are decimal: the hexadecimal forms count as 0 and are refused.
        {"305 hexadecimal seconds",
         {305, {{"AddTime", "$3C"}, {"stuno", "S001"}, {"AddTimeCode", "X9"}}},
         none,
         false,
         {},
         {"补时失败：补时参数不正确 "}},
        {"305 0x seconds",
         {305, {{"AddTime", "0x3C"}, {"stuno", "S001"}, {"AddTimeCode", "X9"}}},
         none,
         false,
         {},
         {"补时失败：补时参数不正确 "}},
        // A part number or a number of seconds that is no number is refused: part 0 is not
        // unlocked in its place, nor a part without the time asked.
        {"308 hexadecimal part",
         {308, {{"AddTime", "0"}, {"stuno", "S001"}, {"AddTimeCode", "C1"}, {"UnlockGroupID", "$1"}}},
         none,
         false,
         {},
         {"部分解锁失败：部分ID不正确（$1）", "部分解锁失败：部分解锁参数不正确 "},
         [](const qx::TDispatchDecision& d) { EXPECT_EQ(d.iQX_UnlockGroupID, std::nullopt); }},
        {"308 part past the integer range",
         {308, {{"AddTime", "0"}, {"stuno", "S001"}, {"AddTimeCode", "C1"}, {"UnlockGroupID", "2147483648"}}},
         none,
         false,
         {},
         {"部分解锁失败：部分ID不正确（2147483648）", "部分解锁失败：部分解锁参数不正确 "}},
        {"308 part not a number",
         {308, {{"AddTime", "0"}, {"stuno", "S001"}, {"AddTimeCode", "C1"}, {"UnlockGroupID", "abc"}}},
         none,
         false,
         {},
         {"部分解锁失败：部分ID不正确（abc）", "部分解锁失败：部分解锁参数不正确 "}},
        {"308 part empty",
         {308, {{"AddTime", "0"}, {"stuno", "S001"}, {"AddTimeCode", "C1"}, {"UnlockGroupID", ""}}},
         none,
         false,
         {},
         {"部分解锁失败：部分ID不正确（）", "部分解锁失败：部分解锁参数不正确 "}},
        {"308 seconds not a number",
         {308, {{"AddTime", "NaN"}, {"stuno", "S001"}, {"AddTimeCode", "C1"}, {"UnlockGroupID", "0"}}},
         none,
         false,
         {},
         {"部分解锁失败：补时秒数不正确（NaN）"}},
        // Seconds that would overflow the remaining time they are added to are refused; a day is
        // the most one push gives, and a number past the integer range is no number.
        {"305 a day of seconds",
         {305, {{"AddTime", "86400"}, {"stuno", "S001"}, {"AddTimeCode", "X9"}}},
         none,
         true,
         {{1127, 0, 0}},
         {"补时通知：考生 S001 需要补时 86400 秒，补时验证码 X9"}},
        {"305 seconds past a day",
         {305, {{"AddTime", "2147483647"}, {"stuno", "S001"}, {"AddTimeCode", "X9"}}},
         none,
         false,
         {},
         {"补时失败：补时秒数超出范围 2147483647"},
         [](const qx::TDispatchDecision& d) { EXPECT_EQ(d.iQX_AddTime, std::nullopt); }},
        {"305 seconds past the integer range",
         {305, {{"AddTime", "99999999999"}, {"stuno", "S001"}, {"AddTimeCode", "X9"}}},
         none,
         false,
         {},
         {"补时失败：补时参数不正确 "}},
        {"308 seconds past a day",
         {308, {{"AddTime", "86401"}, {"stuno", "S001"}, {"AddTimeCode", "C1"}, {"UnlockGroupID", "0"}}},
         none,
         false,
         {},
         {"部分解锁失败：补时秒数超出范围 86401"},
         [](const qx::TDispatchDecision& d) { EXPECT_EQ(d.iQX_AddTime, std::nullopt); }},
        {"305 another examinee",
         {305, {{"AddTime", "60"}, {"stuno", "S002"}, {"AddTimeCode", "X9"}}},
         none,
         false,
         {},
         {"补时失败：非当前考生 S002 "}},
        {"305 missing code", {305, {{"AddTime", "60"}, {"stuno", "S001"}}}, none, true, {}, {}},
        {"308 unlock with time",
         {308, {{"AddTime", "120"}, {"stuno", "S001"}, {"AddTimeCode", "C1"}, {"UnlockGroupID", "0"}}},
         none,
         true,
         {{1130, 0, 0}},
         {"部分解锁通知：考生 S001 需要解锁“单项选择题”部分，同时补时 120 秒，补时验证码 C1"},
         [](const qx::TDispatchDecision& d) {
             // The push names the part by its index alone; the name is looked up in the state's
             // parts, where index 0 is "单项选择题".
             EXPECT_EQ(d.sQX_UnlockGroupName, "单项选择题");
             // Part 0 is a real part, so the absence of a part is expressed by an empty optional
             // and not by 0.
             EXPECT_EQ(d.iQX_UnlockGroupID, 0);
         }},
        {"308 unlock only",
         {308, {{"AddTime", "0"}, {"stuno", "S001"}, {"AddTimeCode", "C1"}, {"UnlockGroupID", "0"}}},
         none,
         true,
         {{1130, 0, 0}},
         {"部分解锁通知：考生 S001 需要解锁“单项选择题”部分，只解锁不补时"}},
        {"308 part not locked",
         {308, {{"AddTime", "0"}, {"stuno", "S001"}, {"AddTimeCode", "C1"}, {"UnlockGroupID", "1"}}},
         none,
         false,
         {},
         {"部分解锁失败：部分ID 1 未锁定", "部分解锁失败：部分解锁参数不正确 "}},
        {"308 no such part",
         {308, {{"AddTime", "0"}, {"stuno", "S001"}, {"AddTimeCode", "C1"}, {"UnlockGroupID", "7"}}},
         none,
         false,
         {},
         {"部分解锁失败：部分ID 7 无效", "部分解锁失败：部分解锁参数不正确 "}},
        {"308 another examinee",
         {308, {{"AddTime", "0"}, {"stuno", "X"}, {"AddTimeCode", "C1"}, {"UnlockGroupID", "0"}}},
         none,
         false,
         {},
         {"部分解锁失败：非当前考生 X "}},
        {"121 matching code in other case",
         {121, {{"VerifyCode", "AB12"}}},
         none,
         true,
         {{1127, 1, 1}},
         {},
         [](const qx::TDispatchDecision& d) { EXPECT_EQ(d.sQX_VerifyCode2, "AB12"); }},
        {"122 wrong code", {122, {{"VerifyCode", "zz"}}}, none, true, {{1130, 1, 0}}, {}},
        {"121 without code", {121, {}}, none, true, {}, {}},
        {"125 give-up reply: stored for its waiter", {125, {{"state", " 1 "}}}, none, true, {}, {}},
        {"120 without a judge", {120, {{"VerifyCode", "1"}}}, none, false, {}, {}},
        {"120 accepted",
         {120, {{"VerifyCode", "1"}}},
         [](TDispatchState& s) { s.judgeTimeReply = [](const qx::TStringDict&) { return true; }; },
         true,
         {},
         {}},
        // Only a reply to a request of this client is kept besides the pushes above: a sender can
        // name every number an int holds, and each one kept would be one more entry in the store.
        {"unknown command",
         {999, {{"a", "b"}}},
         none,
         false,
         {},
         {"命令 999 不是本考生端请求的应答，也不是监考命令：忽略"}},
        {"largest number",
         {2147483647, {{"a", "b"}}},
         none,
         false,
         {},
         {"命令 2147483647 不是本考生端请求的应答，也不是监考命令：忽略"}},
        {"smallest number",
         {-2147483647 - 1, {{"a", "b"}}},
         none,
         false,
         {},
         {"命令 -2147483648 不是本考生端请求的应答，也不是监考命令：忽略"}},
        {"largest 16-bit number",
         {65535, {}},
         none,
         false,
         {},
         {"命令 65535 不是本考生端请求的应答，也不是监考命令：忽略"}},
        {"a reply to no request of this client",
         {117, {}},
         none,
         false,
         {},
         {"命令 117 不是本考生端请求的应答，也不是监考命令：忽略"}},
        {"a request's own number",
         {501, {}},
         none,
         false,
         {},
         {"命令 501 不是本考生端请求的应答，也不是监考命令：忽略"}},
        {"the login reply", {103, {{"result", "1"}}}, none, true, {}, {}},
        {"a reply of the 1100s", {1001, {}}, none, true, {}, {}},
        {"the reply 212", {212, {}}, none, true, {}, {}},
        {"306 refresh for this examinee",
         {306, {{"RefreshType", "1"}, {"stuno", "S001"}, {"HintMsg", " 请注意 "}}},
         none,
         true,
         {{1128, 0, 0}},
         {"收到状态刷新通知：考生 S001 "},
         [](const qx::TDispatchDecision& d) {
             // Type 1 is meant for one examinee and is refused for S002, while types 5 and -1 post
             // 1128 even when the number is not the current one.
             EXPECT_EQ(d.iQX_RefreshType, 1);
             EXPECT_EQ(d.sQX_HintMsg, " 请注意 ");  // the hint is taken untrimmed
         }},
        {"306 type 1 another examinee",
         {306, {{"RefreshType", "1"}, {"stuno", "S002"}}},
         none,
         false,
         {},
         {"收到状态刷新通知：考生 S002 ", "状态刷新失败：非当前考生 S002 "}},
        {"306 type 5 another examinee",
         {306, {{"RefreshType", "5"}, {"stuno", "S002"}}},
         none,
         true,
         {{1128, 0, 0}},
         {}},
        {"306 negative type another examinee",
         {306, {{"RefreshType", "-1"}, {"stuno", "S002"}}},
         none,
         true,
         {{1128, 0, 0}},
         {}},
        {"306 without stuno", {306, {{"RefreshType", "1"}}}, none, true, {}, {}},
        {"306 before login",
         {306, {{"RefreshType", "1"}, {"stuno", "S001"}}},
         [](TDispatchState& s) { s.stepCurrent = 20; },
         false,
         {},
         {"收到状态刷新通知：考生 S001 ", "状态刷新失败：当前考生 S001 未登录"}},
        // The lock screen outlives the answering step: its lift reaches the exam window.
        {"306 type 6 after the hand-in",
         {306, {{"RefreshType", "6"}, {"stuno", "S001"}}},
         [](TDispatchState& s) { s.stepCurrent = 20; },
         true,
         {{1128, 0, 0}},
         {"收到状态刷新通知：考生 S001 "}},
        {"306 type 6 with no exam window",
         {306, {{"RefreshType", "6"}, {"stuno", "S001"}}},
         [](TDispatchState& s) {
             // Same step as in the row before, but without the exam window. Type 6 needs the
             // window and not the answering step, so taking the window away is enough to have it
             // refused.
             s.stepCurrent = 20;
             s.mainWindowExists = false;
         },
         false,
         {},
         {"收到状态刷新通知：考生 S001 ", "状态刷新失败：当前考生 S001 未登录"}},
        {"306 type 0 while waiting",
         {306, {{"RefreshType", "0"}, {"stuno", "S001"}}},
         [](TDispatchState& s) {
             // While waiting there is no exam window to post to, so type 0 is answered by sending
             // the state instead.
             s.stepCurrent = qx::kStepWaiting;
             s.mainWindowExists = false;
         },
         false,
         {},
         {},
         [](const qx::TDispatchDecision& d) {
             // Neither a post nor a stored frame results in this case; the flag is the whole
             // instruction.
             EXPECT_TRUE(d.sendState);
             // Both lines are prepared together, one for a send that succeeds and one for a send
             // that fails, because the outcome isn't known when the decision is made.
             EXPECT_EQ(d.sendStateOkLog, "当前考生 S001 状态刷新成功。");
             EXPECT_EQ(d.sendStateFailLog, "当前考生 S001 状态刷新失败。");
         }},
        {"306 type 9 stand-alone",
         {306, {{"RefreshType", "9"}, {"stuno", "S001"}, {"HintMsg", "设为单机作答"}}},
         none,
         false,
         {},
         {"当前考生 S001 设为单机作答。"},
         [](const qx::TDispatchDecision& d) { EXPECT_EQ(d.quitMessage, "设为单机作答，考生端即将退出"); }},
        {"306 type 9 other hint",
         {306, {{"RefreshType", "9"}, {"stuno", "S001"}, {"HintMsg", "其他"}}},
         none,
         true,
         {{1128, 0, 0}},
         {},
         [](const qx::TDispatchDecision& d) { EXPECT_FALSE(d.quitMessage); }},
        {"306 type 9 on the e-paper path",
         {306, {{"RefreshType", "9"}, {"stuno", "S001"}, {"HintMsg", "设为单机作答"}}},
         [](TDispatchState& s) { s.rules.Settle(qx::TRunWay::Practice, false); },
         true,
         {{1128, 0, 0}},
         {},
         [](const qx::TDispatchDecision& d) { EXPECT_FALSE(d.quitMessage); }},
        {"306 type 12 start time",
         {306, {{"RefreshType", "12"}, {"HintMsg", "2026-12-14 09:30:00"}}},
         none,
         true,
         {},
         {},
         [](const qx::TDispatchDecision& d) {
             // Stops this check before an empty optional is dereferenced. Type 12 carries no
             // examinee number in this row and is still accepted, with the time handed over as a
             // value and no message posted.
             ASSERT_TRUE(d.qx_dtStartExamTime);
             EXPECT_DOUBLE_EQ(*d.qx_dtStartExamTime, qx::EncodeDateTime(2026, 12, 14, 9, 30, 0));
         }},
        {"306 type 12 on a leap day",
         {306, {{"RefreshType", "12"}, {"HintMsg", "2024-02-29 10:00:00"}}},
         none,
         true,
         {},
         {},
         [](const qx::TDispatchDecision& d) {
             // The day is checked against its month and year: 29 February exists in 2024 and is
             // accepted, while 31 February further down is refused.
             ASSERT_TRUE(d.qx_dtStartExamTime);
             EXPECT_DOUBLE_EQ(*d.qx_dtStartExamTime, qx::EncodeDateTime(2024, 2, 29, 10, 0, 0));
         }},
        // A start time that is no date is refused with its line: the start is not set to 0.
        {"306 type 12 bad time",
         {306, {{"RefreshType", "12"}, {"HintMsg", "soon"}}},
         none,
         false,
         {},
         {"开考时间格式不正确：soon"},
         [](const qx::TDispatchDecision& d) { EXPECT_FALSE(d.qx_dtStartExamTime); }},
        {"306 type 12 year past 9999",
         {306, {{"RefreshType", "12"}, {"HintMsg", "99999-01-01 10:00:00"}}},
         none,
         false,
         {},
         {"开考时间格式不正确：99999-01-01 10:00:00"},
         [](const qx::TDispatchDecision& d) { EXPECT_FALSE(d.qx_dtStartExamTime); }},
        {"306 type 12 day past the month",
         {306, {{"RefreshType", "12"}, {"HintMsg", "2026-02-31 10:00:00"}}},
         none,
         false,
         {},
         {"开考时间格式不正确：2026-02-31 10:00:00"},
         [](const qx::TDispatchDecision& d) { EXPECT_FALSE(d.qx_dtStartExamTime); }},
        {"306 type 12 year past the integer range",
         {306, {{"RefreshType", "12"}, {"HintMsg", "99999999999-01-01"}}},
         none,
         false,
         {},
         {"开考时间格式不正确：99999999999-01-01"}},
        // A refresh type that is no number runs no refresh of type 0 in its place.
        {"306 type past the integer range",
         {306, {{"RefreshType", "2147483648"}, {"stuno", "S001"}}},
         [](TDispatchState& s) {
             // The step in which type 0 would send the state. The type 2147483648 is one more than
             // an int holds, so reading it as 0 would set sendState and be noticed.
             s.stepCurrent = qx::kStepWaiting;
             s.mainWindowExists = false;
         },
         false,
         {},
         {"状态刷新失败：刷新类型不正确（2147483648）"},
         [](const qx::TDispatchDecision& d) { EXPECT_FALSE(d.sendState); }},
        {"306 type NaN",
         {306, {{"RefreshType", "NaN"}, {"stuno", "S001"}}},
         none,
         false,
         {},
         {"状态刷新失败：刷新类型不正确（NaN）"}},
        {"306 type empty",
         {306, {{"RefreshType", ""}, {"stuno", "S001"}}},
         none,
         false,
         {},
         {"状态刷新失败：刷新类型不正确（）"}},
        {"306 without a type is type 0",
         {306, {{"stuno", "S001"}}},
         none,
         true,
         {{1128, 0, 0}},
         {},
         [](const qx::TDispatchDecision& d) { EXPECT_EQ(d.iQX_RefreshType, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each row, so a hand-in or a changed step can't carry over into the
        // next one.
        TDispatchState s = examinee();
        c.arrange(s);
        const qx::TDispatchDecision d = qx::QX_DecideUpdate(c.frame, s);
        EXPECT_EQ(d.store, c.store);
        EXPECT_EQ(d.posts, c.posts);
        // Extra lines are accepted, so a row with an empty log column says nothing about logging.
        // The size has to be asserted first, since the loop below indexes d.logs by the expected
        // count.
        ASSERT_GE(d.logs.size(), c.logs.size());
        for (size_t i = 0; i < c.logs.size(); ++i) EXPECT_EQ(d.logs[i], c.logs[i]);
        // Rows without a further check leave this empty, and calling an empty std::function would
        // throw.
        if (c.more) c.more(d);
    }
}

// An acknowledgement is judged against the code of the report it answers (the one sent with its
// SEQ), whatever reports went out since; one of a report not known is not confirmed.
TEST(PushTable, AnAcknowledgementIsJudgedAgainstItsOwnReportsCode) {
    // Reports and acknowledgements come in pairs: 121 answers report 521 and 122 answers report
    // 523. A code is found by report number and SEQ together.
    qx::TReportCodes codes;
    codes.Sent(521, 7, "111111");  // an add time
    codes.Sent(523, 8, "222222");  // an unlock
    codes.Sent(521, 9, "333333");  // another add time: the last code
    struct TAck {
        const char* what;
        int cmd, seq;
        std::string code;
        // The third value of the posted message: 1 when the code matches, 0 when it doesn't or
        // when the report is unknown.
        int64_t matched;
        // The code that went out with the report, or an empty string when no report fits the
        // acknowledgement.
        std::string sent;
    };
    // The fourth row is the telling one: "333333" is the latest code, yet SEQ 7 went out with
    // "111111", so it doesn't match. In the fifth row SEQ 8 is known, but as an unlock, so for 121
    // there is nothing to compare with.
    const TAck acks[] = {
        {"121 of the first add time", 121, 7, "111111", 1, "111111"},
        {"122 of the unlock", 122, 8, "222222", 1, "222222"},
        {"121 of the last add time", 121, 9, "333333", 1, "333333"},
        {"121 echoing the last code, not its own", 121, 7, "333333", 0, "111111"},
        {"121 carrying the unlock's SEQ", 121, 8, "222222", 0, ""},
        {"122 of a report never sent", 122, 10, "222222", 0, ""},
    };
    for (const TAck& a : acks) {
        SCOPED_TRACE(a.what);
        TDispatchState s = examinee();
        // Set to the latest code on purpose. A comparison with this field instead of the
        // remembered reports would wrongly accept the fourth row.
        s.verifyCode1 = "333333";
        s.reportCodes = &codes;
        // The last field is the SEQ that links the frame to its report.
        const TPushFrame f{a.cmd, {{"VerifyCode", a.code}}, a.seq};
        const qx::TDispatchDecision d = qx::QX_DecideUpdate(f, s);
        // A mismatch is still posted, so the receiver learns of the failure; asserting the size
        // first keeps the index below valid.
        ASSERT_EQ(d.posts.size(), 1u);
        // The second value tells an acknowledgement from a push under the same message number: a
        // 305 push posts 1127 with 0, a 121 posts it with 1.
        EXPECT_EQ(d.posts[0], (TPost{a.cmd == 121 ? 1127 : 1130, 1, a.matched}));
        const qx::TInvigilatorPush p = qx::QX_PushValues(d);
        // The code that was sent comes first and the code received second, so both sides of the
        // comparison are passed on even when they differ.
        EXPECT_EQ(p.verifyCode1, a.sent);
        EXPECT_EQ(p.verifyCode2, a.code);
    }
    // 256 reports at most are remembered: a SEQ taken again forgets the report before.
    for (int i = 0; i < 300; ++i) codes.Sent(521, i % 256, std::to_string(i));
    // SEQ 7 is written at i = 7 and again at i = 263, since 263 % 256 is 7, and the later code
    // stays.
    EXPECT_EQ(codes.Of(521, 7), "263");
    // The loop used SEQ 8 for report 521, which pushed out the unlock held there. There is one
    // place per SEQ, not one per report number and SEQ.
    EXPECT_EQ(codes.Of(523, 8), std::nullopt);
    // A SEQ no frame of this client carries is kept nowhere, and its low byte names nothing.
    for (const int seq : {256, 263, 65535, 2147483647, -1, -2147483647 - 1}) {
        codes.Sent(521, seq, "X");
        EXPECT_EQ(codes.Of(521, seq), std::nullopt) << seq;
    }
    // If 263 were cut down to its low byte it would become 7, and this code would now be "X".
    EXPECT_EQ(codes.Of(521, 7), "263");
}

// A reply kept by its request's SEQ is found by that SEQ alone; one per SEQ, 256 at most.
TEST(ReplyStore, KeepsEachReplyByItsRequestsSEQ) {
    qx::TReplyStore store;
    store.StoreReply(111, 4, {{"state", "5"}});
    store.StoreReply(111, 5, {{"state", "1"}});
    // Has to hold before the pointer is dereferenced in the next check.
    ASSERT_NE(store.GetReply(111, 4), nullptr);
    EXPECT_EQ(store.GetReply(111, 4)->at("state"), "5");
    EXPECT_EQ(store.GetReply(111, 5)->at("state"), "1");
    // The SEQ alone isn't enough: a reply to another command under SEQ 4 isn't handed out.
    EXPECT_EQ(store.GetReply(121, 4), nullptr);
    EXPECT_EQ(store.GetReply(111, 6), nullptr);
    EXPECT_EQ(store.GetReply(111, 300), nullptr);
    // Deleting one reply leaves its neighbour with the same command untouched.
    store.DeleteReply(111, 4);
    EXPECT_EQ(store.GetReply(111, 4), nullptr);
    EXPECT_NE(store.GetReply(111, 5), nullptr);
    store.StoreReply(121, 5, {{"VerifyCode", "1"}});  // the SEQ came round again
    // The newer reply took over SEQ 5, so a late reader of command 111 gets nothing instead of
    // another command's values.
    EXPECT_EQ(store.GetReply(111, 5), nullptr);
    EXPECT_NE(store.GetReply(121, 5), nullptr);
    // A SEQ out of the byte's range is kept nowhere, and its low byte names nothing.
    for (const int seq : {256, 261, 65535, 2147483647, -1, -2147483647 - 1}) {
        store.StoreReply(111, seq, {{"state", "9"}});
        EXPECT_EQ(store.GetReply(111, seq), nullptr) << seq;
        // 261 would be 5 if cut to a byte, so a delete that ignored the range would remove the
        // reply checked after the loop.
        store.DeleteReply(121, seq);
    }
    EXPECT_NE(store.GetReply(121, 5), nullptr);
}

// This form keeps replies by command number alone: storing again replaces the values, and they
// stay readable until they are deleted.
TEST(ReplyStore, OwnsOneEntryPerCommandUntilReplacedOrDeleted) {
    qx::TReplyStore store;
    EXPECT_EQ(store.GetPack(101), nullptr);
    qx::TStringDict values{{"state", "1"}};
    store.Store(101, values);
    // Changing the caller's dictionary after storing must not reach the stored reply, which still
    // reads "1" below.
    values["state"] = "changed";  // the store holds its own copy
    const qx::TStringDict* first = store.GetPack(101);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->at("state"), "1");
    store.Store(101, {{"state", "2"}});
    // Fetched anew and not through first, because the entry has been replaced since that pointer
    // was taken.
    EXPECT_EQ(store.GetPack(101)->at("state"), "2");
    // Shows that the second store replaced the entry and didn't add another beside it.
    EXPECT_EQ(store.size(), 1u);
    store.DeletePack(101);
    store.DeletePack(101);  // deleting what is not there is harmless
    EXPECT_EQ(store.GetPack(101), nullptr);
}

}  // namespace
