/*
 * Draws a part of the paper as a collapsible panel of numbered tiles and passes clicks on to its
 * owner. SetPart builds the tiles, UpdateStates then feeds them their flags, and each flag setter
 * repaints only on a change. A tile's click goes through its onClick to the panel's
 * onQuestImageClick; a locked panel reports clicks too, because the lock only affects the title's
 * colour here. The text of lblDo is the single record of whether a panel is open, so the sign must
 * be changed through SetExpanded.
 */
#include "session/mainwin/quest_board.h"

#include "theme/theme.h"
#include "theme/widget_style.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace qx {

using namespace mainwin;

TQuestImage::TQuestImage(QWidget* parent) : QWidget(parent) {
    setFixedSize(kTileSize, kTileSize);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab and opened by Space or Enter; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void TQuestImage::setDoMark(bool v) {
    if (v != m_doMark) {
        m_doMark = v;
        update();
    }
}
void TQuestImage::setSelectMark(bool v) {
    if (v != m_selectMark) {
        m_selectMark = v;
        update();
    }
}
void TQuestImage::setTagMark(bool v) {
    if (v != m_tagMark) {
        m_tagMark = v;
        update();
    }
}

// Index 3 is a triangle in the top right corner of its own small pixmap; any other index gives a
// full tile, white unless it is 1 or 2.
QPixmap TQuestImage::Picture(int index) {
    if (index == 3) {
        QPixmap badge(16, 16);
        badge.fill(Qt::transparent);
        QPainter p(&badge);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE5, 0x39, 0x35));
        p.drawPolygon(QPolygon({QPoint(2, 0), QPoint(16, 0), QPoint(16, 14)}));
        return badge;
    }
    QPixmap pm(kTileSize, kTileSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Qt::white, border(0x9C, 0xB8, 0xD0);
    if (index == 1) fill = border = QColor(0x1D, 0x7D, 0xCA);
    if (index == 2) fill = border = QColor(0xE7, 0x66, 0x1C);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // The half-pixel offset puts the one-pixel border on whole pixels: with a size of 31 the
    // outline runs from 0.5 to 30.5 and stays inside the pixmap.
    p.drawRoundedRect(QRectF(0.5, 0.5, kTileSize - 1, kTileSize - 1), 3, 3);
    return pm;
}

void TQuestImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, Picture(TilePicture(m_selectMark, m_doMark)));
    if (m_tagMark) {
        const QPixmap badge = Picture(3);
        p.drawPixmap(kTileSize - badge.width(), 0, badge);
    }
    p.setFont(QX_Font("宋体", 10));
    p.setPen(m_selectMark || m_doMark ? Qt::white : Qt::black);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(TileCaption(questNum)));
    if (hasFocus()) {
        p.setPen(QPen(QColor(0x10, 0x3C, 0x6E), 2, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // The two-pixel pen reaches one pixel to each side of its line, so the inset of 1 keeps
        // the frame from being clipped.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void TQuestImage::keyPressEvent(QKeyEvent* e) {
    const bool press = e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Auto-repeat is left out so that a held key opens the question once; what is not handled goes
    // to the base class.
    if (press && e->modifiers() == Qt::NoModifier && !e->isAutoRepeat()) {
        e->accept();
        if (onClick) onClick(this);
        return;
    }
    QWidget::keyPressEvent(e);
}

void TQuestImage::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    update();
}

void TQuestImage::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

void TQuestImage::mouseReleaseEvent(QMouseEvent* e) {
    // Releasing outside the tile cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) onClick(this);
}

TfrmQuestGroup::TfrmQuestGroup(QWidget* parent) : QWidget(parent) {
    fillBackground(this, QColor(0xED, 0xFA, 0xDE));
    lblDo = new QLabel("+", this);
    lblDo->setFont(QX_Font("宋体", 12, true));
    lblDo->setGeometry(8, 6, 18, 24);
    lblTitle = new QLabel(this);
    QFont tf = QX_Font("微软雅黑", 12);
    tf.setPixelSize(16);
    lblTitle->setFont(tf);
    lblTitle->move(28, 5);
    for (QLabel* l : {lblDo, lblTitle}) {
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
    }
    resize(200, kPanelCollapsedHeight);
    applyColours();
}

void TfrmQuestGroup::SetTitle(const QString& value) {
    if (value == lblTitle->text()) return;
    lblTitle->setText(value);
    lblTitle->adjustSize();
    lblTitle->setFixedHeight(std::max(lblTitle->height(), 26));
    // QRect::right() is the last column inside, hence the + 1: a label at 28 and 100 wide has
    // right() 127 and passes 128.
    setFixedWidth(PanelWidthForTitle(lblTitle->geometry().right() + 1));
}

// m_viewHeight starts at 0, so a new panel's first height is reported even though the widget
// already has that size.
void TfrmQuestGroup::SetViewHeight(int value) {
    if (value == m_viewHeight) return;
    m_viewHeight = value;
    setFixedHeight(value);
    if (onViewHeightChange) onViewHeightChange();
}

void TfrmQuestGroup::SetPart(const TMainFormPart& part, int groupNum, bool rightToLeft) {
    GroupNum = groupNum;
    // The title comes first because it sets the width that TilePosition receives below.
    SetTitle(QString::fromStdString(part.title));
    // Old tiles are deleted at once, so pointers got from tile() or tileOf() do not survive this
    // call.
    for (TQuestImage* t : m_tiles) delete t;
    m_tiles.clear();
    m_tiles.reserve(part.questions.size());
    int k = 0;
    for (const TMainFormQuestion& q : part.questions) {
        auto* tile = new TQuestImage(this);
        const TTilePos pos = TilePosition(k, rightToLeft, width());
        tile->move(pos.left, pos.top);
        tile->questNum = q.flowId;
        tile->setAccessibleName(QString::fromStdString(TileCaption(q.flowId)));  // what the tile shows
        tile->smallquestionnum = q.smallNum;
        tile->questionId = q.questionId;
        tile->onClick = [this](TQuestImage* t) {
            if (onQuestImageClick) onQuestImageClick(t);
        };
        tile->hide();
        m_tiles.push_back(tile);
        ++k;
    }
    m_locked = part.locked;
    if (m_viewHeight == 0) SetViewHeight(kPanelCollapsedHeight);
    // Applies the present sign again: an open panel stays open, takes the height for its new tile
    // count and shows the tiles created hidden above.
    SetExpanded(expanded());
}

void TfrmQuestGroup::UpdateStates(const TMainFormPart& part, int currentFlowId) {
    m_locked = part.locked;
    // Tiles and questions are paired by index, so part must be the one last given to SetPart; the
    // double bound covers lists of different length.
    for (size_t i = 0; i < m_tiles.size() && i < part.questions.size(); ++i) {
        m_tiles[i]->setDoMark(part.questions[i].answered);
        m_tiles[i]->setTagMark(part.questions[i].marked);
        m_tiles[i]->setSelectMark(m_tiles[i]->questNum == currentFlowId);
    }
    applyColours();
}

void TfrmQuestGroup::SetLocked(bool locked) {
    m_locked = locked;
    applyColours();
}

TQuestImage* TfrmQuestGroup::tileOf(int flowId) const {
    for (TQuestImage* t : m_tiles)
        if (t->questNum == flowId) return t;
    return nullptr;
}

void TfrmQuestGroup::SetExpanded(bool value) {
    lblDo->setText(value ? "-" : "+");
    // The sign is already set here, so an onViewHeightChange handler that asks expanded() gets the
    // new state; the tiles switch only after that callback.
    SetViewHeight(value ? PanelExpandedHeight(questImageCnt()) : kPanelCollapsedHeight);
    for (TQuestImage* t : m_tiles) t->setVisible(value);
    applyColours();
}

void TfrmQuestGroup::lblDoClick() { SetExpanded(lblDo->text() == "+"); }

void TfrmQuestGroup::applyColours() {
    const QColor c = rgbToQColor(PanelTitleColour(expanded(), m_locked, m_hovered));
    for (QLabel* l : {lblDo, lblTitle}) {
        setTextColour(l, c);
    }
}

bool TfrmQuestGroup::eventFilter(QObject* o, QEvent* e) {
    if (o == lblDo || o == lblTitle) {
        if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
            m_hovered = e->type() == QEvent::Enter;
            applyColours();
        } else if (e->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            lblDoClick();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

}  // namespace qx
