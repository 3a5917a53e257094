// Reading RTF into the document model: text decoding, formats, paragraphs, pictures, tables,
// and the bounds that keep outside documents small.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/sample_bank.h"
#include "richtext/core/rtf_reader.h"
#include "richtext/support/mht_fixture.h"

namespace {

using namespace qx::rtf;

// Feeds small RTF texts to the reader and checks the model it returns: text, character and
// paragraph formats, pictures and tables. Most tests go through two helpers, one that reads a text
// and expects success, and one that takes a block as a paragraph and throws if the index or the
// kind of block is wrong. Other tests check what is refused and how oversized input is cut down to
// the reader's limits. The last one sends the stems of the sample bank through RTF and back.
const TRtfParagraph& Para(const TRtfDocument& d, size_t i) { return std::get<TRtfParagraph>(d.blocks.at(i)); }

// Reports a failed read but still returns the document, as a fatal assertion cannot be used in a
// function with a result. Keep the returned document in a variable before calling Para on it: Para
// gives a reference into it, which would dangle with a temporary.
TRtfDocument Read(const std::string& rtf) {
    TRtfReadResult r = ReadRtf(rtf);
    EXPECT_TRUE(r.ok) << r.error;
    return r.document;
}

TEST(RtfReader, DecodesText) {
    const struct {
        const char* name;
        const char* rtf;
        const char* text;
    } cases[] = {
        {"GBK pairs",
         "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\\f0 "
         "\\'d6\\'d0\\'ce\\'c4\\par}",
         "中文"},
        {"uc1", "{\\rtf1\\uc1 \\u20013?\\u25991?\\par}", "中文"},
        {"uc0", "{\\rtf1\\uc0 \\u20013\\u25991 x}", "中文x"},
        {"uc2 skips both bytes", "{\\rtf1\\uc2 \\u20013\\'d6\\'d0x}", "中x"},
        {"surrogate pair", "{\\rtf1\\uc1 \\u-10179?\\u-8704? ok}", "\xF0\x9F\x98\x80 ok"},
        {"uc is scoped to its group", "{\\rtf1\\uc1{\\uc2 \\u20013??}\\u25991?}", "中文"},
        {"charsets of a mixed font table",
         "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset134 "
         "\\'cb\\'ce\\'cc\\'e5;}{\\f1\\fnil\\fcharset204 Arial Cyr;}"
         "{\\f2\\fnil\\fcharset136 \\'b7\\'73\\'b2\\'d3\\'a9\\'fa\\'c5\\'e9;}{\\f3\\fnil\\fcharset128 MS "
         "Gothic;}}"
         "\\f0 \\'d6\\'d0\\f1 \\'cf\\'f0\\f2 \\'a4\\'a4\\f3 \\'82\\'a0}",
         "中Пр中あ"},
        {"charset 0 uses the document code page",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\froman\\fcharset0 Times;}}\\f0 caf\\'e9}",
         "caf\xC3\xA9"},
        {"escapes, tabs and line breaks", "{\\rtf1 \\{x\\}\\\\y\\tab z\\line w}", "{x}\\y\tz\nw"},
        {"special characters", "{\\rtf1 \\ldblquote a\\rdblquote\\emdash b}",
         "\xE2\x80\x9C"
         "a\xE2\x80\x9D\xE2\x80\x94"
         "b"},
        {"destinations without text",
         "{\\rtf1{\\*\\generator W;}{\\info{\\title T}}{\\stylesheet{\\s0 "
         "Normal;}}{\\colortbl;\\red1\\green2\\blue3;}{\\*\\unknown zz}text}",
         "text"},
        {"field result kept, instruction dropped",
         "{\\rtf1 see {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt here}} now}", "see here now"},
        {"hidden text", "{\\rtf1 a{\\v hidden}b\\v c\\v0 d}", "abd"},
        {"binary data outside a picture",
         "{\\rtf1 \\bin4 \x01\x02\x03\x04"
         "after}",
         "after"},
        {"broken escapes dropped", "{\\rtf1 \\'zz\\'4}", "zz4"},
        {"unclosed groups", "{\\rtf1 {\\b bold {\\i more", "bold more"},
        {"text after the document", "{\\rtf1 in}out", "in"},
        {"empty paragraphs at both ends", "{\\rtf1\\par\\par x\\par\\par}", "x"},
        {"control characters", "{\\rtf1 a\\'01\\u2?b}", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares text only; formats have tests of their own. The case with empty paragraphs at
        // both ends expects just "x", so plain text leaves those out.
        EXPECT_EQ(PlainText(Read(c.rtf)), c.text);
    }
}

TEST(RtfReader, RefusesTextThatIsNotRtf) {
    // Nothing at all, text without a header, a header cut short and one without its backslash:
    // each must give an error message and no blocks.
    for (const char* text : {"", "plain text", "{\\rt", "{rtf1}"}) {
        const TRtfReadResult r = ReadRtf(text);
        EXPECT_FALSE(r.ok) << text;
        EXPECT_FALSE(r.error.empty());
        EXPECT_TRUE(r.document.blocks.empty());
    }
    // White space and line ends before the header are accepted.
    EXPECT_TRUE(ReadRtf("  \r\n{\\rtf1 x}").ok);
}

TEST(RtfReader, CharacterFormats) {
    const TRtfDocument d = Read(
        "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 "
        "\\'cb\\'ce\\'cc\\'e5;}{\\f1\\fswiss\\fcharset0 Arial;}}"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
        "plain {\\b bold}{\\i\\f1\\fs32 italic}{\\ul under}{\\strike gone}{\\cf1 red}{\\cb2 back}"
        "x{\\super 2}{\\sub i}\\b on\\b0 off}");
    const auto& runs = Para(d, 0).runs;
    // Each change of format starts a run: the seven words up to "back", then "x", "2", "i", "on"
    // and "off". The test stops on another count because the indexes below rely on it.
    ASSERT_EQ(runs.size(), 12u);
    const TRtfCharFormat& plain = runs[0].format;
    EXPECT_EQ(runs[0].text, "plain ");
    // No \f precedes this text; the font comes from \deff0, and its name is decoded with the
    // charset of its own entry.
    EXPECT_EQ(plain.fontName, "宋体");
    EXPECT_EQ(plain.charset, 134);
    // The size when no \fs is given: 24 half-points, or 12 pt.
    EXPECT_EQ(plain.halfPoints, 24);
    EXPECT_TRUE(runs[1].format.bold);
    EXPECT_TRUE(runs[2].format.italic);
    EXPECT_EQ(runs[2].format.fontName, "Arial");
    EXPECT_EQ(runs[2].format.halfPoints, 32);
    EXPECT_TRUE(runs[3].format.underline);
    EXPECT_TRUE(runs[4].format.strike);
    // The colour table opens with an empty entry, which takes index 0, so \cf1 is red and \cb2
    // below is blue.
    EXPECT_EQ(runs[5].format.foreground, (TRtfColor{255, 0, 0}));
    EXPECT_EQ(runs[6].format.background, (TRtfColor{0, 0, 255}));
    EXPECT_EQ(runs[7].text, "x");
    EXPECT_EQ(runs[8].format.vAlign, TVerticalAlign::Super);
    EXPECT_EQ(runs[9].format.vAlign, TVerticalAlign::Sub);
    EXPECT_TRUE(runs[10].format.bold);
    EXPECT_EQ(runs[10].text, "on");
    EXPECT_EQ(runs[11].format, plain);  // groups and \b0 put every property back
}

TEST(RtfReader, ParagraphsAndRightToLeftArabic) {
    const TRtfDocument d = Read(
        "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset178 Arial;}{\\f1\\fnil\\fcharset134 "
        "\\'cb\\'ce\\'cc\\'e5;}}"
        "\\pard\\rtlpar\\qr\\f0 \\'e3\\'d1\\'cd\\'c8\\'c7\\par"
        "\\pard\\qc\\li720\\ri360\\fi-360\\sb120\\sa240\\sl360\\slmult1\\f1 \\'d6\\'d0\\par"
        "\\pard\\qj last}");
    ASSERT_EQ(d.blocks.size(), 3u);
    const TRtfParagraph& ar = Para(d, 0);
    EXPECT_TRUE(ar.rtl);
    EXPECT_EQ(ar.align, TParaAlign::Right);
    // The escaped bytes are Arabic because font 0 has charset 178; the document code page, 936,
    // would read them as something else.
    EXPECT_EQ(ar.runs.at(0).text, "مرحبا");
    EXPECT_EQ(ar.runs.at(0).format.charset, 178);
    const TRtfParagraph& zh = Para(d, 1);
    // \pard clears what the paragraph before it set, so right-to-left must not carry over.
    EXPECT_FALSE(zh.rtl);
    EXPECT_EQ(zh.align, TParaAlign::Center);
    EXPECT_EQ(zh.leftIndent, 720);
    EXPECT_EQ(zh.rightIndent, 360);
    // Relative to the left indent: the first line starts at 720 - 360 = 360 twips and the others
    // at 720.
    EXPECT_EQ(zh.firstIndent, -360);
    EXPECT_EQ(zh.spaceBefore, 120);
    EXPECT_EQ(zh.spaceAfter, 240);
    // With \slmult1 the value counts in 240ths of a line, so 360 is one and a half lines and not a
    // fixed height.
    EXPECT_EQ(zh.lineSpacing, 360);
    EXPECT_TRUE(zh.lineMultiple);
    EXPECT_EQ(Para(d, 2).align, TParaAlign::Justify);  // the last paragraph needs no \par
    EXPECT_EQ(Para(d, 2).runs.at(0).text, "last");
}

TEST(RtfReader, Pictures) {
    const std::string png = qxtest::TinyPng();
    std::string hex;
    for (unsigned char b : png) {
        static const char* h = "0123456789abcdef";
        hex += h[b >> 4];
        hex += h[b & 15];
        // Breaks the digits with line ends, as RTF files often do; the reader has to skip these
        // without losing its place in a pair of digits.
        if (hex.size() % 40 == 0) hex += "\r\n";
    }
    const TRtfDocument d =
        Read("{\\rtf1 a{\\pict{\\*\\blipuid 0011}\\pngblip\\picw2\\pich1\\picwgoal600\\pichgoal300 " + hex +
             "}b{\\*\\shppict{\\pict\\jpegblip\\picw10\\pich10 ffd8}}{\\nonshppict{\\pict\\wmetafile8 0100}}"
             "{\\pict\\wmetafile8\\picw2540\\pich1270 010009}{\\pict\\pngblip\\bin4 \x89PNG}}");
    const auto& runs = Para(d, 0).runs;
    // "a", the PNG, "b", the JPEG, the metafile and the binary PNG. The identifier group inside
    // the first picture must not get into its data, which the comparison with the original bytes
    // shows.
    ASSERT_EQ(runs.size(), 6u);
    ASSERT_TRUE(runs[1].picture);
    EXPECT_EQ(runs[1].picture->kind, TPictureKind::Png);
    EXPECT_EQ(runs[1].picture->data, png);
    EXPECT_EQ(runs[1].picture->picw, 2);
    // The goal size wins over the pixel size: 600 twips / 15 = 40 pixels, although the picture is
    // 2 wide.
    const TPictureSize shown = DisplaySize(*runs[1].picture);
    EXPECT_EQ(shown.width, 40);  // 600 twips
    EXPECT_EQ(shown.height, 20);
    EXPECT_EQ(runs[2].text, "b");
    EXPECT_EQ(runs[3].picture->kind, TPictureKind::Jpeg);  // the \nonshppict copy is not shown twice
    const TRtfPicture& wmf = *runs[4].picture;
    EXPECT_EQ(wmf.kind, TPictureKind::Wmf);
    EXPECT_FALSE(IsDecodable(wmf.kind));
    EXPECT_EQ(DisplaySize(wmf).width, 96);  // 25.4 mm at 96 dpi
    EXPECT_EQ(DisplaySize(wmf).height, 48);
    // \bin4 announces four raw bytes, which are taken as they are and not read as hex digits.
    EXPECT_EQ(runs[5].picture->data, "\x89PNG");
}

TEST(RtfReader, PictureCountIsBounded) {
    // Twenty thousand tiny pictures in a few hundred kilobytes: the first ones are kept, the
    // rest dropped, and the text around them is read on.
    std::string rtf = "{\\rtf1 start";
    for (int i = 0; i < 20000; ++i) rtf += "{\\pict\\pngblip\\picw30\\pich20 00}";
    rtf += " end}";
    const TRtfDocument d = Read(rtf);
    size_t pictures = 0;
    for (const TRtfRun& r : Para(d, 0).runs) pictures += r.picture ? 1 : 0;
    // Exactly the limit, so the reader neither exceeds it nor stops early.
    EXPECT_EQ(pictures, kMaxDocumentPictures);
    EXPECT_THAT(PlainText(d), ::testing::HasSubstr("end"));
}

TEST(RtfReader, TwoByTwoTableBetweenParagraphs) {
    const TRtfDocument d = Read(
        "{\\rtf1 before\\par"
        "\\trowd\\cellx1000\\cellx3000\\pard\\intbl a1\\cell\\pard\\intbl b1\\par second\\cell\\row"
        "\\trowd\\cellx1000\\cellx3000\\pard\\intbl a2\\cell\\pard\\intbl\\cell\\row"
        "\\pard after\\par}");
    // Both rows join in one table between the two paragraphs; a second \trowd directly after \row
    // does not start another table.
    ASSERT_EQ(d.blocks.size(), 3u);
    EXPECT_EQ(Para(d, 0).runs.at(0).text, "before");
    const TRtfTable& t = std::get<TRtfTable>(d.blocks[1]);
    ASSERT_EQ(t.rows.size(), 2u);
    // Right edges in twips from the left, not widths: the second column is 3000 - 1000 = 2000
    // wide.
    EXPECT_EQ(t.rows[0].cellRight, (std::vector<int>{1000, 3000}));
    ASSERT_EQ(t.rows[0].cells.size(), 2u);
    EXPECT_EQ(t.rows[0].cells[1].paragraphs.size(), 2u);
    EXPECT_EQ(t.rows[1].cells[1].paragraphs.size(), 1u);  // an empty cell still has its paragraph
    EXPECT_TRUE(t.rows[1].cells[1].paragraphs[0].runs.empty());
    // Plain text puts a tab between cells and a line end between rows and between paragraphs, so
    // the empty last cell leaves its tab with nothing after it.
    EXPECT_EQ(PlainText(d), "before\na1\tb1\nsecond\na2\t\nafter");
}

TEST(RtfReader, EmptyOptionDocument) {
    const TRtfDocument d = Read(kEmptyOptionRtf);
    // An empty document still holds one paragraph without runs, so code that takes the first block
    // finds one.
    ASSERT_EQ(d.blocks.size(), 1u);
    EXPECT_TRUE(Para(d, 0).runs.empty());
    EXPECT_EQ(PlainText(d), "");
}

TEST(RtfReader, BoundsOutsideInput) {
    // Nesting far beyond the bound: the text inside the bound is kept, the rest ignored.
    std::string deep = "{\\rtf1 top";
    // None of these groups is closed. The check below looks only at the start of the text, because
    // how many of the x are kept depends on the nesting limit.
    for (int i = 0; i < 100000; ++i) deep += "{x";
    EXPECT_THAT(PlainText(Read(deep)), ::testing::StartsWith("topx"));

    // A row of 70 cells keeps 64; the text of the others joins the last.
    std::string wide = "{\\rtf1\\trowd";
    for (int i = 0; i < 70; ++i) wide += "\\pard\\intbl c" + std::to_string(i) + "\\cell";
    wide += "\\row}";
    const TRtfDocument w = Read(wide);
    const TRtfRow& row = std::get<TRtfTable>(w.blocks.at(0)).rows.at(0);
    EXPECT_EQ(row.cells.size(), static_cast<size_t>(kMaxTableColumns));
    // The last kept cell has its own paragraph, c63, and those of the six cells beyond the limit,
    // c64 to c69: 1 + 6 = 7.
    EXPECT_EQ(row.cells.back().paragraphs.size(), 7u);
    EXPECT_THAT(PlainText(w), ::testing::HasSubstr("c69"));

    // Rows beyond the bound keep their text as paragraphs.
    std::string tall = "{\\rtf1";
    for (int i = 0; i < kMaxTableRows + 2; ++i)
        tall += "\\trowd\\pard\\intbl r" + std::to_string(i) + "\\cell\\row";
    tall += "}";
    const TRtfDocument t = Read(tall);
    // The table and one paragraph for each of the two surplus rows. They are numbered from 0, so
    // the last text is r1001.
    ASSERT_EQ(t.blocks.size(), 3u);
    EXPECT_EQ(std::get<TRtfTable>(t.blocks[0]).rows.size(), static_cast<size_t>(kMaxTableRows));
    EXPECT_EQ(PlainText(t).substr(PlainText(t).rfind('\n') + 1), "r1001");

    // Huge parameters are clamped, not overflowed.
    const TRtfDocument big =
        Read("{\\rtf1\\fs99999999999\\li-99999999999 x\\par{\\pict\\pngblip\\picw99999999999 00}}");
    // The size stops at 3276 half-points, or 1638 pt. The picture is looked up in block 1 because
    // \par had already ended block 0.
    EXPECT_EQ(Para(big, 0).runs.at(0).format.halfPoints, 3276);
    EXPECT_LE(DisplaySize(*Para(big, 1).runs.at(0).picture).width, kMaxPictureSide);
}

TEST(RtfReader, ReadsTheSampleBankStems) {
    const nlohmann::json bank = qx::LoadSampleBankSource(QX_SOURCE_DIR "/share/sample/bank/sample_bank.json");
    const nlohmann::json generated = qx::GenerateSampleBankSource(40);
    int stems = 0;
    // The list holds pointers, so neither bank is copied for the loop.
    for (const nlohmann::json* source : {&bank, &generated}) {
        for (const auto& q : (*source)["questions"]) {
            std::vector<std::string> texts{q["stem"].get<std::string>()};
            // The question is const here, and asking a const json object for a missing key is
            // undefined, so the key is checked first. Sub-questions have stems of their own, which
            // are tested along with the main one.
            if (q.contains("subs"))
                for (const auto& s : q["subs"]) texts.push_back(s["stem"].get<std::string>());
            for (const std::string& text : texts) {
                ++stems;
                // Goes out through the writer of plain text and back through the reader, so
                // braces, backslashes and Chinese text in a stem must survive both.
                EXPECT_EQ(PlainText(Read(qx::PlainTextToRtf(text))), text);
            }
        }
    }
    // Makes sure the loops met real stems; an empty question list would otherwise pass without a
    // single comparison.
    EXPECT_GT(stems, 50);
}

}  // namespace
