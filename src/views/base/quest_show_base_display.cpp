/*
 * Holds the zoom level of the question views and applies it to their text blocks and widgets,
 * manages the numbered question tiles, and handles paste and copy. Blocks and widgets are
 * registered once with their unzoomed sizes; after a change of m_VZoomParam the refresh methods
 * must be called to carry the level to them. Tiles are made in one batch, coloured by whether a
 * sub-question is answered, and may be freed and made again. The editor last entered is remembered
 * in qx_LastEditObject, which paste and the input method menu fall back on.
 */
#include "views/base/quest_show_base.h"
// Display helpers of the question views (zoom, label hover, question panels, tiles) and paste,
// copy and the insert state.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include "appcore/window_messages.h"
#include "base/clock.h"
#include "base/datetime.h"
#include "files/answers/answer_log.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/stu_exam_info.h"
#include "model/exam/stu_paper.h"
#include "model/services/session_state.h"
#include "records/answer_record_routes.h"
#include "records/answer_values.h"
#include "theme/theme.h"
#include "theme/widget_style.h"
#include "views/base/pen_dispatch.h"
#include "views/base/picture_button.h"
#include "views/base/pictures.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"
#include "views/editors/rich_edit_value.h"
#include "views/editors/rich_editor.h"
#include "views/pen/pen_pad.h"

namespace qx {

// ---- display helpers -------------------------------------------------------------------------------

void TfrmQuestShowBase::ZoomRichViewEditShow(TRichTextBlock* rve, TZoom zoom) {
    // The level changes even when rve is null; only the given block is redrawn here, the others
    // wait for QX_RefreshAllRichView.
    QX_ZoomRichViewEditShow(zoom);
    if (rve) rve->ApplyZoom(m_VZoomParam);
}

// zmNone takes no step: it keeps the old level in m_VZoomParam0 and forces the current one into 0
// to 2 * m_CZoomParam. With m_CZoomParam 4, a level of 10 becomes 8.
bool TfrmQuestShowBase::QX_ZoomRichViewEditShow(TZoom zoom) {
    if (zoom == zmNone) {
        m_VZoomParam0 = m_VZoomParam;
        m_VZoomParam = std::clamp(m_VZoomParam, 0, 2 * m_CZoomParam);
        return false;
    }
    return QX_ZoomStep(m_VZoomParam, m_VZoomParam0, m_CZoomParam, zoom);
}

int TfrmQuestShowBase::QX_ChoiceHeight() const { return qx::QX_ChoiceHeight(m_VZoomParam); }

void TfrmQuestShowBase::QX_LabelMouseEnter(QLabel* label) {
    if (!label) return;
    setTextColour(label, Qt::blue);
    label->setCursor(Qt::PointingHandCursor);
}

void TfrmQuestShowBase::QX_LabelMouseLeave(QLabel* label) {
    if (!label) return;
    // Leaving sets this fixed colour and not the one the label had before, so a label coloured
    // differently loses its own after the first hover.
    setTextColour(label, TColorToQColor(12481302));
    label->unsetCursor();
}

void TfrmQuestShowBase::QX_AddToRichEditList(TRichTextBlock* rve) { lstRichEdit.emplace_back(rve); }

// Sizes are those at zoom level 0. A negative minWidth or minHeight means that this dimension is
// left alone.
void TfrmQuestShowBase::QX_AddZoomedWidget(QWidget* w, int pointSize, int minWidth, int minHeight,
                                           bool choiceLine) {
    if (w) lstZoomWidget.push_back({w, pointSize, minWidth, minHeight, choiceLine});
}

// Works on entries from up to but not including to, cut off at the list's end, so a view can zoom
// just the widgets it added. Sizes start from the stored base each time, so repeated calls do not
// add up: base 14 at level 2 gives 16 points however often it runs.
void TfrmQuestShowBase::QX_ApplyZoomToWidgets(size_t from, size_t to) {
    const int z = m_VZoomParam;
    for (size_t i = from; i < to && i < lstZoomWidget.size(); ++i) {
        const TZoomedWidget& zw = lstZoomWidget[i];
        QWidget* w = zw.w;
        if (!w) continue;
        if (w->font().pointSize() != zw.pointSize + z) {
            QFont f = w->font();
            f.setPointSize(zw.pointSize + z);
            w->setFont(f);
        }
        if (zw.minWidth >= 0) w->setMinimumWidth(zw.minWidth + z);
        if (zw.minHeight >= 0) w->setMinimumHeight(zw.minHeight + z);
        // Comes after the minimum height because setFixedHeight sets minimum and maximum both, and
        // so decides the height of a choice line.
        if (zw.choiceLine) w->setFixedHeight(QX_ChoiceHeight() + 6);
    }
}

void TfrmQuestShowBase::QX_RefreshAllRichView() {
    for (auto& r : lstRichEdit)
        if (r) r->ApplyZoom(m_VZoomParam);
}

bool TfrmQuestShowBase::QX_GenLastQuestionScrollUpArea(TQuestionPage* rv) {
    if (!qx_bLastQuestionCanScrollUp || !rv) return false;
    // The height that counts is that of the parent the page scrolls in; the page's own serves only
    // when it has none.
    const int view = rv->parentWidget() ? rv->parentWidget()->height() : rv->height();
    rv->AddSpace(ScrollUpParagraphs(view) * rv->fontMetrics().lineSpacing());
    return true;
}

int TfrmQuestShowBase::qx_getQuestionGroupShowType(int QPartID) const {
    // An index outside the list, or no paper, gives 0, so callers need not check the part first.
    if (!m_paperInfo || QPartID < 0 || QPartID >= static_cast<int>(m_paperInfo->ClassifyList.size()))
        return 0;
    return m_paperInfo->ClassifyList[QPartID]->QuestionGroupShowType;
}

// Two jobs: true moves the panel to the top and hides the tiles there are, false makes the missing
// ones up to 50 and leaves them all hidden.
bool TfrmQuestShowBase::qx_pnlQuestionID_Init(bool bSetVisible) {
    if (bSetVisible) {
        if (qx_subpanel) qx_subpanel->move(qx_subpanel->x(), 0);
        for (auto& t : qx_pnlQuestionID)
            if (t) t->hide();
        return true;
    }
    qx_pnlQuestionID.resize(50);
    for (int i = 0; i < 50; ++i) {
        // Tiles that exist are kept, so calling this again only fills empty places.
        if (!qx_pnlQuestionID[i]) {
            auto* tile = new QLabel(qx_subpanel);
            tile->setFixedSize(41, 41);
            tile->setAlignment(Qt::AlignCenter);
            tile->setAutoFillBackground(true);
            tile->setFont(QX_Font("微软雅黑", 11, true));
            tile->setProperty("tag", i);
            qx_pnlQuestionID[i] = tile;
        }
        qx_pnlQuestionID[i]->hide();
    }
    return true;
}

void TfrmQuestShowBase::qx_pnlQuestionID_Need() {
    // Builds only when tiles are wanted on demand, none exist yet and there is a panel to hold
    // them; calling it repeatedly is therefore cheap.
    if (!qx_tilesOnDemand || !qx_pnlQuestionID.empty() || !qx_subpanel) return;
    qx_pnlQuestionID_Init(false);
    // Steps of 45 leave 4 pixels between tiles 41 high: tile 3 sits 135 below the first.
    for (int i = 0; i < static_cast<int>(qx_pnlQuestionID.size()); ++i)
        qx_pnlQuestionID[i]->move(qx_tilesOnDemand->x(), qx_tilesOnDemand->y() + i * 45);
}

void TfrmQuestShowBase::qx_pnlQuestionID_Free() {
    for (auto& t : qx_pnlQuestionID) delete t.data();
    // The list must end up empty, as qx_pnlQuestionID_Need takes an empty list as the sign to
    // build again.
    qx_pnlQuestionID.clear();
}

QWidget* TfrmQuestShowBase::qx_pnlQuestion_Create() {
    // Made without a parent, so the caller has to place it and take ownership.
    auto* p = new QWidget;
    fillBackground(p, TColorToQColor(kOptionColor));
    p->resize(200, 80);
    return p;
}

TQuestionPage* TfrmQuestShowBase::qx_rvQuestion_Create() { return nullptr; }

void TfrmQuestShowBase::ColourTile(TQuestion* sub, bool answered) {
    // Position within the group, counted from 1. If the group starts at QFlowID 12, question 14
    // gives 3 and colours tile index 2.
    const int k = sub->QFlowID - qx_SubQuestionList0_QFlowID + 1;
    // Leaves k between 1 and the number of tiles. With no tiles built every k is turned away, so
    // this can be called before they exist.
    if (k < 1 || k >= static_cast<int>(qx_pnlQuestionID.size()) + 1) return;
    QLabel* tile = qx_pnlQuestionID[k - 1];
    if (!tile) return;
    QPalette p = tile->palette();
    p.setColor(QPalette::Window, answered ? QColor(29, 125, 202) : QColor(166, 202, 240));
    // An unanswered tile takes the view's own text colour, which undoes the white if an answer is
    // withdrawn.
    p.setColor(QPalette::WindowText, answered ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    tile->setPalette(p);
}

// ---- paste, copy and the insert state -------------------------------------------------------------

void TfrmQuestShowBase::QX_Paste(QWidget* aControl) {
    QWidget* target = aControl ? aControl : qx_LastEditObject.data();
    if (!target) return;
    target->setFocus();
    // 22 is the control character that Ctrl+V produces. The event may live on the stack because
    // sendEvent delivers it before returning.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString(QChar(22)));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, QString(QChar(22)));
    QApplication::sendEvent(target, &release);
}

void TfrmQuestShowBase::QX_Copy(QTextEdit* rv) {
    if (!rv) return;
    rv->setFocus();
    const QString text = rv->textCursor().selectedText();
    // With nothing selected the clipboard keeps its content.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void TfrmQuestShowBase::QX_Copy(TRichTextBlock* rv) {
    if (!rv) return;
    rv->setFocus();
    const QString text = rv->textCursor().selectedText();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void TfrmQuestShowBase::QX_RichEditOnEnter(QObject* sender) {
    auto* e = qobject_cast<TQXRichEdit*>(sender);
    // Other senders do not replace the remembered editor, so moving to a button still leaves paste
    // its target.
    if (!e) return;
    qx_LastEditObject = e;
    // Overwriting cannot be switched on (Insert is blocked): the label shows inserting.
    if (qx_lblInsertKeyState) qx_lblInsertKeyState->setText("【插入】");
}

void TfrmQuestShowBase::QX_Ime_MenuItem_OnClick() {
    // Gives the focus back to the editor after the menu, so that typing goes on there.
    if (auto* e = qobject_cast<TQXRichEdit*>(qx_LastEditObject.data())) e->setFocus();
}

// The key is ignored: each key release in an editor writes the same label text again.
void TfrmQuestShowBase::QX_RichEditOnKeyUp(QObject* sender, int) {
    if (qobject_cast<TQXRichEdit*>(sender) && qx_lblInsertKeyState) qx_lblInsertKeyState->setText("【插入】");
}

}  // namespace qx
