/*
 * Tests small functions of an exam client: names and codes looked up, a folder filled into RTF
 * text, answered questions counted, helper processes ended and log lines written. The answer tests
 * share a fixture that builds a paper, lets a bundle create the answer set from it and publishes
 * the session; they write answers straight into that set and then call HaveAnswer or
 * SumFinishQuestCnt. The process tests work on a fake process list and compare the pids left over,
 * so nothing real is ended.
 */
#include "model/helpers/view_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/process_session.h"
#include "model/exam/paper_answer.h"
#include "model/exam/stu_exam_info.h"
#include "model/exam/stu_paper.h"
#include "model/helpers/process_helpers.h"
#include "model/services/session_state.h"
#include "platform/process/processes.h"
#include "platform/system/lockdown.h"
#include "support/paper_fixture.h"
#include "support/recording_log.h"

namespace qx {
namespace {

TEST(KsModeName, EveryCode) {
    struct Case {
        int code;
        bool localRestore;
        const char* name;
    };
    // The restore flag matters for code 0, where it gives the same name as code 1, but not for
    // code 7. Codes 9 and -1 share one fallback name.
    const Case cases[] = {
        {0, false, "正常考试"}, {0, true, "断点续考"},  {1, false, "断点续考"},   {6, false, "断点续考"},
        {8, false, "断点续考"}, {2, false, "转移考试"}, {3, false, "初始化续考"}, {4, false, "重考"},
        {5, false, "已交卷"},   {7, true, "正常考试"},  {9, false, "不能识别"},   {-1, false, "不能识别"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetKsModeName(c.code, c.localRestore), c.name) << c.code;
}

TEST(PaperShowWay, NameToCode) {
    // The whole name must match, case aside: " ab" and "abc" fall through to 1, the same code that
    // "whole" and an empty name give.
    const std::pair<const char*, int> cases[] = {
        {"ab", 0}, {"AB", 0}, {"Single", 2}, {"SINGLE", 2}, {"whole", 1}, {"", 1}, {" ab", 1}, {"abc", 1},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(PaperShowWayNameToCode(name), code) << '"' << name << '"';
}

TEST(FitQuestionDesc, FillsTheFolderIntoBothSpellingsInAnyCase) {
    const std::string plain = R"(\'bf\'bc\'c9\'fa\'ce\'c4\'bc\'fe\'bc\'d0)";
    // The same byte escapes with the colour control word \cf0 between the second and the third; it
    // has to vanish together with the bytes around it.
    const std::string colour = R"(\'bf\'bc\cf0\'c9\'fa\'ce\'c4\'bc\'fe\'bc\'d0)";
    const std::string upper = R"(\'BF\'BC\'C9\'FA\'CE\'C4\'BC\'FE\'BC\'D0)";
    const std::string text = "{\\rtf1 Open " + plain + " and " + colour + " then " + upper + ".}";

    struct Case {
        const char* disk;
        const char* folder;
    };
    // A bare drive letter gives the drive root and leaves 1001 out; a longer path gets 1001
    // appended. Backslashes inside the path are doubled, since a single one starts a control word
    // in RTF, while forward slashes stay as they are.
    const Case cases[] = {
        {"Z", R"( Z:\ )"},
        {R"(Z:\Exam)", R"( Z:\\Exam\\1001\ )"},
        {"/srv/exam", R"( /srv/exam\\1001\ )"},
    };
    for (const Case& c : cases) {
        std::string f = c.folder;
        EXPECT_EQ(FitQuestionDescText(text, c.disk, "1001"),
                  "{\\rtf1 Open " + f + " and " + f + " then " + f + ".}")
            << c.disk;
    }
}

TEST(FitQuestionDesc, StreamStartsAtTheBeginningAndLeavesOtherTextAlone) {
    auto stream = FitQuestionDesc("{\\rtf1 nothing to fill}", "Y", "7");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->tellg(), 0);
    std::string all(std::istreambuf_iterator<char>(*stream), {});
    EXPECT_EQ(all, "{\\rtf1 nothing to fill}");
}

// A bundle with a single choice, a fill-in, a composite of two, a composite without
// sub-questions and a kind-10 composite; answers for every key of the paper.
class AnswerCountTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto paper = std::make_unique<TPaper>();
        paper->QuestionList.push_back(test::External(1, "S1"));
        paper->QuestionList.push_back(test::External(4, "F1"));
        paper->QuestionList.push_back(test::Composite(7, "C1", 2));
        paper->QuestionList.push_back(test::Composite(7, "C0", 0));
        paper->QuestionList.push_back(test::Composite(10, "K1", 1));
        // These raw pointers stay valid after the paper moves into the bundle, because the
        // questions are separate objects held by pointer.
        single = paper->QuestionList[0].get();
        composite = static_cast<TCompagesQuestion*>(paper->QuestionList[2].get());
        empty = paper->QuestionList[3].get();
        kind10 = static_cast<TCompagesQuestion*>(paper->QuestionList[4].get());
        bundle = std::make_shared<TStuPaper>();
        bundle->Set_Paper(std::move(paper));
        ASSERT_TRUE(bundle->CreatePaperAnswerWithPaperInfo());
        answers = bundle->PaperAnswer();
        state.g_LocalParam.SetStuPaper(bundle);
        test::SetSession(&state);
    }
    // The session points at the state member, so it is cleared before the fixture is destroyed.
    void TearDown() override { test::SetSession(nullptr); }

    void answer(const TQuestion* q, const std::string& value) {
        TQuestionAnswer* a = answers->FindAnswer(q->QuestionKey());
        ASSERT_NE(a, nullptr) << q->QuestionKey();
        a->StuAnswer = value;
    }
    // Drops the answer of the key from the set, as an incomplete answer file would leave it.
    void forget(const TQuestion* q) {
        // The set is rebuilt without the key, copying the answer and question of the other
        // entries. The bundle takes over the new set, so answers must be fetched again: the old
        // pointer no longer refers to the bundle's set.
        auto rebuilt = std::make_unique<TPaperAnswer>();
        for (const auto& [key, a] : answers->AnswerList()) {
            if (key == q->QuestionKey()) continue;
            auto copy = std::make_unique<TQuestionAnswer>(key);
            copy->StuAnswer = a->StuAnswer;
            copy->Question = a->Question;
            rebuilt->AddAnswer(std::move(copy));
        }
        bundle->SetPaperAnswer(std::move(rebuilt));
        answers = bundle->PaperAnswer();
    }

    TSessionState state;
    std::shared_ptr<TStuPaper> bundle;
    TPaperAnswer* answers = nullptr;
    TQuestion* single = nullptr;
    TCompagesQuestion* composite = nullptr;
    TQuestion* empty = nullptr;
    TCompagesQuestion* kind10 = nullptr;
};

TEST_F(AnswerCountTest, OwnAnswerOrEverySubQuestion) {
    EXPECT_FALSE(HaveAnswer(single, answers));
    answer(single, "A");
    EXPECT_TRUE(HaveAnswer(single, answers));

    answer(composite->SubQuestionList[0].get(), "B");
    EXPECT_FALSE(HaveAnswer(composite, answers)) << "one sub-question still open";
    answer(composite->SubQuestionList[1].get(), "C");
    EXPECT_TRUE(HaveAnswer(composite, answers));

    EXPECT_TRUE(HaveAnswer(empty, answers)) << "a composite without sub-questions counts as answered";

    // Kind 10 goes by its own answer; its sub-questions have no answers of their own.
    EXPECT_EQ(answers->FindAnswer(kind10->SubQuestionList[0]->QuestionKey()), nullptr);
    EXPECT_FALSE(HaveAnswer(kind10, answers));
    answer(kind10, "x$y");
    EXPECT_TRUE(HaveAnswer(kind10, answers));
}

TEST_F(AnswerCountTest, MissingKeyOrAnswerSetCountsAsNotAnswered) {
    answer(single, "A");
    answer(composite->SubQuestionList[0].get(), "B");
    answer(composite->SubQuestionList[1].get(), "C");
    // The first sub-question still has its "B", but the composite fails because the second has no
    // entry at all.
    forget(composite->SubQuestionList[1].get());
    forget(single);
    EXPECT_FALSE(HaveAnswer(single, answers));
    EXPECT_FALSE(HaveAnswer(composite, answers));
    EXPECT_FALSE(HaveAnswer(single, nullptr));
    EXPECT_FALSE(HaveAnswer(nullptr, answers));
}

TEST_F(AnswerCountTest, SumFinishQuestCntCountsTheWholePaper) {
    SumFinishQuestCnt(state.g_LocalParam);
    EXPECT_EQ(state.g_LocalParam.QuestFinishCnt(), 1);  // the composite without sub-questions
    // Counts go by top-level question, so the composite of two is one: five in total, 1 finished
    // and 4 open.
    EXPECT_EQ(state.g_LocalParam.QuestNotFinishCnt(), 4);

    answer(single, "A");
    answer(composite->SubQuestionList[0].get(), "B");
    answer(composite->SubQuestionList[1].get(), "C");
    forget(kind10);  // a missing key is one more unanswered question, not a failure
    SumFinishQuestCnt(state.g_LocalParam);
    // Now S1, C1 and C0 are finished; F1 was never answered and K1 has lost its entry, which gives
    // 3 and 2.
    EXPECT_EQ(state.g_LocalParam.QuestFinishCnt(), 3);
    EXPECT_EQ(state.g_LocalParam.QuestNotFinishCnt(), 2);
}

TEST(SumFinishQuestCnt, WithoutBundleBothCountsAreZero) {
    TLocalParam param;
    // Non-zero at first, so the zeros below prove that both counts are written.
    param.SetQuestFinishCnt(5);
    param.SetQuestNotFinishCnt(5);
    SumFinishQuestCnt(param);
    EXPECT_EQ(param.QuestFinishCnt(), 0);
    EXPECT_EQ(param.QuestNotFinishCnt(), 0);
}

class KillAllTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        procs.currentPid = 100;
        procs.currentExePath = "/opt/qvtm/QVTMPractice";
        const auto& names = KillAllTaskNames();
        // Three entries carry helper names, taken from the start, middle and end of the list, one
        // with ".exe" added; gimp and the client's own process 100 must survive.
        procs.processes = {{100, 1, "QVTMPractice", "QVTMPractice"},
                           {200, 1, names.front(), names.front()},
                           {201, 1, names[3] + ".exe", names[3]},
                           {202, 1, "gimp", "gimp"},
                           {203, 1, names.back(), names.back()}};
    }
    std::vector<int> pids() {
        std::vector<int> r;
        for (const auto& p : procs.processes) r.push_back(p.pid);
        return r;
    }
    platform::FakeProcesses procs;
    platform::FakeLockDown lock;
};

TEST_F(KillAllTaskTest, EndsEveryHelperAndNothingElse) {
    EXPECT_EQ(KillAllTaskNames().size(), 8u);
    EXPECT_TRUE(KillAllTask(procs, lock));
    EXPECT_EQ(pids(), (std::vector<int>{100, 202}));
}

TEST_F(KillAllTaskTest, ResultIsThatOfTheLastName) {
    procs.unkillable = {200};  // an earlier helper that will not end does not decide the result
    EXPECT_TRUE(KillAllTask(procs, lock));
    // The first call ended 203, so the last name needs a new process. Replacing the unkillable set
    // also frees 200, which leaves 204 as the sole failure.
    procs.processes.push_back({204, 1, KillAllTaskNames().back(), KillAllTaskNames().back()});
    procs.unkillable = {204};
    EXPECT_FALSE(KillAllTask(procs, lock));
}

TEST(ClassifySign, PrefixesT) {
    EXPECT_EQ(GetClassifySign("12"), "T12");
    EXPECT_EQ(GetClassifySign(""), "T");
}

TEST(WriteLogLevels, WritesAtTheLevelOfTheTypeAndNeverFails) {
    WriteLog(nullptr, lt_Error, "src", "no logger yet");  // nothing, no failure

    auto log = std::make_shared<test::RecordingLog>();
    const std::pair<TLogType, const char*> cases[] = {
        {lt_Info, "Info"}, {lt_Debug, "Debug"}, {lt_Error, "Error"}, {lt_Warn, "Warn"}, {lt_Fatal, "Fatal"},
    };
    // The text passed is the expected level name, so comparing type with text below checks the
    // mapping for all five types.
    for (const auto& [type, word] : cases) WriteLog(log, type, "src", word);
    ASSERT_EQ(log->lines.size(), 5u);
    for (const auto& line : log->lines) {
        EXPECT_EQ(line.type, line.text);
        EXPECT_EQ(line.source, "src");
    }

    // A log that fails must not disturb its caller: the line is lost, and no exception gets out.
    log->fail = true;
    EXPECT_NO_THROW(WriteLog(log, lt_Error, "src", "lost"));
}

}  // namespace
}  // namespace qx
