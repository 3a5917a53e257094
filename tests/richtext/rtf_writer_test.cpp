// Writing the document model as RTF and reading it back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "richtext/core/rtf_reader.h"
#include "richtext/core/rtf_writer.h"
#include "richtext/support/mht_fixture.h"

namespace {

using namespace qx::rtf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TRtfCharFormat Font(const char* name, int charset) {
    TRtfCharFormat f;
    f.fontName = name;
    f.charset = charset;
    return f;
}

// The null third member marks a text run; a picture run carries a shared picture there and leaves
// its text empty.
TRtfRun Text(const TRtfCharFormat& f, const std::string& text) { return TRtfRun{f, text, nullptr}; }

// Builds one document that uses many parts of the model at once, so a property lost in writing or
// reading shows up as inequality. Neighbouring runs differ in format or hold a picture, which
// gives the reader a visible place to split them again.
TRtfDocument EveryFeature() {
    const TRtfCharFormat song = Font("宋体", 134);
    TRtfCharFormat bold = song;
    bold.bold = true;
    bold.foreground = TRtfColor{200, 10, 20};
    TRtfCharFormat fancy = Font("Times New Roman", 0);
    fancy.italic = fancy.underline = fancy.strike = true;
    fancy.halfPoints = 31;
    fancy.vAlign = TVerticalAlign::Super;
    fancy.background = TRtfColor{255, 255, 0};
    TRtfCharFormat arabic = Font("Arial", 178);

    TRtfDocument d;
    TRtfParagraph p1;
    // Braces and backslashes are RTF syntax, so the writer has to escape them. Tab and newline
    // inside a run must come back as the same characters, not as a paragraph break.
    p1.runs = {Text(song, "中文 {括号} \\ 反斜杠\tTab\n换行"), Text(bold, "加粗红"), Text(fancy, "x2"),
               Text(song, "表外：😀 한국어 € ÿ")};
    d.blocks.emplace_back(p1);

    TRtfParagraph p2;
    p2.rtl = true;
    p2.align = TParaAlign::Right;
    p2.leftIndent = 720;
    p2.rightIndent = 360;
    // A negative first indent makes a hanging line: it starts at 720 - 180 = 540 while later lines
    // start at 720.
    p2.firstIndent = -180;
    p2.spaceBefore = 60;
    p2.spaceAfter = 120;
    p2.lineSpacing = 360;
    p2.lineMultiple = true;
    p2.runs = {Text(arabic, "مرحبا بالعالم"), Text(song, "中")};
    d.blocks.emplace_back(p2);

    TRtfParagraph p3;
    p3.align = TParaAlign::Center;
    auto pic = std::make_shared<TRtfPicture>();
    pic->kind = TPictureKind::Png;
    pic->data = qxtest::TinyPng();
    pic->picw = 2;
    pic->pich = 1;
    pic->goalw = 600;
    pic->goalh = 300;
    p3.runs = {Text(song, "图"), TRtfRun{song, {}, pic}, Text(song, "后")};
    d.blocks.emplace_back(p3);

    TRtfTable t;
    for (int r = 0; r < 2; ++r) {
        TRtfRow row;
        // These are right edges, not widths: the first cell ends at 1500 and the second at 4500,
        // so the second is 3000 wide.
        row.cellRight = {1500, 4500};
        for (int c = 0; c < 2; ++c) {
            TRtfCell cell;
            TRtfParagraph cp;
            // Cell (1,1) keeps one empty paragraph, and cell (0,0) gets its paragraph twice, so
            // the round trip covers both an empty cell and a paragraph break inside a cell.
            if (r != 1 || c != 1) cp.runs = {Text(song, "格" + std::to_string(r) + std::to_string(c))};
            cell.paragraphs.push_back(cp);
            if (r == 0 && c == 0) cell.paragraphs.push_back(cp);
            row.cells.push_back(cell);
        }
        t.rows.push_back(row);
    }
    d.blocks.emplace_back(t);
    // An empty paragraph as the last block has no text to announce it, so it is kept only if the
    // writer and reader agree on how a document ends.
    d.blocks.emplace_back(TRtfParagraph{});
    return d;
}

TEST(RtfWriter, RoundTripKeepsTheModel) {
    const TRtfDocument d = EveryFeature();
    const std::string rtf = WriteRtf(d);
    const TRtfReadResult back = ReadRtf(rtf);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.document, d) << rtf;
    // Equal models must also give equal bytes, which checks that the output depends on the model
    // alone.
    EXPECT_EQ(WriteRtf(back.document), rtf);
}

TEST(RtfWriter, WhatTheReaderMakesOfOddInputWritesBackTheSame) {
    const char* inputs[] = {
        "{\\rtf1{\\pict\\dibitmap\\wbmwidthbytes2\\wbmbitspixel8 2800}}",  // bitmap fields on a DIB
        "{\\rtf1\\ansicpg939 \\'05\\'25\\'c1\\'3f x}",                     // a code page decoding to controls
        "{\\rtf1{\\fonttbl{\\f0\\fcharset0 A\\{b\\}\\'3b\\tab c\\u8364?;}}\\f0 x}",  // font names with
                                                                                     // escapes
        "{\\rtf1\\ansicpg936 \\'81\\u-10179?\\'d6\\'d0\\u-8704?}",  // broken bytes and lone surrogates
        "{\\rtf1\\ansicpg99999 \\'c4\\'e3}",                        // an unknown code page
    };
    for (const char* in : inputs) {
        // The first reading is the reference here, whatever the reader made of the input. Only its
        // stability over a write and a second read is checked, not whether it is the right
        // interpretation.
        const TRtfDocument first = ReadRtf(in).document;
        EXPECT_EQ(ReadRtf(WriteRtf(first)).document, first) << in;
    }
}

TEST(RtfWriter, WritesSevenBitTextInCodePage936) {
    TRtfDocument d;
    TRtfParagraph p;
    p.runs = {Text(Font("宋体", 134), "中😀")};
    d.blocks.emplace_back(p);
    const std::string rtf = WriteRtf(d);
    EXPECT_THAT(rtf, StartsWith("{\\rtf1\\ansi\\ansicpg936"));
    EXPECT_THAT(rtf, HasSubstr("\\fcharset134 \\'cb\\'ce\\'cc\\'e5;"));  // the font name in GBK
    // The emoji U+1F600 lies beyond 16 bits, so it is written as surrogates D83D and DE00 in
    // signed form: 55357 - 65536 = -10179 and 56832 - 65536 = -8704. Each question mark is the
    // fallback for readers without Unicode.
    EXPECT_THAT(rtf, HasSubstr("\\'d6\\'d0\\u-10179?\\u-8704?"));
    // The unsigned type matters: where plain char is signed, bytes from 0x80 up would be negative
    // and pass the comparison.
    for (unsigned char c : rtf) EXPECT_LT(c, 0x80);
}

TEST(RtfWriter, BitmapToRtfHoldsTheDibAsHex) {
    // A 1 x 1 24-bit bitmap: 40-byte header and one row of 3 bytes padded to 4.
    std::string dib(40, '\0');
    // The header fields are little-endian, so setting the low byte is enough: size at offset 0,
    // width at 4, height at 8, planes at 12 and bits per pixel at 14.
    dib[0] = 40;
    dib[4] = 1;
    dib[8] = 1;
    dib[12] = 1;
    dib[14] = 24;
    // The explicit length keeps the trailing zero, which is the row's padding byte.
    dib += std::string("\x10\x20\x30\x00", 4);
    const std::string rtf = BitmapToRTF(dib);
    const std::string head = "{\\rtf1 {\\pict\\dibitmap ";
    ASSERT_THAT(rtf, StartsWith(head));
    // The 44 bytes of the DIB become 88 digits, and the closing space and two braces add 3.
    EXPECT_EQ(rtf.size(), head.size() + 2 * dib.size() + 3);
    EXPECT_EQ(rtf.substr(rtf.size() - 3), " }}");
    EXPECT_EQ(rtf.substr(head.size(), 8), "28000000");  // lower-case, two digits a byte
    // The 40 header bytes take 80 digits, so the pixel row starts there.
    EXPECT_EQ(rtf.substr(head.size() + 80, 8), "10203000");

    // The document needs a name of its own because the picture below is a reference into it.
    const TRtfDocument d = ReadRtf(rtf).document;
    const TRtfPicture& pic = *std::get<TRtfParagraph>(d.blocks.at(0)).runs.at(0).picture;
    EXPECT_EQ(pic.kind, TPictureKind::Dib);
    EXPECT_EQ(pic.data, dib);
    EXPECT_EQ(pic.picw, 1);
    EXPECT_EQ(pic.pich, 1);
    const std::string bmp = BitmapFileBytes(pic);
    ASSERT_EQ(bmp.size(), 14 + dib.size());
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(bmp[10]), 54);  // the bits follow the header
}

TEST(RtfWriter, BitmapFileBytesRefusesBrokenHeaders) {
    TRtfPicture pic;
    pic.kind = TPictureKind::Dib;
    // Lengths are given because the literals contain zeros. The third header claims a width of
    // 0x7fffffff; the last claims 16 x 16 at 24 bits, which needs 16 rows of 48 bytes, but nothing
    // follows its 40 bytes.
    for (const std::string& dib :
         {std::string(), std::string(8, '\0'),
          std::string("\x28\0\0\0\xff\xff\xff\x7f\x01\0\0\0\x01\0\x18\0", 16) + std::string(24, '\0'),
          std::string("\x28\0\0\0\x10\0\0\0\x10\0\0\0\x01\0\x18\0", 16) + std::string(24, '\0')}) {
        pic.data = dib;
        EXPECT_TRUE(BitmapFileBytes(pic).empty());  // too short, too wide, bits missing
    }
    // A device-dependent 1-bit bitmap becomes a DIB with a black and white palette.
    TRtfPicture ddb;
    ddb.kind = TPictureKind::Ddb;
    ddb.picw = 8;
    ddb.pich = 2;
    ddb.wbmWidthBytes = 2;
    ddb.data = std::string("\xF0\0\x0F\0", 4);
    const std::string bmp = BitmapFileBytes(ddb);
    ASSERT_FALSE(bmp.empty());
    // That is the file header, the info header, two palette entries of 4 bytes and two rows. Rows
    // grow from 2 bytes to 4 because DIB rows are aligned to 4 bytes, giving 70 in all.
    EXPECT_EQ(bmp.size(), 14u + 40 + 8 + 2 * 4);
}

}  // namespace
