#include "views/label_fit.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace qx {

namespace {
// What the label's last fit started from (text, width, font) and the size it gave: windows lay
// their labels out again on every change, mostly with nothing new to fit.
constexpr char kFitFrom[] = "qxFitFrom";
constexpr char kFitSize[] = "qxFitSize";

// A text's width measured once in a font at one pixel size. Advances are the faces' design
// advances here (hinting no more than slight), linear in the pixel size, so the width at any
// other size follows from it; the same titles are fitted in several windows at different sizes.
struct TMeasured {
    int pixels = 0;
    qreal width = 0;
};

QHash<QString, TMeasured>& measuredWidths() {
    static QHash<QString, TMeasured> widths;  // labels live on the GUI thread only
    return widths;
}

// The pixel size a point size is drawn at (Qt rounds it to whole pixels for scalable faces).
int pixelsFor(int points) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? std::round(screen->logicalDotsPerInchY()) : 96.0;
    return static_cast<int>(std::lround(points * dpi / 72.0));
}

// Han, kana, full-width forms: an em wide in the faces that draw them, whatever the hinting.
bool fullWidth(QChar c) { return c.unicode() >= 0x2E80; }

// The size a rough width (punctuation, symbols and Han an em wide, the rest about half of one)
// gives: measured first, it is mostly the size drawn, so the measuring makes no engine of its own.
int likelySize(const QString& text, int start, int width, int minPoints) {
    qreal ems = 0;
    for (const QChar c : text) ems += c.unicode() >= 0x2000 ? 1.0 : 0.55;
    int size = start;
    while (size > minPoints && ems * pixelsFor(size) > width) --size;
    return size;
}

}  // namespace

void QX_AdjustLabelFontSize(QLabel* aLabel, int minPoints) {
    if (!aLabel) return;
    QFont font = aLabel->font();
    const int start = font.pointSize();
    if (start < 0) return;  // a pixel-sized font has no point size to step
    const QString text = aLabel->text();
    const int width = aLabel->width();
    const QString from = QString::number(width) + QLatin1Char('\n') + QString::number(minPoints) +
                         QLatin1Char('\n') + font.toString() + QLatin1Char('\n') + text;
    if (aLabel->property(kFitFrom).toString() == from) {
        font.setPointSize(aLabel->property(kFitSize).toInt());
        aLabel->setFont(font);
        return;
    }
    // The text widens with the size, so the result is the largest size from minPoints + 1 up to
    // the start whose text fits, or minPoints. Each size measured opens a font engine of its own (and loads
    // every glyph for its advance): the width is measured once and scaled to the other sizes, and a size is
    // measured itself only where the scaled width is too close to the label's to tell.
    int size = start;
    if (size > minPoints && !text.isEmpty()) {  // no text fits at any size: nothing to measure
        QFont key = font;
        key.setPointSize(1);
        const QString keyText = key.toString() + QLatin1Char('\n') + text;
        QHash<QString, TMeasured>& widths = measuredWidths();
        auto measure = [&](int points) {
            QFont f = font;
            f.setPointSize(points);
            const TMeasured m{pixelsFor(points), QFontMetricsF(f).horizontalAdvance(text)};
            if (widths.size() > 256) widths.clear();
            widths.insert(keyText, m);
            return m;
        };
        auto found = widths.constFind(keyText);
        const TMeasured ref =
            found != widths.cend() ? *found : measure(likelySize(text, start, width, minPoints));
        // QFontMetrics rounds the width to whole pixels: it fits while under width + 0.5. With
        // design advances and kerning (each held in 1/64 px) the scaled width is off by under
        // 1/32 px per glyph.
        // A whole-pixel width may come from hinted advances (rounded per glyph, set by the
        // desktop's font settings): then each glyph that is not a full em may be off by half a
        // pixel at both sizes.
        const qreal limit = width + 0.5;
        const bool wholePixels = ref.width == std::floor(ref.width);
        const auto narrow = std::count_if(text.cbegin(), text.cend(), [](QChar c) { return !fullWidth(c); });
        auto fits = [&](int points) {
            const int pixels = pixelsFor(points);
            if (pixels == ref.pixels) return ref.width < limit;
            const qreal scale = qreal(pixels) / ref.pixels;
            const qreal scaled = ref.width * scale;
            const qreal perGlyph = text.size() / 32.0 + (wholePixels ? 0.5 * narrow : 0.0);
            const qreal margin = perGlyph * (scale + 1) + 0.25;
            if (scaled + margin < limit) return true;
            if (scaled - margin >= limit) return false;
            return measure(points).width < limit;
        };
        if (!fits(start)) {
            size = start - 1;
            while (size > minPoints && !fits(size)) --size;
            size = std::max(size, minPoints);
        }
    }
    aLabel->setProperty(kFitFrom, from);
    aLabel->setProperty(kFitSize, size);
    font.setPointSize(size);
    aLabel->setFont(font);
}

}  // namespace qx

namespace qx {

QString TElidedLabel::wrappedLines(const QString& text, int width) const {
    QStringList out;
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);  // as the label draws a wrapped text
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            out << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return out.join(QLatin1Char('\n'));
}

void TElidedLabel::SetFullText(const QString& text) {
    setText(text);
    Refit();
}

void TElidedLabel::Refit() {
    const QString full = text();
    const int width = contentsRect().width() - 2 * std::max(0, margin());
    const QFontMetrics fm(font());
    QStringList lines = full.split(QLatin1Char('\n'));
    bool elided = false;
    if (m_wrapFirst)
        setWordWrap(std::any_of(lines.cbegin(), lines.cend(),
                                [&](const QString& l) { return fm.horizontalAdvance(l) > width; }));
    // A wrapping label shows its text whole while its lines fit its height; else each line is
    // elided on one line, as without wrapping.
    const int height = contentsRect().height() - 2 * std::max(0, margin());
    const bool wrapsWhole =
        wordWrap() && fm.boundingRect(QRect(0, 0, std::max(0, width), 1 << 20),
                                      static_cast<int>(alignment()) | Qt::TextWordWrap, full)
                              .height() <= height;
    if (!wrapsWhole)
        for (QString& line : lines) {
            if (fm.horizontalAdvance(line) <= width) continue;
            line = fm.elidedText(line, Qt::ElideRight, std::max(0, width));
            elided = true;
        }
    // A wrapped text is read as drawn: its lines as the label breaks them.
    const QString shown = elided       ? lines.join(QLatin1Char('\n'))
                          : wrapsWhole ? wrappedLines(full, width)
                                       : full;
    // Windows lay their labels out again on every change, mostly with nothing new: the name and
    // the tooltip are set (and announced) only when they change.
    m_from = full;
    if (shown == m_shown && elided == m_elided && accessibleName() == shown) return;
    m_elided = elided;
    m_shown = shown;
    // The tooltip is ours only while the text is cut short.
    setToolTip(elided ? full : QString());
    setAccessibleName(m_shown);
    update();
}

void TElidedLabel::SetWrapBeforeEliding(bool on) {
    m_wrapFirst = on;
    if (!on) setWordWrap(false);
    Refit();
}

void TElidedLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    Refit();
}

void TElidedLabel::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange) Refit();
}

void TElidedLabel::paintEvent(QPaintEvent* e) {
    if (text() != m_from) Refit();  // a text set with setText
    if (!m_elided) return QLabel::paintEvent(e);
    QPainter p(this);
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&p, r, static_cast<int>(alignment()), palette(), isEnabled(), m_shown,
                          foregroundRole());
}

}  // namespace qx
