// The confirmation summary and notice texts, the two small hand-in windows and the hand-in view,
// with screenshots of each at the two desktop sizes.
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "session/handin/frm_hand_paper.h"
#include "session/handin/frm_hand_paper_confirm.h"
#include "session/handin/hand_paper_texts.h"
#include "session/support/handin_support.h"
#include "views/frame/screenshot.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace qx {
namespace {

// Adjacent literals are joined at compile time, so QX_BINARY_DIR must be a string literal. The
// pictures go below the build folder.
const QString kShots = QX_BINARY_DIR "/screenshots";

// Each row fixes the exact text for one branch of the summary. A part is named by the piece of its
// title before the space: "第一部分 单选题" appears as “第一部分”.
TEST(HandPaperTexts, Summary) {
    // Three parts of two questions; keys 1-Q1..1-Q6.
    auto paper = test::MakePaper({{"第一部分 单选题", 2}, {"第二部分", 2}, {"第三部分", 2}});
    struct Case {
        const char* name;
        std::vector<std::string> answered;
        // Order of the values: current part (-1 for none), a flag for each part, whether part
        // limits apply. The current part is not counted as unentered even when its flag is false:
        // {0, {false, false, false}} gives 2 parts, and {-1, {true, false, false}} also gives 2.
        THandPaperBoardState board;
        int modules;
        const char* expected;
    } cases[] = {
        {"all answered, no limits",
         {"1-Q1", "1-Q2", "1-Q3", "1-Q4", "1-Q5", "1-Q6"},
         {0, {}, false},
         1,
         "全部作答完成"},
        {"some open, no limits",
         {"1-Q1", "1-Q4", "1-Q5"},
         {0, {}, false},
         1,
         "还有3道题未作答\r\n请确定全部答完后交卷！"},
        {"limits: current part done, two parts not entered",
         {"1-Q1", "1-Q2"},
         {0, {false, false, false}, true},
         1,
         "还有2个部分未进入作答，“第一部分”已全部作答,请确认作答完毕后交卷"},
        {"limits: parts not entered and open items",
         {"1-Q1"},
         {0, {false, false, false}, true},
         1,
         "还有2个部分没有进入作答，“第一部分”还有1道题未作答"},
        {"limits: all entered, open items",
         {},
         {1, {true, false, true}, true},
         1,
         "所有部分已进入作答，“第二部分”还有2道题未作答"},
        {"limits: all entered and done",
         {"1-Q3", "1-Q4"},
         {1, {true, false, true}, true},
         1,
         "所有部分已完成作答"},
        {"limits: no current part",
         {},
         {-1, {true, false, false}, true},
         1,
         "还有2个部分未进入作答，请确认作答完毕后交卷"},
        {"limits: no current part, all entered", {}, {-1, {true, true, true}, true}, 1, "所有部分已完成作答"},
        {"several subjects put the subject first",
         {"1-Q1", "1-Q2", "1-Q3", "1-Q4", "1-Q5", "1-Q6"},
         {0, {}, false},
         3,
         "综合能力全部作答完成"},
    };
    for (const auto& c : cases) {
        auto answers = test::MakeAnswers(*paper, c.answered);
        // Counts and text must be made from the same board, since the wording names the current
        // part. Without limits the open questions of the whole paper are counted: Q1, Q4 and Q5
        // answered out of six leave 3.
        const THandPaperCounts counts = QX_CountUnanswered(*paper, answers.get(), 0, c.board);
        // The subject name is passed on each call but shows up only in the row with 3 modules;
        // with 1 module it is left out.
        EXPECT_EQ(QX_HandPaperSummaryText(counts, 0, c.board, c.modules, "综合能力"), c.expected) << c.name;
    }
}

TEST(HandPaperTexts, InterpretationPaperCountsRecordedAnswers) {
    auto paper = test::MakePaper({{"口译", 3}});
    // This question is not counted as open. With the second one recorded, the third alone remains,
    // which gives the total of 1.
    paper->QuestionList[0]->QTypeKY = 4;
    paper->QuestionList[1]->QFinish2 = true;
    const THandPaperBoardState board{0, {}, false};
    // No answer list is passed: for this paper the state comes from QFinish2 on the questions
    // themselves, so a null pointer is allowed here.
    const THandPaperCounts counts = QX_CountUnanswered(*paper, nullptr, 1, board);
    EXPECT_EQ(counts.total, 1);
    // Unlike the ordinary paper's text, this one gives no number of open questions.
    EXPECT_EQ(QX_HandPaperSummaryText(counts, 1, board, 1, ""), "还有题目未作答\r\n请确定全部答完后交卷！");
    paper->QuestionList[2]->QFinish2 = true;
    // The argument 2 reads the same flags as 1. With the third question recorded nothing is open
    // any more.
    EXPECT_EQ(QX_HandPaperSummaryText(QX_CountUnanswered(*paper, nullptr, 2, board), 2, board, 1, ""),
              "全部作答完成");
}

TEST(HandPaperTexts, CompositeCountsEachSubQuestion) {
    // A part with no questions leaves QuestionList empty, so the composite added by hand below
    // gets index 0.
    auto paper = test::MakePaper({{"综合", 0}});
    auto comp = std::make_unique<TCompagesQuestion>();
    comp->QuestionType = 7;
    comp->QuestionID = "C1";
    for (const char* small : {"1", "2", "3"}) {
        auto sub = std::make_unique<TExternalQuestion>();
        sub->QuestionType = 1;
        sub->subquestionid = "C1";
        sub->SmallID = small;
        comp->AddSubQuestion(std::move(sub));
    }
    // The order list holds indexes into QuestionList. This 0 becomes valid with the push on the
    // next line, and the two must stay in step.
    paper->OrderList["1"].push_back(0);
    paper->QuestionList.push_back(std::move(comp));
    auto answers = std::make_unique<TPaperAnswer>();
    // comp was moved from and is null by now, so the composite is fetched again from the paper
    // that owns it.
    auto* c = static_cast<TCompagesQuestion*>(paper->QuestionList[0].get());
    for (auto& sub : c->SubQuestionList) {
        auto a = std::make_unique<TQuestionAnswer>(sub->QuestionKey());
        // One of three sub-questions has an answer, so the count must be 3 - 1 = 2. Counting the
        // composite as a single question would give 1 or 0.
        if (sub->SmallID == "2") a->StuAnswer = "B";
        answers->AddAnswer(std::move(a));
    }
    EXPECT_EQ(QX_CountUnanswered(*paper, answers.get(), 0, {0, {}, false}).total, 2);
}

TEST(HandPaperTexts, EarlyNotice) {
    // The first argument picks the rule. With 0 and -1 the text uses the second number, the
    // minutes after the start; with 2 it uses the third, the minutes allowed before the end, where
    // 0 means no early hand-in at all.
    EXPECT_EQ(QX_CheckDo60MinText(0, 60, 15), "开考60分钟后考生方可交卷");
    EXPECT_EQ(QX_CheckDo60MinText(-1, 30, 0), "开考30分钟后考生方可交卷");
    EXPECT_EQ(QX_CheckDo60MinText(2, 60, 15), "当前科目只能提前15分钟交卷");
    EXPECT_EQ(QX_CheckDo60MinText(2, 60, 0), "当前科目不允许提前交卷");
    EXPECT_EQ(QX_CheckDo60MinCaption(5), "确定(5 秒)") << "a word on the button, not only the seconds";
}

TEST(HandPaperWindows, ConfirmationAsksOnceMore) {
    // Has to come before the first window, because Qt aborts when a widget is made without an
    // application object.
    test::HandinApp();
    struct Case {
        bool ask;
        bool answer;
        int result;
        // Result 1 hands in and 2 goes back. The last row has answer false but asks nothing, so
        // that answer is not used and the result is still 1.
        size_t questions;
    } cases[] = {{true, true, 1, 1}, {true, false, 2, 1}, {false, false, 1, 0}};
    for (const auto& c : cases) {
        TRecordingMessagePresenter presenter;
        presenter.defaultAnswer = c.answer;
        // A new window and presenter for each row, so that no result or recorded question carries
        // over from the row before.
        TfrmHandPaperConfirm2 w;
        w.SetAskConfirm(c.ask, presenter);
        w.show();
        EXPECT_TRUE(w.chkGoUndo->isHidden());
        // click() runs the connected slots before it returns, so the result and the recorded
        // question can be read at once.
        w.btnRet->click();
        EXPECT_EQ(w.result(), c.result);
        // Must be an ASSERT: calls[0] is read below and would be out of range on an empty list.
        ASSERT_EQ(presenter.calls.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(presenter.calls[0].text, kConfirmHandPaperQuestion);
            EXPECT_EQ(presenter.calls[0].type, 1);
        }
    }
    TfrmHandPaperConfirm2 w;
    w.show();
    w.RzBmpButton1->click();
    EXPECT_EQ(w.result(), 2);
    // Never told how to ask: the hand-in button cannot confirm, so nothing is handed in.
    TfrmHandPaperConfirm2 unset;
    unset.show();
    unset.btnRet->click();
    EXPECT_EQ(unset.result(), 2);
}

TEST(HandPaperWindows, NoticeCountsDownAndCloses) {
    test::HandinApp();
    TfrmCheckDo60Min w;
    w.show();
    EXPECT_EQ(w.btnRet->text().toStdString(), QX_CheckDo60MinCaption(5));
    // The ticks are called by hand, so the test does not wait. The event loop does not run in
    // between, and the real timer cannot add a tick. From 5, four ticks show 4, 3, 2, 1 and the
    // fifth closes the window.
    for (int i = 4; i >= 1; --i) {
        w.AutoTimerTimer();
        EXPECT_EQ(w.btnRet->text().toStdString(), QX_CheckDo60MinCaption(i));
        EXPECT_TRUE(w.isVisible());
    }
    w.AutoTimerTimer();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.AutoTimer->isActive());

    TfrmCheckDo60Min early;
    early.show();
    // Closing by the button must stop the timer as well as running out does, or it would go on
    // ticking for a hidden window.
    early.btnRet->click();
    EXPECT_FALSE(early.isVisible());
    EXPECT_FALSE(early.AutoTimer->isActive());
}

TEST(HandPaperWindows, Screenshots) {
    test::HandinApp();
    TfrmHandPaperConfirm2 confirm;
    auto paper = test::MakePaper({{"第一部分 单选题", 5}, {"第二部分", 5}});
    // Current part 0 with limits on: two of its five questions are answered, so the picture shows
    // 3 open questions and one part not entered.
    const THandPaperBoardState board{0, {false, false}, true};
    auto answers = test::MakeAnswers(*paper, {"1-Q1", "1-Q2"});
    confirm.SetSummaryText(QString::fromStdString(QX_HandPaperSummaryText(
        QX_CountUnanswered(*paper, answers.get(), 0, board), 0, board, 2, "综合能力")));
    confirm.show();
    // The callback runs for a given screen size, places the window on it and returns the widgets
    // to paint. The expected 2 is one picture for each desktop size.
    EXPECT_EQ(QX_SaveScreenshots(kShots, "handin_confirm",
                                 [&](QSize s) {
                                     confirm.move(QX_CentreOn(s, confirm.size()));
                                     return QList<QWidget*>{&confirm};
                                 })
                  .size(),
              2);

    TfrmCheckDo60Min notice;
    notice.SetNoticeText(QString::fromStdString(QX_CheckDo60MinText(2, 60, 15)));
    notice.show();
    // A running countdown could change the button or close the notice while its pictures are
    // taken.
    notice.AutoTimer->stop();
    EXPECT_EQ(QX_SaveScreenshots(kShots, "handin_early_notice",
                                 [&](QSize s) {
                                     notice.move(QX_CentreOn(s, notice.size()));
                                     return QList<QWidget*>{&notice};
                                 })
                  .size(),
              2);
}

TEST(HandPaperWindows, ViewScreenshotsInItsThreeStates) {
    test::HandinApp();
    struct Shot {
        const char* name;
        int state;  // 0 in progress, 1 handed in, 2 failed
    } shots[] = {
        {"handin_view_doing", 0}, {"handin_view_ok", 1}, {"handin_view_fail", 2}, {"handin_view_giveup", 3}};
    for (const auto& shot : shots) {
        // Declared before the view, so it is destroyed after it and the view never outlives its
        // host.
        test::TFakeHandPaperViewHost host;
        host.session.G_EPfType = "1";
        host.session.G_iEPfType = 1;
        host.session.G_TotalScore = 855000;
        TfrmHandPaper view(host);
        // Has to be set before StartHandPaper; with no delay the states follow one another without
        // waiting.
        view.ctrl.stateDelayMs = 0;
        view.show();
        view.StartHandPaper();
        // State 3 is the success state plus a click on the quit button, so it goes through the
        // same steps as state 1 first.
        if (shot.state == 1 || shot.state == 3) {
            view.HandPaperOk();
            view.ctrl.TickCountdown();
            // The tick changes the controller; the refresh brings that change into the widgets.
            view.refresh();
        }
        if (shot.state == 3) view.btnQuitExam->click();
        if (shot.state == 2) view.HandPaperFail("交卷确认失败");
        // No timer may change the view between the two pictures or before the checks below.
        for (QTimer* t : {view.tmrHandOut, view.tmrScore, view.tmrCountdown}) t->stop();
        EXPECT_EQ(QX_SaveScreenshots(kShots, shot.name,
                                     [&](QSize s) {
                                         view.setGeometry(QRect(QPoint(0, 0), s));
                                         return QList<QWidget*>{&view};
                                     })
                      .size(),
                  2);
        EXPECT_EQ(view.RzBmpReTryHander->isVisible(), shot.state == 2) << shot.name;
        EXPECT_EQ(view.pnlQuitExamHintFirst->isVisible(), shot.state == 3) << shot.name;
        EXPECT_EQ(view.lblDeviceNo->text(), "A-012");
        // The picture's text is also its accessible name: assistive technology reads the state.
        const char* said[] = {"正在交卷，请稍候……", "交卷成功", "交卷失败", "交卷成功"};
        EXPECT_EQ(view.img->accessibleName(), QString(said[shot.state])) << shot.name;
    }
}

// The view is made with the exam window long before the hand-in: its picture is drawn when it
// shows, and the one-second refreshes redraw it only when the state changes.
TEST(HandPaperWindows, PictureIsDrawnWhenShownAndRedrawnOnlyOnAChange) {
    test::HandinApp();
    test::TFakeHandPaperViewHost host;
    TfrmHandPaper view(host);
    view.ctrl.stateDelayMs = 0;
    // A refresh before the first show sets the accessible name but draws nothing.
    view.refresh();
    EXPECT_TRUE(view.img->pixmap().isNull()) << "nothing drawn for a view not shown";
    EXPECT_EQ(view.img->accessibleName(), QString("正在交卷，请稍候……"));
    view.show();
    view.StartHandPaper();
    // The copy shares its data with the label's pixmap and keeps the same cache key, which the
    // check after the refresh relies on.
    const QPixmap doing = view.img->pixmap();
    ASSERT_FALSE(doing.isNull());
    // Pixels are compared here because a pixmap drawn separately has another cache key even when
    // it looks the same.
    EXPECT_EQ(doing.toImage(), QX_HandPaperPicture(THandPaperPicture::imgdoing, view.img->size()).toImage());
    view.refresh();
    // Equal pixels would not prove this: a redrawn picture would look alike but carry a new cache
    // key.
    EXPECT_EQ(view.img->pixmap().cacheKey(), doing.cacheKey()) << "the same state is not drawn again";
    view.HandPaperOk();
    EXPECT_EQ(view.img->pixmap().toImage(),
              QX_HandPaperPicture(THandPaperPicture::imgok, view.img->size()).toImage());
    EXPECT_EQ(view.img->accessibleName(), QString("交卷成功"));
    for (QTimer* t : {view.tmrHandOut, view.tmrScore, view.tmrCountdown}) t->stop();
}

// The ring of the state picture never runs into the title or the finished subject's line: at the
// desktop sizes, on a low screen, and with a title too long for the room beside the examinee card.
// The title stands on one line on the screen, shrunk to fit (not below 16 points) or elided
// with the whole title in its tooltip.
TEST(HandPaperWindows, MarkStaysClearOfTheTitles) {
    test::HandinApp();
    const QSize sizes[] = {{1366, 768}, {1920, 1080}, {1024, 768}, {1280, 720}, {1024, 600}};
    const std::string titles[] = {"2026年度专业技术人员职业资格考试",
                                  "2026年度全国专业技术人员职业资格考试（笔译综合能力与笔译实务）第二科目"};
    // Two titles at five sizes make ten views, each with its own host, so no font size or elision
    // is left over from the one before.
    for (const std::string& title : titles)
        for (QSize size : sizes) {
            test::TFakeHandPaperViewHost host;
            host.examProject = title;
            TfrmHandPaper view(host);
            view.ctrl.stateDelayMs = 0;
            // The size is set before the view is shown, so the first layout already uses it.
            view.setGeometry(QRect(QPoint(0, 0), size));
            view.show();
            view.StartHandPaper();
            view.HandPaperOk();
            view.refresh();
            for (QTimer* t : {view.tmrHandOut, view.tmrScore, view.tmrCountdown}) t->stop();
            const QString where =
                QString("%1x%2 %3").arg(size.width()).arg(size.height()).arg(QString::fromStdString(title));
            const QRect ring = view.checkMarkRect();
            ASSERT_TRUE(view.lblHint->isVisible()) << where.toStdString();
            ASSERT_TRUE(view.lblCurrent->isVisible()) << "two subjects: the finished one is named";
            // geometry() is relative to the parent widget, so it can be compared with the ring
            // only while the labels are direct children of the view. Rectangles that touch without
            // sharing a pixel pass.
            EXPECT_FALSE(ring.intersects(view.lblHint->geometry()))
                << where.toStdString() << ": ring " << ring.top() << ", title bottom "
                << view.lblHint->geometry().bottom();
            EXPECT_FALSE(ring.intersects(view.lblCurrent->geometry()))
                << where.toStdString() << ": ring " << ring.top() << ", subject line bottom "
                << view.lblCurrent->geometry().bottom();
            EXPECT_FALSE(view.lblCurrent->geometry().intersects(view.lblHint->geometry()))
                << where.toStdString();
            EXPECT_TRUE(view.rect().contains(ring)) << where.toStdString();
            EXPECT_TRUE(view.rect().contains(view.lblHint->geometry())) << where.toStdString();
            EXPECT_FALSE(view.lblHint->wordWrap()) << where.toStdString();
            // pointSize() is -1 for a font set in pixels, so this also requires the title's size
            // to be set in points.
            EXPECT_GE(view.lblHint->font().pointSize(), 16) << where.toStdString();
            const QString shown = view.lblHint->Shown();
            EXPECT_FALSE(shown.contains('\n')) << where.toStdString();
            // Measured with the label's own font after any shrinking, and on the text as painted;
            // text() still holds the full title when Shown() is elided.
            EXPECT_LE(QFontMetrics(view.lblHint->font()).horizontalAdvance(shown), view.lblHint->width())
                << where.toStdString();
            EXPECT_EQ(view.lblHint->toolTip(), view.lblHint->Elided() ? view.lblHint->text() : QString())
                << where.toStdString();
            // The card is compared only where the layout shows it; a hidden widget's geometry says
            // nothing about what is on the screen.
            if (!view.pnlStuCard->isHidden()) {
                EXPECT_FALSE(view.pnlStuCard->geometry().intersects(view.lblHint->geometry()))
                    << where.toStdString();
            }
        }
}

TEST(HandPaperWindows, BlankSeatShowsNotSet) {
    test::HandinApp();
    test::TFakeHandPaperViewHost host;
    // Two spaces, not an empty string: a seat of blanks must count as not set.
    host.seat = "  ";
    TfrmHandPaper view(host);
    view.show();
    EXPECT_EQ(view.lblDeviceNo->text(), "未设置");
}

}  // namespace
}  // namespace qx
