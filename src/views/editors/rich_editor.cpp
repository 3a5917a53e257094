/*
 * Implements the answer text editor and the written-answer panel built around it. Keys, input
 * methods and pasted data reach the editor by separate handlers, and each applies the same two
 * limits: the key rules for the editor's kind and the space left according to Room(). Changes to
 * the document are reported as user edits unless they happen inside RestoreHtml(). The panel adds
 * bold and italic buttons and a word count that follows the text.
 */
#include "views/editors/rich_editor.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/theme.h"
#include "theme/widget_style.h"
#include "views/editors/word_count.h"

namespace qx {

namespace {

// The virtual key of a Qt key, for the rules written in those codes.
int VirtualKey(const QKeyEvent* e) {
    // 0 stands for a key the rules do not name; callers test for it before using the result.
    switch (e->key()) {
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_C: return VK_C;
    case Qt::Key_V: return VK_V;
    default: return 0;
    }
}

}  // namespace

TQXRichEdit::TQXRichEdit(TEditorRule rule, int maxLength, QWidget* parent)
    : QTextEdit(parent), m_rule(rule), m_maxLength(maxLength) {
    setAcceptRichText(true);
    setContextMenuPolicy(Qt::NoContextMenu);  // no context menu in any answer editor
    // Drops are settled once, from the settings held at construction; insertFromMimeData asks
    // again for each paste.
    setAcceptDrops(PasteAllowed(m_rule, m_keys));
    // Tab moves on to the next blank or control, as everywhere else; a written answer that needs
    // a tab character types it with Ctrl+Tab.
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChange, this, &TQXRichEdit::OnContentsChange);
}

// Runs synchronously inside each document change, which is why a counter raised around a load is
// enough to keep that load from counting as an edit.
void TQXRichEdit::OnContentsChange(int, int removed, int added) {
    if (m_restoring > 0) return;
    if (removed == 0 && added == 0) return;
    emit userEdited();
}

void TQXRichEdit::RestoreHtml(const std::function<void()>& load) {
    // A counter, not a flag, so a load nested in another does not switch edit reports back on too
    // early. Changes that load puts off until after it returns are reported as edits.
    ++m_restoring;
    load();
    --m_restoring;
}

// Replaces the whole content through a cursor, as an edit: userEdited fires unless the call is
// made inside RestoreHtml().
void TQXRichEdit::TypeText(const QString& text) {
    QTextCursor c = textCursor();
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    // left() with a negative count returns the whole string, so a negative limit is raised to 0.
    c.insertText(text.left(std::max(m_maxLength, 0)));
    setTextCursor(c);
}

// Characters that can still be added. The selection counts as free because new text replaces it:
// with a limit of 100, 98 used and 3 selected, the answer is 100 - 98 + 3 = 5. The result can be
// negative when loaded content is already over the limit.
int TQXRichEdit::Room() const {
    const int used = document()->characterCount() - 1;  // the final paragraph mark
    const int selected = textCursor().selectedText().size();
    return m_maxLength - used + selected;
}

void TQXRichEdit::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const int vk = VirtualKey(e);
    // The rule table comes first; C and V without Ctrl pass it and go on as ordinary letters.
    if (vk && KeyDownSwallowed(m_rule, vk, ctrl, m_keys)) return e->accept();
    // Pasting and copying by their other keys follow Ctrl+V and Ctrl+C.
    if ((e->matches(QKeySequence::Paste) || (shift && e->key() == Qt::Key_Insert)) &&
        !PasteAllowed(m_rule, m_keys))
        return e->accept();
    if ((e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Cut) ||
         (ctrl && e->key() == Qt::Key_Insert)) &&
        !CopyAllowed(m_rule, m_keys))
        return e->accept();
    // Ctrl+Tab is consumed under every rule, but only a written answer with room left gets the tab
    // character.
    if (ctrl && e->key() == Qt::Key_Tab && !shift) {
        if (m_rule == TEditorRule::WrittenAnswer && Room() >= 1) insertPlainText(QStringLiteral("\t"));
        return e->accept();
    }
    const QString t = e->text();
    // Catches the copy and paste control characters when they arrive as text without the Ctrl
    // modifier.
    if (!ctrl && t.size() == 1 && KeyPressSwallowed(t.at(0).unicode())) return e->accept();
    // Only printable text is held back by the limit, so Backspace and the arrow keys still work in
    // a full editor.
    if (!t.isEmpty() && t.at(0).isPrint() && !ctrl && Room() < t.size()) return e->accept();
    QTextEdit::keyPressEvent(e);
}

void TQXRichEdit::keyReleaseEvent(QKeyEvent* e) {
    QTextEdit::keyReleaseEvent(e);
    // Listeners get the rule code for Insert, Enter, C and V, and the Qt key code for other keys.
    emit keyReleased(VirtualKey(e) ? VirtualKey(e) : e->key());
}

void TQXRichEdit::inputMethodEvent(QInputMethodEvent* e) {
    // Committed text of an input method is typing, not pasting: it passes, within the limit.
    const int room = Room();
    if (e->commitString().size() > room) {
        // Events cannot be shortened in place, so a copy is made with the same preedit text and
        // replacement range. With room for 2, a commit of 5 characters keeps its first 2; with
        // none left, an empty commit still goes through and the composition ends normally.
        QInputMethodEvent cut(e->preeditString(), e->attributes());
        cut.setCommitString(e->commitString().left(std::max(room, 0)), e->replacementStart(),
                            e->replacementLength());
        QTextEdit::inputMethodEvent(&cut);
        return;
    }
    QTextEdit::inputMethodEvent(e);
}

bool TQXRichEdit::canInsertFromMimeData(const QMimeData* source) const {
    return PasteAllowed(m_rule, m_keys) && QTextEdit::canInsertFromMimeData(source);
}

void TQXRichEdit::insertFromMimeData(const QMimeData* source) {
    // Every paste route (keys, middle click, drag and drop) ends here.
    if (!PasteAllowed(m_rule, m_keys) || !source) return;
    const int room = Room();
    if (room <= 0) return;
    // Only the plain text is taken, so formatting from elsewhere never enters an answer. Text that
    // is too long is cut to fit rather than refused, and it replaces the selection, as Room()
    // assumed.
    QString text = source->text();
    if (text.size() > room) text = text.left(room);
    textCursor().insertText(text);
}

QMimeData* TQXRichEdit::createMimeDataFromSelection() const {
    // An empty object rather than null: copy, cut and drag all take their data from here, and
    // callers own and use what is returned.
    if (!CopyAllowed(m_rule, m_keys)) return new QMimeData;
    return QTextEdit::createMimeDataFromSelection();
}

void TQXRichEdit::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

void TQXRichEdit::mousePressEvent(QMouseEvent* e) {
    // On platforms with a mouse selection, the middle button pastes it; press and release are both
    // consumed where pasting is barred.
    if (e->button() == Qt::MiddleButton && !PasteAllowed(m_rule, m_keys)) return e->accept();
    QTextEdit::mousePressEvent(e);
}

void TQXRichEdit::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton && !PasteAllowed(m_rule, m_keys)) return e->accept();
    QTextEdit::mouseReleaseEvent(e);
}

void TQXRichEdit::focusInEvent(QFocusEvent* e) {
    // The base class goes first, so listeners of entered() find the editor already in its focused
    // state.
    QTextEdit::focusInEvent(e);
    emit entered();
}

void TQXRichEdit::wheelEvent(QWheelEvent* e) {
    if (m_rule != TEditorRule::WrittenAnswer) return QTextEdit::wheelEvent(e);
    // One page per wheel step.
    QScrollBar* bar = verticalScrollBar();
    // The size of the turn is ignored; only its direction picks page down or page up.
    bar->triggerAction(e->angleDelta().y() < 0 ? QAbstractSlider::SliderPageStepAdd
                                               : QAbstractSlider::SliderPageStepSub);
    e->accept();
}

// Stacks a fixed 30-pixel bar over the editor, which takes all remaining height. The count label
// stays empty until the first text change or key release, since nothing fills it here.
TWrittenAnswerEditor::TWrittenAnswerEditor(QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName("pnlRichEditTop");
    bar->setFixedHeight(30);
    fillBackground(bar, TColorToQColor(14613229));
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(0, 0, 6, 0);
    h->setSpacing(0);
    m_bold = new QToolButton(bar);
    m_bold->setText("B");
    m_bold->setToolTip("加粗/取消加粗");
    m_bold->setFixedSize(29, 29);
    m_bold->setAutoRaise(true);
    QFont bf = m_bold->font();
    bf.setBold(true);
    m_bold->setFont(bf);
    m_italic = new QToolButton(bar);
    m_italic->setText("I");
    m_italic->setToolTip("斜体/取消斜体");
    m_italic->setFixedSize(29, 29);
    m_italic->setAutoRaise(true);
    QFont itf = m_italic->font();
    itf.setItalic(true);
    m_italic->setFont(itf);
    m_wordCount = new QLabel(bar);
    m_wordCount->setObjectName("lblWordCount");
    m_wordCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_wordCount->setFont(QX_Font("宋体", 10));
    h->addWidget(m_bold);
    h->addWidget(m_italic);
    h->addStretch(1);
    h->addWidget(m_wordCount);
    v->addWidget(bar);

    m_edit = new TQXRichEdit(TEditorRule::WrittenAnswer, kWrittenAnswerMaxLength, this);
    m_edit->setFont(QX_Font("宋体", 14));
    m_edit->setLineWrapMode(QTextEdit::WidgetWidth);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    v->addWidget(m_edit, 1);

    connect(m_bold, &QToolButton::clicked, this, &TWrittenAnswerEditor::ToggleBold);
    connect(m_italic, &QToolButton::clicked, this, &TWrittenAnswerEditor::ToggleItalic);
    connect(m_edit, &TQXRichEdit::keyReleased, this, [this] { UpdateWordCount(); });
    // Also whatever fills the box without a key: an input method's commit, a loaded answer.
    connect(m_edit, &QTextEdit::textChanged, this, [this] { UpdateWordCount(); });
}

// Recounts the whole document each time, one line per text block, so no running total can go out
// of step with the text. The separate en and cn figures are required by the call but not shown.
void TWrittenAnswerEditor::UpdateWordCount() {
    std::vector<std::string> lines;
    for (QTextBlock b = m_edit->document()->begin(); b.isValid(); b = b.next())
        lines.push_back(b.text().toStdString());
    int en = 0, cn = 0;
    m_wordCount->setText(QString::fromStdString(WordCountCaption(QX_CalcWordQty(lines, en, cn))));
}

void TWrittenAnswerEditor::ToggleBold() {
    QTextCharFormat f;
    // Any weight above normal counts as bold and is taken back to normal. Merging sets only the
    // weight, so italics and font stay; without a selection it applies to what is typed next.
    f.setFontWeight(m_edit->currentCharFormat().fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold);
    m_edit->mergeCurrentCharFormat(f);
}

void TWrittenAnswerEditor::ToggleItalic() {
    QTextCharFormat f;
    f.setFontItalic(!m_edit->currentCharFormat().fontItalic());
    m_edit->mergeCurrentCharFormat(f);
}

}  // namespace qx
