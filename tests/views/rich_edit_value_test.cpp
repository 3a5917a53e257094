// The written-answer editor's value: the editor's content enciphered and back.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "files/crypto/encrypt_factory.h"
#include "views/editors/rich_edit_value.h"

namespace {

// QTextEdit needs an application object. It is kept for the whole process, together with the argc
// and argv that Qt goes on using.
QApplication& richEditApp() {
    static int argc = 1;
    static char name[] = "rich_edit_value_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

TEST(RichEditValue, EditorToValueAndBack) {
    richEditApp();
    qx::TEncryptFactory f;
    const std::string key = "110101199001011234";
    QTextEdit edit;
    std::string error;
    // Nothing written gives an empty value and no error, so an unanswered question is not taken
    // for a failure.
    EXPECT_EQ(qx::QX_SimpleRichEdit_RichText_Get(&edit, true, &f, key, &error), "");  // empty editor
    // Spaces, tabs and line breaks alone count as unanswered as well.
    edit.setPlainText("  \n \t\n");
    EXPECT_EQ(qx::QX_SimpleRichEdit_RichText_Get(&edit, true, &f, key, &error), "");  // blanks only
    EXPECT_EQ(error, "");

    edit.clear();
    QTextCursor c(edit.document());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // The bold text checks that formatting survives, not just the characters.
    c.insertText(QString::fromUtf8("答：中央处理器"), bold);
    c.insertBlock();
    // The emoji needs two UTF-16 units, so a conversion that treats units singly would damage it.
    c.insertText(QString::fromUtf8("第二段 😀 - x"));
    const std::string value = qx::QX_SimpleRichEdit_RichText_Get(&edit, true, &f, key, &error);
    ASSERT_FALSE(value.empty()) << error;

    QTextEdit other;
    ASSERT_TRUE(qx::QX_SimpleRichEdit_RichText_Set(&other, value, true, &f, key, &error)) << error;
    EXPECT_EQ(other.toPlainText(), edit.toPlainText());
    // The first fragment of the first paragraph, which is the bold text.
    EXPECT_EQ(other.document()->begin().begin().fragment().charFormat().fontWeight(), QFont::Bold);
    // The same content and key must give the same value again, so saving an unchanged answer does
    // not alter it.
    EXPECT_EQ(qx::QX_SimpleRichEdit_RichText_Get(&other, true, &f, key, &error), value);

    // A value that does not decipher leaves the editor as it was.
    EXPECT_FALSE(qx::QX_SimpleRichEdit_RichText_Set(&other, value, true, &f, "another", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(other.toPlainText(), edit.toPlainText());
    // A blank value clears it.
    error.clear();
    // Returns false just like a failure, but error stays empty: only the message tells a cleared
    // editor from a value that could not be deciphered. That is why error is emptied first.
    EXPECT_FALSE(qx::QX_SimpleRichEdit_RichText_Set(&other, "   ", true, &f, key, &error));
    EXPECT_TRUE(other.toPlainText().isEmpty());
    EXPECT_EQ(error, "");

    // A null editor is answered with false or an empty value, not dereferenced.
    EXPECT_FALSE(qx::QX_SimpleRichEdit_RichText_Set(nullptr, value, true, &f, key, &error));
    EXPECT_EQ(qx::QX_SimpleRichEdit_RichText_Get(nullptr, true, &f, key, &error), "");
}

}  // namespace
