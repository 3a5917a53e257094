// Parts with time limits of their own in the assembled session (the package answers part by part):
// the part clock counts the current part down, warns, locks it at its time and lets go of it; the
// part guard asks before a part is left; the invigilator's unlock is capped by the part and gives
// the part its time. And the data module's mock-exam flag lifts the early hand-in limits.
#include "session/support/exam_session_fixture.h"

#include "session/commands/invigilator_commands.h"
#include "session/handin/hand_paper_ctrl.h"
#include "views/frame/window_factory.h"

#include <algorithm>
#include <fstream>

namespace qxtest {
namespace {

class AssemblyParts : public ExamSessionTest {
protected:
    void Arrange(qx::TExamSessionParts& parts) override {
        tk->AnzControlWay = "1";
        presenter.defaultAnswer = true;  // every confirmation answered with OK, the digit typed
        parts.windows = &windows;
        // The unlock waits for the exam clock's tick, which runs while the handler waits.
        parts.wait = [this](int ms) {
            clock.Advance(static_cast<uint64_t>(ms));
            if (exam) exam->OnSecond();
        };
    }
    // Seconds pass, then one tick of the clocks.
    void Pass(int seconds) {
        clock.Advance(static_cast<uint64_t>(seconds) * 1000);
        exam->OnSecond();
    }
    // The part the board requires next (the paper's order of timed parts), the current one aside.
    int Required() {
        exam->Ctrl().CheckIfAllGroupLocked(false);
        return std::max(exam->Ctrl().QuestionGroupIndex(), 0);
    }
    bool Recorded(uint16_t op, const std::string& text) const {
        for (const auto& r : recs)
            if (r.code == op && r.text.find(text) != std::string::npos) return true;
        return false;
    }
    bool Shown(const std::string& text) const {
        for (const auto& c : presenter.calls)
            if (c.text.find(text) != std::string::npos) return true;
        return false;
    }

    qx::TInvigilatorPush push;
    bool MockExam() override { return mock; }
    bool mock = false;
    qx::TScriptedWindowFactory windows;
};

TEST_F(AssemblyParts, ThePartClockWarnsLocksThePartAtItsTimeAndTheUnlockGivesThePartItsTime) {
    ASSERT_TRUE(exam->Start());
    qx::TMainCtrl& c = exam->Ctrl();
    ASSERT_GE(c.GroupCount(), 2);
    EXPECT_TRUE(c.g_GpTimeLimited) << "answering part by part puts the parts' limits in force";
    EXPECT_TRUE(exam->FormModel().Flags().partTimeLimited) << "the part clock shows";
    c.ShowSpecQuestion();
    c.ShowSpecQuestion2();
    ASSERT_TRUE(exam->ExamClockRunning());
    const int p = Required();
    ASSERT_TRUE(exam->FormModel().EnterPart(p));
    const int limit = c.Groups()[p].ExamTimeMaxMinutes() * 60;
    ASSERT_GT(limit, 0);
    EXPECT_EQ(c.g_GpCurrentLeftTime, limit);

    // One second: the part's clock and its label count down with the exam's.
    Pass(1);
    EXPECT_EQ(c.g_GpCurrentLeftTime, limit - 1);
    EXPECT_EQ(exam->FormModel().Times().partLeftTime, qx::FormatLeftTime(limit - 1));
    EXPECT_FALSE(exam->FormModel().Times().partLeftRed);
    // Five minutes left: the labels turn red and the warning shows once.
    Pass(limit - 1 - 300);
    Pass(1);
    EXPECT_TRUE(exam->FormModel().Times().partLeftRed);
    const std::string quoted = "“" + c.Groups()[p].title + "”";
    EXPECT_TRUE(Shown(quoted + "的剩余作答时间已不足5分钟。"));
    // The time runs out with ten minutes more of the exam gone: locked, recorded, let go of.
    Pass(900);
    EXPECT_TRUE(c.Groups()[p].GpLocked);
    EXPECT_EQ(c.Groups()[p].Examlefttime, 0);
    EXPECT_EQ(c.CurrGroupIndex(), -1) << "no part is current until the next is entered";
    EXPECT_TRUE(Recorded(64, quoted + "<时间用完>"));
    const int examRoom = session.g_StuExamInfo->ExamLength * 60 - session.g_StuExamInfo->LeftTime();
    ASSERT_GT(examRoom, limit) << "the exam has room for more than the part takes";

    // The invigilator unlocks it with more than the exam and the part have room for: the part's
    // limit caps the grant, and the part holds the time granted.
    push.unlockGroupId = p;
    push.unlockGroupName = c.Groups()[p].title;
    push.addTime = examRoom + 600;
    push.addTimeCode = "UNL1";
    exam->FormModel().Message(qx::kGroupUnlockMessage, 0, 0, &push);
    EXPECT_TRUE(c.Groups()[p].GpLocked) << "the exam clock's next tick carries the unlock out";
    Pass(1);
    QApplication::processEvents();  // the notice is shown from the event loop
    EXPECT_FALSE(c.Groups()[p].GpLocked);
    EXPECT_TRUE(c.Groups()[p].bGroupUnlocked);
    EXPECT_EQ(c.Groups()[p].Examlefttime, limit);
    EXPECT_EQ(exam->AddTime().state.iQX_AddTime2, limit);
    EXPECT_TRUE(Recorded(68, c.Groups()[p].title));
    EXPECT_TRUE(Shown("已解锁，同时补时" + std::to_string(limit) + "秒，可以进入作答。"));
}

TEST_F(AssemblyParts, LeavingAPartAsksForTheDigitAndLocksIt) {
    ASSERT_TRUE(exam->Start());
    qx::TMainCtrl& c = exam->Ctrl();
    c.ShowSpecQuestion();
    c.ShowSpecQuestion2();
    const int first = Required();
    ASSERT_TRUE(exam->FormModel().EnterPart(first));
    Pass(1);
    const int next = Required();
    ASSERT_NE(next, first);
    ASSERT_TRUE(exam->FormModel().EnterPart(next));
    EXPECT_TRUE(c.Groups()[first].GpLocked) << "the part left is locked for good";
    EXPECT_EQ(c.CurrGroupIndex(), next);
    EXPECT_EQ(c.g_GpCurrentLeftTime, c.Groups()[next].ExamTimeMaxMinutes() * 60);
    bool asked = false;
    for (const auto& call : presenter.calls)
        if (call.text.find("离开后，该部分的所有作答结果将不能查看或更改") != std::string::npos) {
            asked = true;
            EXPECT_GE(call.verify, '0');
            EXPECT_LE(call.verify, '8');
        }
    EXPECT_TRUE(asked);
    EXPECT_TRUE(Recorded(64, "<验证码"));
    // The clock now counts the part entered.
    Pass(1);
    EXPECT_EQ(c.g_GpCurrentLeftTime, c.Groups()[next].ExamTimeMaxMinutes() * 60 - 1);
    EXPECT_EQ(c.Groups()[next].Examlefttime, c.g_GpCurrentLeftTime);
}

// A hand-in an hour before the end, where the configuration takes one only after its first hour:
// refused in a formal exam, asked for in a mock exam.
TEST_F(AssemblyParts, AMockExamTakesAnEarlyHandIn) {
    std::ofstream(dir.file("Config.ini"), std::ios::app) << "HandPaperMustLater=60\r\n";
    ASSERT_TRUE(config.Load(dir.file("Config.ini"))) << config.LastError();
    ASSERT_TRUE(exam->Start());
    for (const bool mockExam : {false, true}) {
        mock = mockExam;
        windows.calls.clear();
        exam->HandPaper().HandPaper_epaper(true);
        ASSERT_FALSE(windows.calls.isEmpty()) << mockExam;
        EXPECT_EQ(windows.calls.front(), mockExam ? qx::kWndHandPaperConfirm : qx::kWndCheckDo60Min)
            << mockExam;
    }
}

}  // namespace
}  // namespace qxtest
