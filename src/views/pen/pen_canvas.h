#pragma once
// A 2D canvas over a QImage for the pen pad: renderings opened and closed explicitly, pen width
// scaled by the transformation's pen-width factor, dash patterns for the line stipples, and
// batches of segments and points. The surface follows the size of the control it is drawn for.
#include "views/pen/canvas_geometry.h"

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPointF>

#include <functional>
#include <memory>
#include <vector>

namespace qx::pen {

class TPenCanvas {
public:
    // controlSize: the size the surface must have at each rendering's begin; present: receives the
    // picture at each rendering's end.
    TPenCanvas(std::function<QSize()> controlSize, std::function<void(const QImage&)> present = {},
               bool ignorePenWidthFactor = false);
    ~TPenCanvas();

    // Opens a rendering cleared to a colour 0x00BBGGRR (RenderingBegin_x keeps the picture); a
    // second begin while one is open does nothing.
    TPenCanvas& RenderingBegin(uint32_t backgroundWin);
    TPenCanvas& RenderingBegin_x();
    TPenCanvas& RenderingEnd();
    bool Rendering() const { return m_painter != nullptr; }

    void SetAntialiasing(bool on);
    bool Antialiasing() const { return m_antialiasing; }
    TPenCanvas& SetPenWidth(double width);
    double PenWidth() const { return m_penWidth; }
    // Pen colour from 0x00BBGGRR and an alpha 0-255; sync also sets the ARGB value (alpha 255).
    TPenCanvas& SetPenColorWin(uint32_t color, int alpha = 255, bool sync = true);
    TPenCanvas& SetBrushColor(uint32_t argb);
    uint32_t PenColorARGB() const { return m_penARGB; }
    uint32_t BrushColorARGB() const { return m_brushARGB; }
    TPenCanvas& LineStipple(TLineStippleStyle style, int enlarge);
    TPenCanvas& LineStipple(int factor, uint16_t pattern);
    TPenCanvas& LineStippleEnd();
    const TLineStipple& Stipple() const { return m_stipple; }

    // Scale, then translation, then rotation in degrees, as one simple transformation.
    void SetTransformation(double sx, double sy, double tx, double ty, double rotation);
    double PenWidthFactor() const { return m_penWidthFactor; }

    TPenCanvas& FrameRect(int x1, int y1, int x2, int y2);
    TPenCanvas& Line(double x1, double y1, double x2, double y2);
    TPenCanvas& BeginLines();
    TPenCanvas& Lines(double x1, double y1, double x2, double y2);
    TPenCanvas& EndLines();
    TPenCanvas& BeginPixels();
    TPenCanvas& Pixels(double x, double y);
    TPenCanvas& EndPixels();
    // An open strip through the points; nothing for fewer than 2.
    TPenCanvas& Polyline(const std::vector<QPointF>& points);

    const QImage& Image() const { return m_image; }

private:
    QPen LinePen() const;
    void ApplyState();
    std::function<QSize()> m_controlSize;
    std::function<void(const QImage&)> m_present;
    bool m_ignorePenWidthFactor;
    QImage m_image;
    std::unique_ptr<QPainter> m_painter;
    bool m_antialiasing = false;
    double m_penWidth = 1, m_penWidthFactor = 1;
    uint32_t m_penARGB = 0xFF000000, m_brushARGB = 0xFFFF0000;
    QColor m_penColor = Qt::black;
    TLineStipple m_stipple;
    QTransform m_transform;
    std::vector<QLineF> m_lines;
    std::vector<QPointF> m_pixels;
    bool m_inLines = false, m_inPixels = false;
};

}  // namespace qx::pen
