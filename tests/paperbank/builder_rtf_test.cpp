// Plain text of question stems held as RTF.
#include <gtest/gtest.h>

#include "fixtures/sample_bank.h"
#include "paperbank/builder_paper_rtf.h"

namespace {

TEST(RtfToPlainText, Documents) {
    const struct {
        const char* rtf;
        const char* text;
    } cases[] = {
        {"{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\\f0 "
         "\\'d6\\'d0\\'ce\\'c4\\par}",
         "中文"},
        {"{\\rtf1 a\\par b\\line c\\tab d}", "a\nb\nc\td"},
        {"{\\rtf1 \\{x\\}\\\\y}", "{x}\\y"},
        {"{\\rtf1\\uc1 \\u8364?\\u-10179?\\u-8704? ok}", "\xE2\x82\xAC\xF0\x9F\x98\x80 ok"},
        {"{\\rtf1\\uc2 \\u20013\\'d6\\'d0x}",
         "\xE4\xB8\xAD"
         "x"},  // two replacement bytes skipped
        {"{\\rtf1{\\*\\generator Writer;}{\\colortbl;\\red0\\green0\\blue0;}text}", "text"},
        {"{\\rtf1{\\info{\\title T}}{\\pict\\pngblip 89504e47}body}", "body"},
        {"{\\rtf1 \\bin4 \x01\x02\x03\x04"
         "after}",
         "after"},
        {"{\\rtf1\\ansicpg1252 caf\\'e9}", "caf\xC3\xA9"},
        {"{\\rtf1\\par\\par x\\par\\par}", "x"},
        {"{\\rtf1 \\'zz\\'4}", "zz4"},  // a broken escape is dropped, what follows stays
        {"plain text", "plain text"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qx::RtfToPlainText(c.rtf), c.text) << c.rtf;
}

// PlainTextToRtf and RtfToPlainText must undo each other. The texts hold what RTF has to escape:
// braces, a backslash, a tab, line breaks, Chinese text and a character beyond 16 bits.
TEST(RtfToPlainText, ReadsWhatTheBankMakerWrites) {
    for (const char* text : {"打开考生文件夹下的文档“通知.docx”：\n1. 标题居中；\n2. 保存。", "a{b}\\c\td",
                             "\xF0\x9F\x98\x80 表情"})
        EXPECT_EQ(qx::RtfToPlainText(qx::PlainTextToRtf(text)), text);
}

}  // namespace
