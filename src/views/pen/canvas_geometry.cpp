/*
 * Pure functions turn radii, angles and points into vertex lists, with no state kept between
 * calls. An ellipse goes from a sample count to one quarter of samples, which is then turned into
 * all four quarters. Curves go from spline points to cubic control points and then through
 * recursive halving to a polyline. The arc function stops at control points, in the layout that
 * PolyBezierPoints accepts. Line styles become a bit pattern first and run lengths second.
 * Unusable input mostly gives an empty list.
 */
#include "views/pen/canvas_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qx::pen {

namespace {
constexpr double kPi = std::numbers::pi;

TPointF mid(const TPointF& a, const TPointF& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Whether v lies between a and b (either order).
bool between(double v, double a, double b) { return v >= std::min(a, b) && v <= std::max(a, b); }

// Appends only the end of each flat piece, so the caller must have pushed the curve's first point.
// The depth limit of 5 caps one cubic at 32 segments.
void flatten(const TPointF p[4], int depth, std::vector<TPointF>& out) {
    if (depth >= 5 || BezierIsFlat(p)) {
        out.push_back(p[3]);
        return;
    }
    // Halved at t = 1/2 by midpoints.
    const TPointF p01 = mid(p[0], p[1]), p12 = mid(p[1], p[2]), p23 = mid(p[2], p[3]);
    // The point m lies on the curve and belongs to both halves, so they join without a gap.
    const TPointF p012 = mid(p01, p12), p123 = mid(p12, p23), m = mid(p012, p123);
    const TPointF left[4] = {p[0], p01, p012, m}, right[4] = {m, p123, p23, p[3]};
    // Left goes before right so that the points come out in drawing order.
    flatten(left, depth + 1, out);
    flatten(right, depth + 1, out);
}
}  // namespace

// Radii 40 and -100 give 100 x 0.1 + 10 = 20. The result is at least 10, which keeps
// EllipseVertices clear of the empty result of QuarterSamples.
int EllipseSampleCount(double xRadius, double yRadius) {
    return static_cast<int>(std::lround(std::max(std::fabs(xRadius), std::fabs(yRadius)) * 0.1)) + 10;
}

std::vector<TPointF> QuarterSamples(int n) {
    std::vector<TPointF> s;
    if (n < 2) return s;
    // There are n - 1 steps between n samples, hence the earlier return for n below 2. The tiny
    // excess over 90 degrees puts the last sample just past the axis.
    const double step = (90.0 + 0.00001) * kPi / 180.0 / (n - 1);
    s.reserve(static_cast<size_t>(n));
    if (n > 1000) {
        for (int k = 0; k < n; ++k) s.push_back({std::cos(step * k), std::sin(step * k)});
        return s;
    }
    // By the half-angle identity h equals 1 - cos(step). This form avoids subtracting two nearly
    // equal numbers when the step is small.
    const double g = std::sin(step), h = 2 * std::sin(step / 2) * std::sin(step / 2);
    double c = 1, sn = 0;
    for (int k = 0; k < n; ++k) {
        s.push_back({c, sn});
        // Both new values need the old pair, so c and sn are replaced only after both are
        // computed.
        const double c1 = c - c * h - sn * g;
        const double s1 = sn - sn * h + c * g;
        c = c1;
        sn = s1;
    }
    return s;
}

std::vector<TPointF> EllipseVertices(double x, double y, double xRadius, double yRadius) {
    const int n = EllipseSampleCount(xRadius, yRadius);
    const auto q = QuarterSamples(n);
    std::vector<TPointF> v;
    // The first quarter gives n vertices and the other three n - 1 each, since they skip the
    // shared start: n = 20 gives 77.
    v.reserve(static_cast<size_t>(4 * n - 3));
    // Quarter by quarter, each starting where the last one ended.
    for (int quarter = 0; quarter < 4; ++quarter)
        for (int k = quarter == 0 ? 0 : 1; k < n; ++k) {
            const double c = q[static_cast<size_t>(k)].x, s = q[static_cast<size_t>(k)].y;
            double cx = c, sy = s;
            // Each case turns the sample by another 90 degrees, so (c, s) becomes (-s, c), then
            // (-c, -s), then (s, -c).
            switch (quarter) {
            case 0:
                cx = c;
                sy = s;
                break;
            case 1:
                cx = -s;
                sy = c;
                break;
            case 2:
                cx = -c;
                sy = -s;
                break;
            case 3:
                cx = s;
                sy = -c;
                break;
            }
            v.push_back({x + xRadius * cx, y + yRadius * sy});
        }
    // The recurrence ends a hair past the quarter: close exactly.
    v.back() = v.front();
    return v;
}

bool BezierIsFlat(const TPointF p[4]) {
    const double dx = p[3].x - p[0].x, dy = p[3].y - p[0].y;
    // Tested before the divisions below, which would be 0/0 for coinciding ends.
    if (dx == 0 && dy == 0) return true;
    // Dividing by the longer side keeps the slope within -1 to 1 and the divisor nonzero. The
    // distance is measured along the other axis, not at right angles to the chord: from (0,0) to
    // (10,0), a control at y = 1 still passes and one at y = 1.5 does not.
    if (std::fabs(dy) <= std::fabs(dx)) {
        // A control beyond the ends can make the curve run past them and back, which the distance
        // test alone would miss.
        if (!between(p[1].x, p[0].x, p[3].x) || !between(p[2].x, p[0].x, p[3].x)) return false;
        const double slope = dy / dx;
        return std::fabs(p[1].y - p[0].y - slope * (p[1].x - p[0].x)) <= 1 &&
               std::fabs(p[2].y - p[0].y - slope * (p[2].x - p[0].x)) <= 1;
    }
    if (!between(p[1].y, p[0].y, p[3].y) || !between(p[2].y, p[0].y, p[3].y)) return false;
    const double slope = dx / dy;
    return std::fabs(p[1].x - p[0].x - slope * (p[1].y - p[0].y)) <= 1 &&
           std::fabs(p[2].x - p[0].x - slope * (p[2].y - p[0].y)) <= 1;
}

std::vector<TPointF> PolyBezierPoints(const std::vector<TPointF>& points) {
    std::vector<TPointF> out;
    // The size is tested first because size() - 1 would wrap around for an empty list.
    if (points.size() < 4 || (points.size() - 1) % 3 != 0) return out;
    out.push_back(points[0]);
    // Neighbouring pieces share a point, so 7 points give pieces starting at 0 and 3.
    for (size_t i = 0; i + 3 < points.size(); i += 3) flatten(&points[i], 0, out);
    return out;
}

std::vector<TPointF> CardinalControls(const std::vector<TPointF>& p, double tension) {
    std::vector<TPointF> c;
    const size_t n = p.size();
    if (n < 2) return c;
    const double t = tension * 0.3;
    c.reserve(3 * n - 2);
    c.push_back(p[0]);
    c.push_back({p[0].x + t * (p[1].x - p[0].x), p[0].y + t * (p[1].y - p[0].y)});
    // Both controls lie on one line through the point, parallel to the chord of its neighbours, so
    // the curve passes without a corner. For (0,0), (10,0), (20,10) and tension 1, the offset is
    // (6, 3) and the controls are (4,-3) and (16,3).
    for (size_t i = 1; i + 1 < n; ++i) {
        const double ex = t * (p[i + 1].x - p[i - 1].x), ey = t * (p[i + 1].y - p[i - 1].y);
        c.push_back({p[i].x - ex, p[i].y - ey});
        c.push_back(p[i]);
        c.push_back({p[i].x + ex, p[i].y + ey});
    }
    c.push_back({p[n - 1].x + t * (p[n - 2].x - p[n - 1].x), p[n - 1].y + t * (p[n - 2].y - p[n - 1].y)});
    c.push_back(p[n - 1]);
    return c;
}

std::vector<TPointF> CurvePoints(const std::vector<TPointF>& points, double tension, bool closed) {
    if (!closed) return PolyBezierPoints(CardinalControls(points, tension));
    if (points.size() <= 2) return {};
    std::vector<TPointF> ring = points;
    // The repeated point adds the segment back to the start. Being both first and last in the
    // ring, it takes the one-sided end controls.
    ring.push_back(points.front());
    return PolyBezierPoints(CardinalControls(ring, tension));
}

double UnstretchAngle(double degrees, double xRadius, double yRadius) {
    const double a = degrees * kPi / 180.0;
    if (xRadius == 0 || yRadius == 0) return a;
    // The point at parameter t is (xRadius cos t, yRadius sin t), so dividing by the radii finds
    // the t that lies in the given direction. With radii 200 and 100, 45 degrees becomes about
    // 63.4. The result of atan2 spans one turn only, so further turns are added back afterwards.
    double t = std::atan2(std::sin(a) / yRadius, std::cos(a) / xRadius);
    // Back into the turn the angle was given in.
    t += 2 * kPi * std::round((a - t) / (2 * kPi));
    return t;
}

std::vector<TPointF> ArcBezierControls(double x, double y, double xRadius, double yRadius, double startAngle,
                                       double sweepAngle) {
    std::vector<TPointF> c;
    double sweep = std::clamp(sweepAngle, -360.0, 360.0);
    const double a0 = UnstretchAngle(startAngle, xRadius, yRadius);
    const double a1 = std::fabs(sweep) >= 360.0 ? a0 + (sweep > 0 ? 2 * kPi : -2 * kPi)
                                                : UnstretchAngle(startAngle + sweep, xRadius, yRadius);
    const double total = a1 - a0;
    // The small subtraction stops rounding from adding a piece when the total is a multiple of 90
    // degrees. A total of 100 degrees gives 2 pieces of 50, and a zero sweep still gives one
    // piece.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(total) / (kPi / 2) - 1e-9)));
    auto at = [&](double t) { return TPointF{x + xRadius * std::cos(t), y + yRadius * std::sin(t)}; };
    c.push_back(at(a0));
    for (int i = 0; i < pieces && i < 4; ++i) {
        const double s = a0 + total * i / pieces, e = a0 + total * (i + 1) / pieces;
        const double h = (e - s) / 2;
        // The guard avoids 0/0 for an empty piece. A 90-degree piece has h = 45 degrees and k of
        // about 0.552. For a negative sweep k is negative too, which points the controls the other
        // way round.
        const double k = std::fabs(h) < 1e-12 ? 0 : 4.0 / 3.0 * (1 - std::cos(h)) / std::sin(h);
        const TPointF ps = at(s), pe = at(e);
        c.push_back({ps.x - k * xRadius * std::sin(s), ps.y + k * yRadius * std::cos(s)});
        c.push_back({pe.x + k * xRadius * std::sin(e), pe.y - k * yRadius * std::cos(e)});
        c.push_back(pe);
    }
    return c;
}

double PenWidthFactor(double scaleX, double scaleY, bool ignore) {
    // The root mean square of both scales: 2 and 2 give 2, 3 and 4 give about 3.54, and mirroring
    // signs drop out.
    return ignore ? 1.0 : std::sqrt((scaleX * scaleX + scaleY * scaleY) / 2);
}

TLineStipple LineStipple(TLineStippleStyle style, int enlarge) {
    switch (style) {
    case TLineStippleStyle::lssSolid: return {false, 1, 0xFFFF};
    case TLineStippleStyle::lssDash: return {true, enlarge * 3, 0xAAAA};
    // With enlarge 1 this pattern yields the runs 4, 1, 2, 1 twice over in StippleRuns.
    case TLineStippleStyle::lssDashDot: return {true, enlarge, 0x6F6F};
    case TLineStippleStyle::lssDashDotDot: return {true, enlarge * 2, 0xEAEA};
    case TLineStippleStyle::lssDot: return {true, enlarge, 0xAAAA};
    }
    return {};
}

std::vector<int> StippleRuns(const TLineStipple& stipple) {
    if (!stipple.enabled || stipple.pattern == 0 || stipple.pattern == 0xFFFF) return {};
    auto bit = [&](int i) { return (stipple.pattern >> (i % 16)) & 1; };
    // The pattern is read as a ring, where start + 15 is the bit before start. The search ends
    // because patterns with all bits equal have returned already. Starting at a rising edge keeps
    // a run that wraps past bit 15 whole and makes the number of runs even.
    int start = 0;  // the first drawn bit after a skipped one
    while (!(bit(start) && !bit(start + 15))) ++start;
    std::vector<int> runs;
    int i = 0;
    while (i < 16) {
        int v = bit(start + i), n = 0;
        while (i < 16 && bit(start + i) == v) ++i, ++n;
        // A factor below 1 counts as 1, so no run has zero length.
        runs.push_back(n * std::max(stipple.factor, 1));
    }
    return runs;
}

}  // namespace qx::pen
