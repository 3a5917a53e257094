// Rules of the replay check without a window: who may re-listen, and the rollback of a paper to
// an earlier question.
#include <gtest/gtest.h>

#include <filesystem>

#include "interpretation/listen/ky_rollback.h"
#include "interpretation/steps/ky_step_state.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "platform/support/scratch_dir.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

// Checks the two rules of the replay check as plain function calls, with no view and no step
// thread. KYCheckRelisten gets a count and a password callback, and the table compares its
// verdict, the password it asked for and its message. KYRollback works on shared step state,
// answers, finished marks and index files, which the fixture fills as if a six-question paper had
// just ended. The rollback tests then compare what lies before the chosen question with what lies
// from it onward.
TEST(KYRelisten, ThirdReListenNeedsThePasswordAndThePracticePathRefusesIt) {
    struct Case {
        // Re-listens already made, so 2 stands for a request for the third, the first one that
        // needs a password.
        int count;
        bool practice, pack, passwordOk;
        TKYRelisten want;
        const char* expected;  // password asked for, "" when none is asked
        const char* message;
    } cases[] = {
        {0, false, false, false, TKYRelisten::Granted, "", ""},
        {1, true, false, false, TKYRelisten::Granted, "", ""},
        {2, false, false, true, TKYRelisten::Granted, "pw", ""},
        {2, false, false, false, TKYRelisten::Refused, "pw", "第3次会听，监考员密码验证不通过"},
        {2, true, false, true, TKYRelisten::Refused, "pw_KD,5837",
         "第3次会听，监考员密码验证不通过（预览模式）"},
        {3, true, true, true, TKYRelisten::Granted, "pw", ""},
    };
    for (const auto& c : cases) {
        std::string asked, message;
        const auto got = KYCheckRelisten(
            c.count, c.practice && !c.pack, "pw", TKYReplaySettings{},
            [&](const std::string& e) {
                // Stays "" when the callback is not called, which is how the rows with counts 0
                // and 1 show that no password is asked for.
                asked = e;
                return c.passwordOk;
            },
            message);
        EXPECT_EQ(got, c.want) << c.count << c.practice << c.pack;
        EXPECT_EQ(asked, c.expected) << c.count << c.practice << c.pack;
        EXPECT_EQ(message, c.message) << c.count << c.practice << c.pack;
    }
    // A suffix from the settings replaces the built-in one: "pw" and "_X" give "pw_X". The verdict
    // is ignored because this part is about the password asked for.
    TKYReplaySettings custom;
    custom.relistenPasswordSuffix = "_X";
    std::string asked, message;
    KYCheckRelisten(
        2, true, "pw", custom,
        [&](const std::string& e) {
            asked = e;
            return false;
        },
        message);
    EXPECT_EQ(asked, "pw_X");
}

class KYRollbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kind 2 stands at places 2, 3 and 5, so index files exist for 302, 303 and 305 and a
        // rollback to 303 has one of them before it and two after.
        const int kinds[] = {1, 2, 2, 3, 2, 4};
        for (int i = 0; i < 6; ++i) {
            auto q = std::make_unique<TQuestion>();
            q->QTypeKY = kinds[i];
            q->QuestionType = 8;
            q->QuestionID = std::to_string(301 + i);
            q->QLabel = "第" + std::to_string(i + 1) + "题";
            q->QFinish2 = true;
            auto a = std::make_unique<TQuestionAnswer>(q->QuestionKey());
            a->StuAnswer = "A";
            a->StuAnswer2 = "A";
            a->StuAnswerFile = "#" + q->QuestionID + "_0001_20190924101530123_12345678.mp3";
            answers.AddAnswer(std::move(a));
            dicAns[q->QuestionID] = "A";
            if (kinds[i] == 2) dir.write(q->QuestionID + ".qtxi", "index");
            // The raw pointer has to be taken before the next line moves the question away; the
            // step state does not own it.
            st.m_questlist.push_back(q.get());
            qs.push_back(std::move(q));
        }
        // One past the last of six questions, with a step other than 0 and the replay confirmed,
        // so that a reset of these values can be seen.
        st.m_questIndex = 6;
        st.m_questStep = 90;
        st.qx_bReplayOK = true;
    }
    // The exam length is fixed at 30 minutes, a limit of 1800 seconds, and the fixed time makes
    // the suffix of renamed files predictable.
    TKYRollbackResult Roll(const std::string& id, int seconds) {
        return KYRollback(
            st, &answers, dicAns, [&](const TQuestion& q) { return dir / (q.QuestionID + ".qtxi"); }, id,
            seconds, 30, EncodeDateTime(2019, 9, 24, 11, 0, 0),
            [&](const std::string& l) { log.push_back(l); });
    }
    ScratchDir dir;
    TKYStepState st;
    TPaperAnswer answers;
    std::map<std::string, std::string> dicAns;
    std::vector<std::unique_ptr<TQuestion>> qs;
    std::vector<std::string> log;
};

TEST_F(KYRollbackTest, RollbackToThreeOfSixResetsFromThereOn) {
    const auto r = Roll("303", 900);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.index, 2);
    EXPECT_EQ(r.label, "第3题");
    // 900 seconds are below the limit and stay as they are; index 2 becomes number 3 in the text.
    EXPECT_EQ(r.event, "3+900");
    EXPECT_EQ(st.m_questIndex.load(), 2);
    EXPECT_EQ(st.m_questStep.load(), 0);
    EXPECT_EQ(st.m_questStep0.load(), -1);
    EXPECT_FALSE(st.qx_bReplayOK.load());
    for (int i = 0; i < 6; ++i) {
        const TQuestion& q = *qs[static_cast<size_t>(i)];
        const TQuestionAnswer* a = answers.FindAnswer(q.QuestionKey());
        // The chosen question itself is reset too: indexes 2 to 5 are cleared, 0 and 1 keep their
        // marks and answers.
        const bool reset = i >= 2;
        EXPECT_EQ(q.QFinish2, !reset) << i;
        EXPECT_EQ(a->StuAnswer, reset ? "" : "A") << i;
        EXPECT_EQ(a->StuAnswer2, reset ? "" : "A") << i;
        EXPECT_EQ(dicAns[q.QuestionID], reset ? "" : "A") << i;
        EXPECT_FALSE(a->StuAnswerFile.empty()) << i;  // the list stays; a new series follows
    }
    // the index files of the rolled-back recorded questions are moved aside with a time stamp
    EXPECT_TRUE(exists(dir / "302.qtxi"));
    EXPECT_FALSE(exists(dir / "303.qtxi"));
    EXPECT_TRUE(exists(dir / "303.qtxi20190924110000"));
    EXPECT_TRUE(exists(dir / "305.qtxi20190924110000"));
    // Just 303 and 305: 302 lies before the target, and the other questions have no index file.
    EXPECT_EQ(r.renamed.size(), 2u);
}

TEST_F(KYRollbackTest, LeftTimeIsLimitedToTheExamLengthAndAnUnknownQuestionFails) {
    // 99999 is cut to 1800 and -5 is raised to 0, so the left time stays between zero and the exam
    // length.
    EXPECT_EQ(Roll("306", 99999).leftTime, 30 * 60);
    EXPECT_EQ(Roll("306", -5).leftTime, 0);
    // The two calls above moved the index to 5. Setting it back to 6 makes it visible that a
    // failed rollback leaves it alone.
    st.m_questIndex = 6;
    const auto r = Roll("999", 100);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(st.m_questIndex.load(), 6);
    EXPECT_EQ(log.back(), "回滚失败：-1");
}

}  // namespace
}  // namespace qx::test
