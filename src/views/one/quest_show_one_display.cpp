/*
 * Lays out the stem against the question, recolours selected stem text, changes the text size and
 * handles copy, paste and clicks on the labels. The layout and zoom handlers store the new state
 * first (m_isHScroll, m_VZoomParam) and then call NRefreshCurrQuest, so the question is shown
 * again with that state already in place. Mouse clicks on the sample and key-state labels and
 * Ctrl+C in an answer block arrive through eventFilter, which passes them to the matching click
 * methods.
 */
#include "views/one/quest_show_one.h"
// The one-question view's layout, highlight and zoom, and copy, paste, the worked example and keys.

#include "views/example/worked_example.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "appcore/wait_until.h"
#include "appcore/window_messages.h"
#include "base/strings.h"
#include "model/config/qx_config.h"
#include "model/exam/classify.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/helpers/examinee_folders.h"
#include "model/locator/quit_sequence.h"
#include "model/material/common_math.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/input/keyboard_state.h"
#include "richtext/qt/stem_loader.h"
#include "theme/theme.h"
#include "views/base/picture_button.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"
#include "views/connstate/conn_state_display.h"
#include "views/one/one_quest_navigator.h"

namespace qx {

namespace {

constexpr uint32_t kPanelColour = 14613229;
// The low byte is red, so 65535 (0x00FFFF) means red 255, green 255, blue 0; read in the usual RGB
// order it would be cyan.
constexpr uint32_t kHighlight = 65535;  // yellow

}  // namespace

// ---- layout, highlight, zoom
// -------------------------------------------------------------------------------

void TfrmQuestShowOne::FitSplit() {
    // Measures along the split direction and halves it. When stacked, a half below 320 gives the
    // question 320 and the stem the rest, but at least 40: height 500 gives 180 and 320, height
    // 300 gives 40 and 260. A splitter that has no size yet is left alone.
    const int total = m_isHScroll ? splMstSub->width() : splMstSub->height();
    if (total <= 0) return;
    int top = total / 2;
    if (!m_isHScroll && total / 2 < 320) top = std::max(total - 320, 40);
    splMstSub->setSizes({top, total - top});
}

// Toggles the arrangement; m_isHScroll is true while stem and question stand side by side.
// Inserting pnlTop again moves it within the splitter and adds no second copy.
void TfrmQuestShowOne::SetQuestionShowParm() {
    if (m_isHScroll) {
        Image18->setText("左右排列");  // what a click does next
        splMstSub->setOrientation(Qt::Vertical);
        splMstSub->insertWidget(0, pnlTop);
        m_isHScroll = false;
    } else {
        Image18->setText("上下排列");
        splMstSub->setOrientation(Qt::Horizontal);
        // In right-to-left exams the stem stands at the right.
        if (State().qx_bArab) splMstSub->insertWidget(1, pnlTop);
        else splMstSub->insertWidget(0, pnlTop);
        m_isHScroll = true;
    }
    // FitSplit reads m_isHScroll to choose width or height, so the flag has to be switched before
    // this call.
    FitSplit();
    m_allowchange = true;
}

void TfrmQuestShowOne::resizeEvent(QResizeEvent* e) {
    TfrmQuestShowBase::resizeEvent(e);
    FitSplit();
}

void TfrmQuestShowOne::Image10Click() {
    SetQuestionShowParm();
    TQuestion* q = m_currentquestion;
    // Covers a kind-10 question and a sub-question whose parent is kind 10. The force flag must be
    // set before the refresh below.
    if (q && (q->QuestionType == 10 || (q->ParentQuestion && q->ParentQuestion->QuestionType == 10)))
        qx_bForceRefresh = true;
    NRefreshCurrQuest();
}

void TfrmQuestShowOne::Image11Click() {
    // m_allowchange stays false while the list is toggled and the question refreshed, and comes
    // back to true even without a paper event. m_ImgStatus is read after the toggle, so it holds
    // the new visibility.
    m_allowchange = false;
    if (m_paperEvent) {
        m_paperEvent->OnDoSetGroupListVisible();
        NRefreshCurrQuest();
        m_ImgStatus = m_paperEvent->fnGetGroupListVisible() ? 1 : 0;
    }
    m_allowchange = true;
}

void TfrmQuestShowOne::HighlightSelection(uint32_t colour) {
    pnlTop->show();
    QTextCursor c = rvMaster->textCursor();
    if (!c.hasSelection()) return;
    QTextCharFormat f;
    f.setBackground(TColorToQColor(colour));
    // Merging changes the background alone and keeps font, size and other formatting. Removing a
    // highlight takes the same path with the panel colour, so the text keeps an explicit
    // background.
    c.mergeCharFormat(f);
    ZoomShow(rvMaster, zmNone);
}

void TfrmQuestShowOne::Image2Click() { HighlightSelection(kHighlight); }
void TfrmQuestShowOne::Image3Click() { HighlightSelection(kPanelColour); }

void TfrmQuestShowOne::DoZoomShowClick(int zoom) {
    m_VZoomParam = zoom;
    NRefreshCurrQuest();
}

void TfrmQuestShowOne::Image4Click() {
    // The level stops at 9: from 8 with a step of 2 it becomes 9, not 10. Image5Click stops at -3
    // in the same way.
    m_VZoomParam = std::min(m_VZoomParam + m_CZoomParam, 9);
    NRefreshCurrQuest();
    SetZoomBtns(m_VZoomParam);
}

void TfrmQuestShowOne::Image5Click() {
    m_VZoomParam = std::max(m_VZoomParam - m_CZoomParam, -3);
    NRefreshCurrQuest();
    SetZoomBtns(m_VZoomParam);
}

// ---- copy, paste, worked example, keys
// --------------------------------------------------------------------------

void TfrmQuestShowOne::imgCopyClick() {
    // The first block found with a selection is copied and the search ends there, so selections in
    // several blocks are never joined.
    for (TRichTextBlock* b : RVSub->findChildren<TRichTextBlock*>()) {
        if (!b->textCursor().hasSelection()) continue;
        Messages().ShowDelayMsg("复制成功", 2, true);
        QX_Copy(b);
        return;
    }
}

void TfrmQuestShowOne::imgPasteClick() {
    TQuestion* q = m_currentquestion;
    if (q && (q->QuestionType == 10 || (q->ParentQuestion && q->ParentQuestion->QuestionType == 10)))
        QX_Paste(nullptr);
}

void TfrmQuestShowOne::QX_ShowSDGSample() {
    // The shared showing: the main window's private folder, its message on success.
    qx::QX_ShowSDGSample(m_workedExample, State(), Messages(), m_currentquestion, window(), Log, m_paperInfo);
}

void TfrmQuestShowOne::lblCapKeyStateClick() {
    if (!m_keyboard.PressCapsLock() && Log)
        Log->Warn("TfrmOneQuestShow.lblCapKeyStateClick", "Caps Lock cannot be pressed here");
    // The labels are set again whether or not the key press worked.
    SetKeyStateLabels();
}

// Label events are passed on to the base after their handling, whereas a handled Ctrl+C returns
// true and stops there, so the block's own copy does not run as well.
bool TfrmQuestShowOne::eventFilter(QObject* o, QEvent* e) {
    const QEvent::Type t = e->type();
    if (o == lblQuestSample) {
        if (t == QEvent::MouseButtonRelease) QX_ShowSDGSample();
        else if (t == QEvent::Enter)
            lblQuestSample->setStyleSheet("color: blue; text-decoration: underline;");
        else if (t == QEvent::Leave) lblQuestSample->setStyleSheet("color: blue;");
        return QWidget::eventFilter(o, e);
    }
    if (o == lblCapKeyState || o == lblInsertKeyState) {
        auto* l = static_cast<QLabel*>(o);
        if (t == QEvent::Enter) QX_LabelMouseEnter(l);
        else if (t == QEvent::Leave) QX_LabelMouseLeave(l);
        else if (t == QEvent::MouseButtonRelease && o == lblCapKeyState) lblCapKeyStateClick();
        return QWidget::eventFilter(o, e);
    }
    if (t == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        auto* block = qobject_cast<TRichTextBlock*>(o);
        // The modifier is tested as a bit, so Ctrl+Shift+C also matches. Blocks outside RVSub keep
        // their normal key handling.
        if (block && (k->modifiers() & Qt::ControlModifier) && k->key() == Qt::Key_C &&
            RVSub->isAncestorOf(block)) {
            imgCopyClick();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

}  // namespace qx
