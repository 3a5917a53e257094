// The documents the builder makes of a range of RTF texts, compared whole (blocks and their
// formats, fragments and their character formats, tables, picture resources) with the documents
// recorded when these texts were first built: a faster builder must give the same documents.
#include <gtest/gtest.h>
#include <QApplication>
#include <QBrush>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLength>
#include <QTextTable>
#include <QUrl>

#include <thread>
#include <vector>

#include "richtext/core/rtf_reader.h"
#include "richtext/qt/rtf_light_text.h"
#include "richtext/qt/rtf_text_document.h"
#include "richtext/support/rtf_cases.h"
#include "richtext/support/rtf_dump.h"

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "rtf_text_document_recorded_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

std::string Value(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QBrush: {
        const QBrush b = v.value<QBrush>();
        return "brush" + std::to_string(static_cast<int>(b.style())) +
               b.color().name(QColor::HexArgb).toStdString();
    }
    case QMetaType::QStringList: return v.toStringList().join(',').toStdString();
    case QMetaType::QTextLength: {
        const QTextLength l = v.value<QTextLength>();
        return std::to_string(static_cast<int>(l.type())) + ":" + QString::number(l.rawValue()).toStdString();
    }
    case QMetaType::QVariantList: {
        std::string out = "[";
        for (const QVariant& item : v.toList()) out += Value(item) + ";";
        return out + "]";
    }
    default: break;
    }
    const QString s = v.toString();
    return s.isEmpty() ? std::string(v.typeName() ? v.typeName() : "?") : s.toStdString();
}

std::string Props(const QTextFormat& f) {
    std::string out;
    const QMap<int, QVariant> props = f.properties();
    for (auto it = props.begin(); it != props.end(); ++it)
        out += " " + std::to_string(it.key()) + "=" + Value(it.value());
    return out;
}

void DumpFrame(const QTextDocument& doc, QTextFrame* frame, const std::string& indent, std::string& out);

void DumpBlock(const QTextDocument& doc, const QTextBlock& block, const std::string& indent,
               std::string& out) {
    out += indent + "block" + Props(block.blockFormat()) + " |" + Props(block.charFormat()) + "\n";
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (!frag.isValid()) continue;
        const QTextCharFormat cf = frag.charFormat();
        std::string picture;
        if (cf.isImageFormat()) {
            const QImage img = doc.resource(QTextDocument::ImageResource, QUrl(cf.toImageFormat().name()))
                                   .value<QImage>()
                                   .convertToFormat(QImage::Format_ARGB32);
            picture = " image " + std::to_string(img.width()) + "x" + std::to_string(img.height()) + ":" +
                      std::to_string(qxtest::Fnv(img.constBits(), static_cast<size_t>(img.sizeInBytes())));
        }
        out += indent + "  " + qxtest::Quoted(frag.text().toStdString()) + picture + " |" + Props(cf) + "\n";
    }
}

void DumpFrame(const QTextDocument& doc, QTextFrame* frame, const std::string& indent, std::string& out) {
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            if (auto* t = qobject_cast<QTextTable*>(child)) {
                out += indent + "table " + std::to_string(t->rows()) + "x" + std::to_string(t->columns()) +
                       Props(t->format()) + "\n";
                for (int r = 0; r < t->rows(); ++r)
                    for (int c = 0; c < t->columns(); ++c) {
                        const QTextTableCell cell = t->cellAt(r, c);
                        out += indent + "  cell " + std::to_string(r) + "," + std::to_string(c) + "\n";
                        for (QTextFrame::iterator ci = cell.begin(); !ci.atEnd(); ++ci)
                            if (ci.currentBlock().isValid())
                                DumpBlock(doc, ci.currentBlock(), indent + "    ", out);
                    }
            } else {
                out += indent + "frame\n";
                DumpFrame(doc, child, indent + "  ", out);
            }
        } else if (it.currentBlock().isValid()) {
            DumpBlock(doc, it.currentBlock(), indent, out);
        }
    }
}

std::string Dump(const QTextDocument& doc) {
    std::string out;
    DumpFrame(doc, doc.rootFrame(), "", out);
    return out;
}

// The light form: its text, or that the document needs a full one.
std::string LightDump(const std::string& rtf) {
    const auto light = qx::rtf::TLightText::FromModel(qx::rtf::ReadRtf(rtf).document);
    return light ? qxtest::Quoted(light->PlainText().toStdString()) : std::string("none");
}

struct Recorded {
    const char* name;
    const char* document;
    const char* light;
};

const Recorded kRecorded[] = {
    {"bank stem",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 |
  "第1题（Windows）\x09{x}\x5c 😀" | 8167=宋体 8193=10.5 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 8167=宋体 8193=10.5 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "line two" | 8167=宋体 8193=10.5 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
)",
     R"("第1题（Windows）\x09{x}\x5c 😀\x0aline two")"},
    {"empty option",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 |
)",
     R"("")"},
    {"paragraphs, right to left and a table",
     R"(block 2049=0 4112=4 4144=10 4145=0 4146=20 4147=0 4148=0 |
  "中" | 8167=宋体 8193=14 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "文" | 2081=brush1#ffff0000 8167=宋体 8193=14 8195=700 8196=false 8199=false 8225=0 8227=0 1048577=134
  " x" | 8167=宋体 8193=14 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
block 2049=1 4112=18 4144=0 4145=0 4146=0 4147=0 4148=0 | 8167=宋体 8193=14 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "مرحبا" | 8167=Arial 8193=14 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=178
table 2x2 12032=2 16384=1 16393=brush1#ff808080 16400=3 16640=2 16641=[1:100;1:200;] 16642=0 16643=3 16645=true
  cell 0,0
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 0=0 12032=3
      "a" | 8167=宋体 8193=14 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  cell 0,1
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 0=0 12032=3
      "b" | 8167=宋体 8193=14 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  cell 1,0
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 0=0 12032=3
      "c" | 8167=宋体 8193=14 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  cell 1,1
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 0=0 12032=3
      "d" | 8167=宋体 8193=14 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 4168=150 4169=1 | 0=0 12032=3
  "end" | 8167=宋体 8193=14 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
)",
     R"(none)"},
    {"character formats",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 |
  "plain " | 8167=宋体 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "bold" | 8167=宋体 8193=12 8195=700 8196=false 8199=false 8225=0 8227=0 1048577=134
  "italic" | 8167=Arial 8193=16 8195=400 8196=true 8199=false 8225=0 8227=0 1048577=0
  "underwd" | 8167=宋体 8193=12 8195=400 8196=false 8199=false 8225=0 8227=1 1048577=134
  "n" | 8167=宋体 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "gone" | 8167=宋体 8193=12 8195=400 8196=false 8199=true 8225=0 8227=0 1048577=134
  "back" | 8167=宋体 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "s" | 8167=宋体 8193=12 8195=400 8196=false 8199=true 8225=0 8227=0 1048577=134
  "red" | 2081=brush1#ffff0000 8167=宋体 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "back" | 2080=brush1#ff0000ff 8167=宋体 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "h" | 8167=宋体 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "c" | 2080=brush1#ffff0000 8167=宋体 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "x" | 8167=宋体 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "2" | 8167=宋体 8193=12 8195=400 8196=false 8199=false 8225=1 8227=0 1048577=134
  "3" | 8167=宋体 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "i" | 8167=宋体 8193=12 8195=400 8196=false 8199=false 8225=2 8227=0 1048577=134
  "on" | 8167=宋体 8193=12 8195=700 8196=false 8199=false 8225=0 8227=0 1048577=134
  "offplain" | 8167=宋体 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "small" | 8167=宋体 8193=3.5 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "tiny" | 8167=宋体 8193=1 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "nofont" | 8193=1 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
)",
     R"(none)"},
    {"code pages of fonts and of the document",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 |
  "中" | 8167=宋体 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "Пр" | 8167=Arial Cyr 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=204
  "中" | 8167=新細明體 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=136
  "あ" | 8167=MS Gothic 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=128
  "α" | 8167=Greek 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "á" | 8167=Symbol 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=2
  "中éééé中z" | 8167=Plain 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
)",
     R"("中Пр中あαá中éééé中z")"},
    {"Unicode escapes",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 |
  "中文 中x文中y😀� lone中z中boldA c" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
)",
     R"("中文 中x文中y😀� lone中z中boldA c")"},
    {"font names",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 |
  "a" | 8167=宋体 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
  "b" | 8167=宋体 Uni 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "c" | 8167=Br{ace} 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "d" | 8167=Padded 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "e" | 8167=ctlx 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "f" | 8167=NoSemicolon 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "g" | 8167=� 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
)",
     R"("abcdefg")"},
    {"destinations, fields and hidden text",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 |
  "see here now abdkepte" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
)",
     R"("see here now abdkepte")"},
    {"broken input",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=-13333.333333333334 4147=0 4148=0 |
  "zz4 ab cafter x" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "y" | 8193=1 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "zw -q" | 8193=1638 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "unclosed " | 8193=1638 8195=700 8196=false 8199=false 8225=0 8227=0 1048577=0
  "groups" | 8193=1638 8195=700 8196=true 8199=false 8225=0 8227=0 1048577=0
)",
     R"(none)"},
    {"text after the document and line ends",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 |
  "in" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "next" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "parx y\x09z" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "s" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "p" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
)",
     R"("in\x0anext\x0aparx\x0ay\x09z\x0as\x0ap")"},
    {"raw bytes",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 |
  "中文 \x09 a� �0�" | 8167=Song 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=134
)",
     R"("中文 \x09 a� �0�")"},
    {"special characters",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 |
  "“a”—b–•‘’   end" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
)",
     R"("“a”—b–•‘’   end")"},
    {"paragraph properties",
     R"(block 2049=0 4112=18 4144=0.6666666666666666 4145=1.3333333333333333 4146=6.666666666666667 4147=13.333333333333334 4148=-3.3333333333333335 4168=20 4169=2 |
  "one" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
block 2049=0 4112=8 4144=0.6666666666666666 4145=1.3333333333333333 4146=6.666666666666667 4147=13.333333333333334 4148=-3.3333333333333335 4168=20 4169=2 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "two" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
block 2049=1 4112=8 4144=0.6666666666666666 4145=1.3333333333333333 4146=6.666666666666667 4147=13.333333333333334 4148=-3.3333333333333335 4168=20 4169=2 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "three" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
block 2049=0 4112=17 4144=0 4145=0 4146=2.6666666666666665 4147=2 4148=0 4168=100 4169=1 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "four" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
block 2049=0 4112=4 4144=0 4145=0 4146=0 4147=0 4148=0 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "fiveinner" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
block 2049=0 4112=17 4144=0 4145=0 4146=2.6666666666666665 4147=2 4148=0 4168=16 4169=3 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "six" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
)",
     R"(none)"},
    {"tables",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 |
  "before" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
table 3x2 12032=2 16384=1 16393=brush1#ff808080 16400=3 16640=2 16641=[1:66.6667;1:133.333;] 16642=0 16643=3 16645=true
  cell 0,0
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 0=0 12032=3
      "a1" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  cell 0,1
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 0=0 12032=3
      "b1" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
      "second" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  cell 1,0
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 0=0 12032=3
      "a2" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  cell 1,1
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 0=0 12032=3
  cell 2,0
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 0=0 12032=3
      "n" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
      "x" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  cell 2,1
    block | 0=0 12032=3
block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 0=0 12032=3
  "after" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "orphan" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "loose" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
table 1x1 12032=2 16384=1 16393=brush1#ff808080 16400=3 16640=0 16641=[1:8;] 16642=0 16643=3 16645=true
  cell 0,0
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 0=1 12032=3
      "last" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
block | 0=1 12032=3
)",
     R"(none)"},
    {"a row that is never ended",
     R"(block |
table 1x3 12032=2 16384=1 16393=brush1#ff808080 16400=3 16640=3 16642=0 16643=3 16645=true
  cell 0,0
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 0=0 12032=3
      "a" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  cell 0,1
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 0=0 12032=3
      "b" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  cell 0,2
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 0=0 12032=3
      "c" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
    block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
block | 0=0 12032=3
)",
     R"(none)"},
    {"pictures",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 |
  "a" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "￼" image 40x20:632013589 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 12032=1 20480=rtfpict:0 20496=40 20497=20 1048577=0
  "b" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "￼" image 5x20:1867851661 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 12032=1 20480=rtfpict:1 20496=5 20497=20 1048577=0
  "￼" image 96x48:620780981 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 12032=1 20480=rtfpict:2 20496=96 20497=48 1048577=0
  "￼" image 1x1:2416545768 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 12032=1 20480=rtfpict:3 20496=1 20497=1 1048577=0
  "￼" image 1x1:2416545768 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 12032=1 20480=rtfpict:4 20496=1 20497=1 1048577=0
  "￼" image 1x1:2416545768 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 12032=1 20480=rtfpict:5 20496=1 20497=1 1048577=0
  "￼" image 1x1:2416545768 | 8193=12 8195=700 8196=false 8199=false 8225=0 8227=0 12032=1 20480=rtfpict:6 20496=1 20497=1 1048577=0
  "￼" image 2x2:8862709 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 12032=1 20480=rtfpict:7 20496=2 20497=2 1048577=0
  "￼" image 2x1:2064187219 | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 12032=1 20480=rtfpict:8 20496=2 20497=1 1048577=0
  "c" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
)",
     R"(none)"},
    {"colour tables",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 |
  "a" | 2081=brush1#ff0a141e 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "b" | 2081=brush1#ffff0000 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "c" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "d" | 2081=brush1#ff000005 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "efg" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
)",
     R"("abcdefg")"},
    {"default font and plain",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 |
  "a" | 8167=One 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "b" | 8167=Zero 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "cd" | 8167=One 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
)",
     R"("abcd")"},
    {"skipped characters after a Unicode escape",
     R"(block 2049=0 4112=17 4144=0 4145=0 4146=0 4147=0 4148=0 |
  "中中y中" | 8193=12 8195=400 8196=false 8199=false 8225=0 8227=0 1048577=0
  "z" | 8193=12 8195=400 8196=false 8199=true 8225=0 8227=0 1048577=0
  "q" | 8167=宋 8193=12 8195=400 8196=false 8199=true 8225=0 8227=0 1048577=0
)",
     R"("中中y中zq")"},
};

TEST(RtfTextDocumentRecorded, SameDocumentsAsRecorded) {
    app();
    const auto& cases = qxtest::RtfCases();
    ASSERT_EQ(cases.size(), std::size(kRecorded));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_STREQ(cases[i].name, kRecorded[i].name);
        QTextDocument doc;
        ASSERT_TRUE(qx::rtf::LoadRtf(cases[i].rtf, &doc));
        EXPECT_EQ(Dump(doc), kRecorded[i].document);
        EXPECT_EQ(LightDump(cases[i].rtf), kRecorded[i].light);
        // A document that held another text (a table, pictures, a title) takes the same content.
        QTextDocument used;
        used.setMetaInformation(QTextDocument::DocumentTitle, "old");
        ASSERT_TRUE(qx::rtf::LoadRtf(cases[(i + 2) % cases.size()].rtf, &used));
        ASSERT_TRUE(qx::rtf::LoadRtf(cases[i].rtf, &used));
        EXPECT_EQ(Dump(used), kRecorded[i].document);
        EXPECT_TRUE(used.metaInformation(QTextDocument::DocumentTitle).isEmpty());
    }
}

// The builder keeps the formats it made per thread; documents built on several threads at once
// (documents may be built off the GUI thread) are each the recorded ones.
TEST(RtfTextDocumentRecorded, SameDocumentsOnSeveralThreadsAtOnce) {
    app();
    const auto& cases = qxtest::RtfCases();
    std::vector<int> wrong(3, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round)
                for (size_t i = 0; i < cases.size(); ++i) {
                    const size_t k = (i + static_cast<size_t>(t)) % cases.size();
                    QTextDocument doc;
                    qx::rtf::LoadRtf(cases[k].rtf, &doc);
                    if (Dump(doc) != kRecorded[k].document) ++wrong[static_cast<size_t>(t)];
                }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(3, 0));
}

}  // namespace
