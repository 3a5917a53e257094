/*
 * Checks the pen's curve mathematics as pure functions, with no canvas or picture involved.
 * Ellipses are tested against their equation, flattened Bezier curves against direct evaluation,
 * and splines and arcs against control points worked out by hand. Splines and arcs both yield runs
 * of 3n + 1 control points, the form the flattening accepts. Tolerances are used where rounding is
 * expected, and exact comparison where a given point must come through unchanged.
 */
#include "views/pen/canvas_geometry.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {

using qx::pen::TPointF;

// Evaluates the cubic directly from its four weights, as a reference independent of the
// subdivision under test. At t = 0 it gives p[0], at t = 1 p[3].
TPointF bezierAt(const TPointF p[4], double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x,
            a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
}

// The sample count follows the larger radius: 100 gives 20 whichever axis it is on, and a zero
// radius still gives 10. Four quarters share their joints and the outline closes on its first
// point, so n samples make 4 * (n - 1) + 1 vertices: 20 give 77.
TEST(PenGeometry, EllipseSamplesAndVertices) {
    struct Case {
        double rx, ry;
        int samples, vertices;
    } cases[] = {
        {100, 40, 20, 77}, {40, 100, 20, 77}, {0, 0, 10, 37}, {14, 3, 11, 41}, {10000, 5, 1010, 4037}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rx);
        EXPECT_EQ(qx::pen::EllipseSampleCount(c.rx, c.ry), c.samples);
        const auto v = qx::pen::EllipseVertices(50, 60, c.rx, c.ry);
        ASSERT_EQ(static_cast<int>(v.size()), c.vertices);
        EXPECT_EQ(v.front(), (TPointF{50 + c.rx, 60}));
        EXPECT_EQ(v.back(), v.front());
        // The ellipse equation below divides by the radii, so the zero case stops here.
        if (c.rx == 0) continue;
        for (const auto& p : v) {
            const double e = std::pow((p.x - 50) / c.rx, 2) + std::pow((p.y - 60) / c.ry, 2);
            EXPECT_NEAR(e, 1.0, 1e-6);
        }
        // A quarter of the way round: the end of the first quarter.
        EXPECT_NEAR(v[static_cast<size_t>(c.samples - 1)].x, 50, 1e-3 * c.rx);
        EXPECT_NEAR(v[static_cast<size_t>(c.samples - 1)].y, 60 + c.ry, 1e-6 * c.ry);
    }
    // The recurrence agrees with the direct computation it stands in for.
    const auto q = qx::pen::QuarterSamples(1000);
    // 1000 samples span 999 steps. The indexes checked are the start, the first step, the middle
    // and the last sample, where the error of a recurrence has had longest to build up.
    const double step = (90.0 + 0.00001) * M_PI / 180.0 / 999;
    for (int k : {0, 1, 500, 999}) {
        EXPECT_NEAR(q[static_cast<size_t>(k)].x, std::cos(step * k), 1e-9);
        EXPECT_NEAR(q[static_cast<size_t>(k)].y, std::sin(step * k), 1e-9);
    }
}

// A single point also fits 3n + 1, with n = 0, but has no piece to draw and gives nothing.
TEST(PenGeometry, BezierFlattening) {
    // Only 3n + 1 points make curves.
    for (size_t n : {0u, 1u, 2u, 3u, 5u, 6u, 8u})
        EXPECT_TRUE(qx::pen::PolyBezierPoints(std::vector<TPointF>(n, TPointF{1, 2})).empty()) << n;
    // Controls on the chord: already flat, one piece.
    EXPECT_EQ(qx::pen::PolyBezierPoints({{0, 0}, {10, 0.5}, {20, -0.5}, {30, 0}}),
              (std::vector<TPointF>{{0, 0}, {30, 0}}));
    // Four equal points have a chord of zero length; the result is still a start and an end.
    EXPECT_EQ(qx::pen::PolyBezierPoints({{5, 5}, {5, 5}, {5, 5}, {5, 5}}),
              (std::vector<TPointF>{{5, 5}, {5, 5}}));
    // A control beyond the end point is not flat even on the chord's line.
    const TPointF overshoot[4] = {{0, 0}, {40, 0}, {20, 0}, {30, 0}};
    // Flatness therefore looks at where a control falls along the chord as well as at its distance
    // from it: x = 40 lies past the end at 30.
    EXPECT_FALSE(qx::pen::BezierIsFlat(overshoot));

    // A real curve: every output point is the curve at some t = k/32, in order, ends kept.
    const TPointF arch[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    const auto pts = qx::pen::PolyBezierPoints({arch[0], arch[1], arch[2], arch[3]});
    ASSERT_GE(pts.size(), 3u);
    // Steps of 1/32 allow at most 32 pieces, hence 33 points.
    ASSERT_LE(pts.size(), 33u);
    EXPECT_EQ(pts.front(), arch[0]);
    EXPECT_EQ(pts.back(), arch[3]);
    int lastK = -1;
    for (const auto& p : pts) {
        int found = -1;
        for (int k = 0; k <= 32 && found < 0; ++k) {
            const TPointF b = bezierAt(arch, k / 32.0);
            if (std::fabs(b.x - p.x) < 1e-9 && std::fabs(b.y - p.y) < 1e-9) found = k;
        }
        // Catches two failures at once: a point that is not on the curve leaves found at -1, which
        // is never above lastK, and a repeated or backward point does not raise k.
        ASSERT_GT(found, lastK) << p.x << "," << p.y;
        lastK = found;
    }
    // Two pieces: the second starts where the first ends, its start not repeated.
    const auto two =
        qx::pen::PolyBezierPoints({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}, {60, 0}});
    EXPECT_EQ(two, (std::vector<TPointF>{{0, 0}, {30, 0}, {60, 0}}));
}

// The controls beside an inner point lie along the line joining its neighbours. At (10,0) that
// vector is (20,10); 0.3 of it is (6,3), giving (4,-3) before and (16,3) after. An end point uses
// its single neighbour: 0.3 of (10,0) gives (3,0).
TEST(PenGeometry, CardinalSpline) {
    const auto c = qx::pen::CardinalControls({{0, 0}, {10, 0}, {20, 10}}, 1.0);
    const std::vector<TPointF> want{{0, 0}, {3, 0}, {4, -3}, {10, 0}, {16, 3}, {17, 7}, {20, 10}};
    ASSERT_EQ(c.size(), want.size());
    for (size_t i = 0; i < c.size(); ++i) {
        EXPECT_NEAR(c[i].x, want[i].x, 1e-12) << i;
        EXPECT_NEAR(c[i].y, want[i].y, 1e-12) << i;
    }
    // n points make 3n - 2 controls, so two give 4, but a lone point gives none.
    EXPECT_EQ(qx::pen::CardinalControls({{1, 1}}, 0.5).size(), 0u);
    EXPECT_EQ(qx::pen::CardinalControls({{0, 0}, {9, 9}}, 0.5).size(), 4u);

    // Open curves pass through every point; closed ones need three and come back to the first.
    const std::vector<TPointF> tri{{0, 0}, {100, 0}, {50, 80}};
    EXPECT_TRUE(qx::pen::CurvePoints({{0, 0}, {100, 0}}, 0.5, true).empty());
    const auto closed = qx::pen::CurvePoints(tri, 0.5, true);
    EXPECT_EQ(closed.front(), tri[0]);
    EXPECT_EQ(closed.back(), tri[0]);
    // The search compares exactly, so the corners must appear in the curve unaltered and not
    // merely close by.
    for (const auto& p : tri) EXPECT_NE(std::find(closed.begin(), closed.end(), p), closed.end());
}

TEST(PenGeometry, ArcPieces) {
    // Distance of the control points from the ends of a quarter of a unit circle; at radius 100
    // they lie at (100, 55.23) and (55.23, 100).
    const double k = 4.0 / 3.0 * (1 - std::cos(M_PI / 4)) / std::sin(M_PI / 4);  // 0.5523
    const auto q = qx::pen::ArcBezierControls(0, 0, 100, 100, 0, 90);
    ASSERT_EQ(q.size(), 4u);
    const TPointF want[4] = {{100, 0}, {100, 100 * k}, {100 * k, 100}, {0, 100}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(q[i].x, want[i].x, 1e-9) << i;
        EXPECT_NEAR(q[i].y, want[i].y, 1e-9) << i;
    }
    // An arc is split into pieces of at most 90 degrees, each adding three points to the first: 91
    // degrees need two pieces and 7 points, 270 need three and 10. A sweep of 720 is held to one
    // full turn, and a negative sweep counts by its size.
    struct Case {
        double start, sweep;
        size_t points;
    } cases[] = {{0, 45, 4},   {0, 90, 4},    {0, 91, 7},  {30, 270, 10},
                 {0, 360, 13}, {10, 720, 13}, {0, -180, 7}};
    for (const auto& c : cases) {
        const auto a = qx::pen::ArcBezierControls(0, 0, 100, 50, c.start, c.sweep);
        EXPECT_EQ(a.size(), c.points) << c.start << "+" << c.sweep;
        if (std::fabs(c.sweep) >= 360) {
            EXPECT_NEAR(a.front().x, a.back().x, 1e-9);
            EXPECT_NEAR(a.front().y, a.back().y, 1e-9);
        }
    }
    // Angles are those of the drawn points: 45 degrees on a flat ellipse lies on the diagonal.
    const auto d = qx::pen::ArcBezierControls(0, 0, 100, 50, 45, 45);
    // On this ellipse x = y at about 44.72, since x²/10000 + x²/2500 = 1.
    EXPECT_NEAR(d.front().x, d.front().y, 1e-9);
    EXPECT_NEAR(d.back().x, 0, 1e-9);
    EXPECT_NEAR(d.back().y, 50, 1e-9);
    // Takes degrees and returns radians, and keeps whole turns: 405 is 45 plus one turn, so the
    // results differ by 2π and are not folded together.
    EXPECT_NEAR(qx::pen::UnstretchAngle(405, 100, 50), qx::pen::UnstretchAngle(45, 100, 50) + 2 * M_PI,
                1e-12);
}

TEST(PenGeometry, PenWidthFactorAndStipples) {
    EXPECT_DOUBLE_EQ(qx::pen::PenWidthFactor(1, 1), 1);
    EXPECT_DOUBLE_EQ(qx::pen::PenWidthFactor(2, 2), 2);
    // The root of the mean square of both scales: (9 + 16) / 2 = 12.5, a factor of about 3.54.
    EXPECT_DOUBLE_EQ(qx::pen::PenWidthFactor(3, 4), std::sqrt(12.5));
    EXPECT_DOUBLE_EQ(qx::pen::PenWidthFactor(3, 4, true), 1);
    using S = qx::pen::TLineStippleStyle;
    // Dash and dot share the pattern 0xAAAA and differ only in the factor, 6 against 2, which
    // makes the dashes three times as long.
    struct Case {
        S style;
        int enlarge;
        bool on;
        int factor;
        uint16_t pattern;
    } cases[] = {{S::lssSolid, 2, false, 1, 0xFFFF},
                 {S::lssDash, 2, true, 6, 0xAAAA},
                 {S::lssDashDot, 2, true, 2, 0x6F6F},
                 {S::lssDashDotDot, 2, true, 4, 0xEAEA},
                 {S::lssDot, 2, true, 2, 0xAAAA}};
    for (const auto& c : cases) {
        const auto s = qx::pen::LineStipple(c.style, c.enlarge);
        EXPECT_EQ(s.enabled, c.on);
        // For a solid line only the off state counts; the factor and pattern in its row are not
        // compared.
        if (!c.on) continue;
        EXPECT_EQ(s.factor, c.factor);
        EXPECT_EQ(s.pattern, c.pattern);
    }
}

}  // namespace
