/*
 * Draws the table of exam parts from the strings in m_cells and shows rich text in a pane without
 * scroll bars. Row 0 of m_cells holds the column titles, so InitSumView has to size the table
 * before texts or a status are set. A click on a cell is passed on through onCellClick. The pane
 * is filled by LoadRtf, after which ContentHeight tells how tall it must be to show the whole
 * text.
 */
#include "session/mainwin/main_form.h"
// The main window's small widgets: the parts' summary grid and the rich-text description pane.

#include "link/lockdown/key_map.h"
#include "views/connstate/conn_state.h"

#include "appcore/window_messages.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/system/desktop.h"
#include "richtext/qt/rtf_text_document.h"
#include "richtext/qt/rules_page.h"
#include "theme/theme.h"
#include "theme/widget_style.h"
#include "views/example/worked_example.h"
#include "views/label_fit.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace qx {

using namespace mainwin;

namespace {}  // namespace

// ---- summary grid ----------------------------------------------------------------------------

TSumViewGrid::TSumViewGrid(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    InitSumView(0);
}

// Drops all earlier rows and keeps one more than ACount for the titles: 3 parts give 4 rows, and 0
// or a negative count leaves the header alone.
void TSumViewGrid::InitSumView(int ACount) {
    m_cells.assign(static_cast<size_t>(std::max(0, ACount)) + 1, std::vector<std::string>(kSumViewColumns));
    for (int c = 0; c < kSumViewColumns; ++c)
        m_cells[0][static_cast<size_t>(c)] = kSumViewColumnsDef[c].title;
    setFixedSize(SumViewWidth(), SumViewHeight(std::max(0, ACount)));
    update();
}

// AIndex is the row in m_cells, not a part number from 0: the first part is row 1, and 0 addresses
// the header.
void TSumViewGrid::SetSumViewInfo(int AIndex, const std::string& ATitle, int AQusCou, int AMinutes,
                                  bool ADone) {
    if (AIndex < 0 || AIndex >= rowCount()) return;
    m_cells[static_cast<size_t>(AIndex)] = SumViewRow(AIndex, ATitle, AQusCou, AMinutes, ADone);
    update();
}

void TSumViewGrid::SetSumViewDone(int AIndex, bool ADone) {
    if (AIndex < 0 || AIndex >= rowCount()) return;
    m_cells[static_cast<size_t>(AIndex)][4] = ADone ? kSumViewDone : "";
    update();
}

QRect TSumViewGrid::cellRect(int row, int col) const {
    int x = 0;
    for (int c = 0; c < col; ++c) x += kSumViewColumnsDef[c].width;
    return QRect(x, row * kSumViewRowHeight, kSumViewColumnsDef[col].width, kSumViewRowHeight);
}

// Walks the right edges 50, 390, 440, 540 and 640, so x = 60 falls in column 1. The test for a
// negative y is needed because the division rounds towards zero and would turn y = -5 into row 0.
bool TSumViewGrid::cellAt(QPoint p, int& row, int& col) const {
    row = p.y() / kSumViewRowHeight;
    if (p.y() < 0 || row >= rowCount()) return false;
    int x = 0;
    for (col = 0; col < kSumViewColumns; ++col) {
        x += kSumViewColumnsDef[col].width;
        if (p.x() >= 0 && p.x() < x) return true;
    }
    return false;
}

void TSumViewGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < kSumViewColumns; ++c) {
            const QRect cr = cellRect(r, c);
            p.fillRect(cr, rgbToQColor(SumViewBackground(r)));
            p.setPen(QColor(0xD8, 0xD8, 0xD8));
            p.drawRect(cr.adjusted(0, 0, -1, -1));
            const QRect tr = cr.adjusted(2, 4, -4, -2);
            const QString text = toQString(cell(r, c));
            QFont f = QX_Font("微软雅黑", 15);
            const bool link = r > 0 && c == 1;
            f.setUnderline(link);
            // The size is tried from 15 down against the measured width; where nothing fits, the
            // search ends at 7.
            const int size = SumViewFontSize([&](int pt) {
                f.setPointSize(pt);
                return QFontMetrics(f).horizontalAdvance(text) <= tr.width();
            });
            f.setPointSize(std::max(size, 1));
            p.setFont(f);
            QColor colour = rgbToQColor(SumViewTextColour(r, cell(r, 4)));
            if (link) colour = QColor(0x10, 0x5E, 0xC0);
            p.setPen(colour);
            p.drawText(tr, (link ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter | Qt::TextSingleLine,
                       text);
        }
    }
}

void TSumViewGrid::mouseMoveEvent(QMouseEvent* e) {
    int r = 0, c = 0;
    const bool link = cellAt(e->position().toPoint(), r, c) && SumViewClickPart(r, c, rowCount()) >= 0;
    setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Header cells and the other columns are reported too, so the receiver has to pick out the link
// cells.
void TSumViewGrid::mouseReleaseEvent(QMouseEvent* e) {
    int r = 0, c = 0;
    if (e->button() == Qt::LeftButton && cellAt(e->position().toPoint(), r, c) && onCellClick)
        onCellClick(r, c);
}

// ---- rich-text pane --------------------------------------------------------------------------

TRichPane::TRichPane(QWidget* parent) : QTextBrowser(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setOpenLinks(false);
    setContextMenuPolicy(Qt::NoContextMenu);
}

bool TRichPane::LoadRtf(const std::string& rtf) {
    clear();
    if (rtf.empty()) return true;
    // Before :: the compiler looks up only namespaces and types, so rtf is the namespace here and
    // not the parameter.
    return rtf::LoadRtf(rtf, document());
}

// Changes the document's text width as a side effect. A viewport 50 pixels wide or less is
// measured at 600 instead; the added 2 make up for the cut fraction, so 118.6 gives 120.
int TRichPane::ContentHeight() {
    document()->setTextWidth(viewport()->width() > 50 ? viewport()->width() : 600);
    return static_cast<int>(document()->size().height()) + 2;
}

}  // namespace qx
