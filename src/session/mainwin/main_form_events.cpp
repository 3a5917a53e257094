/*
 * Takes a part's worked example from display to entering the part, and passes clicks, keys and
 * posted messages on to m_model. ShowClientSample unpacks the example's page into the session
 * folder and, when timed, starts tmrSample; tmrSampleTimer counts iRtfFile_Sample down and enters
 * the part at 0. These calls share m_samplePart, m_sampleFile and bRtfFile_Sample. Clicks that
 * move ask the model first, and onQuestOrderChange runs only when it accepted the move.
 */
#include "session/mainwin/main_form.h"
// The main window's worked-example display, clicks on the answer board, and its events and keys.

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

// An empty folder stays empty instead of becoming "/", because ShowClientSample takes empty to
// mean that no example can be unpacked.
std::string Tfrmmain::sampleFolder() {
    std::string dir = m_model.SessionFolder();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// A negative index starts nothing; it only loads m_sampleFile again if the example panel is
// visible. A part with no example, a sampleTime below 0 or no session folder is entered at once,
// whatever bTimer says.
void Tfrmmain::ShowClientSample(int index, bool bTimer) {
    try {
        if (index >= 0) {
            if (tmrSample.isActive()) return;
            if (index >= static_cast<int>(m_parts.size())) m_parts = m_model.Parts();
            if (index >= static_cast<int>(m_parts.size())) return;
            const TMainFormPart& part = m_parts[static_cast<size_t>(index)];
            iRtfFile_Sample = part.sampleTime;
            const std::string folder = sampleFolder();
            if (iRtfFile_Sample >= 0 && !part.sampleBase64Zip.empty() && !folder.empty()) {
                m_samplePart = index;
                // Must come after m_samplePart and iRtfFile_Sample are set, since the caption
                // reads both. It also sets bRtfFile_Sample, which the visibility test below needs.
                QX_SetSampleShowStatus(true, bTimer);
                m_model.SampleShown(index);
                const std::string file = folder + "sample.html";
                m_sampleFile = toQString(file);
                // An older part's page must not pass for this part's when this one cannot be saved.
                QFile::remove(m_sampleFile);
                sampleSaver(part.sampleBase64Zip, file);
                pgcClient->setCurrentIndex(1);
                // When saving left no file the panel is hidden again and the load below is
                // skipped; a countdown already started still runs and enters the part at its end.
                pnlWebBro->setVisible(bRtfFile_Sample && QFile::exists(m_sampleFile));
            } else {
                if (m_model.EnterPart(index)) onQuestOrderChange();
                return;
            }
        }
        if (pnlWebBro->isVisible()) {
            m_messages.CloseMsgWindow();
            pnlWebBro->setGeometry(pnlLockPanel->geometry());
            pnlWebBro->raise();
            QString error;
            if (!WebBro->LoadFile(m_sampleFile, &error))
                WriteLog(m_log, lt_Error, "Tfrmmain.ShowClientSample",
                         "例题显示出错：" + error.toStdString());
            pgcClient->setCurrentIndex(1);
        }
    } catch (const std::exception& e) {
        // Exceptions of the model or the saver stop here, as they must not pass through Qt's event
        // loop.
        WriteLog(m_log, lt_Error, "Tfrmmain.ShowClientSample", std::string("例题显示出错：") + e.what());
    }
}

// While an example shows, the board is hidden and the question page disabled. Only a timed example
// runs the timer, and only an untimed one gets the close button here. A board hidden by
// m_boardHidden stays hidden when the example ends.
void Tfrmmain::QX_SetSampleShowStatus(bool bShowing, bool bTimer) {
    pnlViewLeft->setVisible(!bShowing && !m_boardHidden);
    tsQuestion->setEnabled(!bShowing);
    bRtfFile_Sample = bShowing;
    pnlWebBro->setVisible(bShowing);
    if (bShowing) QX_SetSampleShowCaption(bTimer);
    else WebBro->clear();
    if (bShowing && bTimer) tmrSample.start();
    else tmrSample.stop();
    btnCloseSample->setVisible(!bTimer);
    if (!bTimer) lblQuestionSampleTimeing2->hide();
}

// The second label adds the bare seconds from 10 downwards. A part index outside m_parts leaves
// the name empty, and SampleCaption then builds one from the index.
void Tfrmmain::QX_SetSampleShowCaption(bool bTimer) {
    std::string name;
    if (m_samplePart >= 0 && m_samplePart < static_cast<int>(m_parts.size()))
        name = m_parts[static_cast<size_t>(m_samplePart)].title;
    lblQuestionSampleTimeing->setText(toQString(SampleCaption(name, m_samplePart, bTimer, iRtfFile_Sample)));
    if (bTimer && iRtfFile_Sample <= 10) {
        lblQuestionSampleTimeing2->setText(QString::number(iRtfFile_Sample));
        lblQuestionSampleTimeing2->show();
    }
}

// One tick of the reading time. From 3 it goes to 2, renews the caption and restarts the timer;
// from 1 it reaches 0, closes the example and enters the part. The timer is stopped first and
// restarted last, so ticks cannot overlap the work done here.
void Tfrmmain::tmrSampleTimer() {
    tmrSample.stop();
    // A part index that no longer fits m_parts counts as 0 seconds, which makes SampleTick end the
    // countdown at this tick.
    const int sampleTime = m_samplePart >= 0 && m_samplePart < static_cast<int>(m_parts.size())
                               ? m_parts[static_cast<size_t>(m_samplePart)].sampleTime
                               : 0;
    iRtfFile_Sample = SampleTick(iRtfFile_Sample, sampleTime);
    bRtfFile_Sample = iRtfFile_Sample > 0;
    if (iRtfFile_Sample == 0) {
        QX_SetSampleShowStatus(false, true);
        if (m_model.EnterPart(m_samplePart)) onQuestOrderChange();
    } else {
        QX_SetSampleShowCaption(true);
        tmrSample.start();
    }
}

void Tfrmmain::onTileClick(TQuestImage* tile) {
    if (m_model.GotoFlow(tile->questNum)) onQuestOrderChange();
}

void Tfrmmain::onGridClick(int row, int col) {
    const int part = SumViewClickPart(row, col, sgdSumView->rowCount());
    if (part < 0) return;
    bSGDSumViewClickOK = m_model.EnterPart(part);
    if (!bSGDSumViewClickOK) return;
    onQuestOrderChange();
    scrollPanelIntoView(part);
}

void Tfrmmain::scrollPanelIntoView(int partIndex) {
    if (partIndex < 0 || partIndex >= panelCount()) return;
    QScrollBar* bar = ScrollBox1->verticalScrollBar();
    TfrmQuestGroup* p = panel(partIndex);
    // y() counts from the top of the scrolled content, so taking off the bar's value gives the
    // distance from the viewport's top edge: a panel at 500 with the bar at 560 gives -60, above
    // the visible area.
    const int top = p->y() - bar->value();
    bar->setValue(ScrollPanelIntoView(bar->value(), top, p->height(), ScrollBox1->viewport()->height()));
}

void Tfrmmain::onChangeViewStuInfo(int mark) { pnlViewLeft->setFixedWidth(mark == 1 ? m_boardWidth : 20); }

void Tfrmmain::onChangeViewQuestInfo(int mark) { pnlViewRight->setFixedWidth(mark == 1 ? 176 : 20); }

void Tfrmmain::ProcessKeyDown(int AKey, int ACtr) { m_model.KeyDown(AKey, ACtr); }

// The views' connection-state displays read the same flag.
bool& qx_OffLineMsgRepeat() { return QX_OffLineReminderWanted(); }

// Stores the examinee's choice in the flag the views share. The flag is not read here, so it is
// the sender that must check it before posting.
void Tfrmmain::ShowOffLineMsg(int64_t minutes) {
    if (m_session.qx_step_current > 60) return;
    const bool noMore =
        m_messages.ShowRepeatMsg("当前离线时间已超过" + std::to_string(minutes) + "分钟，请联系监考员！", 10);
    qx_OffLineMsgRepeat() = !noMore;
}

// Exam and hand-in messages go to the model unchanged; the others act on the window's controls. An
// application message counts as handled even when no case matches it.
bool Tfrmmain::event(QEvent* e) {
    if (const TQxMessageEvent* m = asQxMessage(e)) {
        switch (m->msg()) {
        case WM_HandPaper_Finish:
        case WM_HandPaper_TY:
        case WM_HandPaper_WB:
        case WM_QX_AddTime:
        case WM_QX_Refresh:
        case WM_HandPaper_QZ:
        case WM_QX_GroupUnlock:
        case WM_CHECK_LEFT_TIME: m_model.Message(m->msg(), m->wParam(), m->lParam(), m->push()); break;
        case WM_OFFLINE_MINUTES: ShowOffLineMsg(m->wParam()); break;
        case WM_QX_HOTKEY:
            ProcessKeyDown(static_cast<int>(m->wParam() & 0xFFFF), static_cast<int>(m->lParam() & 0xFFFF));
            break;
        case WM_QX:
            // wParam 0 disables (lParam 0) or enables (1) the board; wParam 1 hides (0) or shows
            // (1) the worked example. Other pairs do nothing. An example shown this way starts no
            // countdown.
            if (m->wParam() == 0 && (m->lParam() == 0 || m->lParam() == 1)) {
                pnlViewLeft->setEnabled(m->lParam() == 1);
            } else if (m->wParam() == 1 && m->lParam() == 0) {
                pnlWebBro->hide();
            } else if (m->wParam() == 1 && m->lParam() == 1) {
                pnlWebBro->setGeometry(pnlLockPanel->geometry());
                btnCloseSample->show();
                pnlWebBro->show();
                pnlWebBro->raise();
                pgcClient->setCurrentIndex(1);
                // The page a view asked for last.
                if (!m_workedExample.sQuestionSampleFile.empty())
                    m_sampleFile = toQString(m_workedExample.sQuestionSampleFile);
                WebBro->LoadFile(m_sampleFile);
            }
            break;
        case WM_KY2:
            if (m->wParam() == 1) {
                m_handInByKY = m->lParam() == 1;
                setHandInEnabled(m_handInByKY);
            }
            break;
        default: break;
        }
        return true;
    }
    return QWidget::event(e);
}

// An unused key press climbs from the focused control through its parents and may be seen here at
// several of them; the focus test lets only the first count, so one press makes one KeyDown. Keys
// of other windows, such as message boxes, are left out.
bool Tfrmmain::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(o);
        // Each key once: at the focused control, or at the window when nothing has the focus.
        // The window this form is in (the form may be placed inside the exam window).
        QWidget* top = window();
        QWidget* focus = QApplication::focusWidget();
        if (w && w->window() == top && (w == focus || (!focus && (w == this || w == top)))) {
            auto* k = static_cast<QKeyEvent*>(e);
            // The controller's key rules are written in virtual keys.
            if (const int vk = link::VirtualKeyFromQtKey(k->key(), k->modifiers() & Qt::KeypadModifier))
                ProcessKeyDown(vk, (k->modifiers() & Qt::ControlModifier) ? 17 : 0);
        }
        // The key is only observed; false lets it go on to its control, so typing still works.
        return false;
    }
    if (o == imgPhoto && e->type() == QEvent::Enter) {
        // Only with the pointer on the photo: windows closing under a still pointer also bring
        // enter events.
        if (imgPhoto->rect().contains(imgPhoto->mapFromGlobal(QCursor::pos()))) m_model.ShowStuInfo();
    } else if (o == lblShowSample || o == lblCollapse) {
        if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
            auto* l = static_cast<QLabel*>(o);
            QFont f = l->font();
            f.setUnderline(e->type() == QEvent::Enter);
            l->setFont(f);
        } else if (e->type() == QEvent::MouseButtonRelease) {
            if (o == lblShowSample) {
                ShowClientSample(m_model.CurrentPartIndex(), false);
            } else {
                // The label's own text holds the state: "^" means the description is open and this
                // click folds it.
                setDescCollapsed(lblCollapse->text() == "^");
            }
            return true;
        }
    } else if (o == tsDirection && e->type() == QEvent::Resize) {
        layoutLockPanel();
    } else if (o == ScrollBoxQuestDesc && e->type() == QEvent::Resize) {
        auto* r = static_cast<QResizeEvent*>(e);
        // After the children have their new widths.
        if (r->size().width() != r->oldSize().width())
            QTimer::singleShot(0, this, [this] { fitDescriptions(); });
    }
    return QWidget::eventFilter(o, e);
}

void Tfrmmain::closeEvent(QCloseEvent* e) {
    // The session ends only through the hand-in path or the quit sequence.
    e->ignore();
    m_model.CloseRequested();
}

}  // namespace qx
