// The whole-paper view on long papers of every kind of question: the event loop keeps turning
// while the paper is built and zoomed, and what is answered in questions built late is reported
// and kept as in any other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// Calls start on a turn of the event loop and runs the loop until done holds; after start and after
// every turn, calls each. Returns the number of turns the work took.
int Turns(const std::function<void()>& start, const std::function<bool()>& done,
          const std::function<void()>& each) {
    QEventLoop loop;
    int turns = 0;
    QTimer tick;  // runs once per turn of the loop
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++turns;
        each();
        if (done()) loop.quit();
    });
    QTimer::singleShot(0, &loop, [&] {
        start();
        each();
        tick.start();
    });
    loop.exec();
    return turns;
}

// What the examinee types waits for the loop's turn, so no turn may hold a long share of the work:
// the first screen is built first and shown at once, the rest of the paper follows in bands of a
// few questions, one per turn, and a zoom step goes through the bands a turn each. Everything is
// built and zoomed in the end, and nothing is answered by it. (How long a turn takes is the
// whole-paper bench's stall and stallP rows: bench_whole_paper_bench 1000.)
TEST_F(LongPaperTest, BuildingAndZoomingAThousandQuestionsGoesABandPerTurnOfTheEventLoop) {
    constexpr int kQuestions = 1000;
    // The most questions one turn may build: a band is bounded, whatever the machine's speed.
    constexpr int kMostPerTurn = kQuestions / 20;
    Make(kQuestions);
    MakeView(false);
    view->resize(1366, 768);
    QApplication::processEvents();
    const auto built = [&] {
        int n = 0;
        for (qx::TQuestion* q : view->m_questlist) n += view->QuestionPageOf(q) != nullptr;
        return n;
    };
    // Questions built by ShowPaper itself, then by each turn after it.
    std::vector<int> perTurn;
    int before = 0;
    const int buildTurns = Turns(
        [&] {
            view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
            // The first screen is there when ShowPaper returns, the end of the paper not yet.
            EXPECT_NE(view->QuestionPageOf(view->m_questlist.front()), nullptr);
            EXPECT_EQ(view->QuestionPageOf(view->m_questlist.back()), nullptr);
            EXPECT_TRUE(view->Building());
        },
        [&] { return !view->Building(); },
        [&] {
            const int now = built();
            perTurn.push_back(now - before);
            before = now;
        });
    ASSERT_FALSE(perTurn.empty());
    EXPECT_GT(perTurn.front(), 0) << "the first screen";
    EXPECT_LE(*std::max_element(perTurn.begin(), perTurn.end()), kMostPerTurn)
        << "questions built in one turn of the loop";
    EXPECT_GE(buildTurns, kQuestions / kMostPerTurn);
    EXPECT_EQ(built(), static_cast<int>(view->m_questlist.size())) << "every question built";
    const int bands =
        static_cast<int>(std::count_if(perTurn.begin(), perTurn.end(), [](int n) { return n > 0; }));
    std::printf(
        "[ figures ] build: %d questions first, then %d turns of the loop, %d of them building, at most %d "
        "questions in one\n",
        perTurn.front(), buildTurns, bands - 1, *std::max_element(perTurn.begin() + 1, perTurn.end()));

    // A zoom step in and out: under way when the click returns, then a band per turn of the loop.
    for (const bool in : {true, false}) {
        SCOPED_TRACE(in ? "zoom in" : "zoom out");
        const int turns = Turns(
            [&] {
                ASSERT_TRUE(in ? view->Image4Click() : view->Image5Click());
                EXPECT_TRUE(view->Zooming());
            },
            [&] { return !view->Zooming(); }, [] {});
        std::printf("[ figures ] %s: %d turns of the loop for %d bands\n", in ? "zoom in" : "zoom out", turns,
                    bands);
        EXPECT_GE(turns, bands / 2) << "a band per turn of the loop";
    }
    // Everything was built and zoomed, and nothing answered.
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
