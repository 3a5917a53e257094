#pragma once
// The rich-text document model shared by the RTF reader, the RTF writer and the Qt adapter:
// paragraphs of formatted runs (text, line breaks, tabs, pictures) and simple tables.
// Text is UTF-8; lengths are in twips (1/1440 inch) as RTF gives them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qx::rtf {

struct TRtfColor {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const TRtfColor&) const = default;
};

enum class TVerticalAlign { Normal, Super, Sub };

struct TRtfCharFormat {
    std::string fontName;  // as the font table names it; empty when the document has none
    int charset = 0;       // the font's \fcharset; decides the code page of its bytes
    int halfPoints = 24;   // \fs
    bool bold = false, italic = false, underline = false, strike = false;
    TVerticalAlign vAlign = TVerticalAlign::Normal;
    std::optional<TRtfColor> foreground, background;  // none = automatic
    bool operator==(const TRtfCharFormat&) const = default;
};

enum class TPictureKind { Png, Jpeg, Dib, Ddb, Wmf, Emf, Other };

struct TRtfPicture {
    TPictureKind kind = TPictureKind::Other;
    std::string data;  // the picture's bytes as the document holds them (hex already decoded)
    // \picw/\pich: pixels for bitmaps, 0.01 mm for metafiles; \picwgoal/\pichgoal in twips.
    int picw = 0, pich = 0, goalw = 0, goalh = 0;
    int scalex = 100, scaley = 100;
    // Device-dependent bitmaps (\wbitmap) carry their layout beside the bits.
    int wbmBitsPixel = 1, wbmPlanes = 1, wbmWidthBytes = 0;
    bool operator==(const TRtfPicture&) const = default;
};

// The size a picture is shown at, in pixels at 96 dpi (goal size and scale when given,
// else the picture's own size); never below 1 x 1 and never above the model's bound.
struct TPictureSize {
    int width = 1, height = 1;
};
TPictureSize DisplaySize(const TRtfPicture& pic);

// Whether a picture's bytes can be shown (PNG, JPEG, device-independent and device-dependent
// bitmaps); other kinds are shown as an empty box of their size.
bool IsDecodable(TPictureKind kind);

// A bitmap picture as the bytes of a BMP file (file header added to the DIB, or the DIB built
// from a device-dependent bitmap); empty when the picture is not a bitmap or its header does not
// fit its bytes or the model's bounds.
std::string BitmapFileBytes(const TRtfPicture& pic);

struct TRtfRun {
    TRtfCharFormat format;
    std::string text;                      // "\n" is a line break inside the paragraph, "\t" a tab
    std::shared_ptr<TRtfPicture> picture;  // set for a picture run (text then empty)
    bool operator==(const TRtfRun& o) const;
};

enum class TParaAlign { Left, Center, Right, Justify };

struct TRtfParagraph {
    TParaAlign align = TParaAlign::Left;
    bool rtl = false;
    int leftIndent = 0, rightIndent = 0, firstIndent = 0;  // \li \ri \fi
    int spaceBefore = 0, spaceAfter = 0;                   // \sb \sa
    int lineSpacing = 0;                                   // \sl (0 = single)
    bool lineMultiple = false;                             // \slmult1: \sl is in 240ths of a line
    std::vector<TRtfRun> runs;
    bool operator==(const TRtfParagraph&) const = default;
    // Same paragraph properties, runs aside.
    bool SameLayout(const TRtfParagraph& o) const;
};

struct TRtfCell {
    std::vector<TRtfParagraph> paragraphs;  // at least one
    bool operator==(const TRtfCell&) const = default;
};

struct TRtfRow {
    std::vector<int> cellRight;  // \cellx: right edge of each cell
    std::vector<TRtfCell> cells;
    bool operator==(const TRtfRow&) const = default;
};

struct TRtfTable {
    std::vector<TRtfRow> rows;
    bool operator==(const TRtfTable&) const = default;
};

using TRtfBlock = std::variant<TRtfParagraph, TRtfTable>;

struct TRtfDocument {
    std::vector<TRtfBlock> blocks;
    bool operator==(const TRtfDocument&) const = default;
};

// Bounds that keep a document made from outside input small.
inline constexpr int kMaxGroupDepth = 256;
inline constexpr int kMaxTableColumns = 64;
inline constexpr int kMaxTableRows = 1000;
inline constexpr int kMaxPictureSide = 8192;                   // pixels, shown and decoded
inline constexpr size_t kMaxPictureBytes = 16u << 20;          // one picture
inline constexpr size_t kMaxDocumentPictureBytes = 64u << 20;  // all pictures of a document
inline constexpr size_t kMaxDocumentPictures = 1000;           // pictures kept; later ones dropped

// Options of the plain-text form.
struct TPlainTextOptions {
    bool pictureMark = false;  // a picture becomes U+FFFC instead of nothing
};

// Paragraphs as lines, line breaks as "\n", tabs as "\t", table cells joined by "\t" and rows by
// "\n". Leading and trailing line breaks are dropped.
std::string PlainText(const TRtfDocument& doc, const TPlainTextOptions& options = {});

// The format of text typed into a written-answer editor: 宋体 (GBK), 14 points.
TRtfCharFormat EditorFormat();

// A document of one paragraph per line of UTF-8 text, in one format.
TRtfDocument DocumentFromPlainText(const std::string& text, const TRtfCharFormat& format = EditorFormat());

}  // namespace qx::rtf
