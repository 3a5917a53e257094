#include "views/base/question_page.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include "richtext/qt/rtf_text_document.h"
#include "views/frame/theme.h"

namespace qx {

TRichTextBlock::TRichTextBlock(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::NoContextMenu);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { FitHeight(); });
}

bool TRichTextBlock::LoadRtf(const std::string& rtf) {
    const bool ok = rtf::LoadRtf(rtf, document());
    m_appliedZoom = 0;
    FitHeight();
    return ok;
}

bool TRichTextBlock::LoadRtfOrText(const std::string& text) {
    if (QString::fromStdString(text).trimmed().startsWith("{\\rtf")) return LoadRtf(text);
    setFont(QX_Font("宋体", 12));
    setPlainText(QString::fromStdString(text));
    m_appliedZoom = 0;
    FitHeight();
    return true;
}

void TRichTextBlock::ApplyZoom(int zoom) {
    const int delta = zoom - m_appliedZoom;
    if (delta == 0) return;
    QTextCursor c(document());
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid()) continue;
            QTextCharFormat fmt = f.charFormat();
            qreal size = fmt.fontPointSize();
            if (size <= 0) size = document()->defaultFont().pointSizeF();
            fmt.setFontPointSize(std::max<qreal>(size + delta, 1));
            c.setPosition(f.position());
            c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            c.setCharFormat(fmt);
        }
    }
    m_appliedZoom = zoom;
    FitHeight();
}

void TRichTextBlock::SetBackground(const QColor& col) {
    QPalette p = palette();
    p.setColor(QPalette::Base, col);
    p.setColor(QPalette::Window, col);
    setPalette(p);
    viewport()->setAutoFillBackground(true);
}

int TRichTextBlock::ContentHeight() const {
    return static_cast<int>(std::ceil(document()->size().height())) + 2 * frameWidth() + 2;
}

QSize TRichTextBlock::sizeHint() const { return QSize(std::max(width(), 200), ContentHeight()); }

QSize TRichTextBlock::minimumSizeHint() const { return QSize(40, ContentHeight()); }

void TRichTextBlock::FitHeight() {
    // The document is laid out at the viewport's width; the block takes its height.
    const int h = ContentHeight();
    if (h != height()) setFixedHeight(h);
}

void TRichTextBlock::resizeEvent(QResizeEvent* e) {
    QTextEdit::resizeEvent(e);
    FitHeight();
}

void TRichTextBlock::mouseReleaseEvent(QMouseEvent* e) {
    QTextEdit::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

void TRichTextBlock::wheelEvent(QWheelEvent* e) { e->ignore(); }  // the page's scroll area scrolls

TQuestionPage::TQuestionPage(QWidget* parent) : QWidget(parent) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(8, 8, 8, 8);
    m_layout->setSpacing(4);
    m_layout->addStretch(1);
    setAutoFillBackground(true);
    SetPageColor(Qt::white);
}

void TQuestionPage::AddBlock(QWidget* block) {
    block->setParent(this);
    m_layout->insertWidget(m_layout->count() - 1, block);
    block->show();
}

TRichTextBlock* TQuestionPage::AddText(const std::string& rtf) {
    auto* b = new TRichTextBlock(this);
    b->SetBackground(PageColor());
    AddBlock(b);
    b->LoadRtf(rtf);
    return b;
}

QWidget* TQuestionPage::AddHeading(const QString& text, bool rightToLeft) {
    auto* l = new QLabel(text, this);
    l->setFont(QX_Font("宋体", 12, true));
    l->setWordWrap(true);
    if (rightToLeft) l->setLayoutDirection(Qt::RightToLeft), l->setAlignment(Qt::AlignRight);
    AddBlock(l);
    return l;
}

void TQuestionPage::AddSpace(int height) {
    auto* w = new QWidget(this);
    w->setFixedHeight(std::max(height, 0));
    AddBlock(w);
}

void TQuestionPage::AddCheckpoint(const std::string& name) {
    auto* marker = new QWidget(this);
    marker->setFixedHeight(0);
    marker->setObjectName(QString::fromStdString(name));
    AddBlock(marker);
    m_checkpoints[QString::fromStdString(name)] = marker;
}

int TQuestionPage::CheckpointTop(const std::string& name) const {
    auto it = m_checkpoints.find(QString::fromStdString(name));
    if (it == m_checkpoints.end() || !it.value()) return -1;
    layout()->activate();
    return it.value()->y();
}

void TQuestionPage::Clear() {
    while (m_layout->count() > 1) {
        QLayoutItem* item = m_layout->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_checkpoints.clear();
    emit cleared();
}

int TQuestionPage::BlockCount() const { return m_layout->count() - 1; }

QColor TQuestionPage::PageColor() const { return palette().color(QPalette::Window); }

void TQuestionPage::SetPageColor(const QColor& c) {
    QPalette p = palette();
    p.setColor(QPalette::Window, c);
    setPalette(p);
}

}  // namespace qx
