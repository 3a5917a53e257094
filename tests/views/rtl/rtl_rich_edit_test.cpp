/*
 * Checks the right-to-left rich edit on real widgets: where its companion label is placed, how
 * that label follows the editor's state, and how RTF and pictures go in and come out. The fixture
 * makes the QApplication before a test body runs, and each test then builds its own editor. The
 * screenshot test lays an editor out on a titled host and only counts the pictures saved.
 */
#include "views/rtl/rtl_rich_edit.h"

#include "richtext/qt/rtf_text_document.h"
#include "views/frame/screenshot.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTextCursor>
#include <QWidget>

namespace {

// QApplication keeps references to argc and argv for its whole life, so both are static here. The
// first call makes the application and later calls return the same one.
QApplication& app() {
    static int argc = 1;
    static char name[] = "rtl_rich_edit_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
    return *a;
}

using Pos = qx::TXTRichEdit2::TLabelPosition;

struct RtlEdit : ::testing::Test {
    void SetUp() override { app(); }
};

TEST_F(RtlEdit, LabelStaysOnTheChosenSideWhenTheEditorMoves) {
    QWidget host;
    host.resize(600, 400);
    qx::TXTRichEdit2 edit(&host);
    ASSERT_NE(edit.EditLabel(), nullptr);
    EXPECT_EQ(edit.LabelPosition(), Pos::lpRight);
    EXPECT_EQ(edit.LabelSpacing(), 3);
    edit.EditLabel()->resize(40, 20);
    struct Case {
        Pos pos;
        QPoint at;  // for the editor at (100, 100) 200 x 80
    } cases[] = {
        {Pos::lpAbove, {100, 100 - 20 - 3}},
        {Pos::lpBelow, {100, 180 + 3}},
        {Pos::lpLeft, {100 - 40 - 3, 100}},
        {Pos::lpRight, {300 + 3, 100}},
    };
    for (const auto& c : cases) {
        // The editor is first put elsewhere at another size, so the expected point can only be
        // reached if the last SetBounds moves the label again on the side already chosen.
        edit.SetBounds(0, 0, 50, 50);
        edit.SetLabelPosition(c.pos);
        edit.SetBounds(100, 100, 200, 80);
        EXPECT_EQ(edit.EditLabel()->pos(), c.at) << static_cast<int>(c.pos);
        EXPECT_EQ(edit.EditLabel()->size(), QSize(40, 20)) << "the label keeps its size";
    }
    // The loop ends on lpRight, so the new gap gives x = 100 + 200 + 10 = 310. No SetBounds
    // follows: a change of spacing must place the label at once.
    edit.SetLabelSpacing(10);
    EXPECT_EQ(edit.EditLabel()->pos(), QPoint(310, 100));
}

TEST_F(RtlEdit, LabelFollowsTheEditorAndMayBeDestroyedElsewhere) {
    QWidget host;
    // On the heap, because the test deletes the editor before its parent. A deleted child leaves
    // the host's list, so the host does not delete it again.
    auto* edit = new qx::TXTRichEdit2(&host);
    host.show();
    QLabel* label = edit->EditLabel();
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->layoutDirection(), Qt::RightToLeft);
    edit->setEnabled(false);
    EXPECT_FALSE(label->isEnabled());
    edit->hide();
    EXPECT_FALSE(label->isVisible());
    edit->show();
    edit->SetLabelVisible(false);
    EXPECT_FALSE(label->isVisible());
    edit->SetLabelVisible(true);
    EXPECT_TRUE(label->isVisible());

    // From here label dangles. The editor must notice the deletion by itself and answer null, and
    // the calls below must cope with that.
    delete label;
    EXPECT_EQ(edit->EditLabel(), nullptr);
    edit->SetBounds(1, 2, 30, 40);  // nothing to place, nothing to crash
    edit->SetLabelVisible(true);
    delete edit;
}

TEST_F(RtlEdit, RtfInAndOutAndPictures) {
    qx::TXTRichEdit2 edit;
    const std::string rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\rtlpar\\f0 \\u1605?\\u1585?\\u1581?\\u1576?\\u1575? "
        "abc\\par}";
    ASSERT_TRUE(edit.SetRTFCode(rtf));
    EXPECT_NE(edit.toPlainText().indexOf(QString::fromUtf8("مرحبا")), -1);
    EXPECT_FALSE(edit.SetRTFCode("not rich text"));
    EXPECT_NE(edit.toPlainText().indexOf("abc"), -1) << "a bad text leaves the content";
    EXPECT_NE(edit.RTFText().find("abc"), std::string::npos);

    // A 1 x 1 picture goes in as its picture group and comes out again as a picture.
    QImage px(1, 1, QImage::Format_RGB888);
    px.fill(QColor(0x10, 0x20, 0x30));
    const std::string group = qx::rtf::BitmapToRTF(px);
    // rfind from position 0 can match only at index 0, so this tests the prefix.
    EXPECT_EQ(group.rfind("{\\rtf1 {\\pict\\dibitmap ", 0), 0u);
    EXPECT_FALSE(edit.Objectselected());
    QTextCursor c = edit.textCursor();
    c.movePosition(QTextCursor::End);
    edit.setTextCursor(c);
    edit.InsertBitmap(px);
    // The caret now stands behind the picture, which takes one character position in a
    // QTextDocument. One step back with the anchor kept therefore selects exactly the picture.
    c = edit.textCursor();
    c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    edit.setTextCursor(c);
    EXPECT_TRUE(edit.Objectselected());
    EXPECT_NE(edit.RTFText().find("\\pict"), std::string::npos);

    edit.Clear();
    EXPECT_TRUE(edit.toPlainText().isEmpty());
    EXPECT_EQ(edit.document()->defaultTextOption().textDirection(), Qt::RightToLeft);
}

TEST_F(RtlEdit, Screenshots) {
    QWidget host;
    host.setWindowTitle(QString::fromUtf8("阿拉伯语题目"));
    host.resize(720, 360);
    host.setStyleSheet("background: white;");
    qx::TXTRichEdit2 edit(&host);
    edit.EditLabel()->setText(QString::fromUtf8("题目 1"));
    // The label takes its text's size before it is placed, since a label above the editor is
    // offset by its own height.
    edit.EditLabel()->adjustSize();
    edit.SetLabelPosition(Pos::lpAbove);
    edit.SetBounds(40, 60, 640, 260);
    ASSERT_TRUE(edit.SetRTFCode(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\rtlpar\\qr\\f0\\fs32 "
        "\\u1575?\\u1604?\\u1587?\\u1572?\\u1575?\\u1604? \\u1575?\\u1604?\\u1571?\\u1608?\\u1604?: "
        "\\u1605?\\u1575? \\u1607?\\u1608? \\u1575?\\u1604?\\u1580?\\u1608?\\u1575?\\u1576?\\u1567?\\par}"));
    QImage px(24, 24, QImage::Format_RGB888);
    px.fill(QColor(0x30, 0x70, 0xC0));
    edit.InsertBitmap(px);
    host.show();
    const QStringList paths =
        qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "rtl_rich_edit", [&](QSize s) {
            host.move(qx::QX_CentreOn(s, host.size()));
            return QList<QWidget*>{&host};
        });
    EXPECT_EQ(paths.size(), 2);
}

}  // namespace
