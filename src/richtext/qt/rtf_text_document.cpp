/*
 * Converts between a parsed RTF model and a QTextDocument in both directions, and turns images
 * into bitmap data. Loading runs from ReadRtf through ToTextDocument to a TFiller, which walks the
 * blocks with one cursor and writes paragraphs, tables and pictures. Saving runs from a TTaker,
 * which walks the frames of the document back into a model, to WriteRtf. The two walks mirror each
 * other, so a property mapped in one needs its inverse in the other to survive a round trip.
 * Formats come from small per-thread caches, while pixel allowances and shared boxes belong to one
 * filling.
 */
#include "richtext/qt/rtf_text_document.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>

#include "richtext/core/rtf_reader.h"
#include "richtext/core/rtf_writer.h"

namespace qx::rtf {
namespace {

// QTextCharFormat has no field for a charset, so the number travels as a user property. TTaker
// reads it back under the same id, and other user properties must not reuse it.
constexpr int kCharsetProperty = QTextFormat::UserProperty + 1;
// 16 << 20 is 16,777,216 pixels, which is exactly a picture of 4096 by 4096.
constexpr qint64 kMaxDecodedPixels = 16LL << 20;          // one picture
constexpr qint64 kMaxDocumentDecodedPixels = 64LL << 20;  // all pictures of a document
constexpr int kPlaceholderSide = 1024;
// Boxes drawn at their own size for one document; later boxes share one small flat box that the
// document scales, so a file of many undecodable pictures costs no memory per picture.
constexpr qint64 kMaxDocumentPlaceholderPixels = 4LL << 20;

// A twip is 1/1440 inch and a pixel is taken as 1/96 inch, so 15 twips make a pixel: 720 twips
// give 48 pixels. The way back rounds to the nearest twip, so whole twip values survive the round
// trip.
double px(int twips) { return twips / 15.0; }
int twips(double pixels) { return static_cast<int>(std::lround(pixels * 15.0)); }

// The length is passed along, so text holding a zero byte is not cut short there.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string ss(const QString& s) { return s.toUtf8().toStdString(); }

// Formats made from the model, kept for the next text: a paper's texts share a handful of formats,
// and a format made once is cheaper to reuse than to make again, also for the document that
// files it (its hash is worked out once). Each thread keeps its own.
template <typename Model, typename Format>
class TFormatCache {
public:
    // The pointer leads into the cache and its format is overwritten once Add reuses the slot, so
    // callers copy the format at once.
    template <typename Same>
    const Format* Find(const Model& m, Same same) const {
        for (size_t k = 0; k < size_; ++k)
            if (same(entries_[k].model, m)) return &entries_[k].format;
        return nullptr;
    }
    const Format& Add(const Model& m, Format f) {
        // Compared once with another format so that its hash is worked out here, in the thread
        // that owns the cache, and never later by two users at once.
        thread_local const Format probe = [] {
            // The probe carries a property of its own, so the comparison has data on both sides
            // and does not end early on an empty format.
            Format p;
            p.setProperty(QTextFormat::UserProperty + 99, 0);
            return p;
        }();
        (void)(f == probe);
        // Slots are reused in a ring, oldest first. The eighth Add wraps next_ to 0 and sets size_
        // to 8, where it stays; the ninth overwrites entry 0.
        TEntry& e = entries_[next_];
        next_ = (next_ + 1) % kEntries;
        size_ = std::max(size_, next_ == 0 ? kEntries : next_);
        e.model = m;
        e.format = std::move(f);
        return e.format;
    }

private:
    static constexpr size_t kEntries = 8;
    struct TEntry {
        Model model;
        Format format;
    };
    TEntry entries_[kEntries];
    size_t size_ = 0, next_ = 0;
};

QTextBlockFormat makeBlockFormat(const TRtfParagraph& p) {
    QTextBlockFormat f;
    switch (p.align) {
    // AlignAbsolute keeps left and right literal. Without it Qt mirrors them in a right-to-left
    // block, and a left-aligned paragraph would land on the right.
    case TParaAlign::Left: f.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
    case TParaAlign::Center: f.setAlignment(Qt::AlignHCenter); break;
    case TParaAlign::Right: f.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
    case TParaAlign::Justify: f.setAlignment(Qt::AlignJustify); break;
    }
    f.setLayoutDirection(p.rtl ? Qt::RightToLeft : Qt::LeftToRight);
    f.setLeftMargin(px(p.leftIndent));
    f.setRightMargin(px(p.rightIndent));
    f.setTextIndent(px(p.firstIndent));
    f.setTopMargin(px(p.spaceBefore));
    f.setBottomMargin(px(p.spaceAfter));
    // The sign and the flag of lineSpacing choose the rule. A multiple counts in 240ths of a line,
    // so 360 gives 150 percent; otherwise 300 means at least 20 pixels and -300 exactly 20. Zero
    // sets nothing and leaves Qt's own line height.
    if (p.lineSpacing > 0 && p.lineMultiple)
        f.setLineHeight(p.lineSpacing * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
    else if (p.lineSpacing > 0) f.setLineHeight(px(p.lineSpacing), QTextBlockFormat::MinimumHeight);
    else if (p.lineSpacing < 0) f.setLineHeight(px(-p.lineSpacing), QTextBlockFormat::FixedHeight);
    return f;
}

// Returns a copy, so a later eviction from the cache cannot change a format already handed out.
QTextBlockFormat blockFormat(const TRtfParagraph& p) {
    thread_local TFormatCache<TRtfParagraph, QTextBlockFormat> cache;
    auto same = [](const TRtfParagraph& a, const TRtfParagraph& b) { return a.SameLayout(b); };
    if (const QTextBlockFormat* f = cache.Find(p, same)) return *f;
    // This copy becomes the cache key. Each property that makeBlockFormat reads has to be copied
    // here and compared by SameLayout, or a paragraph could be given the format of a different
    // one.
    TRtfParagraph layout;  // the paragraph's properties only: its runs are not kept
    layout.align = p.align;
    layout.rtl = p.rtl;
    layout.leftIndent = p.leftIndent;
    layout.rightIndent = p.rightIndent;
    layout.firstIndent = p.firstIndent;
    layout.spaceBefore = p.spaceBefore;
    layout.spaceAfter = p.spaceAfter;
    layout.lineSpacing = p.lineSpacing;
    layout.lineMultiple = p.lineMultiple;
    return cache.Add(layout, makeBlockFormat(p));
}

QTextCharFormat makeCharFormat(const TRtfCharFormat& c) {
    QTextCharFormat f;
    // With no font name the family stays unset and the document's default font applies. The
    // colours below work the same way: an absent one sets no property, which TTaker reads back as
    // absent.
    if (!c.fontName.empty()) f.setFontFamilies(QStringList{qs(c.fontName)});
    f.setProperty(kCharsetProperty, c.charset);
    // Sizes are stored in half points, so 21 becomes 10.5 pt.
    f.setFontPointSize(c.halfPoints / 2.0);
    f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(c.italic);
    f.setFontUnderline(c.underline);
    f.setFontStrikeOut(c.strike);
    f.setVerticalAlignment(c.vAlign == TVerticalAlign::Super ? QTextCharFormat::AlignSuperScript
                           : c.vAlign == TVerticalAlign::Sub ? QTextCharFormat::AlignSubScript
                                                             : QTextCharFormat::AlignNormal);
    if (c.foreground) f.setForeground(QColor(c.foreground->r, c.foreground->g, c.foreground->b));
    if (c.background) f.setBackground(QColor(c.background->r, c.background->g, c.background->b));
    return f;
}

}  // namespace

QTextCharFormat TextCharFormat(const TRtfCharFormat& c) {
    thread_local TFormatCache<TRtfCharFormat, QTextCharFormat> cache;
    auto same = [](const TRtfCharFormat& a, const TRtfCharFormat& b) { return a == b; };
    if (const QTextCharFormat* f = cache.Find(c, same)) return *f;
    return cache.Add(c, makeCharFormat(c));
}

namespace {

QTextCharFormat charFormat(const TRtfCharFormat& c) { return TextCharFormat(c); }

QSize placeholderSize(const TPictureSize& size) {
    // The lower bound of 1 keeps the image from being null, which a painter could not draw on. A
    // size of 3000 by 0 becomes 1024 by 1.
    return {std::clamp(size.width, 1, kPlaceholderSide), std::clamp(size.height, 1, kPlaceholderSide)};
}

QImage placeholder(const TPictureSize& size) {
    QImage img(placeholderSize(size), QImage::Format_RGB32);
    img.fill(QColor(240, 240, 240));
    QPainter p(&img);
    p.setPen(QColor(170, 170, 170));
    // An outline one pixel wide is painted on the far edge of the rectangle, so one less in each
    // direction puts it on the last column and row, inside the image.
    p.drawRect(0, 0, img.width() - 1, img.height() - 1);
    return img;
}

// The picture decoded, or a null image when it is of another kind, broken or too large.
QImage decoded(const TRtfPicture& pic);

// Writes one model into one document. The picture counter, the decoding budget and the shared
// boxes start afresh with each instance, so a new filler is made for every filling.
class TFiller {
public:
    // The document is not emptied here and the cursor starts at its beginning, so ToTextDocument
    // must clear it first.
    explicit TFiller(QTextDocument* doc) : doc_(doc) {}

    void Fill(const TRtfDocument& m) {
        QTextCursor cur(doc_);
        // One edit block: outside one the cursor lays out its whole paragraph after every insert,
        // which makes a paragraph of many runs or pictures quadratic to build.
        cur.beginEditBlock();
        fill(cur, m);
        cur.endEditBlock();
    }

private:
    void fill(QTextCursor& cur, const TRtfDocument& m) {
        bool fresh = true;  // the cursor's block is empty and still to be formatted
        for (const TRtfBlock& b : m.blocks) {
            if (const auto* p = std::get_if<TRtfParagraph>(&b)) {
                // An empty document, and the place after a table, already hold one empty block.
                // Formatting that block instead of inserting another avoids a stray blank
                // paragraph in front of the text.
                if (fresh) cur.setBlockFormat(blockFormat(*p));
                else cur.insertBlock(blockFormat(*p));
                fresh = false;
                runs(cur, *p);
                continue;
            }
            const TRtfTable& t = std::get<TRtfTable>(b);
            int cols = 0;
            // Rows may differ in length, so the widest sets the column count. Shorter rows leave
            // their last cells empty.
            for (const TRtfRow& r : t.rows) cols = std::max(cols, static_cast<int>(r.cells.size()));
            // Skipping leaves fresh as it was, so an empty table does not disturb how the next
            // paragraph is placed.
            if (t.rows.empty() || cols == 0) continue;
            QTextTableFormat tf;
            tf.setBorder(1);
            tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            tf.setBorderCollapse(true);
            tf.setCellPadding(3);
            tf.setCellSpacing(0);
            const std::vector<int>& edges = t.rows.front().cellRight;
            // Only the first row's edges set the widths, and only if it has an edge for each
            // column. Otherwise Qt shares out the columns itself.
            if (static_cast<int>(edges.size()) == cols) {
                QList<QTextLength> widths;
                int left = 0;
                for (int x : edges) {
                    // Edges are measured from the table's left side, so a width is the difference
                    // of two neighbours: edges 1500 and 4500 give 100 and 200 pixels. The floor of
                    // 8 pixels covers equal or falling edges, which would give a zero or negative
                    // width.
                    widths << QTextLength(QTextLength::FixedLength, std::max(8.0, px(x - left)));
                    left = x;
                }
                tf.setColumnWidthConstraints(widths);
            }
            QTextTable* table = cur.insertTable(static_cast<int>(t.rows.size()), cols, tf);
            for (int r = 0; r < static_cast<int>(t.rows.size()); ++r) {
                const TRtfRow& row = t.rows[static_cast<size_t>(r)];
                for (int c = 0; c < static_cast<int>(row.cells.size()); ++c) {
                    // A new cell already owns an empty block. As with fresh above, the first
                    // paragraph formats it and later ones add blocks.
                    QTextCursor cc = table->cellAt(r, c).firstCursorPosition();
                    bool first = true;
                    for (const TRtfParagraph& p : row.cells[static_cast<size_t>(c)].paragraphs) {
                        if (first) cc.setBlockFormat(blockFormat(p));
                        else cc.insertBlock(blockFormat(p));
                        first = false;
                        runs(cc, p);
                    }
                }
            }
            // The cursor still stands where the table was inserted. One past the last position is
            // the block after the table, where the following content belongs.
            cur.setPosition(table->lastPosition() + 1);
            fresh = true;
        }
    }

    void runs(QTextCursor& cur, const TRtfParagraph& p) {
        for (const TRtfRun& r : p.runs) {
            const QTextCharFormat f = charFormat(r.format);
            if (r.picture) {
                // The counter gives each picture its own resource name. The image format below
                // carries the same name, which is how the document finds the image.
                const QString name = QStringLiteral("rtfpict:%1").arg(pictures_++);
                const TPictureSize size = DisplaySize(*r.picture);
                // The budget is tested before decoding and charged with the real size afterwards,
                // so the last decoded picture may take it below zero. From then on every picture
                // becomes a box without being decoded.
                QImage img = budget_ > 0 ? decoded(*r.picture) : QImage();
                if (img.isNull()) img = placeholderFor(size);
                else budget_ -= static_cast<qint64>(img.width()) * img.height();
                doc_->addResource(QTextDocument::ImageResource, QUrl(name), img);
                QTextImageFormat imf;
                // Merging the run's format first keeps its font, charset and colours on the
                // picture's character, so they can be read back with it.
                imf.merge(f);
                imf.setName(name);
                // The shown size comes from the model and not from the image, so a box reduced to
                // 1024 pixels or less still fills the picture's full place.
                imf.setWidth(size.width);
                imf.setHeight(size.height);
                cur.insertImage(imf);
                continue;
            }
            QString text = qs(r.text);
            // insertText would start a new block at a line feed. A line separator breaks the line
            // within the paragraph, and TTaker turns it back.
            text.replace(QChar('\n'), QChar::LineSeparator);
            cur.insertText(text, f);
        }
    }

    // Boxes of one size are one shared image; new sizes are drawn while the document's allowance
    // lasts, then every further box is the one flat image.
    QImage placeholderFor(const TPictureSize& size) {
        // The key is the clamped size, so pictures of 3000 by 2000 and 5000 by 4000 share one box
        // of 1024 by 1024.
        const QSize side = placeholderSize(size);
        const auto key = std::make_pair(side.width(), side.height());
        if (const auto it = placeholders_.find(key); it != placeholders_.end()) return it->second;
        const qint64 pixels = static_cast<qint64>(side.width()) * side.height();
        // A box of 1024 by 1024 uses a quarter of the allowance. One that no longer fits is not
        // charged, so a smaller new size may still be drawn after it.
        if (placeholderPixels_ + pixels <= kMaxDocumentPlaceholderPixels) {
            placeholderPixels_ += pixels;
            return placeholders_.emplace(key, placeholder(size)).first->second;
        }
        if (flat_.isNull()) {
            flat_ = QImage(8, 8, QImage::Format_RGB32);
            flat_.fill(QColor(240, 240, 240));
        }
        return flat_;
    }

    QTextDocument* doc_;
    int pictures_ = 0;
    qint64 budget_ = kMaxDocumentDecodedPixels;
    std::map<std::pair<int, int>, QImage> placeholders_;
    qint64 placeholderPixels_ = 0;
    QImage flat_;
};

// ---- QTextDocument -> model -------------------------------------------------------------

class TTaker {
public:
    explicit TTaker(const QTextDocument* doc) : doc_(doc) {
        // Used for blocks that set no direction of their own.
        defaultRtl_ = doc->defaultTextOption().textDirection() == Qt::RightToLeft;
    }

    TRtfDocument Take() {
        TRtfDocument m;
        for (QTextFrame::iterator it = doc_->rootFrame()->begin(); !it.atEnd(); ++it) {
            // At a plain block currentFrame is null and the cast gives null too, so the block
            // branch takes over. A frame that is not a table has no current block and adds
            // nothing.
            if (QTextTable* t = qobject_cast<QTextTable*>(it.currentFrame())) {
                m.blocks.emplace_back(table(t));
            } else if (it.currentBlock().isValid()) {
                m.blocks.emplace_back(paragraph(it.currentBlock()));
            }
        }
        // A document always has a block after a table; an empty last one is not the writer's.
        const size_t n = m.blocks.size();
        // A model of one table reads back as a table and an empty paragraph, and that paragraph is
        // dropped here. An empty last paragraph after another paragraph stays.
        if (n >= 2 && std::holds_alternative<TRtfTable>(m.blocks[n - 2]) &&
            std::get<TRtfParagraph>(m.blocks[n - 1]).runs.empty())
            m.blocks.pop_back();
        return m;
    }

private:
    TRtfTable table(QTextTable* t) {
        TRtfTable out;
        const QTextTableFormat tf = t->format();
        const QList<QTextLength> widths = tf.columnWidthConstraints();
        std::vector<int> edges;
        int right = 0;
        for (int c = 0; c < t->columns(); ++c) {
            const bool fixed = c < widths.size() && widths[c].type() == QTextLength::FixedLength;
            // Edges are running sums, the inverse of the widths set in TFiller. Columns without a
            // fixed width share 9000 twips: three of them give 3000, 6000 and 9000.
            right += fixed ? twips(widths[c].rawValue()) : 9000 / std::max(1, t->columns());
            edges.push_back(right);
        }
        for (int r = 0; r < t->rows(); ++r) {
            TRtfRow row;
            row.cellRight = edges;
            for (int c = 0; c < t->columns(); ++c) {
                TRtfCell cell;
                const QTextTableCell qc = t->cellAt(r, c);
                for (QTextFrame::iterator ci = qc.begin(); !ci.atEnd(); ++ci)
                    if (ci.currentBlock().isValid()) cell.paragraphs.push_back(paragraph(ci.currentBlock()));
                // Each cell taken holds at least one paragraph, even an empty one.
                if (cell.paragraphs.empty()) cell.paragraphs.emplace_back();
                row.cells.push_back(std::move(cell));
            }
            out.rows.push_back(std::move(row));
        }
        return out;
    }

    TRtfParagraph paragraph(const QTextBlock& block) {
        TRtfParagraph p;
        const QTextBlockFormat bf = block.blockFormat();
        const Qt::LayoutDirection dir = bf.layoutDirection();
        // A block that never set a direction reports LayoutDirectionAuto, and the document's
        // default decides.
        p.rtl = dir == Qt::RightToLeft || (dir == Qt::LayoutDirectionAuto && defaultRtl_);
        const bool absolute = bf.alignment() & Qt::AlignAbsolute;
        const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
        // With no alignment set, text starts at the side its direction reads from, so a
        // right-to-left paragraph counts as Right.
        if (!bf.hasProperty(QTextFormat::BlockAlignment))
            p.align = p.rtl ? TParaAlign::Right : TParaAlign::Left;
        else if (a & Qt::AlignHCenter) p.align = TParaAlign::Center;
        else if (a & Qt::AlignJustify) p.align = TParaAlign::Justify;
        else if (a & Qt::AlignRight) p.align = (absolute || !p.rtl) ? TParaAlign::Right : TParaAlign::Left;
        else p.align = (absolute || !p.rtl) ? TParaAlign::Left : TParaAlign::Right;
        p.leftIndent = twips(bf.leftMargin());
        p.rightIndent = twips(bf.rightMargin());
        p.firstIndent = twips(bf.textIndent());
        p.spaceBefore = twips(bf.topMargin());
        p.spaceAfter = twips(bf.bottomMargin());
        switch (bf.lineHeightType()) {
        case QTextBlockFormat::ProportionalHeight:
            // 100 percent is the normal height and leaves lineSpacing at its default. 150 percent
            // becomes 360 with lineMultiple set, the inverse of makeBlockFormat.
            if (std::lround(bf.lineHeight()) != 100) {
                p.lineSpacing = static_cast<int>(std::lround(bf.lineHeight() * 240.0 / 100.0));
                p.lineMultiple = true;
            }
            break;
        case QTextBlockFormat::MinimumHeight: p.lineSpacing = twips(bf.lineHeight()); break;
        // The minus sign marks an exact height, as makeBlockFormat expects.
        case QTextBlockFormat::FixedHeight: p.lineSpacing = -twips(bf.lineHeight()); break;
        default: break;
        }
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid()) continue;
            const QTextCharFormat cf = frag.charFormat();
            const TRtfCharFormat fmt = charFormat(cf);
            if (cf.isImageFormat()) {
                const QTextImageFormat imf = cf.toImageFormat();
                // A picture is a single character in the text, and neighbours with equal formats
                // share a fragment. A fragment of length 3 therefore stands for the same picture
                // three times.
                for (int i = 0; i < frag.length(); ++i) add(p, TRtfRun{fmt, {}, picture(imf)});
                continue;
            }
            QString text = frag.text();
            text.replace(QChar::LineSeparator, QChar('\n'));
            // What is left of this character stands for an embedded object without an image
            // format, which has no text to store.
            text.remove(QChar::ObjectReplacementCharacter);
            if (!text.isEmpty()) add(p, TRtfRun{fmt, ss(text), nullptr});
        }
        return p;
    }

    // Joins neighbouring text of equal model format. Qt also splits fragments on properties the
    // model does not hold, which would otherwise give needless runs. Pictures always stay runs of
    // their own.
    static void add(TRtfParagraph& p, TRtfRun r) {
        if (!r.picture && !p.runs.empty() && !p.runs.back().picture && p.runs.back().format == r.format) {
            p.runs.back().text += r.text;
            return;
        }
        p.runs.push_back(std::move(r));
    }

    TRtfCharFormat charFormat(const QTextCharFormat& cf) const {
        TRtfCharFormat f;
        const QFont base = doc_->defaultFont();
        const QStringList families = cf.fontFamilies().toStringList();
        f.fontName = ss(!families.isEmpty() ? families.front() : base.family());
        f.charset = cf.hasProperty(kCharsetProperty) ? cf.intProperty(kCharsetProperty) : 134;
        // Size and weight fall back to the default font when the format does not set them, since
        // an unset property would read as zero.
        const double pt = cf.hasProperty(QTextFormat::FontPointSize) ? cf.fontPointSize() : base.pointSizeF();
        // Rounds to half points, so 10.5 pt gives 21. The limits keep the size between 1 and 1638
        // pt.
        f.halfPoints = std::clamp(static_cast<int>(std::lround(pt * 2)), 2, 3276);
        f.bold = cf.hasProperty(QTextFormat::FontWeight) ? cf.fontWeight() >= QFont::DemiBold : base.bold();
        f.italic = cf.fontItalic();
        f.underline = cf.fontUnderline();
        f.strike = cf.fontStrikeOut();
        f.vAlign = cf.verticalAlignment() == QTextCharFormat::AlignSuperScript ? TVerticalAlign::Super
                   : cf.verticalAlignment() == QTextCharFormat::AlignSubScript ? TVerticalAlign::Sub
                                                                               : TVerticalAlign::Normal;
        auto colour = [](const QBrush& b) -> std::optional<TRtfColor> {
            // A brush that paints nothing counts as no colour; its colour() would still return a
            // value.
            if (b.style() == Qt::NoBrush) return std::nullopt;
            const QColor c = b.color();
            return TRtfColor{static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                             static_cast<uint8_t>(c.blue())};
        };
        if (cf.hasProperty(QTextFormat::ForegroundBrush)) f.foreground = colour(cf.foreground());
        if (cf.hasProperty(QTextFormat::BackgroundBrush)) f.background = colour(cf.background());
        return f;
    }

    std::shared_ptr<TRtfPicture> picture(const QTextImageFormat& imf) const {
        auto pic = std::make_shared<TRtfPicture>();
        pic->kind = TPictureKind::Png;
        const QVariant v = doc_->resource(QTextDocument::ImageResource, QUrl(imf.name()));
        // A resource may hold a ready image, a pixmap or the bytes of an image file, and the last
        // are decoded below when the first two give nothing.
        QImage img = v.typeId() == QMetaType::QImage    ? v.value<QImage>()
                     : v.typeId() == QMetaType::QPixmap ? v.value<QPixmap>().toImage()
                                                        : QImage();
        if (img.isNull()) img = QImage::fromData(v.toByteArray());
        if (!img.isNull()) {
            QByteArray bytes;
            QBuffer buf(&bytes);
            buf.open(QIODevice::WriteOnly);
            // Pictures are stored as PNG whatever they were before, so a JPEG that was loaded is
            // saved as PNG.
            img.save(&buf, "PNG");
            pic->data = bytes.toStdString();
            pic->picw = img.width();
            pic->pich = img.height();
        } else {
            pic->kind = TPictureKind::Other;
        }
        // A size set in the format wins over the image's own. 100 pixels become a goal of 1500
        // twips.
        const double w = imf.width() > 0 ? imf.width() : pic->picw;
        const double h = imf.height() > 0 ? imf.height() : pic->pich;
        pic->goalw = twips(w);
        pic->goalh = twips(h);
        return pic;
    }

    const QTextDocument* doc_;
    bool defaultRtl_ = false;
};

}  // namespace

namespace {

QImage decoded(const TRtfPicture& pic) {
    QByteArray bytes;
    const char* format = nullptr;
    switch (pic.kind) {
    case TPictureKind::Png:
        format = "PNG";
        bytes = QByteArray(pic.data.data(), static_cast<qsizetype>(pic.data.size()));
        break;
    case TPictureKind::Jpeg:
        format = "JPEG";
        bytes = QByteArray(pic.data.data(), static_cast<qsizetype>(pic.data.size()));
        break;
    case TPictureKind::Dib:
    case TPictureKind::Ddb: {
        const std::string bmp = BitmapFileBytes(pic);
        format = "BMP";
        bytes = QByteArray(bmp.data(), static_cast<qsizetype>(bmp.size()));
        break;
    }
    default: break;
    }
    // A picture of another kind never sets a format, so it ends here with a null image, as one
    // without data does.
    if (!format || bytes.isEmpty()) return {};
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, format);
    // The size is asked for before any pixels are decoded, so an oversized picture is turned away
    // before memory is taken for it. The product is worked out in 64 bits because two int sides
    // could overflow.
    const QSize s = reader.size();
    if (!s.isValid() || s.width() > kMaxPictureSide || s.height() > kMaxPictureSide ||
        static_cast<qint64>(s.width()) * s.height() > kMaxDecodedPixels)
        return {};
    return reader.read();
}

}  // namespace

// With decode false the data is not looked at and the box is returned at once. The box is also the
// answer when decoding fails.
QImage PictureImage(const TRtfPicture& pic, bool decode) {
    if (decode) {
        QImage img = decoded(pic);
        if (!img.isNull()) return img;
    }
    return placeholder(DisplaySize(pic));
}

namespace {

// A document nothing was done to since it was made (no text, format, frame, title or edit):
// clearing it would make it again as it is, at about the cost of making a document.
bool untouched(const QTextDocument* doc) {
    return doc->revision() == 0 && doc->isEmpty() && !doc->isModified() && !doc->isUndoAvailable() &&
           !doc->isRedoAvailable() && doc->metaInformation(QTextDocument::DocumentTitle).isEmpty() &&
           doc->metaInformation(QTextDocument::DocumentUrl).isEmpty();
}

}  // namespace

void ToTextDocument(const TRtfDocument& model, QTextDocument* doc) {
    // TFiller only inserts, so old content has to go first.
    if (!untouched(doc)) doc->clear();
    TFiller(doc).Fill(model);
}

TRtfDocument FromTextDocument(const QTextDocument* doc) { return TTaker(doc).Take(); }

bool LoadRtf(const std::string& rtf, QTextDocument* doc, QString* error) {
    const TRtfReadResult r = ReadRtf(rtf);
    if (!r.ok) {
        // Clearing here means a failed load does not leave the former text on show. On success
        // error is not written.
        doc->clear();
        if (error) *error = qs(r.error);
        return false;
    }
    ToTextDocument(r.document, doc);
    return true;
}

std::string SaveRtf(const QTextDocument* doc) { return WriteRtf(FromTextDocument(doc)); }

// Writes the 40-byte info header and then the rows, with no file header in front. An image without
// pixels gives the header alone.
std::string DibFromImage(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width(), h = rgb.height();
    // Rounds a row up to a multiple of 4 bytes: 5 pixels need 15 bytes, (120 + 31) / 32 is 4, and
    // the row takes 16.
    const int rowBytes = ((w * 24 + 31) / 32) * 4;
    std::string dib;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) dib += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](uint16_t v) {
        dib += static_cast<char>(v & 0xFF);
        dib += static_cast<char>(v >> 8);
    };
    put32(40);
    put32(static_cast<uint32_t>(w));
    // A positive height tells readers that the rows run from bottom to top, which the loop below
    // must keep to.
    put32(static_cast<uint32_t>(h));
    put16(1);
    put16(24);
    put32(0);
    put32(static_cast<uint32_t>(rowBytes * h));
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    for (int y = h - 1; y >= 0; --y) {
        const uchar* line = rgb.constScanLine(y);
        std::string row;
        for (int x = 0; x < w; ++x) {
            // RGB888 stores red, green, blue while the bitmap wants blue first, so the bytes are
            // written in reverse.
            row += static_cast<char>(line[3 * x + 2]);
            row += static_cast<char>(line[3 * x + 1]);
            row += static_cast<char>(line[3 * x]);
        }
        // Pads the row with zeros up to rowBytes, so that the data matches the size given in the
        // header.
        row.resize(static_cast<size_t>(rowBytes), '\0');
        dib += row;
    }
    return dib;
}

std::string BitmapToRTF(const QImage& image) { return BitmapToRTF(DibFromImage(image)); }

}  // namespace qx::rtf
