#pragma once
// Text of plain paragraphs (formatted runs; no pictures, tables, indents, spacing or line heights)
// laid out and drawn with one QTextLayout per paragraph, line for line as QTextDocument lays out
// the same model. A paper shows hundreds of short stems and option texts; a QTextDocument for each
// cost more than its text. Whatever needs a document (a selection, an edit) builds one from the
// same source.
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <vector>

#include "richtext/core/rtf_document.h"

class QPainter;
class QPalette;

namespace qx::rtf {

class TLightText {
public:
    // The model as light text; none when it holds what only a document lays out.
    static std::optional<TLightText> FromModel(const TRtfDocument& model);
    // Plain text, one paragraph a line, in the default font.
    static TLightText FromPlainText(const QString& text);

    TLightText() = default;
    TLightText(TLightText&&) noexcept = default;
    TLightText& operator=(TLightText&&) noexcept = default;

    // Every character size becomes its size (the default font's where it has none) + delta points,
    // as a document's fragments are zoomed.
    void Zoom(int delta, qreal defaultPointSize);
    // Lays the paragraphs out at width within margin (the document's margin), in defaultFont where
    // a run sets nothing; direction where a paragraph sets none (Auto: from its text). Returns the
    // height the document would have. dpi: the logical dpi of the device drawn on (0: unknown),
    // with which the fonts laid out are shared between texts.
    qreal Layout(qreal width, qreal margin, const QFont& defaultFont, Qt::LayoutDirection direction,
                 int dpi = 0);
    // Draws what the last Layout laid out, text in the palette's text colour.
    void Draw(QPainter* painter, const QPalette& palette, const QRectF& clip) const;
    // The text as a document gives it (paragraphs joined by "\n").
    QString PlainText() const;
    bool IsEmpty() const;

private:
    struct Paragraph {
        QString text;
        QList<QTextLayout::FormatRange> formats;
        QTextCharFormat blockCharFormat;  // sizes an empty paragraph
        Qt::Alignment alignment = Qt::AlignLeft;
        bool alignmentSet = false;
        Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
        std::unique_ptr<QTextLayout> layout;
    };
    std::vector<Paragraph> m_paragraphs;
};

}  // namespace qx::rtf
