// The whole-paper view on long papers of every kind of question: the event loop keeps turning
// while the paper is built and zoomed, and what is answered in questions built late is reported
// and kept as in any other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "views/base/question_controls.h"
#include "views/editors/rich_editor.h"
#include "views/support/whole_fixture.h"

namespace {

using namespace qxtest;

// RTF of a stem of a few sentences, as long as a reading question's.
std::string Stem(int n) {
    std::string text =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 Question " + std::to_string(n) + ".";
    for (int i = 0; i < 30; ++i)
        text +=
            " In a file system, folders hold files and other folders; a path names each of them from the "
            "root, and a shortcut only points at its target.";
    return text + "\\par}";
}

class LongPaperTest : public WholeFixture {
protected:
    // Five parts; the kinds in turn: single, multiple, judge, fill-in, the two operation kinds,
    // composite (three single-choice sub-questions), work and written answer. Each question and
    // sub-question has its answer on record (empty).
    void Make(int questions) {
        auto paper = std::make_unique<qx::TPaper>();
        for (int p = 1; p <= 5; ++p) {
            auto part = std::make_unique<qx::TClassify>();
            part->ID = std::to_string(p);
            part->descInfo = "{\\rtf1\\ansi part " + part->ID + "\\par}";
            part->QuestionGroupDescIsVisible = true;
            paper->ClassifyList.push_back(std::move(part));
        }
        const int kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        auto fill = [](qx::TQuestion& q, int kind, const std::string& id, const std::string& part, int n) {
            q.QuestionType = kind;
            q.QuestionID = id;
            q.ClassifyID = part;
            q.QuestionTypeID = std::to_string(kind);
            q.Score = 1;
            q.questiondescription = Stem(n);
            if (auto* e = dynamic_cast<qx::TExternalQuestion*>(&q)) {
                if (kind == 1 || kind == 2) e->Options = {"first", "second", "third", "fourth"};
                if (kind == 4) e->Choiceitemcount = 2;
            }
        };
        for (int i = 0; i < questions; ++i) {
            const int kind = kinds[i % 9];
            const std::string part = std::to_string(std::min(i * 5 / questions + 1, 5));
            const std::string id = "q" + std::to_string(i);
            std::unique_ptr<qx::TQuestion> q;
            if (kind == 7) {
                auto c = std::make_unique<qx::TCompagesQuestion>();
                fill(*c, 7, id, part, i);
                for (int s = 1; s <= 3; ++s) {
                    auto sub = std::make_unique<qx::TExternalQuestion>();
                    fill(*sub, 1, id + "_" + std::to_string(s), part, i);
                    sub->subquestionid = id;
                    sub->SmallID = std::to_string(s);
                    c->AddSubQuestion(std::move(sub));
                }
                q = std::move(c);
            } else if (kind == 5 || kind == 6) {
                q = std::make_unique<qx::TOperationQuestion>();
            } else if (kind == 8) {
                q = std::make_unique<qx::TSubjectiveQuestion>();
            } else {
                q = std::make_unique<qx::TExternalQuestion>();
            }
            if (kind != 7) fill(*q, kind, id, part, i);
            paper->OrderList[part].push_back(i);
            paper->QuestionList.push_back(std::move(q));
        }
        sample->paper = std::move(paper);
        sample->answers.Clear();
        NumberAsSession(*sample);
        auto record = [&](qx::TQuestion* q) {
            auto a = std::make_unique<qx::TQuestionAnswer>(q->Get_QuestionKey());
            a->Question = q;
            sample->answers.AddAnswer(std::move(a));
        };
        for (const auto& q : sample->paper->QuestionList) {
            record(q.get());
            if (auto* c = dynamic_cast<qx::TCompagesQuestion*>(q.get()))
                for (auto& sub : c->SubQuestionList) record(sub.get());
        }
    }

    // The last question of a kind in paper order.
    qx::TQuestion* LastOfKind(int kind) const {
        qx::TQuestion* found = nullptr;
        for (qx::TQuestion* q : view->m_questlist)
            if (q->QuestionType == kind) found = q;
        return found;
    }
};

// Processor time of this (the GUI) thread: what the loop's work cost, without the time a loaded
// machine made the thread wait for a processor.
qint64 ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Calls start on a turn of the event loop and runs the loop until done holds; the longest time
// (in processor time of the thread) between two turns of the loop, in milliseconds.
double LongestTurnMs(const std::function<void()>& start, const std::function<bool()>& done) {
    QEventLoop loop;
    qint64 last = 0, longest = 0;
    QTimer tick;  // runs once per turn of the loop
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = ThreadCpuNs();
        longest = std::max(longest, now - last);
        last = now;
        if (done()) loop.quit();
    });
    QTimer::singleShot(0, &loop, [&] {
        last = ThreadCpuNs();
        start();
        tick.start();
    });
    QTimer::singleShot(60'000, &loop, [&] {
        ADD_FAILURE() << "not done within a minute";
        loop.quit();
    });
    loop.exec();
    return static_cast<double>(longest) / 1e6;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
constexpr bool kTimed = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kTimed = false;
#else
constexpr bool kTimed = true;
#endif
#else
constexpr bool kTimed = true;
#endif

// What the examinee types waits for the loop's turn: no turn may hold it long, from the first
// screen to the last question built and through a zoom step in and out. The examinee's limit is
// 50 ms; turns are measured in processor time (a loaded machine's waits for a processor are not
// the view's), and the bound leaves room for a slower processor and for one shared with other
// programs. Long stems: twenty of them in one turn took about 70 ms here.
TEST_F(LongPaperTest, BuildingAndZoomingAThousandQuestionsNeverHoldTheEventLoopLong) {
    if (!kTimed) GTEST_SKIP() << "timed in optimised builds without sanitizers only";
    Make(1000);
    MakeView(false);
    view->resize(1366, 768);
    QApplication::processEvents();
    const double build =
        LongestTurnMs([&] { view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event); },
                      [&] { return !view->Building(); });
    const double in =
        LongestTurnMs([&] { ASSERT_TRUE(view->Image4Click()); }, [&] { return !view->Zooming(); });
    const double out =
        LongestTurnMs([&] { ASSERT_TRUE(view->Image5Click()); }, [&] { return !view->Zooming(); });
    constexpr double kBoundMs = 60;
    EXPECT_LT(build, kBoundMs) << "longest turn while building";
    EXPECT_LT(in, kBoundMs) << "longest turn of a zoom step in";
    EXPECT_LT(out, kBoundMs) << "longest turn of a zoom step out";
    // Everything was built and zoomed.
    for (qx::TQuestion* q : view->m_questlist) ASSERT_NE(view->QuestionPageOf(q), nullptr) << q->QuestionID;
    EXPECT_THAT(Answers(), ::testing::IsEmpty());
}

// Questions built on the turns of the loop after the first screen take answers as those on it:
// a click, typing into a blank and into a written answer are reported and kept exactly, and a
// move saves them; the current item stays where the examinee left it while the paper is built.
TEST_F(LongPaperTest, AnswersInQuestionsBuiltLateAreReportedAndKept) {
    Make(120);
    MakeView(false);
    view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
    QApplication::setActiveWindow(view.get());
    qx::TQuestion* single = LastOfKind(1);
    qx::TQuestion* blank = LastOfKind(4);
    qx::TQuestion* written = LastOfKind(9);
    ASSERT_TRUE(single && blank && written);
    ASSERT_TRUE(view->Building());
    EXPECT_EQ(view->QuestionPageOf(written), nullptr);
    AwaitBuild();
    EXPECT_EQ(Flow(), 0);
    event->calls.clear();

    qx::TQuestionControls* c = view->ControlsOf(single->Get_QuestionKey());
    ASSERT_TRUE(c && c->OptionCount() == 4);
    c->options[2]->click();
    EXPECT_EQ(Flow(), single->QFlowID);
    EXPECT_EQ(sample->AnswerOf(single)->StuAnswer, "C");

    struct Typed {
        qx::TQuestion* q;
        QString text;
    };
    for (const Typed& t : {Typed{blank, "路径 a/b"}, Typed{written, "快捷方式 ok"}}) {
        SCOPED_TRACE(t.q->QuestionID);
        view->m_subquestindex = t.q->QFlowID;
        view->GoToQuest(t.q->QuestionID);
        qx::TQuestionControls* tc = view->ControlsOf(t.q->Get_QuestionKey());
        ASSERT_TRUE(tc);
        tc->EnsureEditors();
        qx::TQXRichEdit* edit =
            t.q->QuestionType == 4 ? tc->blanks.front().data() : tc->editors.front().data();
        ASSERT_TRUE(edit);
        edit->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        for (QChar ch : t.text) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(edit, &key);
        }
        EXPECT_EQ(edit->toPlainText(), t.text);
        const auto answers = Answers();
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.back(), t.q->Get_QuestionKey() + " 0 " + tc->CurrentAnswer());
        EXPECT_EQ(sample->AnswerOf(t.q)->StuAnswer, tc->CurrentAnswer());
    }
    view->NNextQuest();  // a move saves too
    EXPECT_EQ(sample->AnswerOf(single)->StuAnswer, "C");

    // What was kept is what was typed: the paper shown again puts it back, in questions that are
    // again built late.
    MakeView(false);
    view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
    ASSERT_EQ(view->QuestionPageOf(written), nullptr);
    AwaitBuild();
    EXPECT_TRUE(view->ControlsOf(single->Get_QuestionKey())->options[2]->isChecked());
    for (const Typed& t : {Typed{blank, "路径 a/b"}, Typed{written, "快捷方式 ok"}}) {
        qx::TQuestionControls* tc = view->ControlsOf(t.q->Get_QuestionKey());
        ASSERT_TRUE(tc);
        tc->EnsureEditors();
        qx::TQXRichEdit* edit =
            t.q->QuestionType == 4 ? tc->blanks.front().data() : tc->editors.front().data();
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->toPlainText(), t.text);
    }
}

}  // namespace
