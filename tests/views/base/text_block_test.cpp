// The read-only text block of stems and option texts: its height follows its text at its width,
// the mouse selects in a selectable block only, a click on any block is reported, and Ctrl+C
// copies the selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTextDocument>

#include <cmath>
#include <memory>

#include "fixtures/sample_bank.h"
#include "richtext/core/rtf_reader.h"
#include "theme/theme.h"
#include "views/base/question_page.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "text_block_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        qx::InstallCjkFontSubstitutions();
        return a;
    }();
    return *app;
}

const std::string kLong =
    "第一题：在计算机系统中，关于文件与文件夹的管理，下列说法需要结合操作系统的资源管理器、"
    "控制面板以及命令行工具的用法进行判断，请选出正确的一项。";

class TextBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        page = std::make_unique<qx::TQuestionPage>();
        page->resize(800, 600);
    }
    qx::TRichTextBlock* Add(const std::string& text) {
        auto* b = new qx::TRichTextBlock;
        page->AddBlock(b);
        b->LoadRtfOrText(text);
        return b;
    }
    void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
        lastAccepted = e.isAccepted();
    }
    void Drag(QWidget* w, QPoint from, QPoint to) {
        Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
        Mouse(w, QEvent::MouseMove, to, Qt::LeftButton);
        Mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    std::unique_ptr<qx::TQuestionPage> page;
    bool lastAccepted = false;
};

TEST_F(TextBlockTest, HeightFollowsTheTextAtTheBlocksWidthOnceShown) {
    qx::TRichTextBlock* b = Add(kLong);
    page->show();
    QApplication::processEvents();
    const auto fits = [&] {
        EXPECT_EQ(b->document()->textWidth(), b->width());
        EXPECT_EQ(b->height(), static_cast<int>(std::ceil(b->document()->size().height())) + 2);
    };
    fits();
    const int wide = b->height();
    page->resize(300, 600);
    QApplication::processEvents();
    fits();
    EXPECT_GT(b->height(), wide);  // the text wraps onto more lines
    const int narrow = b->height();
    b->ApplyZoom(4);
    fits();
    EXPECT_GT(b->height(), narrow);
    b->ApplyZoom(0);
    EXPECT_EQ(b->height(), narrow);
}

// The colour set behind a block is what it paints around its text, in light text and once it has
// its document; a block without one paints its palette's base colour.
TEST_F(TextBlockTest, BackgroundIsPaintedBehindTheTextWithOrWithoutADocument) {
    qx::TRichTextBlock* plain = Add("选项一");
    qx::TRichTextBlock* coloured = Add("选项二");
    QPalette pal = plain->palette();
    pal.setColor(QPalette::Base, QColor(250, 240, 200));
    plain->setPalette(pal);
    coloured->SetBackground(QColor(200, 230, 250));
    page->show();
    QApplication::processEvents();
    const auto corner = [](QWidget* w) {
        return w->grab().toImage().pixelColor(w->width() - 2, w->height() - 2);
    };
    EXPECT_EQ(corner(plain), QColor(250, 240, 200));
    EXPECT_EQ(plain->Background(), QColor(250, 240, 200));
    EXPECT_EQ(corner(coloured), QColor(200, 230, 250));
    EXPECT_EQ(coloured->Background(), QColor(200, 230, 250));
    coloured->document();  // drawn from its document from now on
    EXPECT_FALSE(coloured->IsLight());
    EXPECT_EQ(corner(coloured), QColor(200, 230, 250));
}

TEST_F(TextBlockTest, OnlyASelectableBlockTakesASelectionButEveryBlockReportsClicks) {
    qx::TRichTextBlock* stem = Add(kLong);
    qx::TRichTextBlock* option = Add("选项一：文件夹中可以包含文件");
    stem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    page->show();
    QApplication::processEvents();
    int stemClicks = 0, optionClicks = 0;
    QObject::connect(stem, &qx::TRichTextBlock::clicked, [&] { ++stemClicks; });
    QObject::connect(option, &qx::TRichTextBlock::clicked, [&] { ++optionClicks; });

    Drag(stem, QPoint(4, 8), QPoint(120, 8));
    EXPECT_TRUE(stem->textCursor().hasSelection());
    EXPECT_TRUE(kLong.find(stem->textCursor().selectedText().toStdString()) == 0);
    EXPECT_EQ(stemClicks, 1);

    // A plain option text passes the press on to its holder and keeps no selection.
    Mouse(option, QEvent::MouseButtonPress, QPoint(4, 8), Qt::LeftButton);
    EXPECT_FALSE(lastAccepted);
    Mouse(option, QEvent::MouseButtonRelease, QPoint(4, 8), Qt::NoButton);
    Drag(option, QPoint(4, 8), QPoint(120, 8));
    EXPECT_FALSE(option->textCursor().hasSelection());
    EXPECT_EQ(optionClicks, 2);
    // A release outside the block is no click.
    Mouse(option, QEvent::MouseButtonRelease, QPoint(-5, -5), Qt::NoButton);
    EXPECT_EQ(optionClicks, 2);
}

TEST_F(TextBlockTest, CtrlCCopiesTheSelectionOfASelectableBlockOnly) {
    qx::TRichTextBlock* stem = Add(kLong);
    page->show();
    QApplication::processEvents();
    QTextCursor c(stem->document());
    c.setPosition(0);
    c.setPosition(3, QTextCursor::KeepAnchor);
    stem->setTextCursor(c);
    const auto ctrlC = [&] {
        QApplication::clipboard()->setText("before");
        QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
        QApplication::sendEvent(stem, &key);
        return QApplication::clipboard()->text();
    };
    EXPECT_EQ(ctrlC(), "before");  // not selectable: nothing copied
    stem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stem->setTextCursor(c);
    EXPECT_EQ(ctrlC(), QString::fromUtf8("第一题"));
    // A cursor of another document is refused.
    QTextDocument other;
    stem->setTextCursor(QTextCursor(&other));
    EXPECT_EQ(stem->textCursor().document(), stem->document());
}

// Plain stems and option texts are drawn without a document; they must look exactly as the
// document would draw them, at every width and zoom, and turn into that document on demand.
TEST_F(TextBlockTest, LightTextLooksAndMeasuresAsItsDocument) {
    const std::string rtfHead =
        "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}"
        "{\\f1\\fswiss\\fcharset0 Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}";
    const struct {
        const char* name;
        std::string source;
    } cases[] = {
        {"plain text", "选项一：文件夹中可以包含文件"},
        {"plain text over lines", "第一行\n第二行，" + kLong},
        {"simple RTF", qx::PlainTextToRtf(kLong)},
        {"RTF of two paragraphs", qx::PlainTextToRtf("第一段\n" + kLong)},
        {"empty option", qx::rtf::kEmptyOptionRtf},
        {"runs of several formats",
         rtfHead +
             "\\pard\\f0\\fs24 普通\\b 粗体\\b0\\cf1 红色\\cf0\\ul 下划线\\ulnone\\f1\\fs32  Arial "
             "text\\f0\\fs21 小字" +
             kLong.substr(0, 60) + "\\line 换行\\par}"},
        {"centred and right",
         rtfHead + "\\pard\\qc\\f0\\fs28 居中\\par\\pard\\qr\\fs20 靠右\\par\\pard\\qj " + kLong + "\\par}"},
        {"empty paragraph between", rtfHead + "\\pard\\f0\\fs30 上\\par\\par\\fs18 下\\par}"},
        {"paragraphs of a font with a negative leading",
         rtfHead + "\\pard\\f1\\fs32 One\\par Two\\line three\\par\\fs20 four\\par}"},
        {"right-to-left",
         rtfHead + "\\pard\\rtlpar\\qr\\f1\\fs24 \\u1575?\\u1604?\\u1587?\\u1572?\\u1575?\\u1604? abc\\par}"},
        // A paragraph of one run is laid out in the run's font; what the font does not carry stays.
        {"one run in colour", rtfHead + "\\pard\\f0\\fs24\\cf1 全红" + kLong.substr(0, 45) + "\\par}"},
        {"one underlined run", rtfHead + "\\pard\\f1\\fs22\\ul underlined all along\\par}"},
        {"one bold italic run", rtfHead + "\\pard\\f0\\fs26\\b\\i 粗斜体" + kLong.substr(0, 30) + "\\par}"},
        {"one struck-out run", rtfHead + "\\pard\\f1\\fs20\\strike struck out\\par}"},
    };
    page->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qx::TRichTextBlock* light = Add(c.source);
        qx::TRichTextBlock* doc = Add(c.source);
        ASSERT_TRUE(light->IsLight());
        doc->document();
        ASSERT_FALSE(doc->IsLight());
        for (int width : {760, 230}) {
            page->resize(width + 16, 2000);
            for (int zoom : {0, 3, -2}) {
                SCOPED_TRACE(::testing::Message() << "width " << width << " zoom " << zoom);
                light->ApplyZoom(zoom);
                doc->ApplyZoom(zoom);
                QApplication::processEvents();
                ASSERT_EQ(light->width(), doc->width());
                EXPECT_EQ(light->height(), doc->height());
                EXPECT_EQ(light->toPlainText(), doc->toPlainText());
                const QImage a = light->grab().toImage(), b = doc->grab().toImage();
                EXPECT_TRUE(a == b) << "the light text is drawn differently";
                if (a != b && qEnvironmentVariableIsSet("QX_TEXT_BLOCK_SHOTS")) {
                    a.save(QString("light_%1_%2.png").arg(c.name).arg(width));
                    b.save(QString("doc_%1_%2.png").arg(c.name).arg(width));
                }
            }
        }
        // The document made on demand holds the text at the zoom applied so far.
        light->ApplyZoom(3);
        doc->ApplyZoom(3);
        QApplication::processEvents();
        const int before = light->height();
        ASSERT_NE(light->document(), nullptr);
        EXPECT_FALSE(light->IsLight());
        EXPECT_EQ(light->AppliedZoom(), 3);
        EXPECT_EQ(light->height(), before);
        EXPECT_TRUE(light->grab().toImage() == doc->grab().toImage());
        page->Clear();
    }
}

TEST_F(TextBlockTest, PicturesAndIndentsKeepTheirDocument) {
    const std::string head =
        "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}";
    EXPECT_FALSE(Add(head + "\\pard\\li720\\f0 缩进\\par}")->IsLight());
    EXPECT_FALSE(Add(head + "\\pard\\sb240\\f0 段前\\par}")->IsLight());
    EXPECT_FALSE(Add(head + "\\pard\\f0 x{\\super 2}\\par}")->IsLight());
    EXPECT_FALSE(Add(head + "\\trowd\\cellx1000\\intbl 格\\cell\\row\\pard\\par}")->IsLight());
    EXPECT_TRUE(Add(head + "\\pard\\f0 平常\\par}")->IsLight());
}

// A wrapping heading keeps its heights per width; what it answers is always what a plain label of
// the same text, font and alignment answers, also after the text, the font or the direction change.
TEST(HeadingTest, KeptHeightsFollowTextFontAndDirection) {
    App();
    qx::TQuestionPage page;
    auto* heading = qobject_cast<QLabel*>(page.AddHeading(QString::fromUtf8("【12】（第3小题  2分）")));
    ASSERT_TRUE(heading);
    ASSERT_TRUE(heading->hasHeightForWidth());
    auto same = [&](const char* what) {
        QLabel plain(heading->text());
        plain.setFont(heading->font());
        plain.setWordWrap(heading->wordWrap());
        plain.setAlignment(heading->alignment());
        plain.setLayoutDirection(heading->layoutDirection());
        for (int w : {40, 120, 640, 1336, 120, 40})
            EXPECT_EQ(heading->heightForWidth(w), plain.heightForWidth(w)) << what << " at width " << w;
    };
    same("as made");
    heading->setText(QString::fromUtf8("【12】（第3小题  2分）").repeated(8));
    same("longer text");
    heading->setFont(qx::QX_Font("宋体", 20, true));
    same("larger font");
    heading->setLayoutDirection(Qt::RightToLeft);
    heading->setAlignment(Qt::AlignRight);
    same("right to left");
}

// A heading on one line (a question's number) works its size out itself; it must be the size a
// plain label of the same text, font, alignment and minimum size asks for, also after changes.
TEST(HeadingTest, OneLineSizeIsThePlainLabelsSize) {
    App();
    const struct {
        const char* name;
        QString text;
        QFont font;
        bool rightToLeft;
        QSize minimum;
    } cases[] = {
        {"number", QString::fromUtf8("【7】"), qx::QX_Font("宋体", 12), false, {}},
        {"long number, zoomed", QString::fromUtf8("【1234】"), qx::QX_Font("宋体", 16), false, {}},
        {"sub-item heading", QString::fromUtf8("第3小题"), qx::QX_Font("Arial", 10, true), false, {}},
        {"latin with a tab", QString::fromUtf8("Part\tone (2 points)"), qx::QX_Font("Arial", 11), false, {}},
        {"right to left", QString::fromUtf8("【12】 ب"), qx::QX_Font("宋体", 12, true), true, {}},
        {"under a minimum size", QString::fromUtf8("【3】"), qx::QX_Font("宋体", 12), false, {200, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qx::TQuestionPage page;
        auto* heading = qobject_cast<QLabel*>(page.AddHeading(c.text, c.rightToLeft));
        ASSERT_TRUE(heading);
        heading->setWordWrap(false);
        heading->setFont(c.font);
        if (c.minimum.isValid()) heading->setMinimumSize(c.minimum);
        auto same = [&](const char* what) {
            QWidget holder;
            QLabel plain(heading->text(), &holder);
            plain.setFont(heading->font());
            plain.setWordWrap(false);
            plain.setAlignment(heading->alignment());
            plain.setLayoutDirection(heading->layoutDirection());
            plain.setMinimumSize(heading->minimumSize());
            EXPECT_EQ(heading->sizeHint(), plain.sizeHint()) << what;
            EXPECT_EQ(heading->minimumSizeHint(), plain.minimumSizeHint()) << what;
        };
        same("as made");
        heading->setText(heading->text() + heading->text());
        same("longer text");
        heading->setFont(qx::QX_Font("宋体", 20, true));
        same("larger font");
        heading->setWordWrap(true);
        QLabel wrapping(heading->text());
        wrapping.setFont(heading->font());
        wrapping.setWordWrap(true);
        wrapping.setAlignment(heading->alignment());
        wrapping.setLayoutDirection(heading->layoutDirection());
        wrapping.setMinimumSize(heading->minimumSize());
        EXPECT_EQ(heading->sizeHint(), wrapping.sizeHint()) << "wrapping again";
    }
}

}  // namespace
