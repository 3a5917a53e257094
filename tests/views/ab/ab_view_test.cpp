// The A/B paper: which page each question is on, the part and page sums, the headings and
// checkpoints of both pages, page switching by part and by question, answering on a page, the
// host operations the session calls, and screenshots of both pages on the sample paper.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <filesystem>
#include <memory>

#include "base/clock.h"
#include "files/answers/answer_log.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/integrity_factor.h"
#include "model/config/qx_config.h"
#include "model/contracts/paper_show_intf.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/storage/file_system.h"
#include "views/ab/ab_paper_sums.h"
#include "views/ab/ab_quest_show.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"
#include "views/frame/screenshot.h"
#include "views/support/sample_paper.h"
#include "views/support/view_fixture.h"

namespace qx {
namespace {

// One question as a test writes it down. An empty mustLearn makes it elective; groupNo is read
// just for kinds 5 and 6, which MakeABPaper builds as operation questions.
struct Q {
    std::string id;
    int kind = 1;
    std::string mustLearn;
    double score = 2;
    std::string groupNo = {};
};
struct Part {
    std::string id, name;
    std::vector<Q> qs;
};

// A paper made in code: choices have four options; operation questions carry their group.
std::unique_ptr<TPaper> MakeABPaper(const std::vector<Part>& parts, TPaperAnswer* answers = nullptr) {
    auto paper = std::make_unique<TPaper>();
    paper->ModuleName = "办公软件";
    // pos counts through the whole paper and is not reset for a new part, because OrderList holds
    // indexes into QuestionList. With parts of 3, 4 and 1 questions, the second part gets 3 to 6
    // and the third gets 7.
    int pos = 0, flow = 0;
    for (size_t pi = 0; pi < parts.size(); ++pi) {
        auto c = std::make_unique<TClassify>();
        c->ID = parts[pi].id;
        c->Name = parts[pi].name;
        paper->ClassifyList.push_back(std::move(c));
        for (const Q& s : parts[pi].qs) {
            std::unique_ptr<TQuestion> q;
            if (s.kind == 5 || s.kind == 6) {
                auto op = std::make_unique<TOperationQuestion>();
                op->GroupNo = s.groupNo;
                q = std::move(op);
            } else {
                // Kinds other than 5 and 6 all take this branch, so a question of kind 3 carries
                // the same four options as one of kind 1.
                auto e = std::make_unique<TExternalQuestion>();
                e->Options = {"甲", "乙", "丙", "丁"};
                e->Choiceitemcount = 4;
                e->OptionOrders = "ABCD";
                q = std::move(e);
            }
            q->QuestionID = s.id;
            q->QuestionType = s.kind;
            q->ClassifyID = parts[pi].id;
            q->QPartID = static_cast<int>(pi);
            q->QFlowID = flow++;
            q->IsMustLearn = s.mustLearn;
            q->Score = s.score;
            q->questiondescription = "{\\rtf1 stem " + s.id + "\\par}";
            if (answers) {
                // The key is built from the type and the id, so both must be set by now: kind 1
                // with id a1 gives "1-a1", which the tests look up. The answer holds a plain
                // pointer to a question the paper owns; moving q into QuestionList below leaves
                // the question itself in place, so the pointer stays good for as long as the paper
                // lives.
                auto a = std::make_unique<TQuestionAnswer>(q->Get_QuestionKey());
                a->Question = q.get();
                answers->AddAnswer(std::move(a));
            }
            paper->OrderList[parts[pi].id].push_back(pos++);
            paper->QuestionList.push_back(std::move(q));
        }
    }
    return paper;
}

TEST(ABPaperSums, PageRuleAndSums) {
    // One rule for the page and for the sums: "B" in any case is compulsory.
    const struct {
        const char* mustLearn;
        bool compulsory;
    } rules[] = {{"B", true}, {"b", true},   {"X", false}, {"x", false},
                 {"", false}, {"BB", false}, {"A", false}};
    // "BB" is among the rules to show that the whole text has to match, not just its first letter;
    // an empty mark counts as elective.
    for (const auto& r : rules) {
        TQuestion q;
        q.IsMustLearn = r.mustLearn;
        EXPECT_EQ(IsCompulsoryQuestion(q), r.compulsory) << r.mustLearn;
    }

    auto paper = MakeABPaper({
        {"1", "一、单选题", {{"a1", 1, "B", 2}, {"a2", 1, "b", 3}, {"a3", 1, "X", 1.5}}},
        {"2",
         "二、操作题",
         {{"o1", 5, "B", 10, "0"}, {"o2", 5, "B", 10, "G1"}, {"o3", 6, "", 5, "G1"}, {"o4", 6, "", 4}}},
        {"3", "三、判断题", {{"j1", 3, "", 2.5}}},
    });
    // The totals keep their fractions, while the part texts below are rounded one by one. The
    // elective parts read 2, 4 and 3, which add up to 9, though the page total is 8.
    const TABPaperSums s = SumData(*paper);
    EXPECT_DOUBLE_EQ(s.bScoreAll,
                     15);  // 2 + 3 ("b" counts where it is shown) + 10 (group "0": none); grouped o2 left out
    EXPECT_DOUBLE_EQ(s.xScoreAll, 8);  // 1.5 + 4 + 2.5; grouped o3 left out

    const struct {
        const char* type;
        const char* part;
        const char* text;
    } counts[] = {
        {"B", "1", "2道5"},  {"X", "1", "1道2"},  // 1.5 shows as "2": halves away from zero
        {"B", "2", "1道10"}, {"X", "2", "1道4"}, {"B", "3", ""}, {"X", "3", "1道3"},  // 2.5 -> "3"
        {"b", "1", "1道2"},  // only "B" itself picks the compulsory figures
        {"B", "9", ""},
    };
    // A part without a question on the asked side, such as part 3 for "B", and a part that does
    // not exist, such as 9, both give an empty text. A lower-case "b" falls through to the
    // elective figures, although the same letter on a question makes it compulsory.
    for (const auto& c : counts) EXPECT_EQ(GetScoreCount(s, c.type, c.part), c.text) << c.type << c.part;

    // The part name is trimmed before the figures are joined to it, and an empty figure still
    // leaves the brackets and the unit.
    EXPECT_EQ(ABPartHeading(" 一、单选题 ", "2道5"), "一、单选题(2道5分)");
    EXPECT_EQ(ABPartHeading("三、判断题", ""), "三、判断题(分)");
    EXPECT_EQ(ABCompulsoryTitle(15), "必修卷:(信息技术基础，满分15分)");
    EXPECT_EQ(ABElectiveTitle("办公软件", 0), "选修卷:(办公软件，满分0分)");
    // Unlike the part figures, a page title shows half points, and whole totals appear without a
    // decimal point.
    EXPECT_EQ(ABElectiveTitle("办公软件", 8.5), "选修卷:(办公软件，满分8.5分)");
}

class ABViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        qxtest::App();
        // mkdtemp writes the unique name over the X characters in place, so it needs a writable
        // buffer, and dir may be taken from tmpl only after the call.
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxab.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // The run is settled before the view is built, since the view is handed the address of
        // session.Run().
        session.SettleRun(qx::TRunWay::Practice, false);
        config =
            std::make_unique<TQXConfig>(factory.get(), dir + "/", qx::platform::FileSystem(), qx::Clock());
        config->SetClientDataPath(dir + "/data");
        event->saveAnswerParams = {{"StudentNo", "S01"}, {"SvrChCID", "7"}, {"StuPermitcardId", "A1001"}};
        SetMessagePresenter(&presenter);
        view = std::make_unique<TfrmABQuestShow>(nullptr, TQuestShowParts{&session,
                                                                          &session.Run(),
                                                                          &Clock(),
                                                                          &presenter,
                                                                          nullptr,
                                                                          {},
                                                                          nullptr,
                                                                          &answerLog,
                                                                          &integrityFactor});
        view->SetEncryptFactory(factory);
        view->resize(1000, 700);
    }
    void TearDown() override {
        // The view goes first, while the presenter and the folder it was set up with still exist.
        // The global presenter is then cleared, as it would otherwise point into a destroyed
        // fixture.
        view.reset();
        SetMessagePresenter(nullptr);
        // With an error code remove_all does not throw, so a folder that can't be removed does not
        // fail the test.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // The event and the view get the same answers object, so both work on one set. Pending events
    // are processed before returning, so that posted layout work is done when a test reads the
    // page. The paper and the answers stay owned by the test.
    void Show(TPaper* paper, TPaperAnswer* answers) {
        event->answers = answers;
        view->ShowPaper(paper, answers, config.get(), event);
        QApplication::processEvents();
    }
    // The texts of the labels of a kind on a page, in order.
    static std::vector<std::string> Labels(TQuestionPage* page, const char* name) {
        std::vector<std::string> out;
        // isHidden asks about the label itself and not about its page, so the labels of the page
        // lying behind are listed too. Labels nested deeper than the page's direct children are
        // left out.
        for (QLabel* l : page->findChildren<QLabel*>(name, Qt::FindDirectChildrenOnly))
            if (!l->isHidden()) out.push_back(l->text().toStdString());
        return out;
    }
    std::vector<std::string> Ids(const std::vector<TQuestion*>& list) {
        std::vector<std::string> out;
        for (auto* q : list) out.push_back(q->QuestionID);
        return out;
    }
    // Tells whether the top of a checkpoint lies in the stretch its page is scrolled to. With the
    // bar at 500 and a viewport 600 high, tops from 500 to 1099 pass. It does not tell which page
    // is in front, so the tests check CurrentPage as well.
    bool Visible(bool pageA, const std::string& checkpoint) {
        QScrollArea* s = view->PageScroll(pageA);
        const int top = (pageA ? view->RV_A : view->RV_B)->CheckpointTop(checkpoint);
        const int at = s->verticalScrollBar()->value();
        return top >= at && top < at + s->viewport()->height();
    }

    std::string dir;
    TSessionState session;
    std::shared_ptr<TEncryptFactory> factory = std::make_shared<TEncryptFactory>();
    std::unique_ptr<TQXConfig> config;
    std::shared_ptr<TScriptedPaperEvent> event = std::make_shared<TScriptedPaperEvent>();
    TRecordingMessagePresenter presenter;
    TAnswerLogState answerLog;  // the run's
    TIntegrityFactor integrityFactor;
    // Declared last, so it is also destroyed before the members whose addresses it received, even
    // without TearDown.
    std::unique_ptr<TfrmABQuestShow> view;
};

TEST_F(ABViewTest, SplitsThePaperIntoTwoPagesWithHeadingsAndTitles) {
    TPaperAnswer answers;
    auto paper = MakeABPaper(
        {
            {"1", "一、单选题", {{"a1", 1, "B"}, {"a2", 1, "b"}, {"a3", 1, "X"}}},
            // Two parts that read alike keep a heading and a checkpoint each.
            {"2", "二、判断题", {{"j1", 3, "B"}}},
            {"3", "二、判断题", {{"j2", 3, "B"}}},
            {"4", "三、操作题", {{"o1", 5, "X", 10}}},
        },
        &answers);
    Show(paper.get(), &answers);

    EXPECT_EQ(Ids(view->m_bquestlist), (std::vector<std::string>{"a1", "a2", "j1", "j2"}));
    EXPECT_EQ(Ids(view->m_xquestlist), (std::vector<std::string>{"a3", "o1"}));
    // Part 1 has questions on both sides, so it gets a heading on both pages, each with that
    // page's own figures: two questions of 2 points here, one on page B.
    EXPECT_EQ(Labels(view->RV_A, "partHeading"),
              (std::vector<std::string>{"一、单选题(2道4分)", "二、判断题(1道2分)", "二、判断题(1道2分)"}));
    EXPECT_EQ(Labels(view->RV_B, "partHeading"),
              (std::vector<std::string>{"一、单选题(1道2分)", "三、操作题(1道10分)"}));
    // T checkpoints carry the part's place in the whole paper, S checkpoints the question's place
    // on its own page. Page B therefore has T4 for the fourth part, though it shows just two
    // parts, and S2 for o1, the sixth question of the paper.
    for (const char* t : {"T1", "T2", "T3", "S1", "S4"}) EXPECT_TRUE(view->RV_A->HasCheckpoint(t)) << t;
    EXPECT_FALSE(view->RV_A->HasCheckpoint("S5"));
    for (const char* t : {"T1", "T4", "S1", "S2"}) EXPECT_TRUE(view->RV_B->HasCheckpoint(t)) << t;
    // Numbers run on across the parts of a page instead of starting again under each heading.
    EXPECT_EQ(Labels(view->RV_A, "questionNumber"),
              (std::vector<std::string>{"【第1题】", "【第2题】", "【第3题】", "【第4题】"}));
    // A single rule is expected because o1 is the only operation question.
    EXPECT_EQ(Labels(view->RV_B, "operationRule"), (std::vector<std::string>{std::string(81, '-')}));
    EXPECT_EQ(view->lblATitle->text().toStdString(), "必修卷:(信息技术基础，满分8分)");
    EXPECT_EQ(view->lblBTitle->text().toStdString(), "选修卷:(办公软件，满分12分)");
    EXPECT_EQ(view->CurrentPage(), "A");
    EXPECT_TRUE(view->isVisible());
    // Showing a paper selects nothing; a question becomes current when it is gone to or answered.
    EXPECT_EQ(view->fnGetCurrentQuestion(), nullptr);
    for (const auto& call : event->calls)
        EXPECT_NE(call.op, "OnDoCurrentQuestion") << "drawing reports no answer";

    // A further subject in the same view starts from empty pages and sums.
    TPaperAnswer answers2;
    // The first paper is still alive while the view changes over to this one. Anything carried
    // over would show up below as extra ids, headings or points.
    auto all = MakeABPaper({{"7", "一、单选题", {{"c1", 1, "B", 4}}}}, &answers2);
    Show(all.get(), &answers2);
    QApplication::processEvents();
    EXPECT_EQ(Ids(view->m_bquestlist), (std::vector<std::string>{"c1"}));
    EXPECT_TRUE(view->m_xquestlist.empty());
    EXPECT_EQ(view->lblATitle->text().toStdString(), "必修卷:(信息技术基础，满分4分)");
    EXPECT_EQ(view->lblBTitle->text().toStdString(), "选修卷:(办公软件，满分0分)");
    EXPECT_EQ(Labels(view->RV_A, "partHeading"), (std::vector<std::string>{"一、单选题(1道4分)"}));
    EXPECT_TRUE(Labels(view->RV_B, "partHeading").empty());
    EXPECT_TRUE(view->Sums().xQuestTotalList.empty());
}

TEST_F(ABViewTest, AnOrderPastTheQuestionsStopsWithItsMessage) {
    TPaperAnswer answers;
    auto paper =
        MakeABPaper({{"1", "一、单选题", {{"a1", 1, "B"}}}, {"2", "二、单选题", {{"a2", 1, "X"}}}}, &answers);
    // The paper has two questions, so valid indexes are 0 and 1. The bad one stands after a1 in
    // part 1, which lets the test see a1 drawn and part 2 never reached.
    paper->OrderList["1"].push_back(99);
    Show(paper.get(), &answers);
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0].text, "试卷分类数据有误");
    EXPECT_EQ(presenter.calls[0].caption, "提示");
    EXPECT_EQ(presenter.calls[0].icon, TMsgIcon::Warning);
    // What came before is shown; the rest is not rendered.
    EXPECT_EQ(Ids(view->m_bquestlist), (std::vector<std::string>{"a1"}));
    EXPECT_TRUE(view->m_xquestlist.empty());
    EXPECT_TRUE(view->isVisible());
}

TEST_F(ABViewTest, SwitchesPagesByPartAndByQuestion) {
    TPaperAnswer answers;
    std::vector<Q> many, electives;
    // Twelve questions a side make each page taller than the 700 px view, so reaching a late
    // question really needs scrolling.
    for (int i = 1; i <= 12; ++i) many.push_back({"a" + std::to_string(i), 1, "B"});
    for (int i = 1; i <= 12; ++i) electives.push_back({"x" + std::to_string(i), 1, "X"});
    auto paper = MakeABPaper(
        {{"1", "一、必修", many}, {"2", "二、选修", electives}, {"3", "三、必修", {{"z1", 3, "B"}}}},
        &answers);
    Show(paper.get(), &answers);
    view->show();
    QApplication::processEvents();

    // An elective question while page A shows: page B, scrolled to it.
    view->GoToQuest("x10");
    EXPECT_EQ(view->CurrentPage(), "B");
    // A bar that has left 0 proves the page was scrolled, and that x10 was not simply in sight
    // from the start.
    EXPECT_GT(view->PageScroll(false)->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(Visible(false, "S10"));
    EXPECT_EQ(view->fnGetCurrentQuestion()->QuestionID, "x10");

    view->GoToQuest("a12");
    EXPECT_EQ(view->CurrentPage(), "A");
    EXPECT_TRUE(Visible(true, "S12"));

    // An unknown question changes nothing.
    view->GoToQuest("nope");
    EXPECT_EQ(view->CurrentPage(), "A");
    EXPECT_EQ(view->fnGetCurrentQuestion()->QuestionID, "a12");

    // Part 2 is only on page B; part 3 on page A, far down.
    view->GoToBookmark(2);
    EXPECT_EQ(view->CurrentPage(), "B");
    EXPECT_TRUE(Visible(false, "T2"));
    view->GoToBookmark(3);
    EXPECT_EQ(view->CurrentPage(), "A");
    EXPECT_TRUE(Visible(true, "T3"));
    view->GoToBookmark(1);  // on page A too: stays, back at the top
    EXPECT_EQ(view->CurrentPage(), "A");
    // The expected position is the checkpoint's own top and not 0, so the check holds whatever
    // margin lies above the first heading.
    EXPECT_EQ(view->PageScroll(true)->verticalScrollBar()->value(), view->RV_A->CheckpointTop("T1"));

    // The titles switch the pages.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once and leaves ownership here, so one event can serve both titles. A
    // release without a press before it is enough to switch.
    QApplication::sendEvent(view->lblBTitle, &release);
    EXPECT_EQ(view->CurrentPage(), "B");
    QApplication::sendEvent(view->lblATitle, &release);
    EXPECT_EQ(view->CurrentPage(), "A");
}

TEST_F(ABViewTest, AnswersReachTheSessionAndHostOperationsAnswer) {
    TPaperAnswer answers;
    auto paper =
        MakeABPaper({{"1", "一、单选题", {{"a1", 1, "B"}}}, {"2", "二、判断题", {{"j1", 3, "X"}}}}, &answers);
    answers.FindAnswer("1-a1")->StuAnswer = "C";  // a saved answer is shown, never reported
    Show(paper.get(), &answers);
    view->show();
    // Drops what was recorded while the paper was drawn, so that the count further down covers the
    // two clicks alone.
    event->calls.clear();

    TQuestionControls* c = view->ControlsOf("1-a1");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->options.size(), 4u);
    // The saved "C" is the third option, index 2, as OptionOrders is "ABCD". The click on index 1
    // that follows must be reported as "B".
    EXPECT_TRUE(c->options[2]->isChecked());
    c->options[1]->click();
    TQuestionControls* j = view->ControlsOf("3-j1");
    ASSERT_NE(j, nullptr);
    ASSERT_FALSE(j->options.empty());
    j->options[0]->click();
    std::vector<std::string> reported;
    for (const auto& call : event->calls)
        if (call.op == "OnDoCurrentQuestion")
            reported.push_back(call.key + " " + std::to_string(call.cmdtype) + " " + call.value);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], "1-a1 0 B");
    // rfind with position 0 is a prefix test: key and command type are fixed, while the value sent
    // for this kind is left open.
    EXPECT_EQ(reported[1].rfind("3-j1 0 ", 0), 0u) << reported[1];
    EXPECT_EQ(view->fnGetCurrentQuestion()->QuestionID, "j1");

    std::shared_ptr<bool> flag;
    view->GetQuestionChangeTag(flag);
    ASSERT_TRUE(flag);
    // Comparing the shared pointers shows that the caller gets the view's own flag and not a copy,
    // so a change on one side is seen on the other.
    EXPECT_EQ(flag, view->m_Changing);
    EXPECT_FALSE(view->CanSwitchQuestion());
    EXPECT_EQ(view->CanAutoHandPaper(), 3);
    view->SetExamPause(true);
    EXPECT_TRUE(view->qx_bPause);
    EXPECT_FALSE(view->ExamRollback("j1", "3", 30, 0));
    // None of these calls may move the current question. With both questions on show, stepping to
    // the next or previous one has no effect, and j1, the last one answered, stays current.
    view->DoOnMinProcess();
    view->NextQuest();
    view->PrioQuest();
    view->RefreshCurQuest();
    EXPECT_EQ(view->fnGetCurrentQuestion()->QuestionID, "j1");
}

TEST_F(ABViewTest, ScreenshotsOfBothPagesOnTheSamplePaper) {
    auto sample = qxtest::MakeSamplePaper();
    // The sample bank marks no question; the first four parts go to the compulsory paper here.
    for (size_t i = 0; i < sample->paper->ClassifyList.size() && i < 4; ++i)
        for (int index : sample->paper->OrderList[sample->paper->ClassifyList[i]->ID])
            sample->paper->QuestionList[static_cast<size_t>(index)]->IsMustLearn = "B";
    Show(sample->paper.get(), &sample->answers);
    EXPECT_FALSE(view->m_bquestlist.empty());
    EXPECT_FALSE(view->m_xquestlist.empty());
    EXPECT_TRUE(presenter.calls.empty());
    // The composite question has to be among the parts left elective, because the last round
    // expects to find it on page B.
    qx::TQuestion* comp = sample->OfKind(7);
    ASSERT_NE(comp, nullptr);
    for (const char* page : {"A", "B", "B_composite"}) {
        const QStringList saved = QX_SaveScreenshots(
            QX_BINARY_DIR "/screenshots", QString("ab_view_page") + page, [&](QSize screen) {
                view->resize(screen);
                view->move(0, 0);
                view->show();
                // "B_composite" takes the else branch as well: page B is opened first and then
                // scrolled to the composite question.
                if (std::string(page) == "A") view->lblATitleClick();
                else view->lblBTitleClick();
                // The new size has to be laid out before GoToQuest scrolls and before the title
                // widths are measured, or both would work with the previous screen's geometry.
                QApplication::processEvents();
                if (std::string(page) == "B_composite") {
                    view->GoToQuest(comp->QuestionID);
                    EXPECT_EQ(view->CurrentPage(), "B");
                }
                // Nothing of either title is cut off.
                for (QLabel* l : {view->lblATitle, view->lblBTitle})
                    EXPECT_LE(l->sizeHint().width(), l->width())
                        << l->text().toStdString() << " at " << screen.width();
                return QList<QWidget*>{view.get()};
            });
        // Each name gives two pictures, so the three rounds leave six files.
        EXPECT_EQ(saved.size(), 2);
    }
}

}  // namespace
}  // namespace qx
