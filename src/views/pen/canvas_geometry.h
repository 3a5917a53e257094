#pragma once
// The pen canvas's geometry, free of any drawing library: ellipse outlines, flattened cubic
// Bézier curves, cardinal splines through points, elliptical arcs as Bézier pieces, the pen-width
// factor of a scaling and the dash patterns of the line styles. Coordinates are pixels.
#include <cstdint>
#include <vector>

namespace qx::pen {

struct TPointF {
    double x = 0, y = 0;
    bool operator==(const TPointF&) const = default;
};

// Samples of sine and cosine over a quarter turn for an ellipse: round(max radius x 0.1) + 10.
int EllipseSampleCount(double xRadius, double yRadius);
// n samples (cosine, sine) from 0 to 90 degrees, by the rotation recurrence for up to 1000
// samples and computed directly above that.
std::vector<TPointF> QuarterSamples(int n);
// The closed outline from (x + xRadius, y) through the four quarters back to it: 4n - 3 vertices.
std::vector<TPointF> EllipseVertices(double x, double y, double xRadius, double yRadius);

// One cubic piece is flat when both control points lie between its end points along the longer
// axis of the chord and within 1 pixel of it; a chord of no length is flat.
bool BezierIsFlat(const TPointF p[4]);
// Flattens cubic pieces (3n + 1 points: start, then two controls and an end per piece), each
// halved until flat or 5 halvings deep: the first point and the end of every flat piece. Empty
// when the count is not 3n + 1 (n >= 1).
std::vector<TPointF> PolyBezierPoints(const std::vector<TPointF>& points);

// The 3n - 2 Bézier points of a cardinal spline through n >= 2 points with t = tension x 0.3:
// every point kept, an inner point with controls P(i) -/+ t x (P(i+1) - P(i-1)), the first and last
// points with one control t of the way toward their neighbour. Empty for fewer than 2 points.
std::vector<TPointF> CardinalControls(const std::vector<TPointF>& points, double tension);
// The flattened spline; closed: more than 2 points, the first repeated at the end.
std::vector<TPointF> CurvePoints(const std::vector<TPointF>& points, double tension, bool closed = false);

// An angle in degrees turned into the ellipse's own parameter (corrected for its aspect, whole
// turns kept), in radians.
double UnstretchAngle(double degrees, double xRadius, double yRadius);
// The Bézier points of an elliptical arc (angles in degrees): pieces of at most 90 degrees, control
// distance 4/3 x (1 - cos h) / sin h for the half-angle h; at most 13 points.
std::vector<TPointF> ArcBezierControls(double x, double y, double xRadius, double yRadius, double startAngle,
                                       double sweepAngle);

// The factor the pen width is multiplied by under a scaling (1 when ignored).
double PenWidthFactor(double scaleX, double scaleY, bool ignore = false);

enum class TLineStippleStyle { lssSolid, lssDash, lssDashDot, lssDashDotDot, lssDot };
struct TLineStipple {
    bool enabled = false;
    int factor = 1;
    uint16_t pattern = 0xFFFF;
};
TLineStipple LineStipple(TLineStippleStyle style, int enlarge);
// A stipple as alternating drawn and skipped lengths in pixels (pattern bits read from the lowest,
// each repeated factor times), starting with a drawn run; empty when stippling is off or the
// pattern draws every pixel or none.
std::vector<int> StippleRuns(const TLineStipple& stipple);
}  // namespace qx::pen
