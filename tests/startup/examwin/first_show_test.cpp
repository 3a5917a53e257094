// The exam window opens once at the size it keeps: full screen when the screen holds its layout,
// otherwise at its least size (the offscreen screen of the tests, 800 x 800, is narrower than the
// one-question page), never shown at one size and laid out and painted again at another.
#include "startup/examwin/support/exam_window_fixture.h"

#include <QEvent>
#include <QScreen>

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

}  // namespace
}  // namespace qxtest
