/*
 * Answers the current question with random input through the controls on screen, then moves on,
 * one question per timer event. QX_AutoExam arms the timer; Step disarms it, finds the controls
 * with FindCtrls, fills them by question type and navigates. Step does not arm the next round, so
 * QX_AutoExam has to be called again after it ends. bAutoExaming blocks both while a step runs,
 * which matters because Pause lets pending messages in.
 */
#include "session/mock/mock_auto_exam.h"

#include <exception>
#include <set>

#include "model/contracts/answer_controls_intf.h"
#include "model/exam/question.h"
#include "session/commands/invigilator_commands.h"

namespace qx {

int TMockAutoExam::Random(int below) {
    if (below <= 1) return 0;
    return std::uniform_int_distribution<int>(0, below - 1)(m_rng);
}

// Draws from 0..n until the value is at least n-1, which leaves n-1 and n equally likely: for n =
// 5 the result is 4 or 5, after three draws on average.
int TMockAutoExam::QX_AutoExamDelay(int n) {
    if (n <= 1) return 0;
    std::uniform_int_distribution<int> pick(0, n);
    int d = 0;
    do d = pick(m_rng);
    while (d < n - 1);
    return d;
}

void TMockAutoExam::QX_AutoExam() {
    if (bAutoExaming || !m_flags.qx_bAutoExam2 || m_ctx.TimerArmed()) return;
    m_ctx.ArmTimer(QX_AutoExamDelay(m_flags.iAutoExamInterval) * 1000);
}

// Returns controls in the provider's order; a null provider gives an empty list, and Step then
// moves on without answering.
std::vector<IAnswerControls*> TMockAutoExam::FindCtrls(TQuestion* q) {
    std::vector<IAnswerControls*> out;
    IAnswerControlsProvider* provider = m_ctx.Controls();
    if (!provider) return out;
    const bool grouped = m_ctx.WholeLayout() || m_ctx.QuestionGroupShowType() == 2;
    if (!grouped) {
        if (IAnswerControls* c = provider->CurrentAnswerControls()) out.push_back(c);
        return out;
    }
    // Grouped layouts show a question with all its sub-questions: each sub-question is a group.
    std::set<std::string> ids = {q->QuestionID};
    if (!q->subquestionid.empty()) ids.insert(q->subquestionid);
    if (auto* comp = dynamic_cast<TCompagesQuestion*>(q))
        for (const auto& sub : comp->SubQuestionList)
            if (sub) ids.insert(sub->subquestionid);
    for (IAnswerControls* c : provider->AllAnswerControls())
        if (c && ids.count(c->QuestionId())) out.push_back(c);
    return out;
}

void TMockAutoExam::DoChoice(IAnswerControls& c) {
    const int n = c.OptionCount();
    if (n <= 1) return;
    if (!c.MultipleChoice()) {
        c.ChooseOptions({Random(n)});
    } else {
        std::set<int> picks;
        // Draws n times and lets the set drop repeats, so at least one option is chosen: with n =
        // 4, draws 2, 0, 2, 3 give options 0, 2 and 3.
        for (int i = 0; i < n; ++i) picks.insert(Random(n));
        c.ChooseOptions(std::vector<int>(picks.begin(), picks.end()));
    }
    m_ctx.Pause(100);
}

void TMockAutoExam::DoFill(IAnswerControls& c) {
    const int n = c.BlankCount();
    for (int i = 0; i < n; ++i) {
        c.SetBlank(i, "auto answer " + std::to_string(Random(n)));
        m_ctx.Pause(100);
    }
}

void TMockAutoExam::DoSimAns(IAnswerControls& c) {
    const int n = c.EditorCount();
    for (int i = 0; i < n; ++i) {
        c.SetEditorText(i, "auto answer " + std::to_string(Random(10000 * n)));
        m_ctx.Pause(100);
    }
    if (n == 0) DoFill(c);  // a simple answer shown as blanks
}

// Step calls this for a question already finished. The last one only waits, so the position stays;
// at the end of a part the lock check runs before the next part is looked up.
bool TMockAutoExam::QX_GotoNextQuestion(TQuestion* q) {
    try {
        if (m_ctx.IsLastQuestion(q)) {
            m_ctx.Pause(1000);
        } else if (m_ctx.IsLastQuestionOfPart(q)) {
            m_ctx.CheckIfAllGroupLocked();
            const int part = m_ctx.NextPartIndex();
            if (part >= 0) m_ctx.ShowClient(false, part);
            else m_ctx.GoToNextQuestion();
        } else {
            m_ctx.GoToNextQuestion();
        }
        return true;
    } catch (const std::exception& e) {
        m_ctx.Log(lt_Debug, std::string("自动作答出错：") + e.what());
        return false;
    }
}

void TMockAutoExam::Step() {
    if (bAutoExaming) return;
    // Clears the flag on every way out, early returns and exceptions included; left set, it would
    // stop all later steps.
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(bAutoExaming);
    m_ctx.DisarmTimer();
    if (m_ctx.SampleCountdownRunning()) return;
    const std::string no = m_ctx.StudentNo();
    try {
        TQuestion* q = m_ctx.CurrentQuestion();
        if (!q) {
            m_ctx.Log(lt_Debug, no + "自动作答失败：不能获取当前试题");
            return;
        }
        if (q->QFinish) {
            QX_GotoNextQuestion(q);
            return;
        }
        if (!m_ctx.CanSwitchQuestion()) return;
        const bool grouped = m_ctx.QuestionGroupShowType() == 2 && !m_ctx.WholeLayout();
        for (IAnswerControls* c : FindCtrls(q)) {
            switch (q->QuestionType) {
            case 1:
            case 2:
            case 3: DoChoice(*c); break;
            case 4: DoFill(*c); break;
            case 9: DoSimAns(*c); break;
            default: break;
            }
            // With an interval of 5, each sub-question is followed by a wait of 4000 or 5000 ms;
            // the whole-page layout fills its controls without this wait.
            if (grouped) m_ctx.Pause(QX_AutoExamDelay(m_flags.iAutoExamInterval) * 1000);
        }
        m_ctx.ShowClient(true, -1);
        if (m_ctx.IsLastQuestion(q)) m_ctx.GoToPrioQuestion();
        else m_ctx.GoToNextQuestion();
        m_ctx.Pause(200);
    } catch (const std::exception& e) {
        m_ctx.Log(lt_Debug, no + std::string("自动作答出错：") + e.what());
    }
}

}  // namespace qx
