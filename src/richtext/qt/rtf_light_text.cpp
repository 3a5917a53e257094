#include "richtext/qt/rtf_light_text.h"

#include <QPainter>
#include <QPalette>
#include <QTextOption>

#include <algorithm>
#include <cmath>

#include "richtext/qt/rtf_text_document.h"

namespace qx::rtf {
namespace {

bool Plain(const TRtfParagraph& p) {
    if (p.leftIndent || p.rightIndent || p.firstIndent || p.spaceBefore || p.spaceAfter || p.lineSpacing)
        return false;
    for (const TRtfRun& r : p.runs)
        if (r.picture || r.format.vAlign != TVerticalAlign::Normal) return false;
    return true;
}

Qt::Alignment AlignmentOf(TParaAlign a) {
    switch (a) {
    case TParaAlign::Center: return Qt::AlignHCenter;
    case TParaAlign::Right: return Qt::AlignRight | Qt::AlignAbsolute;
    case TParaAlign::Justify: return Qt::AlignJustify;
    case TParaAlign::Left: break;
    }
    return Qt::AlignLeft | Qt::AlignAbsolute;
}

// Left and right as drawn: a relative alignment turns round in right-to-left text.
Qt::Alignment Visual(Qt::LayoutDirection dir, Qt::Alignment a) {
    if (!(a & Qt::AlignHorizontal_Mask)) a |= Qt::AlignLeft;
    if (!(a & Qt::AlignAbsolute) && (a & (Qt::AlignLeft | Qt::AlignRight)) && dir == Qt::RightToLeft)
        a ^= Qt::AlignLeft | Qt::AlignRight;
    return a;
}

// A run format that sets nothing but the font: a paragraph of one such run lays out and draws
// exactly as the same text in that font without formats.
bool FontOnly(const QTextCharFormat& f) {
    const QMap<int, QVariant> props = f.properties();
    for (auto it = props.begin(); it != props.end(); ++it) {
        switch (it.key()) {
        case QTextFormat::FontFamilies:
        case QTextFormat::FontPointSize:
        case QTextFormat::FontWeight:
        case QTextFormat::FontItalic: break;
        case QTextFormat::TextUnderlineStyle:
            if (f.underlineStyle() != QTextCharFormat::NoUnderline) return false;
            break;
        case QTextFormat::FontStrikeOut:
        case QTextFormat::FontOverline:
            if (it.value().toBool()) return false;
            break;
        case QTextFormat::TextVerticalAlignment:
            if (f.verticalAlignment() != QTextCharFormat::AlignNormal) return false;
            break;
        default:
            if (it.key() < QTextFormat::UserProperty) return false;  // our own properties shape nothing
        }
    }
    return true;
}

// One font object per font in use. Each QFont made anew (every layout resolves its runs' fonts
// afresh) looks its engines up again for every script of its text; a shared one keeps them.
QFont SharedFont(const QFont& font, int dpi) {
    if (dpi <= 0) return font;
    struct TKept {
        int dpi;
        QFont font;
    };
    thread_local std::vector<TKept> kept;  // a few fonts; a paper uses a handful
    for (const TKept& k : kept)
        if (k.dpi == dpi && k.font == font) return k.font;
    if (kept.size() >= 32) kept.erase(kept.begin());
    kept.push_back({dpi, font});
    return font;
}

}  // namespace

std::optional<TLightText> TLightText::FromModel(const TRtfDocument& model) {
    TLightText t;
    // A new paragraph takes the format the text before it ended in, as a document's cursor does.
    QTextCharFormat current;
    for (const TRtfBlock& b : model.blocks) {
        const auto* p = std::get_if<TRtfParagraph>(&b);
        if (!p || !Plain(*p)) return std::nullopt;
        Paragraph para;
        para.alignment = AlignmentOf(p->align);
        para.alignmentSet = true;
        para.direction = p->rtl ? Qt::RightToLeft : Qt::LeftToRight;
        para.blockCharFormat = t.m_paragraphs.empty() ? QTextCharFormat() : current;
        for (const TRtfRun& r : p->runs) {
            if (r.text.empty()) continue;
            QString text = QString::fromUtf8(r.text.data(), static_cast<qsizetype>(r.text.size()));
            text.replace(QChar('\n'), QChar::LineSeparator);
            current = TextCharFormat(r.format);
            QTextLayout::FormatRange range{static_cast<int>(para.text.size()), static_cast<int>(text.size()),
                                           current};
            // Neighbouring runs of one format are one fragment, as in a document.
            if (!para.formats.isEmpty() && para.formats.back().format == current)
                para.formats.back().length += range.length;
            else para.formats.push_back(range);
            para.text += text;
        }
        t.m_paragraphs.push_back(std::move(para));
    }
    // A document has at least one (empty) paragraph.
    if (t.m_paragraphs.empty()) t.m_paragraphs.emplace_back();
    return t;
}

TLightText TLightText::FromPlainText(const QString& text) {
    TLightText t;
    QString all = text;
    all.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const QString& line : all.split(QChar('\n'))) {
        Paragraph para;
        para.text = line;
        // Without a format the text takes the default font.
        if (!line.isEmpty()) para.formats.push_back({0, static_cast<int>(line.size()), QTextCharFormat()});
        t.m_paragraphs.push_back(std::move(para));
    }
    return t;
}

void TLightText::Zoom(int delta, qreal defaultPointSize) {
    if (delta == 0) return;
    for (Paragraph& p : m_paragraphs)
        for (QTextLayout::FormatRange& r : p.formats) {
            qreal size = r.format.fontPointSize();
            if (size <= 0) size = defaultPointSize;
            r.format.setFontPointSize(std::max<qreal>(size + delta, 1));
        }
}

qreal TLightText::Layout(qreal width, qreal margin, const QFont& defaultFont, Qt::LayoutDirection direction,
                         int dpi) {
    qreal y = margin;
    const qreal lineWidth = std::max<qreal>(width - 2 * margin, 0);
    for (Paragraph& p : m_paragraphs) {
        Qt::LayoutDirection dir = p.direction != Qt::LayoutDirectionAuto ? p.direction : direction;
        if (dir == Qt::LayoutDirectionAuto) dir = p.text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        QFont font = defaultFont;
        // A paragraph in one font is laid out in that font, without formats.
        const bool oneFont = p.formats.size() == 1 && p.formats.front().start == 0 &&
                             p.formats.front().length == p.text.size() && FontOnly(p.formats.front().format);
        if (p.text.isEmpty()) font = p.blockCharFormat.font().resolve(defaultFont);
        else if (oneFont) font = p.formats.front().format.font().resolve(defaultFont);
        p.layout = std::make_unique<QTextLayout>(p.text, SharedFont(font, dpi));
        QTextOption option;
        option.setTabStopDistance(80);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(dir);
        option.setAlignment(Visual(dir, p.alignmentSet ? p.alignment : Qt::AlignLeft));
        p.layout->setTextOption(option);
        if (!oneFont) p.layout->setFormats(p.formats);
        p.layout->setCacheEnabled(true);
        p.layout->beginLayout();
        // A document moves on to the next line by the line's height less a negative leading, and
        // ends the paragraph at the last line's full height.
        qreal top = 0, bottom = 0;
        for (;;) {
            QTextLine line = p.layout->createLine();
            if (!line.isValid()) break;
            line.setLeadingIncluded(true);
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, top));
            bottom = top + line.height();
            top += std::ceil(line.ascent() + line.descent() + line.leading());
        }
        p.layout->endLayout();
        p.layout->setPosition(QPointF(margin, y));
        y += bottom;
    }
    return y + margin;
}

void TLightText::Draw(QPainter* painter, const QPalette& palette, const QRectF& clip) const {
    painter->save();
    painter->setPen(palette.color(QPalette::Text));
    for (const Paragraph& p : m_paragraphs) {
        if (!p.layout) continue;
        const QRectF box = p.layout->boundingRect().translated(p.layout->position());
        if (clip.isValid() && !box.intersects(clip)) continue;
        p.layout->draw(painter, QPointF(0, 0), {}, clip);
    }
    painter->restore();
}

QString TLightText::PlainText() const {
    QString out;
    for (size_t i = 0; i < m_paragraphs.size(); ++i) {
        if (i) out += QChar('\n');
        out += m_paragraphs[i].text;
    }
    // As a document gives it: line breaks as new lines, no-break spaces as spaces.
    out.replace(QChar::LineSeparator, QChar('\n'));
    out.replace(QChar::Nbsp, QChar(' '));
    return out;
}

bool TLightText::IsEmpty() const {
    return std::all_of(m_paragraphs.begin(), m_paragraphs.end(),
                       [](const Paragraph& p) { return p.text.isEmpty(); });
}

}  // namespace qx::rtf
