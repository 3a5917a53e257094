// A focused picture button shows the system's one focus mark: an amber frame all round its edge,
// at every scale Qt may run at (the screens lower a scale in quarter steps), with no other colour
// in the frame, so nothing of another mark shows beside the window's ring.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <cmath>

#include "theme/theme.h"
#include "views/base/picture_button.h"
#include "views/support/view_fixture.h"

namespace {

TEST(PictureButtonTest, AFocusedButtonIsFramedInAmberAllRoundAtEveryScale) {
    qxtest::App();
    QWidget window;
    window.resize(300, 120);
    auto* button = new qx::TPictureButton(&window);
    button->SetPicture(qx::TViewPicture::Img06);
    button->setGeometry(20, 30, 134, 42);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    const QColor amber(0xFF, 0xB0, 0x00);
    const int band = qx::QX_FOCUS_MARK_WIDTH;
    for (const double scale : {1.0, 1.25, 1.5, 1.75, 1.875, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const int w = button->width(), h = button->height();
        QPixmap pm(static_cast<int>(std::ceil(w * scale)), static_cast<int>(std::ceil(h * scale)));
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::white);
        button->render(&pm);
        const QImage img = pm.toImage();
        // The device pixels lying wholly inside the frame: within `band` of an edge, inside the button.
        const int right = static_cast<int>(std::floor(w * scale)),
                  bottom = static_cast<int>(std::floor(h * scale));
        const int inL = static_cast<int>(std::floor(band * scale));
        const int inR = static_cast<int>(std::ceil((w - band) * scale));
        const int inT = inL, inB = static_cast<int>(std::ceil((h - band) * scale));
        int frame = 0, other = 0;
        for (int y = 0; y < bottom; ++y)
            for (int x = 0; x < right; ++x) {
                if (x >= inL && x < inR && y >= inT && y < inB) continue;
                ++frame;
                if (img.pixelColor(x, y) != amber) ++other;
            }
        EXPECT_GT(frame, 0);
        EXPECT_EQ(other, 0) << "of " << frame << " frame pixels";
    }
}

}  // namespace
