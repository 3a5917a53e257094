// The whole-paper view on the sample paper as the examinee sees it, at both desktop sizes:
// the top of the paper, a later item after moving there, the paper zoomed in, and the volume
// panel of the paper-audio exam (build/screenshots/whole_*_<W>x<H>.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include "views/frame/screenshot.h"
#include "views/support/whole_fixture.h"

namespace {

using namespace qxtest;

class WholeScreenshots : public WholeFixture {
protected:
    void Save(const QString& name, const std::function<void()>& prepare) {
        const QStringList saved =
            qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", name, [&](QSize screen) {
                view->resize(screen);
                view->move(0, 0);
                QApplication::processEvents();
                prepare();
                QApplication::processEvents();
                return QList<QWidget*>{view.get()};
            });
        EXPECT_EQ(saved.size(), 2) << name.toStdString();
    }
};

TEST_F(WholeScreenshots, PaperTopMovedZoomedAndWithVolume) {
    MakeView();
    sample->AnswerOf(sample->OfKind(1))->StuAnswer = "B";
    view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
    Save("whole_top", [&] { view->scroll->verticalScrollBar()->setValue(0); });
    Save("whole_item5", [&] {
        view->m_subquestindex = 0;
        view->GoToQuest(view->m_questlist.front()->QuestionID);
        for (int i = 0; i < 5; ++i) view->NNextQuest();
    });
    Save("whole_zoom4", [&] {
        while (view->Image4Click()) AwaitZoom();
    });
    session.g_StuExamInfo->ExamType = 4;
    session.g_StuExamInfo->SpecialtySubjectCode = "1";
    MakeView();
    Save("whole_volume", [] {});
    EXPECT_TRUE(view->pnlVolume->isVisible());
}

}  // namespace
