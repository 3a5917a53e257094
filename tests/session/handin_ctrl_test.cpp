// The hand-in road of the session controller, headless: a scripted reply store and protocol
// client stand for the invigilator machine, a fake service for the saving and hand-in worker.
#include "files/results/stu_rlt_file_verify.h"
#include "model/services/answer_flush.h"
#include "session/handin/hand_paper_ctrl.h"
#include "session/support/handin_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace qx {
namespace {

using test::TFakeHandPaperHost;

// The kind must match exactly, the text only in part, so a row can give the telling words and
// leave out the rest of the message. How often or in what order messages came is not looked at.
bool HasMessage(const TFakeHandPaperHost& h, const std::string& kind, const std::string& text) {
    for (const auto& c : h.messages.calls)
        if (c.kind == kind && c.text.find(text) != std::string::npos) return true;
    return false;
}

// Keeps the calls that begin with the command and an opening bracket, with their arguments and in
// the order made. The bracket ends the number, so "513" cannot match a longer number that starts
// with 513.
std::vector<std::string> Sends(const TFakeHandPaperHost& h, const std::string& cmd) {
    std::vector<std::string> out;
    for (const auto& c : h.client.calls)
        if (c.rfind(cmd + "(", 0) == 0) out.push_back(c);
    return out;
}

// One row is one whole hand-in run. The rows are filled by position, so a new field belongs at the
// end or needs a value in each row. setup and check may be null, and the runner tests both before
// calling them.
struct ExamRoomCase {
    const char* name;
    std::function<void(TFakeHandPaperHost&)> setup;
    bool showConfirm;
    // Read this together with handResult, as neither follows from the other: three failed service
    // tries give true with 5, an upload queue that does not empty gives false with 5, and a
    // refused query gives false with 0.
    bool result;                    // reached the hand-over stage
    int handResult;                 // 0 none, 4 handed in, 5 failed
    std::vector<std::string> view;  // calls on the hand-in view
    int serviceCalls;
    std::function<void(TFakeHandPaperHost&, THandPaperCtrl&)> check;
};

class HandPaperExamRoom : public ::testing::TestWithParam<ExamRoomCase> {};

// Runs one row: permission is scripted first, then the row's own changes, then a single HandPaper
// call. The expectations common to the rows come before the row's check, which adds what is
// special to it.
TEST_P(HandPaperExamRoom, Runs) {
    test::HandinApp();
    const ExamRoomCase& c = GetParam();
    SCOPED_TRACE(c.name);
    TFakeHandPaperHost h;
    // State 1 for both commands is the permitted road. A row's setup assigns a new list, so {0}
    // replaces this {1} instead of queueing behind it, and rows name only what differs.
    h.client.replies[513] = {1};
    h.client.replies[514] = {1};
    if (c.setup) c.setup(h);
    // The controller is made after setup, so whatever it reads from the host, now or later, is
    // already scripted.
    THandPaperCtrl ctrl(h);
    EXPECT_EQ(ctrl.HandPaper(c.showConfirm), c.result);
    EXPECT_EQ(ctrl.HandPaperResult(), c.handResult);
    // The whole list is compared, so an empty one in the row demands that the hand-in view was not
    // touched.
    EXPECT_EQ(h.view.calls, c.view);
    EXPECT_EQ(h.service.handPaperCalls, c.serviceCalls);
    // Every way out lifts the pause and the running flags.
    ASSERT_FALSE(h.show.calls.empty());
    // front() and back() need a filled list, which the assertion before makes sure of. The pause
    // must be the first call on the show and its lifting the last, also when a refusal ends the
    // run early.
    EXPECT_EQ(h.show.calls.front(), "SetExamPause(1)");
    EXPECT_EQ(h.show.calls.back(), "SetExamPause(0)");
    // Both flags are read after the return. One left set would make the next HandPaper look like a
    // second call during a running hand-in.
    EXPECT_FALSE(ctrl.DoingHandPaper());
    EXPECT_FALSE(ctrl.StartedHandPaper());
    if (c.check) c.check(h, ctrl);
}

// Order in a row: name, setup, showConfirm, result, handResult, view, serviceCalls, check. The
// test names come from the index, so a row put in the middle renumbers those after it.
const ExamRoomCase kExamRoomCases[] = {
    {"permitted and handed in",
     nullptr,
     false,
     true,
     4,
     {"Ok"},
     1,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         EXPECT_EQ(Sends(h, "513"), (std::vector<std::string>{"513(S1)"}));
         // The fourth argument is the hand-in type. It is 2 when a row sets none, and the unified
         // collection further down, which sets 3, expects a 3 in the same place.
         EXPECT_EQ(Sends(h, "514"), (std::vector<std::string>{"514(S1,D1,M1,2,1)"}));
         ASSERT_EQ(h.events.size(), 1u);
         EXPECT_EQ(h.events[0].first, 71);
         // The remark is made of the hand-in type, the seconds left and a last field that is 0
         // here. With type 5 the e-paper test below expects "5,1800,0".
         EXPECT_EQ(h.events[0].second, "2,1800,0");
         // Step 70 goes with a successful hand-in. When the service fails three times the step is
         // 80 instead, and in both cases it is the only one.
         EXPECT_EQ(h.CallsOf("LogStep"), (std::vector<std::string>{"LogStep(70)"}));
         EXPECT_EQ(h.CountOf("SaveAnswers"), 1);
         // The fake host notes the folder it was asked about. It ends in a slash and is built from
         // the data path, UpPath and the permit card P1.
         EXPECT_EQ(h.recordingFolderChecked, "/nonexistent-data/UpPath/P1/");
         EXPECT_TRUE(h.log->Has("交卷成功"));
     }},
    {"query refused (state 0)",
     [](TFakeHandPaperHost& h) { h.client.replies[513] = {0}; },
     false,
     false,
     0,
     {},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         EXPECT_TRUE(HasMessage(h, "ShowDelayMsg", "监考端不允许交卷"));
         // The query is a gate: without permission from 513 the application 514 must not go out at
         // all.
         EXPECT_TRUE(Sends(h, "514").empty());
         EXPECT_TRUE(h.log->Has("交卷查询结果：0退出"));
     }},
    {"query: moved to another machine (state 2)",
     [](TFakeHandPaperHost& h) { h.client.replies[513] = {2}; },
     false,
     false,
     0,
     {},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         EXPECT_TRUE(HasMessage(h, "ShowBooleanMsg", "考生已经转移到其它电脑考试"));
         // The fake host only records this call and returns, so the controller still has to unwind
         // properly and the common expectations about pause and flags hold here too.
         EXPECT_EQ(h.CountOf("KillPravik"), 1);
     }},
    {"query: not of this session (state 3)",
     [](TFakeHandPaperHost& h) { h.client.replies[513] = {3}; },
     false,
     false,
     0,
     {},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         // State 3 ends the program as state 2 does, but with its own text, which is what tells
         // the two apart for the examinee.
         EXPECT_TRUE(HasMessage(h, "ShowBooleanMsg", "非当前场次考生, 程序将退出！"));
         EXPECT_EQ(h.CountOf("KillPravik"), 1);
     }},
    {"query state 4 is no permission",
     [](TFakeHandPaperHost& h) { h.client.replies[513] = {4}; },
     false,
     false,
     0,
     {},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) { EXPECT_TRUE(Sends(h, "514").empty()); }},
    {"application refused (state 0)",
     [](TFakeHandPaperHost& h) { h.client.replies[514] = {0}; },
     false,
     false,
     0,
     {},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         // A refused application is told with ShowMsg, a refused query with ShowDelayMsg. The full
         // list is compared, so a second ShowMsg would fail the row.
         EXPECT_EQ(h.CallsOf("ShowMsg"), (std::vector<std::string>{"ShowMsg(监考端不允许交卷)"}));
     }},
    {"application: not of this session (state 3)",
     [](TFakeHandPaperHost& h) { h.client.replies[514] = {3}; },
     false,
     false,
     0,
     {},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         // The application's text has its own beginning, so it can be told from the query's
         // message for the same state.
         EXPECT_TRUE(HasMessage(h, "ShowBooleanMsg", "请求交卷失败，非当前场次考生, 程序将退出！"));
         EXPECT_EQ(h.CountOf("KillPravik"), 1);
     }},
    {"application: already handed in (state 4) needs no service",
     [](TFakeHandPaperHost& h) { h.client.replies[514] = {4}; },
     false,
     true,
     4,
     {"Ok"},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         // HasMessage does not look at the box type, hence this loop. The text must be equal here,
         // not just contained, and type must be 0. State 4 counts as success for the application,
         // while the same number in reply to the query gives no permission.
         bool boxWithButton = false;
         for (const auto& m : h.messages.calls)
             if (m.kind == "ShowBooleanMsg" && m.text == "考生S1已交卷成功") boxWithButton = m.type == 0;
         EXPECT_TRUE(boxWithButton);
     }},
    {"unknown state stops",
     [](TFakeHandPaperHost& h) { h.client.replies[514] = {9}; },
     false,
     false,
     0,
     {},
     0,
     nullptr},
    {"no reply to the query in three passes",
     [](TFakeHandPaperHost& h) {
         // An empty optional is a send that gets no reply. Three of them cover the three passes,
         // so no later default can answer the query.
         h.client.replies[513] = {std::nullopt, std::nullopt, std::nullopt};
     },
     false,
     false,
     0,
     {},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         // Each pass sends again instead of waiting longer for the first send.
         EXPECT_EQ(Sends(h, "513").size(), 3u);
         EXPECT_TRUE(HasMessage(h, "ShowDelayMsg", "交卷查询失败"));
         // The reply to 513 is awaited under 113, the same number the stale reply test below puts
         // in the store by hand.
         EXPECT_TRUE(h.log->Has("获取113结果超时！"));
     }},
    {"no reply to the application in three passes",
     [](TFakeHandPaperHost& h) {
         h.client.replies[514] = {std::nullopt, std::nullopt, std::nullopt};
     },
     false,
     false,
     0,
     {},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         // Missing replies are told as a communication time-out. Sends that fail have another
         // text, see the row where the application cannot be sent.
         EXPECT_TRUE(HasMessage(h, "ShowDelayMsg", "请求交卷失败：通讯超时"));
     }},
    {"the application's reply comes in the second pass",
     [](TFakeHandPaperHost& h) {
         // The first pass gets nothing and the second gets 1, so two sends are expected and the
         // run then goes on as if permitted at once.
         h.client.replies[514] = {std::nullopt, 1};
     },
     false,
     true,
     4,
     {"Ok"},
     1,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         EXPECT_EQ(Sends(h, "514").size(), 2u);
         // The log counts passes from 1, so the reply to the second send is logged as number 2.
         EXPECT_TRUE(h.log->Has("第2次交卷申请OK"));
     }},
    {"query cannot be sent",
     [](TFakeHandPaperHost& h) {
         // A result other than 0 means that the send failed. Three entries use up the three
         // passes, and a shorter list would let a later send succeed.
         h.client.sendResults[513] = {1, 1, 1};
     },
     false,
     false,
     0,
     {},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         // The client records a call even when its send fails, so this counts attempts, not
         // deliveries.
         EXPECT_EQ(Sends(h, "513").size(), 3u);
         EXPECT_TRUE(HasMessage(h, "ShowDelayMsg", "交卷查询失败"));
         EXPECT_TRUE(h.log->Has(" 发送 513 失败！"));
     }},
    {"application cannot be sent",
     [](TFakeHandPaperHost& h) {
         h.client.sendResults[514] = {1, 1, 1};
     },
     false,
     false,
     0,
     {},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         // The reply list still holds a 1, but a failed send must not lead to it being taken, so
         // the run ends without permission.
         EXPECT_TRUE(HasMessage(h, "ShowDelayMsg", "交卷申请失败"));
     }},
    {"a send fails once and the next one goes",
     [](TFakeHandPaperHost& h) { h.client.sendResults[514] = {1}; },
     false,
     true,
     4,
     {"Ok"},
     1,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) { EXPECT_EQ(Sends(h, "514").size(), 2u); }},
    {"the service fails three times",
     [](TFakeHandPaperHost& h) { h.service.defaultResult = false; },
     false,
     true,
     5,
     {"Fail(交卷确认失败)"},
     3,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         // HandPaper still returns true, since the hand-over stage was reached. The failure is
         // seen in result 5, the failure view and this step.
         EXPECT_EQ(h.CallsOf("LogStep"), (std::vector<std::string>{"LogStep(80)"}));
     }},
    {"the service succeeds on its second try",
     [](TFakeHandPaperHost& h) {
         // The listed results are used first, one for each call: false, then true. Two calls are
         // expected, so a success ends the tries.
         h.service.results = {false, true};
     },
     false,
     true,
     4,
     {"Ok"},
     2,
     nullptr},
    {"the upload queue does not empty",
     [](TFakeHandPaperHost& h) { h.deltaOk = false; },
     false,
     false,
     5,
     {"Fail(交卷确认失败)"},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         // The wait for the queue comes before the service, which is why serviceCalls is 0
         // although the result is 5 and the failure view is shown.
         EXPECT_TRUE(HasMessage(h, "ShowDelayMsg", "交卷失败：增量文件传输超时"));
     }},
    {"the examinee cancels the confirmation",
     [](TFakeHandPaperHost& h) { h.windows.results["HandPaperConfirm2"] = {2}; },
     true,
     false,
     0,
     {},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         // Only the application must be absent. Whether the query went out before the question is
         // left open by this row.
         EXPECT_TRUE(Sends(h, "514").empty());
         // Window result 2 cancels here, and the e-paper row for a cancelled confirmation uses 0.
         // The list also proves that the question came once.
         EXPECT_EQ(h.windows.calls, QStringList{"HandPaperConfirm2"});
         EXPECT_TRUE(h.events.empty());
     }},
    {"the examinee confirms",
     nullptr,
     true,
     true,
     4,
     {"Ok"},
     1,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         // With no window result scripted the fake confirms, which is why this row needs no setup.
         EXPECT_EQ(h.windows.calls, QStringList{"HandPaperConfirm2"});
         EXPECT_EQ(h.CountOf("GotoHandPaperView"), 1);
     }},
    {"too early: the notice instead of a hand-in",
     [](TFakeHandPaperHost& h) {
         h.mustLater = 60;
         // 7200 - 1200 = 6000 seconds are left, so 20 of 120 minutes are used and the 60 minutes
         // in mustLater are not reached.
         h.session.g_StuExamInfo->Set_LeftTime0(120 * 60 - 20 * 60);
     },
     true,
     false,
     0,
     {},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         EXPECT_EQ(h.windows.calls, QStringList{"CheckDo60Min"});
         // No command of any kind went out, so the time limit is checked before the invigilator
         // machine is asked.
         EXPECT_TRUE(h.client.calls.empty());
     }},
    {"a collection is never held back by the early limits",
     [](TFakeHandPaperHost& h) {
         // The same times as in the row before. Only showConfirm differs, and false is enough to
         // pass the limit without a window.
         h.mustLater = 60;
         h.session.g_StuExamInfo->Set_LeftTime0(120 * 60 - 20 * 60);
     },
     false,
     true,
     4,
     {"Ok"},
     1,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) { EXPECT_TRUE(h.windows.calls.isEmpty()); }},
    {"subject limit of a multi-subject exam",
     [](TFakeHandPaperHost& h) {
         h.session.bMultiModuleExamMode = true;
         // 600 seconds are 10 minutes, more than the 5 in AheadTimes2, so the subject cannot be
         // handed in yet.
         h.session.g_StuExamInfo->Set_LeftTime2(600);
         h.session.g_StuExamInfo->AheadTimes2 = 5;
     },
     true,
     false,
     0,
     {},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) { EXPECT_EQ(h.windows.calls, QStringList{"CheckDo60Min"}); }},
    {"incomplete recordings stop the hand-in",
     [](TFakeHandPaperHost& h) { h.recordingsOk = false; },
     false,
     false,
     0,
     {},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl& ctrl) {
         // The error text is a heading followed by the numbered reasons of the check, joined with
         // a line break. It is compared in full here, while the message shown is checked for its
         // telling part only.
         EXPECT_EQ(ctrl.LastErrorMessage(), "考生作答包录音文件不完整，不能交卷。\r\n1.录音文件缺失");
         EXPECT_TRUE(HasMessage(h, "ShowDelayMsg2", "录音文件不完整"));
         EXPECT_TRUE(Sends(h, "514").empty());
     }},
    {"a pending replay the examinee stops waiting for",
     [](TFakeHandPaperHost& h) {
         h.session.g_LocalParam.TkConfigInfo()->PaperType = 1;
         // With 1 the controller asks whether to go on waiting. With 2, as in the next row, it
         // waits without a question.
         h.show.canAutoHandPaper = 1;
         // Answers the question with no. A yes would send the controller back to waiting, as the
         // state stays at 1.
         h.messages.defaultAnswer = false;
     },
     false,
     false,
     0,
     {},
     0,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         EXPECT_TRUE(HasMessage(h, "ShowBooleanMsg", "还有回放未完成，继续等待？"));
         EXPECT_TRUE(h.log->Has("回放未结束，不可以交卷"));
         // The wait was given up before the stage that stops playback and recording, so the audio
         // must be untouched.
         EXPECT_TRUE(h.audio.calls.empty());
         EXPECT_EQ(h.CountOf("GotoHandPaperView"), 0);  // an interpretation paper keeps its view until then
     }},
    {"a pending replay that needs no question ends, then the audio stops",
     [](TFakeHandPaperHost& h) {
         h.session.g_LocalParam.TkConfigInfo()->PaperType = 2;
         // 200 polls say that the replay is still pending. After them the fake falls back to its
         // default, which ends the wait.
         h.show.canAutoAnswers = std::deque<int>(200, 2);
     },
     false,
     true,
     4,
     {"Ok"},
     1,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         EXPECT_TRUE(h.messages.calls.empty());
         // 200 pending polls and at least one more that finds the replay finished. More are
         // allowed, so the controller may look again later.
         EXPECT_GE(h.show.canAutoCalls, 201);
         // The order is part of the check: playback stops first, then the replay, then the
         // recording.
         EXPECT_EQ(h.audio.calls, (std::vector<std::string>{"AC_Stop", "RC_Replay_Stop", "RC_Stop"}));
         EXPECT_TRUE(h.session.qx_ky_bHandPaper);
     }},
    {"a forced collection skips the replay wait",
     [](TFakeHandPaperHost& h) {
         h.session.g_LocalParam.TkConfigInfo()->PaperType = 1;
         // Type 5 must win over the pending replay set on the next line. The check wants zero
         // polls, so the state is not even looked at.
         h.session.g_LocalParam.SetHandPaperType(5);
         h.show.canAutoHandPaper = 1;
     },
     false,
     true,
     4,
     {"Ok"},
     1,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) { EXPECT_EQ(h.show.canAutoCalls, 0); }},
    {"a unified collection spreads its sends",
     [](TFakeHandPaperHost& h) {
         h.session.g_LocalParam.SetHandPaperType(3);
         // One answer for each expected draw, each below its bound: 30 of 1000, 1500 of 2000 and 4
         // of 10.
         h.randomAnswers = {30, 1500, 4};
     },
     false,
     true,
     4,
     {"Ok"},
     1,
     [](TFakeHandPaperHost& h, THandPaperCtrl&) {
         // The bounds asked for, in order. Adding or dropping a draw shifts the scripted answers
         // too, so randomAnswers must change with this list.
         EXPECT_EQ(h.randomAsked, (std::vector<uint32_t>{1000, 2000, 10}));
         EXPECT_EQ(Sends(h, "514"), (std::vector<std::string>{"514(S1,D1,M1,3,1)"}));
     }},
    {"automatic test run: a stop shows the failure",
     [](TFakeHandPaperHost& h) {
         // The same refusal without testMode ends with result 0 and no view. In a test run it is
         // turned into result 5 with the failure view.
         h.testMode = true;
         h.client.replies[513] = {0};
     },
     false,
     false,
     5,
     {"Fail(交卷确认失败)"},
     0,
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, HandPaperExamRoom, ::testing::ValuesIn(kExamRoomCases),
                         [](const ::testing::TestParamInfo<ExamRoomCase>& i) {
                             return "case" + std::to_string(i.index);
                         });

// HandPaper is called again from inside the service call, when the outer run is certain to be
// under way.
TEST(HandPaperExamRoomFlow, SecondCallWhileRunningOnlyLogs) {
    test::HandinApp();
    TFakeHandPaperHost h;
    h.client.replies[513] = {1};
    h.client.replies[514] = {1};
    THandPaperCtrl ctrl(h);
    // Starts as true so that a callback that is never run fails the test, too.
    bool inner = true;
    h.service.onHandPaper = [&] { inner = ctrl.HandPaper(false); };
    EXPECT_TRUE(ctrl.HandPaper(false));
    EXPECT_FALSE(inner);
    EXPECT_TRUE(h.log->Has("科目1已正在交卷中（剩余时间1800）"));
    // One service call and one query belong to the outer run, so the inner call stopped before
    // doing either.
    EXPECT_EQ(h.service.handPaperCalls, 1);
    EXPECT_EQ(Sends(h, "513").size(), 1u);
}

// The end of exam (or a collection) after a confirmed hand-in: nothing is asked, saved or
// uploaded again; the next subject is handed in on its own.
TEST(HandPaperExamRoomFlow, AConfirmedPaperIsNotHandedInAgain) {
    test::HandinApp();
    TFakeHandPaperHost h;
    // Two permissions each. If the second call were let through it would find a reply and go all
    // the way, and the counts below would show it. The spare ones serve the call after the reset.
    h.client.replies[513] = {1, 1};
    h.client.replies[514] = {1, 1};
    THandPaperCtrl ctrl(h);
    ASSERT_TRUE(ctrl.HandPaper(false));
    ASSERT_EQ(ctrl.HandPaperResult(), 4);
    // Even a forced collection, which skips the replay wait, does not get past a confirmed paper.
    h.session.g_LocalParam.SetHandPaperType(5);
    EXPECT_FALSE(ctrl.HandPaper(false));
    EXPECT_TRUE(h.log->Has("科目1已交卷成功，不再交卷"));
    EXPECT_EQ(h.service.handPaperCalls, 1);
    EXPECT_EQ(Sends(h, "513").size(), 1u);
    EXPECT_EQ(Sends(h, "514").size(), 1u);
    // The refused call must leave the confirmed result in place, since it did not hand in anything
    // itself.
    EXPECT_EQ(ctrl.HandPaperResult(), 4);
    // Clearing the result is what opens the way for the next subject. Without it the next call
    // would be refused like the one above.
    ctrl.ResetHandPaperResult();
    EXPECT_TRUE(ctrl.HandPaper(false));
    EXPECT_EQ(h.service.handPaperCalls, 2);
}

TEST(HandPaperExamRoomFlow, StaleReplyFromAnEarlierHandInIsNotTaken) {
    test::HandinApp();
    TFakeHandPaperHost h;
    // The leftover permits the hand-in and the fresh reply refuses it. Taking the old one would
    // lead on to the application, which the last expectation rules out.
    h.store.Store(113, {{"state", "1"}});  // left over
    h.client.replies[513] = {0};
    THandPaperCtrl ctrl(h);
    EXPECT_FALSE(ctrl.HandPaper(false));
    EXPECT_TRUE(Sends(h, "514").empty());
}

// Every way a paper is handed in (the examinee's, a collection, the end of exam, the offline
// pack) waits for the queued answer writes after the last save and before the service builds the
// answer file; a failed write is logged and the hand-in goes on with what is on disk.
TEST(HandPaperExamRoomFlow, QueuedAnswerWritesAreFlushedBeforeTheServiceHandsIn) {
    struct Case {
        const char* name;
        int handPaperType;
        bool offlinePack;
        bool flushOk;
    };
    const Case cases[] = {
        {"the examinee's hand-in", 2, false, true}, {"a unified collection", 3, false, true},
        {"the end of the exam", 4, false, true},    {"a forced collection, a write failed", 5, false, false},
        {"the offline exam pack", 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HandinApp();
        // Each case gets a new host, because the call count and the log are both read below and
        // must not carry over.
        TFakeHandPaperHost h;
        h.client.replies[513] = {1};
        h.client.replies[514] = {1};
        h.session.g_LocalParam.SetHandPaperType(c.handPaperType);
        if (c.offlinePack) {
            h.session.SettleRun(qx::TRunWay::OfflinePack, true);
        }
        std::vector<std::string> order;
        // The hook notes how many host calls were made before it ran. That number later places the
        // flush in relation to SaveAnswers.
        SetAnswerFlushHook([&] {
            order.push_back("flush after " + std::to_string(h.calls.size()) + " calls");
            return c.flushOk;
        });
        h.service.onHandPaper = [&] { order.push_back("service"); };
        THandPaperCtrl ctrl(h);
        EXPECT_TRUE(ctrl.HandPaper(false));
        // The hook is global and refers to locals of this loop pass, so it has to be removed
        // before they go out of scope.
        SetAnswerFlushHook(nullptr);
        // An assertion, not an expectation, as order[0] and order[1] are read next. It also shows
        // that the flush ran exactly once.
        ASSERT_EQ(order.size(), 2u);
        EXPECT_EQ(order[1], "service");
        if (!c.offlinePack) {
            // After the session's last save.
            const auto saved = std::find(h.calls.begin(), h.calls.end(), "SaveAnswers");
            ASSERT_NE(saved, h.calls.end());
            // Turns an index into a count: SaveAnswers at index 4 means five calls were made once
            // it ran, so a flush noted as "flush after 5 calls" or later passes.
            const size_t savedAt = static_cast<size_t>(saved - h.calls.begin()) + 1;
            EXPECT_GE(std::stoul(order[0].substr(std::string("flush after ").size())), savedAt);
        }
        // Compared in both directions: the line must be there after a failed flush and absent
        // after a good one.
        EXPECT_EQ(h.log->Has("交卷前答案保存失败，已记录"), !c.flushOk);
        EXPECT_EQ(ctrl.HandPaperResult(), 4);
    }
}

TEST(HandPaperExamRoomFlow, MultiSubjectSuccessCopiesTheExamineeFilesPerSubject) {
    test::HandinApp();
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's folder. A leftover with
    // the same id is removed before use.
    const fs::path dir = fs::temp_directory_path() / ("handin_copies_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "UpPath" / "P1");
    for (const char* n : {"Paper", "Quest", "status"})
        std::ofstream(dir / "UpPath" / "P1" / (std::string(n) + ".qtx")) << n;
    TFakeHandPaperHost h;
    h.dataPath = dir.string() + "/";
    h.session.bMultiModuleExamMode = true;
    // The order number becomes a two digit suffix, so 3 turns Paper.qtx into Paper03.qtx.
    h.session.g_StuExamInfo->OrderID = 3;
    h.client.replies[513] = {1};
    h.client.replies[514] = {1};
    THandPaperCtrl ctrl(h);
    EXPECT_TRUE(ctrl.HandPaper(false));
    for (const char* n : {"Paper03.qtx", "Quest03.qtx", "status03.qtx"})
        EXPECT_TRUE(fs::exists(dir / "UpPath" / "P1" / n)) << n;
    EXPECT_TRUE(h.log->Has("生成"));  // answer.qtx is missing: logged, the rest copied
    // The checks above are expectations, which do not leave the function, so the folder is removed
    // after a failed one as well.
    fs::remove_all(dir);
}

// ---- e-paper ----

struct EpaperCase {
    const char* name;
    std::function<void(TFakeHandPaperHost&)> setup;
    bool showConfirm;
    bool result;
    int handResult;
    int serviceCalls;
    std::vector<std::string> expectCalls;  // host calls of kinds SubstRemove/GotoHandPaperView, in order
    // Last and with a default, so that practice rows can leave it out and only the offline pack
    // rows name it.
    qx::TRunWay way = qx::TRunWay::Practice;  // started by the launcher
};

class HandPaperEpaper : public ::testing::TestWithParam<EpaperCase> {};

// No reply is scripted, because the client must not be used at all. Multi-subject mode is on for
// each row unless its setup changes it, so the subject limit could apply.
TEST_P(HandPaperEpaper, Runs) {
    test::HandinApp();
    const EpaperCase& c = GetParam();
    SCOPED_TRACE(c.name);
    TFakeHandPaperHost h;
    h.session.SettleRun(c.way, true);
    h.session.bMultiModuleExamMode = true;
    if (c.setup) c.setup(h);
    THandPaperCtrl ctrl(h);
    EXPECT_EQ(ctrl.HandPaper(c.showConfirm), c.result);
    EXPECT_EQ(ctrl.HandPaperResult(), c.handResult);
    EXPECT_EQ(h.service.handPaperCalls, c.serviceCalls);
    EXPECT_TRUE(h.client.calls.empty());  // nothing goes to the invigilator machine
    // Other host calls are dropped and the order of the rest is kept. SubstRemove is matched by
    // its beginning because its argument, the drive, is part of the recorded text.
    std::vector<std::string> got;
    for (const auto& call : h.calls)
        if (call.rfind("SubstRemove", 0) == 0 || call == "GotoHandPaperView") got.push_back(call);
    EXPECT_EQ(got, c.expectCalls);
    EXPECT_EQ(h.show.calls.back(), "SetExamPause(0)");
    EXPECT_FALSE(ctrl.DoingHandPaper());
}

// Practice succeeds without the service and passes over the upload queue and the early limits. The
// offline pack goes through the service, is held by the subject limit and gets three tries.
const EpaperCase kEpaperCases[] = {
    {"practice: success locally",
     [](TFakeHandPaperHost& h) { h.virtualDisk = "Y"; },
     true,
     true,
     4,
     0,
     {"GotoHandPaperView", "SubstRemove(Y)"}},
    {"practice without a virtual disk", nullptr, true, true, 4, 0, {"GotoHandPaperView"}},
    {"practice does not wait for an upload queue nothing empties",
     [](TFakeHandPaperHost& h) { h.deltaOk = false; },
     true,
     true,
     4,
     0,
     {"GotoHandPaperView"}},
    {"practice ignores the early limits",
     [](TFakeHandPaperHost& h) { h.session.g_StuExamInfo->Set_LeftTime2(3000); },
     true,
     true,
     4,
     0,
     {"GotoHandPaperView"}},
    {"offline exam pack hands in through the service",
     nullptr,
     false,
     true,
     4,
     1,
     {"GotoHandPaperView"},
     qx::TRunWay::OfflinePack},
    {"offline exam pack keeps the subject limit",
     [](TFakeHandPaperHost& h) { h.session.g_StuExamInfo->Set_LeftTime2(3000); },
     true,
     false,
     0,
     0,
     {},
     qx::TRunWay::OfflinePack},
    {"cancelled confirmation",
     [](TFakeHandPaperHost& h) { h.windows.results["HandPaperConfirm2"] = {0}; },
     true,
     false,
     0,
     0,
     {}},
    {"offline exam pack service failure",
     [](TFakeHandPaperHost& h) { h.service.defaultResult = false; },
     false,
     true,
     5,
     3,
     {"GotoHandPaperView"},
     qx::TRunWay::OfflinePack},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, HandPaperEpaper, ::testing::ValuesIn(kEpaperCases),
                         [](const ::testing::TestParamInfo<EpaperCase>& i) {
                             return "case" + std::to_string(i.index);
                         });

TEST(HandPaperEpaperFlow, EventRemarkCarriesTheAskedType) {
    test::HandinApp();
    TFakeHandPaperHost h;
    h.session.SettleRun(qx::TRunWay::Practice, true);
    // Set before the call, as the type is read during the hand-in. The remark must start with this
    // 5 and not with the usual 2.
    h.session.g_LocalParam.SetHandPaperType(5);
    THandPaperCtrl ctrl(h);
    EXPECT_TRUE(ctrl.HandPaper_epaper(false));
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.events[0].second, "5,1800,0");
    EXPECT_EQ(h.view.calls, (std::vector<std::string>{"Ok"}));
}

TEST(RecordingFolder, CheckNeedsTheExamFactorAndPassesAFolderWithoutRecordings) {
    std::string errors;
    // An empty factor fails the check before the folder matters: the same missing folder passes
    // below once a factor is given.
    EXPECT_FALSE(QX_VerifyHandInRecordings("", "/nonexistent-folder/", "P1", ".qtxi", errors));
    EXPECT_NE(errors.find("考务参数无效"), std::string::npos) << errors;
    // Emptied so that the last expectation speaks for the second call alone.
    errors.clear();
    EXPECT_TRUE(QX_VerifyHandInRecordings("factor-1", "/nonexistent-folder/", "P1", ".qtxi", errors));
    EXPECT_TRUE(errors.empty());
}

// The folder is the same with or without a slash at the end of the data path, and always ends in
// one itself.
TEST(RecordingFolder, IsWhereTheRecordingsAreWritten) {
    EXPECT_EQ(QX_RecordingFolder("/data", "P7"), "/data/UpPath/P7/");
    EXPECT_EQ(QX_RecordingFolder("/data/", "P7"), "/data/UpPath/P7/");
}

}  // namespace
}  // namespace qx
