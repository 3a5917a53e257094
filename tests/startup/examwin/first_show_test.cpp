// The exam window opens once at the size it keeps: full screen when the screen holds its layout,
// otherwise at its least size (the offscreen screen of the tests, 800 x 800, is narrower than the
// one-question page), never shown at one size and laid out and painted again at another.
#include "startup/examwin/support/exam_window_fixture.h"

#include "model/contracts/client_intf.h"
#include "session/handin/frm_hand_paper.h"
#include "session/mainwin/main_form.h"
#include "views/base/quest_show_base.h"

#include <QDialog>
#include <QEvent>
#include <QRect>
#include <QScreen>
#include <QTimer>

#include <map>
#include <vector>

namespace qxtest {
namespace {

TEST_F(ExamWindowSeams, OpensOnceAtTheSizeItKeeps) {
    struct TSizes : QObject {
        QWidget* window = nullptr;
        bool shown = false;
        int resizesAfterShow = 0;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (o != window) return false;
            if (e->type() == QEvent::Show) shown = true;
            if (e->type() == QEvent::Resize && shown) ++resizesAfterShow;
            return false;
        }
    } sizes;
    qx::TfrmExamWindow& w = Shown(TWay::Practice, [&](qx::TfrmExamWindow& made) {
        sizes.window = &made;
        made.installEventFilter(&sizes);
    });
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    ASSERT_TRUE(sizes.shown);
    EXPECT_EQ(sizes.resizesAfterShow, 0) << "shown at " << w.width() << " x " << w.height();
    const QRect screen = w.screen()->geometry();
    const QSize least = w.minimumSizeHint();
    if (least.width() <= screen.width() && least.height() <= screen.height()) {
        EXPECT_TRUE(w.isFullScreen());
        EXPECT_EQ(w.geometry(), screen);
    } else {
        EXPECT_FALSE(w.isFullScreen()) << "a screen smaller than the window cannot hold it full screen";
        EXPECT_EQ(w.geometry(), QRect(screen.topLeft(), screen.size().expandedTo(least)));
    }
    w.removeEventFilter(&sizes);
}

// The hand-in view, hidden until the hand-in, is not built with the window: it is made when the
// session switches to it, and shows in the main form's place at once.
TEST_F(ExamWindowSeams, TheHandInViewIsMadeAtTheHandIn) {
    const auto handViews = [](QWidget& window) {
        std::vector<qx::TfrmHandPaper*> found;
        for (QWidget* c : window.findChildren<QWidget*>())
            if (auto* h = dynamic_cast<qx::TfrmHandPaper*>(c)) found.push_back(h);
        return found;
    };
    qx::TfrmExamWindow& w = Shown(TWay::Practice, [](qx::TfrmExamWindow&) {});
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_TRUE(handViews(w).empty());
    w.MainForm().StartHandPaper();
    const std::vector<qx::TfrmHandPaper*> made = handViews(w);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(&w.HandPaperView(), made.front());
    EXPECT_EQ(made.front()->parentWidget(), w.MainForm().HandInViewHost());
    EXPECT_TRUE(made.front()->isVisible());
    EXPECT_FALSE(w.MainForm().QuestionViewHost()->isVisible());
}

// The waiting window opens the exam window on its first question; the start of the answering
// clock that follows neither builds that question again nor paints its page a second time.
TEST_F(ExamWindowSeams, TheClocksStartKeepsTheFirstQuestionAsBuilt) {
    struct TPaints : QObject {
        QWidget* view = nullptr;
        int paints = 0;
        bool eventFilter(QObject* o, QEvent* e) override {
            auto* w = qobject_cast<QWidget*>(o);
            if (e->type() == QEvent::Paint && w && view && (w == view || view->isAncestorOf(w))) ++paints;
            return false;
        }
    } paints;
    qx::TfrmExamWindow& w = Shown(TWay::Practice, [](qx::TfrmExamWindow&) {});
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    qx::TfrmQuestShowBase* view = w.QuestionView();
    ASSERT_NE(view, nullptr);
    qx::TQuestion* first = view->fnGetCurrentQuestion();
    ASSERT_NE(first, nullptr);
    const QList<QWidget*> built = view->findChildren<QWidget*>();
    paints.view = view;
    qApp->installEventFilter(&paints);
    w.SessionMain().ShowSpecQuestion2();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    qApp->removeEventFilter(&paints);
    EXPECT_EQ(view->fnGetCurrentQuestion(), first);
    EXPECT_EQ(view->findChildren<QWidget*>(), built) << "the first question was built again";
    EXPECT_EQ(paints.paints, 0) << "the first question's page was painted again";
}

// Opened as the client opens it, every widget of the window is painted once, at its final place
// and size: the part description is fitted before the first paint, and the requests to draw each
// widget shown join that paint instead of repainting the window after it.
TEST_F(ExamWindowSeams, EachWidgetIsPaintedOnceWhenTheWindowOpens) {
    struct TPaints : QObject {
        QWidget* window = nullptr;
        std::map<QWidget*, int> paints;
        std::map<QWidget*, QRect> firstPlace;
        bool eventFilter(QObject* o, QEvent* e) override {
            auto* w = qobject_cast<QWidget*>(o);
            if (e->type() != QEvent::Paint || !w || !window || w->window() != window) return false;
            if (++paints[w] == 1) firstPlace[w] = QRect(w->mapTo(window, QPoint(0, 0)), w->size());
            return false;
        }
    } paints;
    qApp->installEventFilter(&paints);
    // As the client opens it: from a slot of the modal waiting window, which closes in the same
    // slot, so the window's first expose comes before the requests queued while it was shown.
    settleAfterShow = false;
    QDialog waiting;
    qx::TfrmExamWindow* opened = nullptr;
    QTimer::singleShot(0, &waiting, [&] {
        opened = &Shown(TWay::Practice, [&](qx::TfrmExamWindow& made) { paints.window = &made; });
        waiting.done(1);
    });
    waiting.exec();
    ASSERT_NE(opened, nullptr);
    qx::TfrmExamWindow& w = *opened;
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    qApp->removeEventFilter(&paints);
    ASSERT_FALSE(paints.paints.empty());
    for (const auto& [widget, count] : paints.paints) {
        EXPECT_EQ(count, 1) << widget->metaObject()->className() << " " << widget->objectName().toStdString()
                            << " painted " << count << " times";
        EXPECT_EQ(paints.firstPlace[widget], QRect(widget->mapTo(&w, QPoint(0, 0)), widget->size()))
            << widget->metaObject()->className() << " first painted elsewhere or at another size";
    }
}

}  // namespace
}  // namespace qxtest
