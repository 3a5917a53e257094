/*
 * Draws a question as a column of blocks and finds vertical positions in it for scrolling. A text
 * block holds its content either as light text or as a QTextDocument: loading picks the form, and
 * the first need for a text position or a selection turns light text into a document. Painting,
 * zoom and height all branch on which form is present. Height follows width, so loading, resizing
 * and zooming end in FitHeight, which lays the text out and fixes the widget's height. The page
 * keeps its blocks above a trailing stretch and records checkpoints as markers of no height.
 */
#include "views/base/question_page.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "richtext/core/rtf_reader.h"
#include "richtext/qt/rtf_light_text.h"
#include "richtext/qt/rtf_text_document.h"
#include "theme/theme.h"
#include "theme/widget_style.h"

namespace qx {

TRichTextBlock::TRichTextBlock(QWidget* parent) : QWidget(parent) {
    // One of m_light and m_doc must exist whenever control leaves the block: toPlainText and
    // paintEvent use m_doc unchecked when there is no light text.
    m_light = std::make_unique<rtf::TLightText>(rtf::TLightText::FromPlainText(QString()));
    // This tells Qt not to erase behind the block, so paintEvent has to fill the whole exposed
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Defined here because the header only declares TLightText, and unique_ptr needs the complete type
// to delete it.
TRichTextBlock::~TRichTextBlock() = default;

void TRichTextBlock::DropDocument() {
    if (m_doc) {
        // deleteLater leaves the old document alive until the event loop runs; disconnecting first
        // keeps its signals from resizing or repainting the block for text it no longer shows. The
        // caller must then supply light text or a new document.
        m_doc->documentLayout()->disconnect(this);
        m_doc->disconnect(this);
        m_doc->deleteLater();
        m_doc = nullptr;
    }
    m_cursor = QTextCursor();
}

void TRichTextBlock::EnsureDocument() const {
    if (m_doc) return;
    auto* self = const_cast<TRichTextBlock*>(this);
    m_doc = new QTextDocument(self);
    m_doc->setUndoRedoEnabled(false);
    // No page width until the block is sized: filling the document lays nothing out.
    m_doc->setPageSize(QSizeF(0, 0));
    m_doc->setDocumentMargin(2);
    m_doc->setDefaultFont(font());
    if (m_directionSet) {
        QTextOption o = m_doc->defaultTextOption();
        o.setTextDirection(layoutDirection());
        m_doc->setDefaultTextOption(o);
    }
    // The document is filled from the kept source, not from the light text, so the zoom has to be
    // applied again: a 12 point run at zoom 3 is loaded at 12 and raised to 15. Without light text
    // the document stays empty for LoadRtf to fill.
    if (m_light) {
        if (m_sourceIsRtf) rtf::LoadRtf(m_rtfSource, m_doc);
        else m_doc->setPlainText(m_plainSource);
        ZoomDocument(m_appliedZoom);
        // Dropped before FitHeight below, which measures the light text for as long as there is
        // one.
        m_light.reset();
    }
    m_cursor = QTextCursor(m_doc);
    // Connected after the filling, so that the load does not refit the block on the way; the one
    // call at the end does it.
    connect(m_doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, self,
            [self] { self->FitHeight(); });
    connect(m_doc, &QTextDocument::contentsChanged, self, qOverload<>(&QWidget::update));
    self->FitHeight();
}

QTextDocument* TRichTextBlock::document() const {
    EnsureDocument();
    return m_doc;
}

void TRichTextBlock::Loaded() {
    // New text comes at its loaded sizes, so a view that zooms has to call ApplyZoom again after
    // each load.
    m_appliedZoom = 0;
    // Forces a fresh layout even when the block's width has not changed.
    m_lightWidth = -1;
    m_cursor = m_doc ? QTextCursor(m_doc) : QTextCursor();
    FitHeight();
    update();
}

bool TRichTextBlock::LoadRtf(const std::string& rtf) {
    rtf::TRtfReadResult r = rtf::ReadRtf(rtf);
    DropDocument();
    m_light.reset();
    if (r.ok) {
        // A model that light text cannot take goes straight into a document. The sources are not
        // updated then, which is harmless because EnsureDocument reads them only while light text
        // exists.
        if (auto light = rtf::TLightText::FromModel(r.document)) {
            m_light = std::make_unique<rtf::TLightText>(std::move(*light));
            m_rtfSource = rtf;
            m_sourceIsRtf = true;
        } else {
            EnsureDocument();
            rtf::ToTextDocument(r.document, m_doc);
        }
    } else {
        // Not RTF: the block stays empty.
        m_light = std::make_unique<rtf::TLightText>(rtf::TLightText::FromPlainText(QString()));
        m_plainSource.clear();
        m_sourceIsRtf = false;
    }
    Loaded();
    return r.ok;
}

bool TRichTextBlock::LoadRtfOrText(const std::string& text) {
    // Leading white space is skipped for the test only; LoadRtf gets the text as it came.
    if (QString::fromStdString(text).trimmed().startsWith("{\\rtf")) return LoadRtf(text);
    setFont(QX_Font("宋体", 12));
    setPlainText(QString::fromStdString(text));
    return true;
}

QString TRichTextBlock::toPlainText() const { return m_light ? m_light->PlainText() : m_doc->toPlainText(); }

void TRichTextBlock::setPlainText(const QString& text) {
    DropDocument();
    m_light = std::make_unique<rtf::TLightText>(rtf::TLightText::FromPlainText(text));
    m_plainSource = text;
    m_rtfSource.clear();
    m_sourceIsRtf = false;
    Loaded();
}

void TRichTextBlock::clear() { setPlainText(QString()); }

void TRichTextBlock::setTextCursor(const QTextCursor& cursor) {
    // Ignores a cursor of another document, and any cursor while the text is still light; call
    // document() first to be able to set one.
    if (!m_doc || cursor.document() != m_doc) return;
    m_cursor = cursor;
    update();
}

void TRichTextBlock::setTextInteractionFlags(Qt::TextInteractionFlags flags) {
    m_flags = flags;
    if (!(flags & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) && m_cursor.hasSelection()) {
        m_cursor.clearSelection();
        update();
    }
}

void TRichTextBlock::copy() const {
    if (!m_cursor.hasSelection()) return;
    QApplication::clipboard()->setText(QTextDocumentFragment(m_cursor).toPlainText());
}

void TRichTextBlock::ZoomDocument(int delta) const {
    if (delta == 0) return;
    QTextCursor c(m_doc);
    // One edit block around all the fragments, so that the document reports a single change at the
    // end.
    c.beginEditBlock();
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid()) continue;
            QTextCharFormat fmt = f.charFormat();
            qreal size = fmt.fontPointSize();
            // A run without a size of its own is shown at the default font's size, so the zoom
            // starts from that.
            if (size <= 0) size = m_doc->defaultFont().pointSizeF();
            // Sizes stop at 1 point: a 6 point run with a delta of -8 becomes 1, not -2.
            fmt.setFontPointSize(std::max<qreal>(size + delta, 1));
            c.setPosition(f.position());
            c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            c.setCharFormat(fmt);
        }
    }
    c.endEditBlock();
}

void TRichTextBlock::ApplyZoom(int zoom) {
    // Only the difference from the zoom in force is added, so repeated calls do not pile up: going
    // from 2 to 5 adds 3 points, and asking for 5 again does nothing.
    const int delta = zoom - m_appliedZoom;
    if (delta == 0) return;
    if (m_light) {
        m_light->Zoom(delta, font().pointSizeF());
        m_lightWidth = -1;
        update();
    } else {
        ZoomDocument(delta);
    }
    m_appliedZoom = zoom;
    FitHeight();
}

void TRichTextBlock::SetBackground(const QColor& col) {
    // Kept apart from the palette: a palette of its own per block costs a resolve against its
    // parent's for each of the hundreds of blocks on a paper, and only the painting reads it.
    if (m_background == col) return;
    m_background = col;
    update();
}

int TRichTextBlock::ContentHeight() const {
    if (!m_sized) return 2;
    const qreal h = m_light ? m_lightHeight : m_doc->size().height();
    // Rounds up so that the last line is not cut, then adds 2 pixels: a text 40.2 high gives 43.
    return static_cast<int>(std::ceil(h)) + 2;
}

QSize TRichTextBlock::sizeHint() const { return QSize(std::max(width(), 200), ContentHeight()); }

QSize TRichTextBlock::minimumSizeHint() const { return QSize(40, ContentHeight()); }

// Cheap to call often: the text is laid out again only when the width differs from the one it was
// last laid out at. Laying out a document can signal a new size and so call this again; by then
// the widths agree, and the inner call only sets the height.
void TRichTextBlock::FitHeight() {
    // The text is laid out at the block's width; the block takes its height.
    if (m_sized && m_light && m_lightWidth != width()) {
        m_lightHeight = m_light->Layout(
            width(), 2, font(), m_directionSet ? layoutDirection() : Qt::LayoutDirectionAuto, logicalDpiY());
        m_lightWidth = width();
    } else if (m_sized && m_doc && m_doc->textWidth() != width()) {
        m_doc->setTextWidth(width());
    }
    const int h = ContentHeight();
    // Setting the height leads to a resizeEvent, which comes back here; the comparison ends that
    // loop.
    if (h != height()) setFixedHeight(h);
}

bool TRichTextBlock::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::FontChange:
        // A document reports its new size through documentSizeChanged, which refits the block.
        // Light text sends no signals, so its layout is dropped and redone here.
        if (m_doc) m_doc->setDefaultFont(font());
        else m_lightWidth = -1, FitHeight();
        break;
    case QEvent::LayoutDirectionChange:
        // Until the direction has changed once, light text is laid out with LayoutDirectionAuto;
        // from then on the widget's own direction is used.
        m_directionSet = true;
        if (m_doc) {
            QTextOption o = m_doc->defaultTextOption();
            o.setTextDirection(layoutDirection());
            m_doc->setDefaultTextOption(o);
        } else {
            m_lightWidth = -1;
            FitHeight();
        }
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (m_cursor.hasSelection()) update();  // the selection's colours follow the focus
        break;
    default: break;
    }
    return QWidget::event(e);
}

void TRichTextBlock::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    if (m_background.isValid()) p.fillRect(e->rect(), m_background);
    else p.fillRect(e->rect(), palette().brush(QPalette::Base));
    // Light text never has a selection or a caret, because whatever makes one creates the document
    // first.
    if (m_light) {
        p.setClipRect(e->rect());
        m_light->Draw(&p, palette(), QRectF(e->rect()));
        return;
    }
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = palette();
    ctx.clip = e->rect();
    if (m_cursor.hasSelection()) {
        const QPalette::ColorGroup cg = hasFocus() ? QPalette::Active : QPalette::Inactive;
        QAbstractTextDocumentLayout::Selection sel;
        sel.cursor = m_cursor;
        sel.format.setBackground(ctx.palette.brush(cg, QPalette::Highlight));
        sel.format.setForeground(ctx.palette.brush(cg, QPalette::HighlightedText));
        ctx.selections.append(sel);
    }
    // Otherwise the context keeps its default position of -1, which draws no caret.
    if (hasFocus() && (m_flags & Qt::TextSelectableByKeyboard)) ctx.cursorPosition = m_cursor.position();
    p.setClipRect(e->rect());
    m_doc->documentLayout()->draw(&p, ctx);
}

void TRichTextBlock::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // From the first resize on the width is real, so text may be laid out; before it ContentHeight
    // answers 2.
    m_sized = true;
    FitHeight();
}

// Makes the document if need be, which also ties m_cursor to it. The mouse handlers therefore have
// to call this before they move the cursor. A miss counts as position 0.
int TRichTextBlock::PositionAt(const QPointF& p) const {
    EnsureDocument();
    const int pos = m_doc->documentLayout()->hitTest(p, Qt::FuzzyHit);
    return pos < 0 ? 0 : pos;
}

void TRichTextBlock::mousePressEvent(QMouseEvent* e) {
    // Without selection the press goes on to the holder, as with any read-only label.
    if (e->button() != Qt::LeftButton || !(m_flags & Qt::TextSelectableByMouse)) {
        e->ignore();
        return;
    }
    const int pos = PositionAt(e->position());
    // With Shift the anchor stays where it was, so the press extends the selection; a plain press
    // starts a new one.
    if (e->modifiers() & Qt::ShiftModifier) m_cursor.setPosition(pos, QTextCursor::KeepAnchor);
    else m_cursor.setPosition(pos);
    m_selecting = true;
    update();
}

void TRichTextBlock::mouseMoveEvent(QMouseEvent* e) {
    if (!m_selecting || !(e->buttons() & Qt::LeftButton)) {
        e->ignore();
        return;
    }
    m_cursor.setPosition(PositionAt(e->position()), QTextCursor::KeepAnchor);
    update();
}

void TRichTextBlock::mouseReleaseEvent(QMouseEvent* e) {
    m_selecting = false;
    // Only the button and the place of release are tested, so a left drag that selects text and
    // ends inside the block also emits clicked.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

void TRichTextBlock::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !(m_flags & Qt::TextSelectableByMouse)) {
        e->ignore();
        return;
    }
    m_cursor.setPosition(PositionAt(e->position()));
    m_cursor.select(QTextCursor::WordUnderCursor);
    // The button is still down here; without this a small move before the release would replace
    // the selected word with a drag selection.
    m_selecting = false;
    update();
}

void TRichTextBlock::keyPressEvent(QKeyEvent* e) {
    const bool selectable = m_flags & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (e == QKeySequence::Copy && selectable) {
        copy();
        return;
    }
    if (e == QKeySequence::SelectAll && selectable) {
        // While the text is light m_cursor belongs to no document, and select would have nothing
        // to act on.
        EnsureDocument();
        m_cursor.select(QTextCursor::Document);
        update();
        return;
    }
    if (m_flags & Qt::TextSelectableByKeyboard) {
        // Each of these moves keeps the anchor, so it grows or shrinks the selection. Matching by
        // StandardKey follows the platform's own key bindings.
        static const std::pair<QKeySequence::StandardKey, QTextCursor::MoveOperation> moves[] = {
            {QKeySequence::SelectNextChar, QTextCursor::NextCharacter},
            {QKeySequence::SelectPreviousChar, QTextCursor::PreviousCharacter},
            {QKeySequence::SelectNextLine, QTextCursor::Down},
            {QKeySequence::SelectPreviousLine, QTextCursor::Up},
            {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine},
            {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine},
            {QKeySequence::SelectStartOfDocument, QTextCursor::Start},
            {QKeySequence::SelectEndOfDocument, QTextCursor::End},
        };
        for (const auto& [key, op] : moves)
            if (e == key) {
                EnsureDocument();
                m_cursor.movePosition(op, QTextCursor::KeepAnchor);
                update();
                return;
            }
    }
    // Keys not used here go on to the parent, so the view around the block can still act on them.
    e->ignore();
}

void TRichTextBlock::wheelEvent(QWheelEvent* e) { e->ignore(); }  // the page's scroll area scrolls

TQuestionPage::TQuestionPage(QWidget* parent) : QWidget(parent) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(8, 8, 8, 8);
    m_layout->setSpacing(4);
    // This stretch stays the last item and keeps the blocks at the top. AddBlock inserts before
    // it, Clear stops at it and BlockCount leaves it out.
    m_layout->addStretch(1);
    setAutoFillBackground(true);
    SetPageColor(Qt::white);
}

void TQuestionPage::AddBlock(QWidget* block) {
    // Most blocks are made on their page already; setting the same parent again is not free.
    if (block->parentWidget() != this) block->setParent(this);
    // With three blocks count() is 4, so the new one goes in at index 3, just before the stretch.
    m_layout->insertWidget(m_layout->count() - 1, block);
    // A child added to a parent that is already visible stays hidden until it is shown.
    block->show();
}

TRichTextBlock* TQuestionPage::AddText(const std::string& rtf) {
    auto* b = new TRichTextBlock(this);
    // The block stores its own copy of the page colour as it is now, so the colour should be set
    // before text is added.
    b->SetBackground(PageColor());
    AddBlock(b);
    // The result is not checked: text that is not RTF gives an empty block, which is still added
    // and returned.
    b->LoadRtf(rtf);
    return b;
}

namespace {

// A heading that wraps: every layout above it asks its height for a width (a few widths, over and
// over) while a long paper is laid out; the label works each out anew, so the answers are kept
// until anything that shapes the text changes.
// A heading on one line (a question's number) measures its text once for both size hints, where
// the label measures it three times (at no width, at any width and at its own); every number on a
// long paper is a label of its own.
class THeadingLabel : public QLabel {
public:
    THeadingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}
    int heightForWidth(int w) const override {
        Fresh();
        for (int i = 0; i < m_known; ++i)
            if (m_heights[i].first == w) return m_heights[i].second;
        const int h = QLabel::heightForWidth(w);
        m_heights[m_next] = {w, h};
        m_next = (m_next + 1) % kKept;
        m_known = std::min(m_known + 1, kKept);
        return h;
    }
    QSize sizeHint() const override { return OneLine() ? OneLineSize() : QLabel::sizeHint(); }
    QSize minimumSizeHint() const override { return OneLine() ? OneLineSize() : QLabel::minimumSizeHint(); }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::StyleChange || e->type() == QEvent::ContentsRectChange)
            m_known = 0, m_line = QSize();
        return QLabel::event(e);
    }

private:
    // Plain text on one line, nothing around it: the label's size is its text's, wherever it wraps.
    bool OneLine() const {
        // Anything that adds to the text's size, or has the label handle its text in another way,
        // rules the short cut out, and QLabel's own hints are used.
        return !wordWrap() && !text().isEmpty() && margin() == 0 && indent() <= 0 && frameWidth() == 0 &&
               contentsMargins().isNull() && !buddy() && pixmap().isNull() &&
               !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) &&
               (textFormat() == Qt::PlainText ||
                (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text())));
    }
    QSize OneLineSize() const {
        // A style can still change the font when the label is polished, so that has to happen
        // before measuring.
        ensurePolished();
        Fresh();
        if (!m_line.isValid()) {
            const int flags = (alignment() & ~(Qt::AlignVCenter | Qt::AlignHCenter)) | Qt::TextExpandTabs;
            m_line = fontMetrics().boundingRect(0, 0, 2000, 2000, flags, text()).size();
        }
        return m_line.expandedTo(minimumSize());
    }
    // Forgets what was worked out when anything that shapes the text changed since.
    void Fresh() const {
        // QLabel's setters are not virtual, so a change cannot be caught as it happens; it is
        // found by comparing at the next request.
        if (m_text == text() && m_font == font() && m_wrap == wordWrap() && m_align == alignment() &&
            m_margin == margin() && m_indent == indent() && m_direction == layoutDirection())
            return;
        m_text = text();
        m_font = font();
        m_wrap = wordWrap();
        m_align = alignment();
        m_margin = margin();
        m_indent = indent();
        m_direction = layoutDirection();
        m_known = 0;
        m_line = QSize();
    }
    static constexpr int kKept = 4;
    mutable std::pair<int, int> m_heights[kKept] = {};
    mutable int m_known = 0, m_next = 0, m_margin = 0, m_indent = -1;
    mutable QString m_text;
    mutable QFont m_font;
    mutable bool m_wrap = false;
    mutable Qt::Alignment m_align;
    mutable Qt::LayoutDirection m_direction = Qt::LeftToRight;
    mutable QSize m_line;  // invalid: to be measured
};

}  // namespace

QWidget* TQuestionPage::AddHeading(const QString& text, bool rightToLeft) {
    auto* l = new THeadingLabel(text, this);
    l->setFont(QX_Font("宋体", 12, true));
    // Wrapping makes OneLine() false, so headings made here take their size hints from QLabel.
    l->setWordWrap(true);
    if (rightToLeft) l->setLayoutDirection(Qt::RightToLeft), l->setAlignment(Qt::AlignRight);
    AddBlock(l);
    return l;
}

void TQuestionPage::AddSpace(int height) {
    auto* w = new QWidget(this);
    // The height is in pixels, and a negative one counts as 0.
    w->setFixedHeight(std::max(height, 0));
    AddBlock(w);
}

void TQuestionPage::AddCheckpoint(const std::string& name) {
    auto* marker = new QWidget(this);
    marker->setFixedHeight(0);
    marker->setObjectName(QString::fromStdString(name));
    AddBlock(marker);
    // Only pages that are ancestors at this moment learn the name, so an inner page must be placed
    // before its checkpoints are added. A name used twice leads to the later marker.
    for (QWidget* w = this; w; w = w->parentWidget())
        if (auto* page = qobject_cast<TQuestionPage*>(w)) page->m_checkpoints[marker->objectName()] = marker;
}

int TQuestionPage::CheckpointTop(const std::string& name) const {
    auto it = m_checkpoints.find(QString::fromStdString(name));
    // The map holds QPointers, so an entry whose marker has been deleted gives -1 as well. An
    // outer page can have such entries after an inner page is cleared.
    if (it == m_checkpoints.end() || !it.value()) return -1;
    return TopOf(it.value());
}

int TQuestionPage::TopOf(const QWidget* w) const {
    if (!w || (w != this && !isAncestorOf(w))) return -1;
    // A page inside a page hears of a changed block one posted layout request later than the
    // page it is in: a few rounds settle every level; then the layouts on the way to the widget,
    // outer first, are brought up to date (they are not while the page is not shown).
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    std::vector<QWidget*> chain;
    // Collected from the inside out and walked in reverse: for a widget in B, in A, on this page,
    // the chain is B, A and the layouts are activated as page, A, B. An outer layout has to place
    // its children before theirs can be right.
    for (QWidget* p = w->parentWidget(); p && p != this; p = p->parentWidget()) chain.push_back(p);
    layout()->activate();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (QLayout* l = (*it)->layout()) l->activate();
    return w == this ? 0 : w->mapTo(this, QPoint(0, 0)).y();
}

void TQuestionPage::SetMargins(int margins) {
    m_layout->setContentsMargins(margins, margins, margins, margins);
}

void TQuestionPage::Clear() {
    while (m_layout->count() > 1) {
        QLayoutItem* item = m_layout->takeAt(0);
        if (QWidget* w = item->widget()) {
            // Hidden at once but deleted later, so a block may have the page cleared from one of
            // its own signals. Pointers handed out by AddText and AddHeading must not be kept
            // beyond this.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the layout item over to the caller; deleting it does not delete the widget.
        delete item;
    }
    m_checkpoints.clear();
    emit cleared();
}

// Spaces and checkpoint markers count as blocks too.
int TQuestionPage::BlockCount() const { return m_layout->count() - 1; }

QColor TQuestionPage::PageColor() const { return palette().color(QPalette::Window); }

void TQuestionPage::SetPageColor(const QColor& c) { setColour(this, QPalette::Window, c); }

}  // namespace qx
