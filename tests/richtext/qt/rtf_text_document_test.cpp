// The rich-text model in QTextDocument, the picture group of
// a bitmap and the stem loading helpers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <cstdio>
#include <map>

#include <sys/resource.h>

#include "base/codepage.h"
#include "model/exam/question.h"
#include "richtext/core/rtf_reader.h"
#include "richtext/core/rtf_writer.h"
#include "richtext/qt/rtf_text_document.h"
#include "richtext/qt/stem_loader.h"
#include "richtext/support/mht_fixture.h"

namespace {

using namespace qx::rtf;

// Checks the bridge between RTF text and QTextDocument in both directions. Each test builds RTF as
// a string, loads it and then inspects the blocks, fragments, tables and image resources of the
// document; two of them also turn the document back into the model or into RTF. The tests share
// one application object, which has to exist before widgets or text layout are used, so each test
// asks for it first. The later tests bound the time and memory of picture-heavy stems, save
// screenshots and check how a question's stem and caption are prepared.
QApplication& documentApp() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static like the object itself; locals would dangle after the first call.
    static int argc = 1;
    static char name[] = "rtf_text_document_test";
    static char* argv[] = {name, nullptr};
    // Left to the end of the process: destroying it at exit, after windows were shown, races
    // Qt's own static input devices.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Writes two lower-case digits per byte, high half first, as RTF picture data expects: byte 0x89
// gives "89". The loop variable is unsigned because a signed byte from 0x80 up would give a
// negative index.
std::string Hex(const std::string& bytes) {
    static const char* h = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += h[b >> 4];
        out += h[b & 15];
    }
    return out;
}

// Looks only at the direct children of the root frame, so a table nested in another one is not
// found. Returns null when there is none, which callers must check before using the result.
QTextTable* FirstTable(const QTextDocument& doc) {
    for (QTextFrame* f : doc.rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f)) return t;
    return nullptr;
}

// Shared by the model, round-trip and screenshot tests, so a change here changes the numbers they
// expect. Measures are in twips, 15 to a pixel at 96 dpi, and \fs counts half-points. It has to
// end with the closing brace of the document, because the screenshot test cuts off that one
// character to append pictures.
const std::string kSample =
    "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 "
    "\\'cb\\'ce\\'cc\\'e5;}{\\f1\\fnil\\fcharset178 Arial;}}"
    "{\\colortbl ;\\red255\\green0\\blue0;}"
    "\\pard\\qc\\li300\\sb150\\f0\\fs28 \\'d6\\'d0{\\b\\cf1 \\'ce\\'c4}\\line x\\par"
    "\\pard\\rtlpar\\qr\\f1 \\'e3\\'d1\\'cd\\'c8\\'c7\\par"
    "\\trowd\\cellx1500\\cellx4500\\pard\\intbl\\f0 a\\cell\\pard\\intbl b\\cell\\row"
    "\\trowd\\cellx1500\\cellx4500\\pard\\intbl c\\cell\\pard\\intbl d\\cell\\row"
    "\\pard\\sl360\\slmult1 end\\par}";

TEST(RtfTextDocument, ModelBecomesBlocksFormatsAndTables) {
    documentApp();
    QTextDocument doc;
    ASSERT_TRUE(LoadRtf(kSample, &doc));
    const QTextBlock first = doc.begin();
    // \line breaks the line inside the paragraph, so it arrives as a line separator in the same
    // block and does not start a new one.
    EXPECT_EQ(first.text(), QString::fromUtf8("中文") + QChar::LineSeparator + "x");
    EXPECT_EQ(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // 300 twips / 15 = 20 pixels; the space before the paragraph follows the same way, 150 / 15 =
    // 10.
    EXPECT_DOUBLE_EQ(first.blockFormat().leftMargin(), 20.0);
    EXPECT_DOUBLE_EQ(first.blockFormat().topMargin(), 10.0);
    // A fragment is a stretch of one format: the first character ends one because the second is
    // bold and red, so the iterator steps once to reach it.
    QTextBlock::iterator it = first.begin();
    EXPECT_EQ(it.fragment().charFormat().fontPointSize(), 14.0);
    EXPECT_EQ(it.fragment().charFormat().fontFamilies().toStringList(),
              QStringList{QString::fromUtf8("宋体")});
    ++it;
    EXPECT_EQ(it.fragment().text(), QString::fromUtf8("文"));
    EXPECT_EQ(it.fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(it.fragment().charFormat().foreground().color(), QColor(255, 0, 0));

    const QTextBlock arabic = first.next();
    EXPECT_EQ(arabic.text(), QString::fromUtf8("مرحبا"));
    EXPECT_EQ(arabic.blockFormat().layoutDirection(), Qt::RightToLeft);

    QTextTable* table = FirstTable(doc);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_EQ(table->cellAt(1, 1).firstCursorPosition().block().text(), "d");
    // \cellx gives right edges and Qt wants widths: the second column is 4500 - 1500 = 3000 twips,
    // or 200 pixels.
    EXPECT_EQ(table->format().columnWidthConstraints().at(1).rawValue(), 200.0);
    // The closing \par ends the last paragraph without leaving an empty block behind it.
    EXPECT_EQ(doc.lastBlock().text(), "end");
    EXPECT_EQ(doc.lastBlock().blockFormat().lineHeightType(), QTextBlockFormat::ProportionalHeight);
}

// Units are converted on the way in and again on the way out, so comparing the whole model shows
// whether rounding, cell edges or font details get lost. The second check compares the written
// text as well.
TEST(RtfTextDocument, DocumentBackToTheModel) {
    documentApp();
    const TRtfDocument model = ReadRtf(kSample).document;
    QTextDocument doc;
    ToTextDocument(model, &doc);
    EXPECT_EQ(FromTextDocument(&doc), model);
    EXPECT_EQ(SaveRtf(&doc), WriteRtf(model));
}

TEST(RtfTextDocument, PicturesAreResources) {
    documentApp();
    // One picture that decodes, one metafile and one PNG whose two bytes are no image, in that
    // order. The resource names count pictures from 0 in the same order.
    const std::string rtf =
        "{\\rtf1{\\pict\\pngblip\\picw2\\pich1\\picwgoal600\\pichgoal300 " + Hex(qxtest::TinyPng()) +
        "}{\\pict\\wmetafile8\\picw2540\\pich1270 0100}{\\pict\\pngblip\\picw30\\pich20 00ff}}";
    QTextDocument doc;
    ASSERT_TRUE(LoadRtf(rtf, &doc));
    const QImage png = doc.resource(QTextDocument::ImageResource, QUrl("rtfpict:0")).value<QImage>();
    // Stops here on a wrong size, since the pixel reads below are only valid inside a 2 by 1
    // image.
    ASSERT_EQ(png.size(), QSize(2, 1));
    EXPECT_EQ(png.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(png.pixelColor(1, 0), QColor(0, 0, 255));
    const QImage wmf = doc.resource(QTextDocument::ImageResource, QUrl("rtfpict:1")).value<QImage>();
    EXPECT_EQ(wmf.size(), QSize(96, 48));  // a box of the metafile's size
    const QImage broken = doc.resource(QTextDocument::ImageResource, QUrl("rtfpict:2")).value<QImage>();
    EXPECT_EQ(broken.size(), QSize(30, 20));  // undecodable data: a box too

    QTextBlock::iterator it = doc.begin().begin();
    const QTextImageFormat shown = it.fragment().charFormat().toImageFormat();
    // The shown size comes from the goal size, 600 / 15 = 40 by 300 / 15 = 20, and not from the 2
    // by 1 pixels of the image.
    EXPECT_EQ(shown.width(), 40.0);
    EXPECT_EQ(shown.height(), 20.0);

    // The way back has to return the original kind and sizes, although the document shows a
    // decoded image.
    const TRtfDocument back = FromTextDocument(&doc);
    const TRtfPicture& pic = *std::get<TRtfParagraph>(back.blocks.at(0)).runs.at(0).picture;
    EXPECT_EQ(pic.kind, TPictureKind::Png);
    EXPECT_EQ(pic.picw, 2);
    EXPECT_EQ(pic.goalw, 600);
}

// A crafted stem of many pictures: the document holds at most the bounded number, and building
// and laying it out grows with that number, not with its square.
TEST(RtfTextDocument, ManyPicturesStayBoundedAndLinear) {
    documentApp();
    // Returns the milliseconds for loading and laying out. It uses EXPECT because a fatal
    // assertion returns without a value, which a lambda with a result does not allow.
    auto buildMs = [](int count) {
        std::string rtf = "{\\rtf1 ";
        for (int i = 0; i < count; ++i) rtf += "{\\pict\\pngblip\\picw30\\pich20 00}";
        rtf += "}";
        QTextDocument doc;
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(LoadRtf(rtf, &doc));
        // Setting a width and asking for the height makes Qt do the layout inside the timed
        // stretch; otherwise the time would cover little more than loading.
        doc.setTextWidth(800);
        EXPECT_GT(doc.size().height(), 0);
        const qint64 ms = t.elapsed();
        // Neighbouring pictures of equal format can merge into one fragment, so the length is
        // added, one character per picture, instead of counting fragments. This runs after the
        // clock was read.
        int images = 0;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat()) images += it.fragment().length();
        EXPECT_LE(images, static_cast<int>(kMaxDocumentPictures));
        return ms;
    };
    // The two smaller builds are printed for comparison, so growth can be read from the output;
    // the time limit applies to the 20000 pictures.
    const qint64 crafted = buildMs(20000);
    const qint64 full = buildMs(static_cast<int>(kMaxDocumentPictures));
    const qint64 quarter = buildMs(static_cast<int>(kMaxDocumentPictures) / 4);
    std::printf("20000 pictures: %lld ms; %zu: %lld ms; %zu: %lld ms\n", static_cast<long long>(crafted),
                kMaxDocumentPictures, static_cast<long long>(full), kMaxDocumentPictures / 4,
                static_cast<long long>(quarter));
    EXPECT_LT(crafted, 10000);
}

// A crafted stem of large pictures that cannot be decoded, each of its own declared size: their
// boxes together cost a bounded amount, however many there are.
TEST(RtfTextDocument, BoxesOfUndecodablePicturesCostABoundedTotal) {
    documentApp();
    // Widths run from 600 to 899 pixels, since 15 * (600 + i) twips is 600 + i pixels, and the
    // height is 1000. No two boxes share a size, so one cached box cannot serve them all. Drawn in
    // full at four bytes a pixel they would take about 900 million bytes.
    const int count = 300;
    std::string rtf = "{\\rtf1 ";
    for (int i = 0; i < count; ++i)
        rtf += "{\\pict\\wmetafile8\\picw100\\pich100\\picwgoal" + std::to_string(15 * (600 + i)) +
               "\\pichgoal15000 0100}";
    rtf += "}";
    // ru_maxrss is the highest memory use so far and never falls, so the difference shows only
    // growth beyond any earlier peak. Linux counts it in kilobytes, hence the division by 1024 for
    // the output.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer t;
    t.start();
    QTextDocument doc;
    ASSERT_TRUE(LoadRtf(rtf, &doc));
    const qint64 ms = t.elapsed();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Copies of a QImage share their pixels. The upper half of the cache key is the same for such
    // copies, so each shared image is counted once however many pictures use it.
    std::map<qint64, qsizetype> distinct;
    for (int i = 0; i < count; ++i) {
        const QImage img =
            doc.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("rtfpict:%1").arg(i)))
                .value<QImage>();
        // A null image has no bytes and would slip under the memory limit unnoticed.
        ASSERT_FALSE(img.isNull()) << i;
        distinct[img.cacheKey() >> 32] = img.sizeInBytes();
    }
    qint64 bytes = 0;
    for (const auto& [key, size] : distinct) bytes += size;
    std::printf("%d boxes of about 700x1000: %lld ms, %zu distinct images of %lld MB, peak grew %ld MB\n",
                count, static_cast<long long>(ms), distinct.size(), static_cast<long long>(bytes >> 20),
                (after.ru_maxrss - before.ru_maxrss) / 1024);
    EXPECT_LE(bytes, 20LL << 20);
    // The first boxes are still drawn at their size.
    EXPECT_EQ(doc.resource(QTextDocument::ImageResource, QUrl("rtfpict:0")).value<QImage>().size(),
              QSize(600, 1000));
}

TEST(RtfTextDocument, BitmapToRtfOfAnImage) {
    documentApp();
    QImage img(1, 1, QImage::Format_RGB32);
    // Three different channel values, because a bitmap stores blue first: swapped channels would
    // come back as 30, 20, 10.
    img.setPixelColor(0, 0, QColor(10, 20, 30));
    const std::string rtf = BitmapToRTF(img);
    const std::string head = "{\\rtf1 {\\pict\\dibitmap ";
    ASSERT_THAT(rtf, ::testing::StartsWith(head));
    // Each byte takes two hex digits, so 44 bytes give 88. The 3 takes off the characters that
    // follow the digits.
    EXPECT_EQ(rtf.size() - head.size() - 3, 2u * (40 + 4));  // header and one padded row
    QTextDocument doc;
    ASSERT_TRUE(LoadRtf(rtf, &doc));
    const QImage back = doc.resource(QTextDocument::ImageResource, QUrl("rtfpict:0")).value<QImage>();
    ASSERT_EQ(back.size(), QSize(1, 1));
    EXPECT_EQ(back.pixelColor(0, 0), QColor(10, 20, 30));
}

TEST(RtfTextDocument, Screenshots) {
    documentApp();
    // Drops the sample's last brace so that the pictures fall inside the document, then closes it
    // again.
    const std::string rtf = kSample.substr(0, kSample.size() - 1) +
                            "{\\pict\\pngblip\\picwgoal600\\pichgoal300 " + Hex(qxtest::TinyPng()) +
                            "}{\\pict\\wmetafile8\\picw2540\\pich1270 0100}\\par}";
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        QTextEdit view;
        view.setReadOnly(true);
        ASSERT_TRUE(LoadRtf(rtf, view.document()));
        view.resize(size);
        view.show();
        // Lets the pending show and resize events run, so that the grab sees the view at its final
        // size.
        QApplication::processEvents();
        const QString dir = QStringLiteral(QX_BINARY_DIR "/screenshots");
        // QImage::save does not create folders, so the path has to exist first.
        QDir().mkpath(dir);
        const QImage shot = view.grab().toImage();
        EXPECT_EQ(shot.size(), size);
        EXPECT_TRUE(
            shot.save(dir + QStringLiteral("/rtf_document_%1x%2.png").arg(size.width()).arg(size.height())));
    }
}

TEST(StemLoader, FitQuestionNumbersOnlyPlainQuestions) {
    documentApp();
    // Sub-questions point to this group by raw pointer, so it is declared outside the loop and
    // outlives each of them.
    qx::TCompagesQuestion group;
    group.QuestionType = 10;
    const struct {
        const char* name;
        int kind;
        bool inGroup;
        bool panel;
        QString caption;
    } cases[] = {
        {"single choice", 1, false, true, "5"},
        {"composite", 7, false, true, "old"},
        {"sub-question of a worked-example group", 4, true, true, "old"},
        {"no panel", 1, false, false, "old"},
    };
    for (const auto& c : cases) {
        qx::TQuestion q;
        q.QuestionType = c.kind;
        // The caption is this number plus one: 4 gives "5". The other cases keep "old".
        q.QFlowID = 4;
        q.ParentQuestion = c.inGroup ? &group : nullptr;
        q.questiondescription = "{\\rtf1\\ansicpg936 \\'d6\\'d0 stem}";
        QLabel panel("old");
        // The stem text is returned in each case, whether or not a panel was given or its caption
        // changed, which is why the load below is checked for all of them.
        const std::string ss = qx::FitQuestion(q, c.panel ? &panel : nullptr);
        EXPECT_EQ(panel.text(), c.caption) << c.name;
        QTextDocument doc;
        ASSERT_TRUE(qx::QX_LoadRTFFromStream(&doc, ss)) << c.name;
        EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("中 stem")) << c.name;
    }
    QTextDocument doc;
    EXPECT_FALSE(qx::QX_LoadRTFFromStream(&doc, "not rtf"));
}

}  // namespace
