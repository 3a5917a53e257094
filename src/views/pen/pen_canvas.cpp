/*
 * Drawing goes through a painter that exists only between a begin and RenderingEnd; outside that
 * span the drawing calls do nothing. Pen, stipple and transformation settings live in members, so
 * they can be changed at any time and outlast a rendering. The pen is built anew from them at each
 * drawing call. Segments and points can be collected in batches, which are drawn when the batch
 * ends or, at the latest, when the rendering does. The image also stays between renderings, and
 * RenderingEnd hands it to the present callback.
 */
#include "views/pen/pen_canvas.h"

#include "theme/widget_style.h"

#include <cmath>

namespace qx::pen {

TPenCanvas::TPenCanvas(std::function<QSize()> controlSize, std::function<void(const QImage&)> present,
                       bool ignorePenWidthFactor)
    : m_controlSize(std::move(controlSize)),
      m_present(std::move(present)),
      m_ignorePenWidthFactor(ignorePenWidthFactor) {}

// The painter must go before the image it paints on. A rendering still open here is dropped
// without being presented.
TPenCanvas::~TPenCanvas() { m_painter.reset(); }

TPenCanvas& TPenCanvas::RenderingBegin_x() {
    if (m_painter) return *this;
    // Without a size callback the surface keeps its size; the first begin then makes it 1 x 1,
    // because a painter needs an image that is not null.
    QSize want = m_controlSize ? m_controlSize() : m_image.size();
    if (want != m_image.size() || m_image.isNull()) {
        // A new surface for a new control size; a zero size draws nothing visible.
        QImage fresh(want.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        fresh.fill(Qt::white);
        // The old picture is kept unscaled at the top left: a larger surface shows white around
        // it, a smaller one crops it. The inner block ends the copying painter before the image is
        // assigned.
        if (!m_image.isNull()) {
            QPainter copy(&fresh);
            copy.drawImage(0, 0, m_image);
        }
        m_image = fresh;
    }
    m_painter = std::make_unique<QPainter>(&m_image);
    // A new painter starts with default settings, so the stored ones are applied at each begin.
    ApplyState();
    return *this;
}

TPenCanvas& TPenCanvas::RenderingBegin(uint32_t backgroundWin) {
    // RenderingBegin_x has the same guard, but without this one the fill below would wipe a
    // drawing in progress.
    if (m_painter) return *this;
    RenderingBegin_x();
    m_image.fill(bgrToQColor(backgroundWin));
    return *this;
}

TPenCanvas& TPenCanvas::RenderingEnd() {
    if (!m_painter) return *this;
    // Open batches are flushed while the painter still exists, since they would otherwise be
    // discarded. Lines are drawn before points, and the painter is closed before the image is
    // handed out.
    if (m_inLines) EndLines();
    if (m_inPixels) EndPixels();
    m_painter->end();
    m_painter.reset();
    if (m_present) m_present(m_image);
    return *this;
}

void TPenCanvas::ApplyState() {
    // Without an open rendering the settings just wait in the members for the next begin.
    if (!m_painter) return;
    m_painter->setRenderHint(QPainter::Antialiasing, m_antialiasing);
    m_painter->setTransform(m_transform);
}

void TPenCanvas::SetAntialiasing(bool on) {
    m_antialiasing = on;
    ApplyState();
}

TPenCanvas& TPenCanvas::SetPenWidth(double width) {
    m_penWidth = width;
    return *this;
}

TPenCanvas& TPenCanvas::SetPenColorWin(uint32_t color, int alpha, bool sync) {
    m_penColor = bgrToQColor(color, alpha);
    // Swaps red and blue: 0x00112233 becomes 0xFF332211. The alpha argument affects only the
    // drawing colour, and without sync the earlier ARGB value stays.
    if (sync) m_penARGB = 0xFF000000u | (color & 0xFF) << 16 | (color & 0xFF00) | ((color >> 16) & 0xFF);
    return *this;
}

TPenCanvas& TPenCanvas::SetBrushColor(uint32_t argb) {
    m_brushARGB = argb;
    return *this;
}

TPenCanvas& TPenCanvas::LineStipple(TLineStippleStyle style, int enlarge) {
    m_stipple = qx::pen::LineStipple(style, enlarge);
    return *this;
}

TPenCanvas& TPenCanvas::LineStipple(int factor, uint16_t pattern) {
    m_stipple = {true, factor, pattern};
    return *this;
}

TPenCanvas& TPenCanvas::LineStippleEnd() {
    m_stipple = {};
    return *this;
}

void TPenCanvas::SetTransformation(double sx, double sy, double tx, double ty, double rotation) {
    // Each call applies before the ones already chained, so a point is rotated first, then scaled,
    // then moved. With sx = 2, tx = 10 and no rotation, x = 5 lands at 20.
    m_transform = QTransform().translate(tx, ty).scale(sx, sy).rotate(rotation);
    m_penWidthFactor = qx::pen::PenWidthFactor(sx, sy, m_ignorePenWidthFactor);
    ApplyState();
}

QPen TPenCanvas::LinePen() const {
    // Widths are pixels whatever the transformation (times its factor): a cosmetic pen.
    const double w = std::max(m_penWidth * m_penWidthFactor, 1.0);
    // Flat caps keep each dash at its own length. The width is at least 1, which also makes it a
    // valid divisor for the dash lengths.
    QPen pen(m_penColor, w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setCosmetic(true);
    // An empty result leaves the pen solid. Otherwise the runs alternate drawn and skipped in an
    // even number, as a Qt dash pattern requires. At width 4 a run of 8 pixels becomes a dash of
    // 2.
    const std::vector<int> runs = StippleRuns(m_stipple);
    if (!runs.empty()) {
        QList<qreal> dashes;
        for (int r : runs) dashes.push_back(r / w);  // dash lengths count in pen widths
        pen.setDashPattern(dashes);
    }
    return pen;
}

TPenCanvas& TPenCanvas::FrameRect(int x1, int y1, int x2, int y2) {
    if (!m_painter) return *this;
    m_painter->setPen(LinePen());
    // The polygon closes itself, and no brush is ever set on the painter, so only the outline
    // appears.
    m_painter->drawPolygon(QPolygonF({QPointF(x1, y1), QPointF(x2, y1), QPointF(x2, y2), QPointF(x1, y2)}));
    return *this;
}

TPenCanvas& TPenCanvas::Line(double x1, double y1, double x2, double y2) {
    if (!m_painter) return *this;
    m_painter->setPen(LinePen());
    m_painter->drawLine(QLineF(x1, y1, x2, y2));
    return *this;
}

TPenCanvas& TPenCanvas::BeginLines() {
    // Segments left over from a batch that was not ended are dropped.
    m_lines.clear();
    m_inLines = true;
    return *this;
}

TPenCanvas& TPenCanvas::Lines(double x1, double y1, double x2, double y2) {
    if (m_inLines) m_lines.emplace_back(x1, y1, x2, y2);
    return *this;
}

TPenCanvas& TPenCanvas::EndLines() {
    // The pen is taken here, so the whole batch uses the settings in force at its end, not those
    // at each Lines call. Without a painter the segments are discarded.
    if (m_painter && !m_lines.empty()) {
        m_painter->setPen(LinePen());
        m_painter->drawLines(m_lines.data(), static_cast<int>(m_lines.size()));
    }
    m_lines.clear();
    m_inLines = false;
    return *this;
}

TPenCanvas& TPenCanvas::BeginPixels() {
    m_pixels.clear();
    m_inPixels = true;
    return *this;
}

TPenCanvas& TPenCanvas::Pixels(double x, double y) {
    if (m_inPixels) m_pixels.emplace_back(x, y);
    return *this;
}

TPenCanvas& TPenCanvas::EndPixels() {
    // This pen is built apart from LinePen because the points need other caps and ignore the
    // stipple.
    if (m_painter && !m_pixels.empty()) {
        // Points of the pen width: round dots where antialiased, squares otherwise.
        QPen pen(m_penColor, std::max(m_penWidth * m_penWidthFactor, 1.0), Qt::SolidLine,
                 m_antialiasing ? Qt::RoundCap : Qt::SquareCap);
        pen.setCosmetic(true);
        m_painter->setPen(pen);
        m_painter->drawPoints(m_pixels.data(), static_cast<int>(m_pixels.size()));
    }
    m_pixels.clear();
    m_inPixels = false;
    return *this;
}

TPenCanvas& TPenCanvas::Polyline(const std::vector<QPointF>& points) {
    // An empty or single-point list has no segment to draw.
    if (!m_painter || points.size() < 2) return *this;
    m_painter->setPen(LinePen());
    m_painter->drawPolyline(points.data(), static_cast<int>(points.size()));
    return *this;
}

}  // namespace qx::pen
