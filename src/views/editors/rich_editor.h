#pragma once
// The answer editors: a rich edit with the key and paste rules of its kind and a length limit,
// and the written-answer editor (bold, italic and the word count above such a rich edit).
// Only the examinee's own edits are reported (userEdited); putting a saved answer back is not.
#include <QTextEdit>
#include <QWidget>

#include "views/editors/key_rules.h"

class QLabel;
class QToolButton;

namespace qx {

class TQXRichEdit : public QTextEdit {
    Q_OBJECT
public:
    TQXRichEdit(TEditorRule rule, int maxLength, QWidget* parent = nullptr);

    TEditorRule Rule() const { return m_rule; }
    int MaxLength() const { return m_maxLength; }
    void SetKeySettings(const TKeySettings& s) { m_keys = s; }

    // Replaces the content without reporting it.
    void RestoreHtml(const std::function<void()>& load);
    // Types text as the examinee would (the mock exam, tests): the change is reported.
    void TypeText(const QString& text);

    // Index of the blank among its question's blanks; -1 for a written answer.
    int blankIndex = -1;

signals:
    void userEdited();
    void keyReleased(int key);
    void entered();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    int Room() const;  // characters that may still be added
    void OnContentsChange(int, int, int);

    TEditorRule m_rule;
    int m_maxLength;
    TKeySettings m_keys;
    int m_restoring = 0;
};

// Toolbar (B, I, word count) above a rich edit of at most 10000 characters.
class TWrittenAnswerEditor : public QWidget {
    Q_OBJECT
public:
    explicit TWrittenAnswerEditor(QWidget* parent = nullptr);

    TQXRichEdit* edit() const { return m_edit; }
    QLabel* wordCountLabel() const { return m_wordCount; }
    QToolButton* boldButton() const { return m_bold; }
    QToolButton* italicButton() const { return m_italic; }

    // Counts the words of the editor's lines into the label.
    void UpdateWordCount();

private:
    void ToggleBold();
    void ToggleItalic();

    TQXRichEdit* m_edit = nullptr;
    QLabel* m_wordCount = nullptr;
    QToolButton* m_bold = nullptr;
    QToolButton* m_italic = nullptr;
};

inline constexpr int kWrittenAnswerMaxLength = 10000;
inline constexpr int kBlankMaxLength = 1000;

}  // namespace qx
