/*
 * Drives TPenCanvas without a window and judges the drawing by counting dark pixels in its image.
 * The fixture hands the canvas two callbacks, one that reports the control's size and one that
 * counts presented pictures. Drawing has to stand between RenderingBegin and RenderingEnd, so the
 * tests open a rendering, draw, close it and then look at the image. The stipple patterns are
 * checked as plain numbers at the end.
 */
#include "views/pen/pen_canvas.h"

#include <gtest/gtest.h>
#include <QApplication>

namespace {
using namespace qx::pen;

// QApplication keeps references to argc and argv, so these must live as long as it does; the
// statics see to that. The first call builds the object, later calls return the same one, and it
// is not deleted.
QApplication& app() {
    static int argc = 1;
    static char name[] = "pen_canvas_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

int darkPixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) ++n;
    return n;
}

// The size callback reads the member when it is called, so a test resizes the control just by
// assigning to size. The callbacks capture this, and canvas stands last so that the members they
// use are initialised before it.
struct CanvasFixture : ::testing::Test {
    void SetUp() override { app(); }
    QSize size{100, 60};
    int presented = 0;
    TPenCanvas canvas{[this] { return size; }, [this](const QImage&) { ++presented; }};
};

TEST_F(CanvasFixture, RenderingsClearOnceAndFollowTheControlSize) {
    canvas.RenderingBegin(0x00FFFFFF).Line(0, 10, 100, 10);
    // The nested begin neither wipes the line nor needs an end of its own: one RenderingEnd closes
    // the rendering and presents once.
    canvas.RenderingBegin(0x00FFFFFF);  // open already: nothing cleared
    canvas.RenderingEnd();
    EXPECT_EQ(presented, 1);
    EXPECT_GT(darkPixels(canvas.Image()), 50);
    canvas.RenderingBegin_x().RenderingEnd();  // keeps the picture
    EXPECT_GT(darkPixels(canvas.Image()), 50);
    size = QSize(200, 90);
    // The new size takes effect when a rendering begins, and the old line is gone from the larger
    // picture.
    canvas.RenderingBegin(0x00FFFFFF).RenderingEnd();
    EXPECT_EQ(canvas.Image().size(), QSize(200, 90));
    EXPECT_EQ(darkPixels(canvas.Image()), 0);
    // Drawing outside a rendering does nothing.
    canvas.Line(0, 10, 100, 10);
    EXPECT_EQ(darkPixels(canvas.Image()), 0);
}

TEST_F(CanvasFixture, PrimitivesAndTheirTooFewPoints) {
    struct Case {
        const char* what;
        std::function<void()> draw;
        bool ink;
    } cases[] = {
        {"polyline of one point", [&] { canvas.Polyline({QPointF(5, 5)}); }, false},
        {"polyline of two",
         [&] {
             canvas.Polyline({QPointF(5, 5), QPointF(80, 40)});
         },
         true},
        {"frame", [&] { canvas.FrameRect(10, 10, 50, 50); }, true},
        {"empty line batch", [&] { canvas.BeginLines().EndLines(); }, false},
        {"line batch", [&] { canvas.BeginLines().Lines(0, 0, 50, 0).Lines(0, 20, 50, 20).EndLines(); }, true},
        {"point batch",
         [&] { canvas.SetPenWidth(3).BeginPixels().Pixels(20, 20).Pixels(40, 40).EndPixels(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The point batch sets a width of 3, so pen and picture are put back before each case
        // draws.
        canvas.SetPenWidth(1).SetPenColorWin(0, 255, true);
        canvas.RenderingBegin(0x00FFFFFF);
        c.draw();
        canvas.RenderingEnd();
        EXPECT_EQ(darkPixels(canvas.Image()) > 0, c.ink);
    }
}

TEST_F(CanvasFixture, WidthFactorColoursAndStipples) {
    canvas.SetTransformation(2, 2, 0, 0, 0);
    EXPECT_DOUBLE_EQ(canvas.PenWidthFactor(), 2);
    canvas.SetTransformation(1, 1, 0, 0, 0);
    canvas.SetPenColorWin(0x00332211, 255, true);
    // The colour goes in as 0x00BBGGRR and comes out as ARGB: 0x00332211 has red 0x11, green 0x22
    // and blue 0x33, which with alpha 255 gives 0xFF112233.
    EXPECT_EQ(canvas.PenColorARGB(), 0xFF112233u);
    canvas.SetBrushColor(0x80FF0000);
    EXPECT_EQ(canvas.BrushColorARGB(), 0x80FF0000u);
    // A dotted line leaves gaps: about half the pixels of a solid one.
    auto inkOf = [&](bool dotted) {
        // Without antialiasing a pixel is either inked or not, which makes the counts comparable.
        canvas.SetAntialiasing(false);
        canvas.SetPenWidth(1).SetPenColorWin(0, 255, true);
        if (dotted) canvas.LineStipple(TLineStippleStyle::lssDot, 2);
        else canvas.LineStippleEnd();
        canvas.RenderingBegin(0x00FFFFFF).Line(0, 30.5, 100, 30.5).RenderingEnd();
        return darkPixels(canvas.Image());
    };
    const int solid = inkOf(false), dotted = inkOf(true);
    EXPECT_GE(solid, 99);
    // With 100 solid pixels the bounds are 33 and 66, around the 50 that two on, two off would
    // give.
    EXPECT_GT(dotted, solid / 3);
    EXPECT_LT(dotted, solid * 2 / 3);
    canvas.LineStipple(TLineStippleStyle::lssDashDotDot, 2);
    EXPECT_EQ(canvas.Stipple().factor, 4);
    EXPECT_EQ(canvas.Stipple().pattern, 0xEAEA);
    canvas.LineStipple(TLineStippleStyle::lssSolid, 2);
    EXPECT_FALSE(canvas.Stipple().enabled);
}

// Each run of equal bits becomes one length, multiplied by the factor: 0x00FF at factor 1 gives 8
// on and 8 off. A disabled stipple, or a pattern without gaps, gives no runs.
TEST(PenStippleRuns, PatternsBecomeDashLengths) {
    struct Case {
        TLineStipple s;
        std::vector<int> runs;
    } cases[] =
        {
            {{false, 1, 0xAAAA}, {}},
            {{true, 2, 0xAAAA}, std::vector<int>(16, 2)},
            {{true, 1, 0xFFFF}, {}},
            {{true, 1, 0x00FF}, {8, 8}},
            {{true, 3, 0x6F6F}, {12, 3, 6, 3, 12, 3, 6, 3}},  // bits from the lowest: 1111 0110 1111 0110
        };
    for (const auto& c : cases) EXPECT_EQ(StippleRuns(c.s), c.runs) << std::hex << c.s.pattern;
}

}  // namespace
