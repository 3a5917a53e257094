// Written answers by pen and the done box in the paper views that show many questions at once
// (whole paper and A/B): every pen question has a pad and a stroke file of its own, strokes on a
// pad answer its question (and clearing them withdraws the answer), strokes kept on disk answer
// the question when the paper is shown again, and the done box keeps what the examinee set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

#include <filesystem>
#include <memory>

#include "appcore/wait_until.h"
#include "base/clock.h"
#include "base/durable_file.h"
#include "files/answers/answer_log.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/integrity_factor.h"
#include "model/config/qx_config.h"
#include "model/contracts/paper_show_intf.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/helpers/view_helpers.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/input/keyboard_state.h"
#include "platform/storage/file_system.h"
#include "views/ab/ab_quest_show.h"
#include "views/base/question_controls.h"
#include "views/pen/pen_file.h"
#include "views/pen/pen_pad.h"
#include "views/support/tablet_pen.h"
#include "views/support/view_fixture.h"
#include "views/whole/all_quest_show.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

// One part: two written answers, a subjective and an operation question.
std::unique_ptr<TPaper> MakePenPaper(TPaperAnswer& answers) {
    auto paper = std::make_unique<TPaper>();
    paper->ModuleName = "写作";
    auto c = std::make_unique<TClassify>();
    c->ID = "1";
    c->Name = "一、简答题";
    paper->ClassifyList.push_back(std::move(c));
    const std::pair<const char*, int> qs[] = {{"w1", 9}, {"w2", 9}, {"s1", 8}, {"o1", 5}};
    int flow = 0;
    for (const auto& [id, kind] : qs) {
        std::unique_ptr<TQuestion> q;
        if (kind == 5) q = std::make_unique<TOperationQuestion>();
        else if (kind == 8) q = std::make_unique<TSubjectiveQuestion>();
        else q = std::make_unique<TExternalQuestion>();
        q->QuestionID = id;
        q->QuestionType = kind;
        q->ClassifyID = "1";
        q->QFlowID = flow++;
        q->IsMustLearn = "B";
        q->Score = 5;
        q->questiondescription = std::string("{\\rtf1 stem ") + id + "\\par}";
        auto a = std::make_unique<TQuestionAnswer>(q->Get_QuestionKey());
        a->Question = q.get();
        answers.AddAnswer(std::move(a));
        paper->OrderList["1"].push_back(static_cast<int>(paper->QuestionList.size()));
        paper->QuestionList.push_back(std::move(q));
    }
    return paper;
}

enum class ViewKind { Whole, AB };

class PenAnswerTest : public ::testing::TestWithParam<ViewKind> {
protected:
    void SetUp() override {
        qxtest::App();
        std::string tmpl = (fs::temp_directory_path() / "qxpenans.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        session.SettleRun(qx::TRunWay::Practice, false);
        config =
            std::make_unique<TQXConfig>(factory.get(), dir + "/", qx::platform::FileSystem(), qx::Clock());
        config->SetClientDataPath(dir + "/data");
        event->saveAnswerParams = {{"StudentNo", "S01"},
                                   {"SvrChCID", "7"},
                                   {"serverstarttime", "20261214090000"},
                                   {"StuPermitcardId", "A1001"}};
        SetMessagePresenter(&presenter);
        pen::TfrmPen_TStudy::ResetLastPenPage();
        paper = MakePenPaper(answers);
    }
    void TearDown() override {
        view.reset();
        SetMessagePresenter(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    TQuestShowParts penAnswerParts() {
        return {&session, &session.Run(), &Clock(),   &presenter,      &platform::KeyboardState(),
                {},       nullptr,        &answerLog, &integrityFactor};
    }
    // A new view of the kind under test showing the paper with the pen.
    void Show() {
        view.reset();
        if (GetParam() == ViewKind::Whole)
            view = std::make_unique<TfrmAllQuestShow>(nullptr, penAnswerParts());
        else view = std::make_unique<TfrmABQuestShow>(nullptr, penAnswerParts());
        view->SetEncryptFactory(factory);
        view->Package.SAQInWay = 1;
        view->resize(1100, 760);
        view->show();
        event->answers = &answers;
        view->ShowPaper(paper.get(), &answers, config.get(), event);
        QApplication::processEvents();
        // The whole paper builds what is below its first screen on the turns of the loop after it.
        if (auto* whole = dynamic_cast<TfrmAllQuestShow*>(view.get()))
            while (whole->Building()) QApplication::processEvents();
    }
    TQuestion* Q(const std::string& id) const {
        for (const auto& q : paper->QuestionList)
            if (q->QuestionID == id) return q.get();
        return nullptr;
    }
    TQuestionAnswer* A(const std::string& id) const { return answers.FindAnswer(Q(id)->Get_QuestionKey()); }
    TQuestionControls* C(const std::string& id) const { return view->ControlsOf(Q(id)->Get_QuestionKey()); }
    pen::TfrmPen_TStudy* Pad(const std::string& id) const {
        TQuestionControls* c = C(id);
        return c ? qobject_cast<pen::TfrmPen_TStudy*>(c->penPad.data()) : nullptr;
    }
    // One stroke written with a tablet pen on the pad's drawing surface.
    static void Write(pen::TfrmPen_TStudy* pad) {
        qxtest::TabletStroke(pad->findChild<QWidget*>("Image1"), qxtest::Zigzag(60, 60, 9, 15, 5));
    }
    static size_t StrokesOnDisk(const std::string& file) {
        std::string bytes;
        if (!ReadFileBytes(file, bytes)) return 0;
        pen::x_write_data d;
        if (pen::DecodeQtxd(bytes, d) != pen::QtxdRead::Ok) return 0;
        size_t n = 0;
        for (const auto& p : d.pages) n += p.lines.size();
        return n;
    }

    std::string dir;
    TSessionState session;
    std::shared_ptr<TEncryptFactory> factory = std::make_shared<TEncryptFactory>();
    std::unique_ptr<TQXConfig> config;
    std::shared_ptr<TScriptedPaperEvent> event = std::make_shared<TScriptedPaperEvent>();
    TRecordingMessagePresenter presenter;
    TAnswerLogState answerLog;  // the run's
    TIntegrityFactor integrityFactor;
    TPaperAnswer answers;
    std::unique_ptr<TPaper> paper;
    std::unique_ptr<TfrmQuestShowBase> view;
};

TEST_P(PenAnswerTest, EveryPenQuestionIsWrittenOnItsOwnPadAndCountsAsAnswered) {
    Show();
    pen::TfrmPen_TStudy* p1 = Pad("w1");
    pen::TfrmPen_TStudy* p2 = Pad("w2");
    ASSERT_TRUE(p1 && p2) << "each pen question has its pad";
    EXPECT_NE(p1, p2);
    EXPECT_EQ(view->findChildren<pen::TfrmPen_TStudy*>().size(), 2);
    const std::string f1 = p1->Model().PenDataFile(), f2 = p2->Model().PenDataFile();
    EXPECT_NE(f1, f2);
    EXPECT_EQ(fs::path(f1).filename(), "w1.qtxd");
    EXPECT_EQ(fs::path(f2).filename(), "w2.qtxd");
    EXPECT_FALSE(HaveAnswer(Q("w1"), &answers));

    // Both pads take the pen, each writing its own file, and each answer reaches the session.
    Write(p1);
    ASSERT_TRUE(waitUntil([&] { return !A("w1")->StuAnswer.empty(); }, 5000));
    Write(p2);
    ASSERT_TRUE(waitUntil([&] { return !A("w2")->StuAnswer.empty(); }, 5000));
    Write(p2);
    ASSERT_TRUE(waitUntil([&] { return StrokesOnDisk(f2) == 2; }, 5000));
    EXPECT_EQ(StrokesOnDisk(f1), 1u);
    EXPECT_EQ(A("w1")->StuAnswer, "w1.qtxd");
    EXPECT_EQ(A("w2")->StuAnswer, "w2.qtxd");
    EXPECT_TRUE(Q("w1")->QFinish && Q("w2")->QFinish);
    EXPECT_TRUE(HaveAnswer(Q("w1"), &answers) && HaveAnswer(Q("w2"), &answers));
    int reports = 0;
    for (const auto& c : event->calls)
        if (c.op == "OnDoCurrentQuestion" && c.key == Q("w1")->Get_QuestionKey()) {
            ++reports;
            EXPECT_EQ(c.cmdtype, CmdType_Result);
        }
    EXPECT_EQ(reports, 1);

    // Clearing the only page of the second pad withdraws its answer.
    p2->SetConfirmClear([] { return true; });
    p2->bt_clearClick();
    EXPECT_EQ(A("w2")->StuAnswer, "");
    EXPECT_FALSE(Q("w2")->QFinish);
    EXPECT_EQ(StrokesOnDisk(f2), 0u);
}

// Each pad's buttons show their whole text ("< 前一页", "后一页 >"), inside the pad, also when
// the paper was built before the view had its width (the client builds it, then lays it out).
TEST_P(PenAnswerTest, PadButtonsShowTheirWholeText) {
    view.reset();
    if (GetParam() == ViewKind::Whole) view = std::make_unique<TfrmAllQuestShow>(nullptr, penAnswerParts());
    else view = std::make_unique<TfrmABQuestShow>(nullptr, penAnswerParts());
    view->SetEncryptFactory(factory);
    view->Package.SAQInWay = 1;
    event->answers = &answers;
    view->ShowPaper(paper.get(), &answers, config.get(), event);
    view->resize(1600, 900);
    view->show();
    QApplication::processEvents();
    if (auto* whole = dynamic_cast<TfrmAllQuestShow*>(view.get()))
        while (whole->Building()) QApplication::processEvents();
    for (const char* id : {"w1", "w2"}) {
        pen::TfrmPen_TStudy* pad = Pad(id);
        ASSERT_NE(pad, nullptr);
        QWidget* panel = pad->parentWidget();
        ASSERT_NE(panel, nullptr);
        QWidget* page = panel->parentWidget();
        ASSERT_NE(page, nullptr);
        // The panel follows its page: 50 narrower, at most 1024; the pad fills it.
        EXPECT_EQ(panel->width(), std::min(page->width() - 50, 1024)) << id << " page " << page->width();
        EXPECT_EQ(panel->height(), panel->width() * 850 / 1500 + 50) << id;
        EXPECT_EQ(pad->size(), panel->size()) << id;
        for (QPushButton* b : pad->findChildren<QPushButton*>()) {
            if (!b->isVisibleTo(pad) || b->text().isEmpty()) continue;
            const int text = b->fontMetrics().horizontalAdvance(b->text());
            EXPECT_GE(b->width(), text + 8)
                << id << " " << b->text().toStdString() << " pad " << pad->width();
            EXPECT_LE(b->mapTo(pad, QPoint(b->width(), 0)).x(), pad->width())
                << id << " " << b->text().toStdString();
        }
    }
}

TEST_P(PenAnswerTest, StrokesKeptOnDiskAnswerTheQuestionWhenThePaperIsShownAgain) {
    Show();
    Write(Pad("w1"));
    ASSERT_TRUE(waitUntil([&] { return !A("w1")->StuAnswer.empty(); }, 5000));
    // A new run: the answer record of the pen answer was never written, the stroke file was.
    view.reset();
    for (const auto& q : paper->QuestionList) {
        A(q->QuestionID)->StuAnswer.clear();
        q->QFinish = false;
    }
    event->calls.clear();
    Show();
    EXPECT_EQ(A("w1")->StuAnswer, "w1.qtxd");
    EXPECT_TRUE(Q("w1")->QFinish);
    EXPECT_EQ(A("w2")->StuAnswer, "") << "a pad with no strokes answers nothing";
    EXPECT_EQ(Pad("w1")->Model().Document().pages.size(), 1u) << "the strokes are shown again";

    // Strokes gone from disk: the pen answer is withdrawn when the paper is shown again.
    const std::string file = Pad("w1")->Model().PenDataFile();
    view.reset();
    fs::remove(file);
    Show();
    EXPECT_EQ(A("w1")->StuAnswer, "");
    EXPECT_FALSE(Q("w1")->QFinish);
}

TEST_P(PenAnswerTest, UntickingTheDoneBoxStaysUntickedInTheSessionAndWhenDrawnAgain) {
    for (const char* id : {"s1", "o1"}) {
        SCOPED_TRACE(id);
        Show();
        QCheckBox* box = C(id)->doneBox;
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->isChecked());
        box->click();
        EXPECT_EQ(A(id)->StuAnswer, "True");
        EXPECT_TRUE(Q(id)->QFinish);
        box->click();
        EXPECT_FALSE(box->isChecked());
        EXPECT_EQ(A(id)->StuAnswer, "");
        EXPECT_FALSE(Q(id)->QFinish);
        EXPECT_FALSE(HaveAnswer(Q(id), &answers));
        // Drawn again (a zoom, a further visit, a resume): the box stays as the examinee left it.
        Show();
        EXPECT_FALSE(C(id)->doneBox->isChecked());
        EXPECT_EQ(A(id)->StuAnswer, "");
        C(id)->doneBox->click();
        Show();
        EXPECT_TRUE(C(id)->doneBox->isChecked());
    }
}

INSTANTIATE_TEST_SUITE_P(Views, PenAnswerTest, ::testing::Values(ViewKind::Whole, ViewKind::AB),
                         [](const ::testing::TestParamInfo<ViewKind>& p) {
                             return p.param == ViewKind::Whole ? "Whole" : "AB";
                         });

}  // namespace
}  // namespace qx
