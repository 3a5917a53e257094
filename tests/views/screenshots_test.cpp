// Every question kind of the sample practice paper as the examinee sees it, at both desktop
// sizes and at zoom 0 and 4 (build/screenshots/question_kind<k>_zoom<z>_<W>x<H>.png).
#include <gtest/gtest.h>

#include <QApplication>

#include <fstream>

#include "model/exam/question.h"
#include "views/frame/screenshot.h"
#include "views/support/view_fixture.h"

namespace {

using namespace qxtest;

class QuestionScreenshots : public ViewFixture {};

// Ten kinds at two zooms and two sizes give 40 pictures. A kind the sample lacks ends the test at
// once, because q is used right after the check.
TEST_F(QuestionScreenshots, EveryKindAtBothSizesAndZooms) {
    for (int kind = 1; kind <= 10; ++kind) {
        qx::TQuestion* q = sample->OfKind(kind);
        ASSERT_NE(q, nullptr) << kind;
        for (int zoom : {0, 4}) {
            const QString name = QString("question_kind%1_zoom%2").arg(kind).arg(zoom);
            const QStringList saved =
                qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", name, [&](QSize screen) {
                    view->resize(screen);
                    view->move(0, 0);
                    view->m_VZoomParam = zoom;
                    // TestView::Show only raises this index to a composite's first flow number and
                    // does not lower it, so it goes back to 0 before each picture. The events are
                    // run before Show so that the page is fitted to the new viewport width.
                    view->m_subquestindex = 0;
                    QApplication::processEvents();
                    Show(q);
                    QApplication::processEvents();
                    return QList<QWidget*>{view.get()};
                });
            EXPECT_EQ(saved.size(), 2) << name.toStdString();
        }
    }
    // Showing reports no answer (composites refresh the answer board only).
    for (const auto& c : event->calls) EXPECT_NE(c.op, "OnDoCurrentQuestion") << c.key;
}

TEST_F(QuestionScreenshots, TypingQuestionWithItsLongerHint) {
    // The cast needs kind 5 to be a TOperationQuestion. Changing OpType stays within this test, as
    // SetUp builds a fresh paper.
    auto* q = static_cast<qx::TOperationQuestion*>(sample->OfKind(5));
    q->OpType = 11;
    const QStringList saved =
        qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "question_kind5_typing", [&](QSize screen) {
            view->resize(screen);
            view->move(0, 0);
            Show(q);
            QApplication::processEvents();
            return QList<QWidget*>{view.get()};
        });
    EXPECT_EQ(saved.size(), 2);
}

TEST_F(QuestionScreenshots, AnsweredQuestionWithCollectAndAnswerButtons) {
    const std::string ini = dataDir + "/Config_epaper.ini";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Load reads it.
    std::ofstream(ini) << "[comm]\nProductClassify=personal\nCanSeeAnswerAndAnalyze=1\n";
    ASSERT_TRUE(config->Load(ini));
    qx::TQuestion* q = sample->OfKind(1);
    // The answer goes straight into the sample's record and not through the view. The question is
    // thus drawn as answered while the list of calls must stay empty.
    sample->AnswerOf(q)->StuAnswer = "B";
    sample->AnswerOf(q)->Mark = 1;
    const QStringList saved =
        qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "question_kind1_answered", [&](QSize screen) {
            view->resize(screen);
            view->move(0, 0);
            Show(q);
            QApplication::processEvents();
            return QList<QWidget*>{view.get()};
        });
    EXPECT_EQ(saved.size(), 2);
    EXPECT_TRUE(Calls().empty());
}

}  // namespace
