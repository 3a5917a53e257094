// The main exam window drawn from the assembled session on the sample practice paper, offscreen:
// a click on a tile moves the controller's current question, and answers given through the
// controller reach the tiles. Screenshots at both screen sizes.
#include "session/support/exam_session_fixture.h"

#include "session/mainwin/main_form.h"
#include "session/mainwin/quest_board.h"
#include "views/frame/screenshot.h"
#include "views/frame/theme.h"

#include <QTest>

namespace qxtest {
namespace {

class AssemblyWindow : public ExamSessionTest {
protected:
    void SetUp() override {
        ExamSessionTest::SetUp();
        static const bool fonts = [] {
            qx::InstallCjkFontSubstitutions();
            return true;
        }();
        (void)fonts;
        qx::SetMessagePresenter(&presenter);
        ASSERT_TRUE(exam->Start());
        exam->Ctrl().ShowSpecQuestion();
        exam->Ctrl().ShowSpecQuestion2();
        w = std::make_unique<qx::Tfrmmain>(exam->FormModel());
        w->resize(1366, 768);
        w->Init();
        w->show();
    }
    void TearDown() override {
        w.reset();
        qx::SetMessagePresenter(nullptr);
        ExamSessionTest::TearDown();
    }
    std::unique_ptr<qx::Tfrmmain> w;
};

TEST_F(AssemblyWindow, TileClicksMoveTheControllerAndAnswersReachTheTiles) {
    const qx::TMainCtrl& c = exam->Ctrl();
    ASSERT_EQ(w->panelCount(), c.GroupCount());
    int tiles = 0;
    for (int i = 0; i < w->panelCount(); ++i) tiles += w->panel(i)->questImageCnt();
    EXPECT_EQ(tiles, exam->FormModel().QuestionCount());

    const int target = c.Groups()[0].tiles.at(2).questNum;
    QTest::mouseClick(w->panel(0)->tile(2), Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
    EXPECT_EQ(c.CurrentQuest().questIndex, target);
    EXPECT_TRUE(w->panel(0)->tile(2)->selectMark());
    EXPECT_FALSE(w->panel(0)->tile(0)->selectMark());

    // An answer given in the question view shows on its tile.
    qx::TQuestion* q = c.GetQuestByQFlowID(target);
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(w->panel(0)->tile(2)->doMark());
    exam->Ctrl().OnDoCurrentQuestion(q->Get_QuestionKey(), qx::CmdType_Result, q->QuestionType == 3 ? "1" : "A");
    EXPECT_TRUE(w->panel(0)->tile(2)->doMark());
    exam->Ctrl().OnDoCurrentQuestion(q->Get_QuestionKey(), qx::CmdType_Mark, "");
    EXPECT_TRUE(w->panel(0)->tile(2)->tagMark());

    const QStringList paths = qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "assembly_main_window", [&](QSize s) {
        w->setGeometry(QRect(QPoint(0, 0), s));
        QApplication::processEvents();
        w->Changed(qx::mfcAll);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        return QList<QWidget*>{w.get()};
    });
    EXPECT_EQ(paths.size(), 2);
}

}  // namespace
}  // namespace qxtest
