/*
 * Shows a whole paper on one scrolling page made of bands, between a tool bar and a button row. A
 * step by flow id saves the answer, asks the session, puts the target into m_subquestindex and
 * calls GoToQuest, which builds the paper down to that item, scrolls to it and makes it current.
 * The event filter places bands again when their heights change and holds this back during a zoom.
 * Saving hangs on navigation: moves save at once and restart the auto-save timer.
 */
#include "views/whole/all_quest_show.h"
#include "base/required.h"
#include "platform/input/keyboard_state.h"
#include "views/connstate/conn_state_display.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "appcore/window_messages.h"
#include "model/config/file_ext_config.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/neighbour_intf.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/examinee_folders.h"
#include "model/locator/quit_sequence.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "richtext/qt/stem_loader.h"
#include "theme/theme.h"
#include "theme/widget_style.h"
#include "views/base/picture_button.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"
#include "views/editors/rich_editor.h"
#include "views/whole/whole_headings.h"

namespace qx {

namespace {

constexpr uint32_t kPanelColor = 14613229;   // the paper's background
// Red is the lowest byte in these numbers: 65535 is 0x00FFFF, so red 255, green 255 and blue 0.
// Read in the usual RGB order it would be cyan.
constexpr uint32_t kHighlightColor = 65535;  // yellow
constexpr const char* kSource = "TfrmAllQuestShow.";

// Type 7 is a question that stands as ParentQuestion over others in stepFlow. A null question
// counts as not composite, so callers need no test of their own.
bool IsComposite(const TQuestion* q) { return q && q->QuestionType == 7; }

QWidget* Holder(QWidget* parent, int width, const char* name) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    // The fixed width keeps the row's other parts in place while a holder stands empty.
    w->setFixedWidth(width);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setAlignment(Qt::AlignCenter);
    return w;
}

void Colour(QWidget* w, uint32_t tcolor) { fillBackground(w, TColorToQColor(tcolor)); }

// The tool pictures of the top bar, drawn here: a rounded face with a glyph, a lighter face
// under the pointer.
QPixmap ToolFace(const QString& glyph, bool hover, const QColor& swatch = QColor()) {
    QPixmap pm(30, 26);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(70, 110, 160));
    p.setBrush(hover ? QColor(255, 255, 255) : QColor(226, 238, 250));
    // The half-pixel offset puts the one-pixel outline on pixel centres, which keeps it sharp
    // under antialiasing and inside the 30 by 26 picture.
    p.drawRoundedRect(QRectF(0.5, 0.5, 29, 25), 4, 4);
    if (swatch.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(swatch);
        p.drawRect(QRectF(5, 15, 20, 6));
    }
    p.setPen(QColor(30, 60, 110));
    QFont f = QX_Font("微软雅黑", 9, true);
    p.setFont(f);
    // With a swatch the text box starts at y -3, so the glyph's centre rises from 13 to 10, clear
    // of most of the colour bar that runs from y 15 to 21. The glyph is drawn last and so lies on
    // top where they meet.
    p.drawText(QRectF(0, swatch.isValid() ? -3 : 0, 30, 26), Qt::AlignCenter, glyph);
    return pm;
}

TPictureButton* ToolPicture(QWidget* parent, const char* name, const QString& glyph, const QString& hint,
                            const QColor& swatch = QColor()) {
    auto* b = new TPictureButton(parent);
    b->setObjectName(name);
    b->setFixedSize(30, 26);
    b->setToolTip(hint);
    b->setCursor(Qt::PointingHandCursor);
    // Both faces are drawn once and kept by the two handlers, so moving the pointer in and out
    // just swaps pictures. The button is also the context of the connections, which end with it.
    const QPixmap normal = ToolFace(glyph, false, swatch), hover = ToolFace(glyph, true, swatch);
    b->setPixmap(normal);
    QObject::connect(b, &TPictureButton::entered, b, [b, hover] { b->setPixmap(hover); });
    QObject::connect(b, &TPictureButton::left, b, [b, normal] { b->setPixmap(normal); });
    return b;
}

}  // namespace

TfrmAllQuestShow::TfrmAllQuestShow(QWidget* parent, const TQuestShowParts& parts)
    : TfrmQuestShowBase(parent, parts), m_clock(ViewClock()) {
    // Caps Lock through the given keyboard state until a caller sets its own.
    platform::IKeyboardState& keyboard = Required(parts.keyboard, "the whole-paper view's keyboard state");
    // The handlers hold a reference, so the keyboard state must outlive the view. A state that
    // gives no value counts as Caps Lock off.
    CapsLockOn = [&keyboard] { return keyboard.CapsLockOn().value_or(false); };
    PressCapsLock = [&keyboard] { keyboard.PressCapsLock(); };
    // One scrolling paper: every question is laid out as in the paper layout, whatever the
    // package's own show way, so that every sub-question is drawn and the one button row stays.
    Package.PaperShowWay = "Whole";
    // A whole paper holds every editor at once: empty ones are made when first used.
    m_lazyEditors = true;
    resize(986, 585);
    // The form has to exist before the next steps: the slot holders, the key-state labels and rv
    // are all null or unset until BuildForm has made them.
    BuildForm();
    // The order is the slot number: rvMark 0, rvPrio 1, rvNext 2, rvConnect 3, rvCalc 4. Changing
    // it would put buttons into the wrong holders.
    SetButtonGroupSlots({rvMark, rvPrio, rvNext, rvConnect, rvCalc});
    m_priEvent = [this](QObject* s) { NPrioQuest(s); };
    m_nextEvent = [this](QObject* s) { NNextQuest(s); };
    connect(this, &TfrmQuestShowBase::zoomRequested, this, &TfrmAllQuestShow::DoZoomShowClick);

    // One shot of 120000 ms, restarted by each move, so it fires after two minutes without one and
    // then stays quiet until the next RestartAutoSave.
    tmrAutoSave.setSingleShot(true);
    tmrAutoSave.setInterval(120000);
    connect(&tmrAutoSave, &QTimer::timeout, this, [this] {
        tmrAutoSave.stop();
        // Nothing may be thrown out of this slot: Qt's event loop does not support exceptions
        // passing through it.
        try {
            DoSaveAns();
        } catch (const std::exception& e) {
            // The next move saves again; the failure is kept in the log.
            if (Log)
                Log->Error(std::string(kSource) + "tmrAutoSave",
                           std::string("auto-save failed: ") + e.what());
        } catch (...) {
            if (Log) Log->Error(std::string(kSource) + "tmrAutoSave", "auto-save failed");
        }
    });
    tmrRefresh.setInterval(1000);
    connect(&tmrRefresh, &QTimer::timeout, this, &TfrmAllQuestShow::tmrRefreshTimer);

    QuitSequence = parts.quit;
    LanguageCString = [](int id) { return QX_BuiltInLanguageCString(id); };

    lblCapKeyState->setText(CapsLockOn && CapsLockOn() ? "【大写】" : "【小写】");
    lblInsertKeyState->setText("【插入】");  // overwriting cannot be switched on
    qx_lblInsertKeyState = lblInsertKeyState;

    m_audioGate = std::make_shared<TPaperAudioEventGate>(this, [this](int code, const std::string& text) {
        // The text is stored first because QX_WM_KY receives just the code, with 0 as its second
        // value.
        sSendMessage = text;
        if (Log) Log->Debug(std::string(kSource) + "QX_SendMessage", std::to_string(code) + ": " + text);
        QX_WM_KY(code, 0);
    });
    if (g_PaperAudioProvider) SetPaperAudio(g_PaperAudioProvider());
    if (State().g_StuExamInfo && State().g_StuExamInfo->languageid == 4)
        rv->setLayoutDirection(Qt::RightToLeft);
}

TfrmAllQuestShow::~TfrmAllQuestShow() {
    // No engine event may reach this view once it is gone.
    m_audioGate->Close();
    if (m_audio) m_audio->SetSendMessageFunc({});
    m_audio.reset();
    qx_KYExam.reset();
    tmrAutoSave.stop();
    tmrRefresh.stop();
    // The override cursor belongs to the whole application. A view destroyed in the middle of a
    // zoom would otherwise leave the wait cursor over every other window.
    if (m_maskCursor) QApplication::restoreOverrideCursor();
}

// Builds the form from top to bottom in the order the parts are added to the layout. The bars have
// fixed heights of 35, 21 and 70, together 126, and the scroll area alone has a stretch factor, so
// of the initial 585 pixels 459 are left for the paper.
void TfrmAllQuestShow::BuildForm() {
    Colour(this, kPanelColor);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    pnltop = new QWidget(this);
    pnltop->setObjectName("pnltop");
    pnltop->setFixedHeight(35);
    Colour(pnltop, kPanelColor);
    auto* top = new QVBoxLayout(pnltop);
    top->setContentsMargins(0, 2, 0, 2);
    lblATitle = new QLabel(pnltop);
    lblATitle->hide();
    pnlQuestionIndex = new QFrame(pnltop);
    pnlQuestionIndex->setObjectName("pnlQuestionIndex");
    static_cast<QFrame*>(pnlQuestionIndex)->setFrameShape(QFrame::Box);
    static_cast<QFrame*>(pnlQuestionIndex)->setFrameShadow(QFrame::Plain);
    pnlQuestionIndex->setFixedHeight(31);
    Colour(pnlQuestionIndex, 0xFFFFFF);
    auto* qi = new QHBoxLayout(pnlQuestionIndex);
    qi->setContentsMargins(8, 1, 8, 1);
    qi->setSpacing(6);
    lblNum = new QLabel(pnlQuestionIndex);
    lblNum->setFont(QX_Font("宋体", 12, true));
    qi->addWidget(lblNum, 1);
    Image2 = ToolPicture(pnlQuestionIndex, "Image2", "ab", "高亮显示选中的文字", QColor(255, 255, 0));
    Image3 = ToolPicture(pnlQuestionIndex, "Image3", "ab", "取消高亮显示", TColorToQColor(kPanelColor));
    Image4 = ToolPicture(pnlQuestionIndex, "Image4", "A+", "放大");
    Image5 = ToolPicture(pnlQuestionIndex, "Image5", "A-", "缩小");
    for (auto* b : {Image2, Image3, Image4, Image5}) qi->addWidget(b);
    connect(Image2, &TPictureButton::clicked, this, [this] { Image2Click(); });
    connect(Image3, &TPictureButton::clicked, this, [this] { Image3Click(); });
    connect(Image4, &TPictureButton::clicked, this, [this] { Image4Click(); });
    connect(Image5, &TPictureButton::clicked, this, [this] { Image5Click(); });
    top->addWidget(pnlQuestionIndex);
    v->addWidget(pnltop);

    scroll = new QScrollArea(this);
    scroll->setObjectName("rvScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rv = NewPage();
    // NewPage makes the page without a parent; setWidget makes it a child of the scroll area,
    // which then deletes it.
    scroll->setWidget(rv);
    // The filter sits on the viewport because that is the object whose layout requests are held
    // back during a zoom.
    scroll->viewport()->installEventFilter(this);
    v->addWidget(scroll, 1);

    pnl2 = new QWidget(this);
    pnl2->setFixedHeight(21);
    Colour(pnl2, kPanelColor);
    v->addWidget(pnl2);

    pnlButton = new QWidget(this);
    pnlButton->setObjectName("pnlButton");
    pnlButton->setFixedHeight(70);
    Colour(pnlButton, kPanelColor);
    auto* row = new QHBoxLayout(pnlButton);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(0);

    // The connection-state display's place: slot [3] and its label.
    pnlCnnStat = new QWidget(pnlButton);
    pnlCnnStat->setObjectName("pnlCnnStat");
    pnlCnnStat->setFixedWidth(225);
    auto* cnn = new QHBoxLayout(pnlCnnStat);
    cnn->setContentsMargins(0, 0, 0, 0);
    cnn->setSpacing(4);
    pnlNetState = new TConnStateDisplay(pnlCnnStat, m_clock, RunRules());
    // The slot holder and the label belong to the display. The view keeps plain pointers to them,
    // valid as long as pnlNetState lives.
    rvConnect = pnlNetState->SlotHolder();
    lblNetState = pnlNetState->Label();
    cnn->addWidget(pnlNetState, 1);
    connect(pnlNetState, &TConnStateDisplay::aloneHandRequested, this, [this] {
        if (m_paperEvent) m_paperEvent->AloneHand();
    });
    row->addWidget(pnlCnnStat);
    row->addStretch(1);

    pnlVolume = new QWidget(pnlButton);
    pnlVolume->setObjectName("pnlVolume");
    pnlVolume->setFixedWidth(140);
    auto* vol = new QHBoxLayout(pnlVolume);
    vol->setContentsMargins(0, 0, 6, 0);
    vol->setSpacing(2);
    auto* img_play = new QLabel("音量", pnlVolume);
    img_play->setFont(QX_Font("微软雅黑", 10));
    trackbarPlay = new QSlider(Qt::Horizontal, pnlVolume);
    trackbarPlay->setObjectName("trackbarPlay");
    trackbarPlay->setRange(0, 100);
    trackbarPlay->setToolTip("拖动调整播放音量");
    vol->addWidget(img_play);
    vol->addWidget(trackbarPlay, 1);
    connect(trackbarPlay, &QSlider::valueChanged, this, &TfrmAllQuestShow::trackbarPlayChange);
    pnlVolume->hide();
    row->addWidget(pnlVolume);

    pnlKeyboardState = new QWidget(pnlButton);
    pnlKeyboardState->setFixedWidth(60);
    auto* keys = new QVBoxLayout(pnlKeyboardState);
    keys->setContentsMargins(0, 0, 0, 0);
    lblInsertKeyState = new QLabel(pnlKeyboardState);
    lblCapKeyState = new QLabel(pnlKeyboardState);
    for (QLabel* l : {lblInsertKeyState, lblCapKeyState}) {
        l->setFont(QX_Font("微软雅黑", 10, true));
        QX_LabelMouseLeave(l);
        keys->addWidget(l);
    }
    lblCapKeyState->installEventFilter(this);
    pnlKeyboardState->hide();
    row->addWidget(pnlKeyboardState);

    rvMark = Holder(pnlButton, 110, "rvMark");
    rvCalc = Holder(pnlButton, 107, "rvCalc");
    rvPrio = Holder(pnlButton, 145, "rvPrio");
    rvNext = Holder(pnlButton, 145, "rvNext");
    for (QWidget* h : {rvMark, rvCalc, rvPrio, rvNext}) row->addWidget(h);

    pnl3 = new QWidget(pnlButton);
    pnl3->setFixedWidth(140);
    auto* ime = new QHBoxLayout(pnl3);
    ime->setContentsMargins(3, 0, 3, 0);
    RzBmpSet = new QPushButton("切换输入法", pnl3);
    RzBmpSet->setObjectName("RzBmpSet");
    RzBmpSet->setFixedSize(134, 42);
    RzBmpSet->setFont(QX_Font("微软雅黑", 13));
    RzBmpSet->setStyleSheet(
        "QPushButton{color:white;background:#2d7fd0;border:1px solid #1d5fa0;border-radius:4px}"
        "QPushButton:hover{background:#3c8fe0}" QX_FOCUS_MARK);
    ime->addWidget(RzBmpSet);
    row->addWidget(pnl3);
    pmIme = new QMenu(this);
    connect(RzBmpSet, &QPushButton::clicked, this, [this] { QX_ShowImeMenu(RzBmpSet); });
    v->addWidget(pnlButton);

    // The mask is in no layout, so that it can lie over the paper: resizeEvent and ZoomStep give
    // it the scroll area's geometry by hand.
    pnlMask = new QLabel("处理中，请稍候...", this);
    pnlMask->setObjectName("pnlMask");
    pnlMask->setAlignment(Qt::AlignCenter);
    pnlMask->setFont(QX_Font("微软雅黑", 28));
    pnlMask->setStyleSheet("color: maroon");
    // Opaque: what changes under it during a zoom is not painted until it is lifted.
    Colour(pnlMask, kPanelColor);
    pnlMask->hide();
}

TQuestionPage* TfrmAllQuestShow::NewPage() {
    auto* page = new TQuestionPage;
    page->setObjectName("rv");
    page->SetPageColor(TColorToQColor(kPanelColor));
    // The paper grows at its foot while the questions below the first screen are built: what is
    // on screen is not painted again for that.
    page->setAttribute(Qt::WA_StaticContents);
    // The paper never stands shorter than what it holds: its layout grows it before placing its
    // bands. Laid out at a stale height it squeezed every band to make room for a new one, and
    // the scroll area then gave the room back: the whole paper was laid out twice per band.
    page->layout()->setSizeConstraint(QLayout::SetMinimumSize);
    return page;
}

TQuestionPage* TfrmAllQuestShow::NewBand() {
    auto* band = new TQuestionPage(rv);
    band->setObjectName("band");
    band->SetMargins(0);
    band->SetPageColor(TColorToQColor(kPanelColor));
    // The height the first band was built at: panels sized from their holder (a written answer's)
    // come out as in the first band, not as tall as all the paper above them.
    band->resize(rv->width(), m_bandHeight);
    // Through this filter a band's own layout request reaches m_bandsDirtyFrom. Without it a band
    // that grew would leave those below it where they were.
    band->installEventFilter(this);
    return band;
}

TQuestionPage* TfrmAllQuestShow::NewInnerPage(TQuestionPage* outer, const QString& name) {
    auto* page = new TQuestionPage;
    page->setObjectName(name);
    page->SetMargins(0);
    page->SetPageColor(TColorToQColor(kPanelColor));
    // The renderers size their panels from the page they draw into and from its holder: both
    // stand as the paper's page does while it is built.
    page->resize(outer->width(), outer->height());
    outer->AddBlock(page);
    return page;
}

void TfrmAllQuestShow::resizeEvent(QResizeEvent* e) {
    TfrmQuestShowBase::resizeEvent(e);
    if (scroll && pnlMask) pnlMask->setGeometry(scroll->geometry());
}

// Bands are placed in two stages. A band's layout request just lowers m_bandsDirtyFrom, and the
// paper's own request then places everything from that index down, so several changed bands cost
// one pass. An index at or past the end of m_bands means there is nothing to place.
bool TfrmAllQuestShow::eventFilter(QObject* o, QEvent* e) {
    if (rv && o == rv) {
        // The paper's own layout request: the bands whose height changed are placed again first
        // (left for the end of a zoom while one runs); a new width places every band again.
        if (e->type() == QEvent::LayoutRequest && !m_zooming && m_bandsDirtyFrom < m_bands.size())
            PlaceBandsFrom(m_bandsDirtyFrom);
        else if (e->type() == QEvent::Resize && static_cast<QResizeEvent*>(e)->size().width() !=
                                                    static_cast<QResizeEvent*>(e)->oldSize().width())
            PlaceBandsFrom(0);
    } else if (e->type() == QEvent::LayoutRequest && rv && o->parent() == rv) {
        // A band lays itself out again: the paper places it and those below it on its next request.
        for (size_t i = m_bands.size(); i-- > 0;)
            if (m_bands[i] == o) {
                // The smallest index wins: if band 5 and then band 2 of eight ask, 2 is kept and
                // bands 2 to 7 are placed, which covers both.
                m_bandsDirtyFrom = std::min(m_bandsDirtyFrom, i);
                break;
            }
    }
    // While a zoom goes band by band the scroll area does not measure the whole paper again
    // after every band (that grows with the paper on every turn); it does once at the end.
    if (m_zooming && scroll && o == scroll->viewport() && e->type() == QEvent::LayoutRequest) return true;
    if (o == lblCapKeyState) {
        // A QLabel has no clicked signal, so the mouse release serves as the click, and entering
        // and leaving switch the label's look. The event still goes on to the base class.
        if (e->type() == QEvent::Enter) QX_LabelMouseEnter(lblCapKeyState);
        else if (e->type() == QEvent::Leave) QX_LabelMouseLeave(lblCapKeyState);
        else if (e->type() == QEvent::MouseButtonRelease) lblCapKeyStateClick();
    }
    return TfrmQuestShowBase::eventFilter(o, e);
}

bool TfrmAllQuestShow::event(QEvent* e) {
    // A posted WM_KY message ends in the same QX_WM_KY as the audio engine's events. Returning
    // true stops it here; other messages go to the base class.
    if (const TQxMessageEvent* m = asQxMessage(e); m && m->msg() == WM_KY) {
        QX_WM_KY(static_cast<int>(m->wParam()), static_cast<int>(m->lParam()));
        return true;
    }
    return TfrmQuestShowBase::event(e);
}

void TfrmAllQuestShow::lblCapKeyStateClick() {
    if (PressCapsLock) PressCapsLock();
}

void TfrmAllQuestShow::QX_ShowImeMenu(QObject* sender) { ShowImeMenuAt(*pmIme, sender); }

// ---- navigation -----------------------------------------------------------------------------------

void TfrmAllQuestShow::ScrollToWidget(QWidget* w) {
    if (!w || !rv) return;
    const int top = rv->TopOf(w);
    // A negative top leaves the paper where it is. The scroll bar limits the value to its range,
    // so a widget near the foot of the paper may come to stand below the top edge.
    if (top >= 0) scroll->verticalScrollBar()->setValue(top);
}

QWidget* TfrmAllQuestShow::QuestionPageOf(const TQuestion* q) const {
    auto it = m_questionPage.find(q);
    // A question that has no entry in the map gives nullptr, so callers must test the result.
    return it == m_questionPage.end() ? nullptr : it->second.data();
}

void TfrmAllQuestShow::MakeCurrent(TQuestion* item) { m_currentquestion = item; }

void TfrmAllQuestShow::RefreshButtons() {
    if (!m_currentquestion) return;
    CreateExtBtnGroup_Whole(pnlButton, 0, 0, m_currentquestion, AnswerOf(m_currentquestion), true);
}

void TfrmAllQuestShow::RestartAutoSave() {
    tmrAutoSave.stop();
    tmrAutoSave.start();
}

void TfrmAllQuestShow::GoToBookmark(int questionType) {
    const std::string name = "T" + std::to_string(questionType);
    // Anchors are named by type, "T3" for type 3, and appear as their bands are built. Bands are
    // therefore added one at a time until the name turns up, the paper is complete or a band
    // cannot be built. m_inBand keeps a call made from inside a band from starting another. If no
    // anchor comes of it, the paper does not move.
    while (Building() && !m_inBand && !m_anchors.count(name))
        if (!BuildBand(true)) return;
    auto it = m_anchors.find(name);
    if (it != m_anchors.end()) ScrollToWidget(it->second);
}

// QuestID just has to be present in m_questlist; where the paper scrolls to is decided by
// m_subquestindex. Callers must set that first, as stepFlow, NextQuest and PrioQuest do. If either
// lookup fails, neither the scroll position nor the current question changes.
void TfrmAllQuestShow::GoToQuest(const std::string& QuestID) {
    TQuestion* top = nullptr;
    for (TQuestion* q : m_questlist)
        if (q->QuestionID == QuestID) top = q;
    if (!top || m_questlist2.empty()) return;
    // The item is found by its flow id; items are in flow order.
    int pos = -1;
    for (size_t i = 0; i < m_questlist2.size(); ++i)
        if (m_questlist2[i]->QFlowID == m_subquestindex) pos = static_cast<int>(i);
    if (pos < 0) return;
    // Builds down to the item before its anchor is read, because an item below the built part has
    // no place to scroll to yet.
    BuildThrough(static_cast<size_t>(pos));
    ScrollToWidget(m_itemAnchor[pos]);
    if (m_subquestindex == 0 &&
        (!m_currentquestion || m_currentquestion->QFlowID != 0 || IsComposite(m_currentquestion))) {
        // Arriving at flow id 0 from elsewhere points m_CurrentAnsObj at the first item's first
        // option, so that DoClick already has a control to compare the next click with.
        MakeCurrent(m_questlist2.front());
        if (TQuestionControls* c = ControlsOf(KeyOf(m_currentquestion)); c && !c->options.empty())
            m_CurrentAnsObj = c->options.front();
    }
    MakeCurrent(m_questlist2[pos]);
    RefreshButtons();
}

void TfrmAllQuestShow::NNextQuest(QObject*) { stepFlow(+1); }

void TfrmAllQuestShow::NPrioQuest(QObject*) { stepFlow(-1); }

// One item forward or back by flow id, with the session's consent; the answer is saved first.
void TfrmAllQuestShow::stepFlow(int delta) {
    // A step asked for while another is running is dropped, for instance one that comes in while
    // the session is being asked for consent.
    if (*m_Changing) return;
    *m_Changing = true;
    // Clears the flag on every way out, exceptions included. It holds its own share of the flag,
    // so the clearing itself does not depend on the view still being there.
    struct Clear {
        std::shared_ptr<bool> f;
        ~Clear() { *f = false; }
    } clear{m_Changing};
    // Without a current question both directions lead to the first item: forward -1 + 1 = 0, back
    // 1 - 1 = 0. With flow id 4 current the targets are 5 and 3.
    int f = delta > 0 ? -1 : 1;
    if (m_currentquestion) {
        RestartAutoSave();
        DoSaveAns();
        LeaveEditorAnswer();
        f = m_currentquestion->QFlowID;
        m_subquestindex = f;
    }
    m_issubQuestion = false;
    m_masterquestion = nullptr;
    // At flow id 0 a step back ends here; the answer has been saved by then, but the current
    // question stays.
    if (delta < 0 && f <= 0) return;
    const int target = f + delta;
    TQuestion* item = nullptr;
    int pos = -1;
    for (size_t i = 0; i < m_questlist2.size(); ++i)
        if (m_questlist2[i]->QFlowID == target) item = m_questlist2[i], pos = static_cast<int>(i);
    if (!item || !m_paperEvent) return;
    // AskLockGroup runs only after CanGotoQuest has agreed. A refusal by either keeps the current
    // question and the scroll position.
    if (!m_paperEvent->CanGotoQuest(item) || !m_paperEvent->AskLockGroup(item, false)) return;
    if (item->ParentQuestion && IsComposite(item->ParentQuestion)) {
        m_issubQuestion = true;
        m_masterquestion = item->ParentQuestion;
    }
    m_subquestindex = target;
    MakeCurrent(m_questlist2[pos]);
    // m_subquestindex already names the item. For a sub-question the id passed is that of its
    // composite, since this is the one GoToQuest looks up in m_questlist.
    GoToQuest(m_issubQuestion ? m_masterquestion->QuestionID : item->QuestionID);
    SetImageBackColor();
    // Set after GoToQuest, which goes over the button row in RefreshButtons. Back is open above
    // flow id 0, and forward when some item has the next id: with ids 0 to 39, item 39 finds no 40
    // and the button is disabled.
    SetNavigationEnabled(btnPrio, m_currentquestion && m_currentquestion->QFlowID > 0);
    bool hasNext = false;
    for (TQuestion* q : m_questlist2)
        if (m_currentquestion && q->QFlowID == m_currentquestion->QFlowID + 1) hasNext = true;
    SetNavigationEnabled(btnNext, hasNext);
}

void TfrmAllQuestShow::NextQuest() {
    RestartAutoSave();
    DoSaveAns();
    if (m_questlist.empty()) return;
    // Moves by whole entries of m_questlist, not by flow id, and does not ask the session. On the
    // last entry the index stays, and the paper scrolls to that entry again.
    if (m_questIndex < static_cast<int>(m_questlist.size()) - 1) ++m_questIndex;
    TQuestion* q = m_questlist[m_questIndex];
    m_subquestindex = q->QFlowID;
    GoToQuest(q->QuestionID);
}

void TfrmAllQuestShow::PrioQuest() {
    RestartAutoSave();
    DoSaveAns();
    LeaveEditorAnswer();
    if (m_questlist.empty()) return;
    if (m_questIndex > 0) --m_questIndex;
    TQuestion* q = m_questlist[m_questIndex];
    m_subquestindex = q->QFlowID;
    GoToQuest(q->QuestionID);
}

TQuestion* TfrmAllQuestShow::fnGetCurrentQuestion() {
    // The first flow item becomes current when none is, so the result is null just for a paper
    // without items.
    if (!m_currentquestion && !m_questlist2.empty()) MakeCurrent(m_questlist2.front());
    return m_currentquestion;
}

void TfrmAllQuestShow::SaveAnsFileFirst(bool bSave, const std::string& sLogList) {
    // A missing or composite current question gives way to the first flow item before the base
    // class saves. Without any items it stays as it is.
    if ((!m_currentquestion || IsComposite(m_currentquestion)) && !m_questlist2.empty())
        MakeCurrent(m_questlist2.front());
    TfrmQuestShowBase::SaveAnsFileFirst(bSave, sLogList);
}

// ---- clicks ---------------------------------------------------------------------------------------

void TfrmAllQuestShow::DoClick(QObject* control) {
    if (bShowPaper || !control) return;
    // The first click just notes its control, as there is no earlier question to save. After that
    // a click saves when its control belongs to another question than the noted one.
    if (!m_CurrentAnsObj) {
        m_CurrentAnsObj = control;
        return;
    }
    if (QuestionOf(control) != QuestionOf(m_CurrentAnsObj)) DoSaveAns();
}

// These handlers end in RefreshButtons, so that the button row is made up from the answer as it
// stands after the click.
void TfrmAllQuestShow::DoClick2(QObject*) { RefreshButtons(); }
void TfrmAllQuestShow::DoJudgeClick2(QObject* c) {
    TfrmQuestShowBase::DoJudgeClick2(c);
    RefreshButtons();
}
void TfrmAllQuestShow::DoFillClick2(QObject*) { RefreshButtons(); }
void TfrmAllQuestShow::DoSimAnsClick2(QObject*) { RefreshButtons(); }
void TfrmAllQuestShow::DoOpClick2(QObject*) { RefreshButtons(); }
void TfrmAllQuestShow::DoSimpleClick2(QObject*) { RefreshButtons(); }

// ---- zoom, highlight, key states ------------------------------------------------------------------------

void TfrmAllQuestShow::ZoomRichViewEditShow(TRichTextBlock* rve, TZoom zoom) {
    TfrmQuestShowBase::ZoomRichViewEditShow(rve, zoom);
    if (!bShowPaper) QX_RefreshAllRichView();
}

bool TfrmAllQuestShow::ZoomStep(TZoom zoom) {
    if (m_zooming) return false;  // one step at a time
    FinishBuild();                // every question is built at the zoom it had
    // Nothing is covered or disabled before this point, so a step that is turned down leaves the
    // form usable.
    if (!QX_ZoomRichViewEditShow(zoom)) return false;
    // The paper as it stood is covered while its widgets change.
    pnlMask->setGeometry(scroll->geometry());
    pnlMask->raise();
    pnlMask->show();
    // Both bars are disabled so that no navigation or second zoom can be clicked while the widgets
    // change.
    pnlQuestionIndex->setEnabled(false);
    pnlButton->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Records that an override cursor is on the application's stack, so that the destructor knows
    // to take it off if the zoom never ends.
    m_maskCursor = true;
    ShowPaper2();
    return true;
}

bool TfrmAllQuestShow::Image4Click() { return ZoomStep(zmIn); }
bool TfrmAllQuestShow::Image5Click() { return ZoomStep(zmOut); }

void TfrmAllQuestShow::DoZoomShowClick(int zoom) {
    FinishBuild();  // the questions still to be built keep the zoom of those built
    // Accepts -3, 3, 6 and 9; any other value, such as 5, becomes 0. The value is stored here and
    // used later, for example when Highlight applies the zoom again.
    switch (zoom) {
    case -3:
    case 3:
    case 6:
    case 9: m_VZoomParam = zoom; break;
    default: m_VZoomParam = 0; break;
    }
}

bool TfrmAllQuestShow::Highlight(uint32_t color) {
    TRichTextBlock* target = nullptr;
    // If several blocks have a selection, the last one in lstRichEdit is taken.
    for (auto& b : lstRichEdit)
        if (b && b->textCursor().hasSelection()) target = b;
    if (!target) return false;
    const int top = scroll->verticalScrollBar()->value();
    m_FontInfoBackColor = color;
    QTextCharFormat f;
    f.setBackground(TColorToQColor(color));
    QTextCursor c = target->textCursor();
    // Merging changes the background alone and keeps font, size and colour. The zoom is then
    // applied again, and the scroll position noted before is put back in case the new layout moved
    // it.
    c.mergeCharFormat(f);
    target->ApplyZoom(m_VZoomParam);
    scroll->verticalScrollBar()->setValue(top);
    return true;
}

bool TfrmAllQuestShow::Image2Click() { return Highlight(kHighlightColor); }
// Taking a highlight off means painting the selection in the paper's own colour. It looks like
// none, but the text keeps a background property.
bool TfrmAllQuestShow::Image3Click() { return Highlight(kPanelColor); }

std::string TfrmAllQuestShow::SetExtData(const std::string& jsData) {
    std::string r = TfrmQuestShowBase::SetExtData(jsData);
    // With exceptions switched off, unreadable text gives a discarded value, which is no object,
    // so the base class's result is returned and the labels stay.
    const auto js = nlohmann::json::parse(jsData, nullptr, false);
    if (!js.is_object()) return r;
    auto value = [&](const char* key, int& out) {
        auto it = js.find(key);
        if (it == js.end()) return false;
        // Integers are taken as they are and strings go through atoi: "1" gives 1, "abc" gives 0.
        // Other JSON types count as 0, while a missing key leaves its label alone.
        out = it->is_number_integer() ? it->get<int>()
                                      : (it->is_string() ? std::atoi(it->get<std::string>().c_str()) : 0);
        return true;
    };
    int v = 0;
    if (value("VK_CAPITAL", v)) lblCapKeyState->setText(v == 1 ? "【小写】" : "【大写】");
    if (value("VK_INSERT", v)) lblInsertKeyState->setText(v == 1 ? "【插入】" : "【改写】");
    // Overwriting cannot be switched on: the label always shows inserting.
    if (lblInsertKeyState->text() == "【改写】") lblInsertKeyState->setText("【插入】");
    return r;
}

void TfrmAllQuestShow::Quit() {
    if (QuitSequence) QuitSequence();
}

void TfrmAllQuestShow::ShowSaveFault(const std::string& fault) {
    TfrmQuestShowBase::ShowSaveFault(fault);
    if (pnlNetState) pnlNetState->SetSaveFault(fault);
}

void TfrmAllQuestShow::ChangeConnState(int iState) {
    // The display's state machine takes in the new state first; the view then copies what it
    // settled on. Read the other way round, the members would lag one change behind.
    pnlNetState->ChangeConnState(iState);
    m_ConnectState = pnlNetState->Machine().ConnectState();
    m_saveErr = pnlNetState->Machine().SaveErr();
}

}  // namespace qx
