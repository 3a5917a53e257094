/*
 * Runs the exam view that shows one question at a time, with an optional shared stem in its own
 * area above or beside it. The constructor builds the widgets, ShowPaper binds the paper and the
 * session, and from then on each question is drawn by ShowQuest, whichever way it is reached.
 * Callers tell ShowQuest through m_issubQuestion that a composite's sub-question is meant, and
 * ShowQuest leaves m_currentquestion behind as the start of the next move. Moves by flow id save
 * the current answer first and need the session's consent. Two single-shot timers carry the
 * delayed auto-save and the pause before an automatic move.
 */
#include "views/one/quest_show_one.h"
#include "base/exception_text.h"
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

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "appcore/window_messages.h"
#include "base/required.h"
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
#include "theme/widget_style.h"
#include "views/base/picture_button.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"
#include "views/connstate/conn_state_display.h"
#include "views/one/one_quest_navigator.h"

namespace qx {

namespace {

constexpr uint32_t kPanelColour = 14613229;
constexpr uint32_t kHighlight = 65535;  // yellow

// Clears a flag on every way out.
struct TFlagGuard {
    bool& f;
    explicit TFlagGuard(bool& flag) : f(flag) { f = true; }
    // Writes false rather than the earlier value, so a second guard on the same flag inside the
    // first would drop it too early. Test the flag before making a guard where calls can nest, as
    // Move does.
    ~TFlagGuard() { f = false; }
};

// Panels and scroll viewports: the same colour behind widgets and behind text.
void Fill(QWidget* w, uint32_t colour) {
    fillBackground(w, TColorToQColor(colour));
    setColour(w, QPalette::Base, TColorToQColor(colour));
}

QToolButton* Tool(QWidget* parent, const char* text, const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(QString::fromUtf8(text));
    b->setAutoRaise(true);
    b->setFont(QX_Font("微软雅黑", 9));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A button of the button row that asks for its design width (its maximum) and gives way down to
// its minimum where the row is short of room.
class TRowButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return {maximumWidth(), QPushButton::sizeHint().height()}; }
};

// A slot of the button row: its design width where the row has room, down to the width of the
// picture it holds on a narrow screen.
QWidget* Holder(QWidget* parent, int leastWidth, int width, const char* name) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setMinimumWidth(leastWidth);
    w->setMaximumWidth(width);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setAlignment(Qt::AlignCenter);
    return w;
}

}  // namespace

// Builds the view from top to bottom (index bar, splitter, button row), then sets up the timers
// and connections. Nothing here needs a paper; what depends on one waits for ShowPaper.
TfrmQuestShowOne::TfrmQuestShowOne(QWidget* parent, const TQuestShowParts& parts)
    : TfrmQuestShowBase(parent, parts),
      m_keyboard(Required(parts.keyboard, "the one-question view's keyboard state")),
      m_workedExample(parts.workedExample) {
    setObjectName("frmOneQuestShow");
    resize(958, 533);
    Fill(this, kPanelColour);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The question-index bar: the composite's ordinal and the tool pictures.
    pnlQuestionIndex = new QWidget(this);
    pnlQuestionIndex->setObjectName("pnlQuestionIndex");
    pnlQuestionIndex->setFixedHeight(31);
    Fill(pnlQuestionIndex, kPanelColour);
    auto* qi = new QHBoxLayout(pnlQuestionIndex);
    qi->setContentsMargins(6, 0, 6, 0);
    Image2 = Tool(pnlQuestionIndex, "高亮", "Image2");
    Image2->setToolTip("高亮选中的文字");
    Image3 = Tool(pnlQuestionIndex, "取消高亮", "Image3");
    lblNum = new QLabel(pnlQuestionIndex);
    lblNum->setObjectName("lblNum");
    lblNum->setFont(QX_Font("宋体", 12, true));
    Image4 = Tool(pnlQuestionIndex, "放大", "Image4");
    Image5 = Tool(pnlQuestionIndex, "缩小", "Image5");
    Image4->hide();
    Image5->hide();
    Image18 = Tool(pnlQuestionIndex, "左右排列", "Image18");
    Image11 = Tool(pnlQuestionIndex, "题目列表", "Image11");
    lblQuestSample = new QLabel("例题", pnlQuestionIndex);
    lblQuestSample->setObjectName("lblQuestSample");
    lblQuestSample->setFont(QX_Font("宋体", 9));
    lblQuestSample->setStyleSheet("color: blue;");
    lblQuestSample->setCursor(Qt::PointingHandCursor);
    imgCopy = Tool(pnlQuestionIndex, "复制", "imgCopy");
    imgPaste = Tool(pnlQuestionIndex, "粘贴", "imgPaste");
    qi->addWidget(Image2);
    qi->addWidget(Image3);
    qi->addSpacing(12);
    qi->addWidget(lblNum);
    qi->addStretch(1);
    qi->addWidget(Image4);
    qi->addWidget(Image5);
    qi->addWidget(Image18);
    qi->addWidget(Image11);
    qi->addSpacing(12);
    qi->addWidget(lblQuestSample);
    qi->addWidget(imgCopy);
    qi->addWidget(imgPaste);
    pnlQuestionIndex->hide();
    root->addWidget(pnlQuestionIndex);

    // The stem area and the question, split stacked or side by side.
    splMstSub = new QSplitter(Qt::Vertical, this);
    splMstSub->setObjectName("splMstSub");
    splMstSub->setHandleWidth(3);
    splMstSub->setChildrenCollapsible(false);
    pnlTop = new QScrollArea(splMstSub);
    pnlTop->setObjectName("pnlTop");
    pnlTop->setWidgetResizable(true);
    pnlTop->setFrameShape(QFrame::NoFrame);
    pnlTop->setMinimumSize(40, 40);
    // Created without a parent because the scroll area takes ownership in setWidget; RVSub below
    // is handled the same way.
    rvMaster = new TRichTextBlock;
    rvMaster->setObjectName("rvMaster");
    rvMaster->SetBackground(Qt::white);
    rvMaster->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    pnlTop->setWidget(rvMaster);
    Fill(pnlTop->viewport(), 0xFFFFFF);

    pnlClient = new QWidget(splMstSub);
    pnlClient->setObjectName("pnlClient");
    Fill(pnlClient, kPanelColour);
    auto* cl = new QHBoxLayout(pnlClient);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(0);
    // The number column scrolls with the question: pnlQuestionFlowID is placed by hand inside
    // pnlLeft and moved by the question's scroll position.
    pnlLeft = new QWidget(pnlClient);
    pnlLeft->setObjectName("pnlLeft");
    pnlLeft->setFixedWidth(41);
    qx_subpanel = new QWidget(pnlLeft);
    qx_subpanel->setObjectName("pnlQuestionFlowID");
    // Wider than the 41 pixels pnlLeft normally shows, since a kind-10 group widens pnlLeft to 80
    // while it is drawn, and tall so that numbers far down the page still have a place.
    qx_subpanel->setGeometry(0, 0, 80, 4000);
    pnlQueOrd = new QLabel(qx_subpanel);
    pnlQueOrd->setObjectName("pnlQueOrd");
    pnlQueOrd->setGeometry(0, 0, 41, 41);
    pnlQueOrd->setAlignment(Qt::AlignCenter);
    pnlQueOrd->setFont(QX_Font("宋体", 12, true));
    fillBackground(pnlQueOrd, QColor(166, 202, 240));  // sky blue
    scrSub = new QScrollArea(pnlClient);
    scrSub->setObjectName("scrSub");
    scrSub->setWidgetResizable(true);
    scrSub->setFrameShape(QFrame::NoFrame);
    RVSub = new TQuestionPage;
    RVSub->setObjectName("RVSub");
    RVSub->SetPageColor(TColorToQColor(kPanelColour));
    scrSub->setWidget(RVSub);
    Fill(scrSub->viewport(), kPanelColour);
    cl->addWidget(pnlLeft);
    cl->addWidget(scrSub, 1);
    splMstSub->addWidget(pnlTop);
    splMstSub->addWidget(pnlClient);
    splMstSub->setStretchFactor(1, 1);
    root->addWidget(splMstSub, 1);
    qx_tilesOnDemand = QPoint(0, 45);
    // Keeps the numbers level with the question: scrolled down by 120, the panel stands at y =
    // -120 and pnlLeft clips what is above its edge.
    connect(scrSub->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int v) { qx_subpanel->move(0, -v); });

    // The button row: connection state, key states, then mark, calculator, previous, next, menu.
    auto* pnl2 = new QWidget(this);
    pnl2->setFixedHeight(21);
    Fill(pnl2, kPanelColour);
    root->addWidget(pnl2);
    pnlButton = new QWidget(this);
    pnlButton->setObjectName("pnlButton");
    pnlButton->setFixedHeight(70);
    Fill(pnlButton, 0xFFFFFF);
    auto* bl = new QHBoxLayout(pnlButton);
    bl->setContentsMargins(8, 0, 8, 0);
    bl->setSpacing(6);
    pnlNetState = new TConnStateDisplay(pnlButton, ViewClock(), RunRules());
    bl->addWidget(pnlNetState);
    pnlKeyboardState = new QWidget(pnlButton);
    pnlKeyboardState->setObjectName("pnlKeyboardState");
    auto* kl = new QVBoxLayout(pnlKeyboardState);
    kl->setContentsMargins(0, 4, 0, 4);
    kl->setSpacing(0);
    lblInsertKeyState = new QLabel("【插入】", pnlKeyboardState);
    lblCapKeyState = new QLabel("【小写】", pnlKeyboardState);
    for (QLabel* l : {lblInsertKeyState, lblCapKeyState}) {
        l->setFont(QX_Font("微软雅黑", 10, true));
        QX_LabelMouseLeave(l);
        kl->addWidget(l);
    }
    lblInsertKeyState->setObjectName("lblInsertKeyState");
    lblCapKeyState->setObjectName("lblCapKeyState");
    qx_lblInsertKeyState = lblInsertKeyState;
    pnlKeyboardState->hide();
    bl->addWidget(pnlKeyboardState);
    bl->addStretch(1);
    QWidget* rvMark = Holder(pnlButton, 94, 110, "rvMark");
    QWidget* rvCalc = Holder(pnlButton, 94, 107, "rvCalc");
    QWidget* rvPrio = Holder(pnlButton, 130, 145, "rvPrio");
    QWidget* rvNext = Holder(pnlButton, 130, 145, "rvNext");
    for (QWidget* w : {rvMark, rvCalc, rvPrio, rvNext}) bl->addWidget(w);
    pnl3 = new QWidget(pnlButton);
    pnl3->setObjectName("pnl3");
    pnl3->setFixedWidth(60);
    auto* p3 = new QHBoxLayout(pnl3);
    p3->setContentsMargins(0, 0, 0, 0);
    btnIME = new TRowButton("切换输入法", pnl3);
    btnIME->setObjectName("btnIME");
    // The design width where the row has room, down to its words on a narrow screen, where the
    // connection state needs the room.
    btnIME->setFixedHeight(42);
    btnIME->setMinimumWidth(btnIME->fontMetrics().horizontalAdvance(btnIME->text()) + 16);
    btnIME->setMaximumWidth(134);
    btnIME->hide();
    RzBmpSet = new QPushButton("设置", pnl3);
    RzBmpSet->setObjectName("RzBmpSet");
    RzBmpSet->setFixedSize(44, 42);
    p3->addWidget(btnIME);
    p3->addSpacing(0);
    p3->addWidget(RzBmpSet);
    bl->addWidget(pnl3);
    root->addWidget(pnlButton);
    // The order counts, because slots are later fetched by index: ShowPaper takes SlotHolder(4),
    // the calculator's, to hide or show it.
    SetButtonGroupSlots({rvMark, rvPrio, rvNext, pnlNetState->SlotHolder(), rvCalc});

    pmIme = new QMenu(this);
    NZoomOut1->setVisible(false);

    // Single shot: the save runs two minutes (120000 ms) after the last start, and the next one
    // waits until an answer, a move or the end of a pause starts the timer again.
    tmrAutoSave.setSingleShot(true);
    tmrAutoSave.setInterval(120000);
    connect(&tmrAutoSave, &QTimer::timeout, this, &TfrmQuestShowOne::tmrAutoSaveTimer);
    tmrAutoNext.setSingleShot(true);
    connect(&tmrAutoNext, &QTimer::timeout, this, &TfrmQuestShowOne::tmrAutoNextTimer);

    connect(Image2, &QToolButton::clicked, this, &TfrmQuestShowOne::Image2Click);
    connect(Image3, &QToolButton::clicked, this, &TfrmQuestShowOne::Image3Click);
    connect(Image4, &QToolButton::clicked, this, &TfrmQuestShowOne::Image4Click);
    connect(Image5, &QToolButton::clicked, this, &TfrmQuestShowOne::Image5Click);
    connect(Image18, &QToolButton::clicked, this, &TfrmQuestShowOne::Image10Click);
    connect(Image11, &QToolButton::clicked, this, &TfrmQuestShowOne::Image11Click);
    connect(imgCopy, &QToolButton::clicked, this, &TfrmQuestShowOne::imgCopyClick);
    connect(imgPaste, &QToolButton::clicked, this, &TfrmQuestShowOne::imgPasteClick);
    connect(NSwitchFullShow, &QAction::triggered, this, &TfrmQuestShowOne::Image11Click);
    connect(this, &TfrmQuestShowBase::zoomRequested, this, &TfrmQuestShowOne::DoZoomShowClick);
    connect(RzBmpSet, &QPushButton::clicked, this, [this] { showmenu(*RzBmpSet); });
    connect(btnIME, &QPushButton::clicked, this, [this] { QX_ShowImeMenu(btnIME); });
    connect(pnlNetState, &TConnStateDisplay::aloneHandRequested, this, [this] {
        if (m_paperEvent) m_paperEvent->AloneHand();
    });
    connect(splMstSub, &QSplitter::splitterMoved, this, [this] {
        // A stem pulled all the way up keeps a 40-pixel strip.
        const QList<int> s = splMstSub->sizes();
        // The total height or width is kept: sizes 25 and 400 give 25 - 40 = -15, so the question
        // shrinks to 385 and the stem gets 40.
        if (!s.isEmpty() && s.front() < 40) {
            QList<int> n = s;
            n.back() += n.front() - 40;
            n.front() = 40;
            splMstSub->setSizes(n);
        }
    });
    // One filter for the labels and for Ctrl+C in the question's text blocks, which come and go.
    qApp->installEventFilter(this);

    // May be empty, so the places that call it test it first.
    QuitStuExam = parts.quit;
    m_isHScroll = false;
    qx_bForceRefresh = false;
    m_allowchange = false;
    m_ImgStatus = 0;
    SetZoomBtns(m_VZoomParam);
}

TfrmQuestShowOne::~TfrmQuestShowOne() {
    qApp->removeEventFilter(this);
    tmrAutoSave.stop();
    tmrAutoNext.stop();
    // The list only borrows the paper's questions; clearing it frees none of them.
    m_questlist.clear();
}

// ---- helpers ---------------------------------------------------------------------------------

int TfrmQuestShowOne::IndexOf(const TQuestion* q) const {
    // Gives -1 for a question that is not top-level, such as a sub-question; ShowQuest then leaves
    // m_questIndex as it was.
    for (size_t i = 0; i < m_questlist.size(); ++i)
        if (m_questlist[i] == q) return static_cast<int>(i);
    return -1;
}

// Logs first, so the cause is on record before the message is shown and the quit callback runs. It
// returns normally, so the caller's remaining lines still run unless that callback ends the
// program.
void TfrmQuestShowOne::ShowFatal(const std::string& logText, const std::string& msg, int seconds) {
    if (Log) Log->Error("TfrmOneQuestShow", logText);
    Messages().ShowDelayMsg(msg, seconds, true);
    if (QuitStuExam) QuitStuExam();
}

// May throw: ShowQuest catches that and tries again, so the three steps have to stand being
// repeated from the start.
void TfrmQuestShowOne::ClearPage(TQuestionPage* rv) {
    ClearQuestionControls();
    rv->Clear();
    qx_pnlQuestionID_Init(true);
}

void TfrmQuestShowOne::SetZoomBtns(int zoom) {
    const TZoomButtons b = ZoomButtons(zoom, m_CZoomParam);
    Image4->setEnabled(b.zoomIn);
    Image5->setEnabled(b.zoomOut);
}

// With zmNone the offset does not change and is only applied to the block again, which a stem
// needs after its text has been loaded afresh. With no block given, only the step and the zoom
// pictures are dealt with.
void TfrmQuestShowOne::ZoomShow(TRichTextBlock* rve, TZoom zoom) {
    // The offset may stand outside the base's own range (the menu offers -3 to 9): it is applied
    // as it stands, and only a step moves it.
    if (zoom != zmNone) QX_ZoomRichViewEditShow(zoom);
    if (rve) rve->ApplyZoom(m_VZoomParam);
    SetZoomBtns(m_VZoomParam);
}

void TfrmQuestShowOne::SetKeyStateLabels() {
    // The state can be unknown, in which case there is no value and the label falls back to
    // lowercase.
    const std::optional<bool> caps = m_keyboard.CapsLockOn();
    lblCapKeyState->setText(caps.value_or(false) ? "【大写】" : "【小写】");
    // Overwriting cannot be switched on: the label always shows inserting.
    lblInsertKeyState->setText("【插入】");
}

// ---- host operations ------------------------------------------------------------------------------

void TfrmQuestShowOne::ShowPaper(TPaper* paper, TPaperAnswer* answers, TQXConfig* config,
                                 IPaperEventPtr paperEvent) {
    try {
        if (QWidget* calc = SlotHolder(4)) calc->setVisible(CalculatorType != "0");
        TfrmQuestShowBase::ShowPaper(paper, answers, config, std::move(paperEvent));
        // Thrown into this method's own handler, so a missing paper or session ends in the same
        // message and quit as a failure while drawing.
        if (!m_paperInfo || !m_paperEvent) throw std::runtime_error("no paper or no session interface");
        m_priEvent = [this](QObject*) { NPrioQuest(); };
        m_nextEvent = [this](QObject*) { NNextQuest(); };
        m_issubQuestion = false;
        // The hook only leads to SetAutoNext, which decides on each call whether an automatic move
        // is due; setting it does not switch automatic moves on.
        m_SetAutoNext = [this] { SetAutoNext(); };
        if (State().qx_bArab) {
            // Right-to-left exam language: the texts run right to left, the number column stands right.
            rvMaster->setLayoutDirection(Qt::RightToLeft);
            RVSub->setLayoutDirection(Qt::RightToLeft);
            pnlClient->setLayoutDirection(Qt::RightToLeft);
        }
        if (m_Config) pnlNetState->Machine().SetOffLineDelay(m_Config->OffLineDelay());

        TOneQuestList list = BuildQuestList(*m_paperInfo);
        m_questlist = list.questlist;
        bHasIME = list.hasIme;
        if (bHasIME) {
            // The menu is filled only for papers that need an input method; for the others btnIME
            // and the key states stay hidden as the constructor left them.
            if (ImeMenuBuilder) ImeMenuBuilder(*pmIme);
            btnIME->show();
            // Both buttons side by side: the design width, or just their own on a narrow screen.
            pnl3->setMinimumWidth(btnIME->minimumWidth() + RzBmpSet->width() + 6);
            // Both limits have to be replaced, as the constructor fixed the panel at 60. At its
            // design width the button needs 134, and with the 44 of RzBmpSet and the gap that
            // stays below 220.
            pnl3->setMaximumWidth(220);
            pnlKeyboardState->show();
            SetKeyStateLabels();
        }
        m_questIndex = 0;
        // Drawn and at once replaced by the paper's first question, which is where the examinee
        // starts. The draw is not without effect: if its part was never shown before, the part's
        // layout is settled here.
        if (list.firstChoice) ShowQuest(RVSub, list.firstChoice);
        if (!m_questlist.empty()) ShowTopLevel(m_questlist.front());

        // The paper copy beside the answers, outside the e-paper path (and in the offline pack).
        const std::string examinee = m_Config ? TExamineeFolders{.dataFolder = m_Config->ClientDataPath(),
                                                                 .admissionNo = m_StuPermitcardId}
                                                    .Path(TExamineeFolder::Examinee)
                                              : std::string();
        // Skipped without a configuration too, since the examinee folder is then an empty string
        // and there is no source to copy from.
        if (RunRules().WritesRecords() && !examinee.empty()) {
            namespace fs = std::filesystem;
            const std::string ext = m_ClientFileExt.sPaperExt;
            const fs::path src = fs::path(examinee) / ("Paper" + ext);
            for (const std::string& dir : {AnsRec.m_answerpath, AnsRec.m_backuppahth}) {
                if (dir.empty()) continue;
                // Both file calls report through ec instead of throwing, so a folder that cannot
                // be written leaves the paper usable and does not reach the handler below. Each
                // folder is tried by itself, so one failing does not stop the other.
                std::error_code ec;
                fs::create_directories(dir, ec);
                fs::copy_file(src, fs::path(dir) / ("Paper" + ext), fs::copy_options::overwrite_existing, ec);
            }
        }
    } catch (const std::exception& e) {
        ShowFatal(std::string("QXDEBUG: 显示试卷出错，系统即将退出。") + e.what(),
                  "显示试卷出错，系统即将退出。", 15);
    }
    // Shown: answers restart the auto-save, and the menu's choice of automatic moves counts.
    m_SetTimerEnable = [this] { SetTimerEnable(); };
    tmrAutoSave.start();
    iAutoManu = N1->isChecked() ? 0 : 1;
    show();
}

// Draws an entry of m_questlist. In a part of show type 2 a kind-7 composite is passed on whole;
// in other parts one of its sub-questions is picked. Both sub-question fields are reset first so
// that nothing is left over from the question before.
void TfrmQuestShowOne::ShowTopLevel(TQuestion* q) {
    if (!q) return;
    m_issubQuestion = false;
    m_masterquestion = nullptr;
    auto* c = q->QuestionType == 7 ? dynamic_cast<TCompagesQuestion*>(q) : nullptr;
    if (c && PartShowType(*m_paperInfo, *q) != 2 && !c->SubQuestionList.empty()) {
        // One sub-question at a time: the one the host names, else the first.
        TQuestion* sub = c->SubQuestionList.front().get();
        for (const auto& s : c->SubQuestionList)
            if (s->QFlowID == m_subquestindex) sub = s.get();
        // Has to be set before the call: without it ShowQuest would treat the sub-question as a
        // question standing by itself and leave out the composite's stem. ShowQuest clears it
        // again after a complete draw.
        m_issubQuestion = true;
        m_masterquestion = c;
        ShowQuest(RVSub, sub);
        return;
    }
    ShowQuest(RVSub, q);
}

// Goes to the first top-level question whose ClassifyID, compared as text, equals the number
// given; when none matches, the view stays as it is. IsGoToQuest is held meanwhile so that
// SetAutoNext starts no automatic move.
void TfrmQuestShowOne::GoToBookmark(int questionType) {
    const std::string id = std::to_string(questionType);
    for (TQuestion* q : m_questlist)
        if (q->ClassifyID == id) {
            TFlagGuard g(IsGoToQuest);
            ShowTopLevel(q);
            RefreshNextButton(true);
            return;
        }
}

void TfrmQuestShowOne::GoToQuest(const std::string& QuestID) {
    TFlagGuard g(IsGoToQuest);
    TQuestion* sub = nullptr;
    // m_subquestindex serves as the wish for a certain sub-question. If the one found has another
    // flow id, the field is brought into line with it below. An unknown id changes nothing on the
    // page.
    TQuestion* q = ResolveGoTo(m_questlist, QuestID, m_subquestindex, sub);
    if (!q) return;
    if (sub) {
        m_subquestindex = sub->QFlowID;
        m_issubQuestion = true;
        m_masterquestion = q;
        ShowQuest(RVSub, sub);
    } else {
        m_issubQuestion = false;
        m_masterquestion = nullptr;
        ShowQuest(RVSub, q);
    }
    RefreshNextButton(true);
}

// Steps through m_questlist by position, not by flow id, and does not ask the session; Move is the
// way that does. On the last entry the same question is shown again.
void TfrmQuestShowOne::NextQuest() {
    tmrAutoSave.start();
    DoSaveAns();
    // The cast comes before the subtraction: for an empty list the limit is -1 and the index stays
    // put, whereas an unsigned size() - 1 would wrap round to a huge number.
    if (m_questIndex < static_cast<int>(m_questlist.size()) - 1) ++m_questIndex;
    if (m_questIndex < static_cast<int>(m_questlist.size())) ShowTopLevel(m_questlist[m_questIndex]);
}

// Mirrors NextQuest but also calls LeaveEditorAnswer, after the save. At index 0 the first
// question is shown again, and with an empty list nothing is drawn.
void TfrmQuestShowOne::PrioQuest() {
    tmrAutoSave.start();
    DoSaveAns();
    LeaveEditorAnswer();
    if (m_questIndex > 0) --m_questIndex;
    if (m_questIndex < static_cast<int>(m_questlist.size())) ShowTopLevel(m_questlist[m_questIndex]);
}

// Ending a pause begins a full two minutes anew; the time that had passed before the pause is not
// counted.
void TfrmQuestShowOne::SetExamPause(bool bPause) {
    qx_bPause = bPause;
    if (bPause) tmrAutoSave.stop();
    else tmrAutoSave.start();
}

void TfrmQuestShowOne::ShowSaveFault(const std::string& fault) {
    TfrmQuestShowBase::ShowSaveFault(fault);
    if (pnlNetState) pnlNetState->SetSaveFault(fault);
}

// The state machine inside pnlNetState decides; the two fields are copies read back after the
// change, so the order of these lines matters.
void TfrmQuestShowOne::ChangeConnState(int iState) {
    pnlNetState->ChangeConnState(iState);
    m_ConnectState = pnlNetState->Machine().ConnectState();
    m_saveErr = pnlNetState->Machine().SaveErr();
}

std::string TfrmQuestShowOne::SetExtData(const std::string& jsData) {
    TfrmQuestShowBase::SetExtData(jsData);
    // Parsing runs with exceptions off: malformed text gives a discarded value, which is not an
    // object, and the method ends there without touching the labels.
    const auto js = nlohmann::json::parse(jsData, nullptr, false);
    if (!js.is_object()) return {};
    // Accepts a value sent as text or as a whole number, so 1 and "1" compare alike; other types
    // become an empty string.
    auto text = [](const nlohmann::json& v) {
        if (v.is_string()) return v.get<std::string>();
        if (v.is_number_integer()) return std::to_string(v.get<long long>());
        return std::string();
    };
    if (auto it = js.find("VK_CAPITAL"); it != js.end())
        lblCapKeyState->setText(text(*it) == "1" ? "【小写】" : "【大写】");
    // Overwriting cannot be switched on: whatever is reported, the label shows inserting.
    if (js.contains("VK_INSERT")) lblInsertKeyState->setText("【插入】");
    // Three cases: datatype "saveerr" takes over the reported fault (empty if none came with it),
    // another datatype clears the kept fault, and a message without datatype leaves it alone.
    if (auto it = js.find("datatype"); it != js.end()) {
        if (text(*it) == "saveerr") {
            auto e = js.find("saveerr");
            m_saveErr = e != js.end() ? text(*e) : std::string();
            pnlNetState->Label()->setText(QString::fromStdString(m_saveErr));
        } else {
            m_saveErr.clear();
        }
    }
    return {};
}

// A kind-10 group answers as one, so when one of its sub-questions is current the controls are
// looked up under the group's key. If the group has none, the base class's choice applies.
IAnswerControls* TfrmQuestShowOne::CurrentAnswerControls() {
    TQuestion* q = fnGetCurrentQuestion();
    if (q && q->ParentQuestion && q->ParentQuestion->QuestionType == 10)
        if (TQuestionControls* c = ControlsOf(KeyOf(q->ParentQuestion))) return c;
    return TfrmQuestShowBase::CurrentAnswerControls();
}

// The page's present width is used, but never less than 200, because the page may not have been
// laid out yet when a panel is made. qx_rvQuestion_Create follows the same rule.
QWidget* TfrmQuestShowOne::qx_pnlQuestion_Create() {
    QWidget* p = TfrmQuestShowBase::qx_pnlQuestion_Create();
    p->resize(std::max(RVSub->width(), 200), p->height());
    return p;
}

TQuestionPage* TfrmQuestShowOne::qx_rvQuestion_Create() {
    auto* page = new TQuestionPage;
    page->SetPageColor(TColorToQColor(kPanelColour));
    page->setGeometry(0, 0, std::max(RVSub->width(), 200), 80);
    return page;
}

void TfrmQuestShowOne::QX_ShowImeMenu(QObject* sender) { ShowImeMenuAt(*pmIme, sender); }

// ---- showing one question ---------------------------------------------------------------------------

void TfrmQuestShowOne::ShowQuest(TQuestionPage* rv, TQuestion* quest) {
    // The work falls into two blocks. The first decides what is drawn, whose stem stands in the
    // stem area and which index is current, then clears the page; if it fails, the method ends
    // with a log entry. The second loads stems and draws, and a failure there is fatal, as the
    // page may be half filled.
    if (!quest || !rv || !m_paperInfo) return;
    // Marks the whole drawing as busy and is released on the early returns as well.
    TFlagGuard clickLock(b_click_doing);
    TSessionState& s = State();
    s.qx_bArab1 = quest->ShowDirection == 1;
    s.qx_bArab2 = quest->InputDirection == 1;
    rvMaster->setLayoutDirection(s.qx_bArab1 ? Qt::RightToLeft : Qt::LeftToRight);
    qx_iTop = 0;

    bool bHScroll = WantsSideBySide(PartShowType(*m_paperInfo, *quest), quest->QuestionType);
    // Outside show type 2 the last question is forgotten, so the comparison further down finds a
    // difference and clears the page even when the same question is shown again.
    if (s.iQuestionGroupShowType != 2) qx_lastquestion = nullptr;

    TQuestion* shown = quest;     // what the page draws
    TQuestion* master = nullptr;  // whose stem stands in the stem area
    // Both are needed: the caller's request and a real parent. From here on isSub means that one
    // sub-question is drawn alone, so it is dropped again below when the whole composite is drawn
    // instead.
    bool isSub = m_issubQuestion && quest->ParentQuestion;
    bool bVisible = false;
    try {
        if (isSub) {
            TCompagesQuestion* comp = quest->ParentQuestion;
            if (const int i = IndexOf(comp); i >= 0) m_questIndex = i;
            master = comp;
            m_masterquestion = comp;
            if (PartShowType(*m_paperInfo, *comp) == 2) {
                // The composite is shown whole, its sub-question current.
                isSub = false;
                // Set ahead of the drawing because the end of this method keeps an existing
                // current question for a kind-7 composite; otherwise the sub-question the move was
                // aimed at would be lost.
                m_currentquestion = quest;
                m_subquestindex = quest->QFlowID;
                bHScroll = false;
                shown = comp;
            }
            bVisible = !Trim(comp->questiondescription).empty();
        } else {
            if (const int i = IndexOf(quest); i >= 0) m_questIndex = i;
            bVisible = UsesMasterStem(*quest);
            // Holds even for an empty stem: master says who owns the stem area, bVisible whether
            // the area is seen.
            if (quest->QuestionType == 7 || quest->QuestionType == 9 || quest->QuestionType == 10)
                master = quest;
        }
        const int kind = shown->QuestionType;
        const bool stemKind = kind == 7 || kind == 9 || kind == 10;
        pnlTop->setVisible(bVisible);
        // The ordinal is the composite's, also while only one of its sub-questions is shown; third
        // in its part gives "（三）".
        if (isSub) lblNum->setText(QString::fromStdString(ShowNum(master->SubQuestIndexInGp)));
        else if (kind == 7 || kind == 10)
            lblNum->setText(QString::fromStdString(ShowNum(shown->SubQuestIndexInGp)));
        else lblNum->clear();
        lblQuestSample->setVisible(kind == 10);
        imgCopy->setVisible(kind == 10);
        imgPaste->setVisible(kind == 10);
        pnlQuestionIndex->setVisible(bVisible && (isSub || stemKind));
        // A whole composite numbers its sub-questions in the tiles beside each of them.
        pnlQueOrd->setVisible(kind != 7);
        // m_MarkQuestID names the question whose stem rvMaster holds. It is emptied together with
        // the text, so if the drawing breaks off before the new stem is loaded, the next call does
        // not take an empty area for a filled one.
        if ((isSub || stemKind) && master && m_MarkQuestID != master->QuestionID) {
            m_MarkQuestID.clear();
            rvMaster->clear();
        }
        // Composites are drawn afresh: their renderers add the material link on every call.
        const bool composite = shown->QuestionType == 7 || shown->QuestionType == 10;
        if (qx_lastquestion != shown || qx_bForceRefresh || composite) {
            if (composite) qx_bForceRefresh = true;
            for (int attempt = 1;; ++attempt) {
                try {
                    ClearPage(rv);
                    break;
                } catch (const std::exception&) {
                    if (Log)
                        Log->Debug("TfrmOneQuestShow.ShowQuest",
                                   " rv.Clear error QXDEBUG: （" + std::to_string(attempt) + "）");
                    // The first two failures are only logged and the clearing is tried again; the
                    // third shows a message, asks for the quit and leaves without drawing.
                    if (attempt >= 3) {
                        Messages().ShowMessageBox("系统内存错误，请联系监考员做重置处理。", "提示信息",
                                                  TMsgIcon::Information);
                        if (QuitStuExam) QuitStuExam();
                        return;
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        if (Log) Log->Debug("TfrmOneQuestShow.ShowQuest", std::string(" rv.Clear raise error:") + e.what());
        return;
    }

    try {
        rv->resize(scrSub->viewport()->width(), rv->height());
        // The stems: the shared one in the stem area, the question's own on the page.
        if (master && m_MarkQuestID != master->QuestionID) {
            // Loaded only when the owner changes, so going through the sub-questions of one
            // composite leaves the stem text in place.
            m_MarkQuestID = master->QuestionID;
            rvMaster->LoadRtf(FitQuestion(*master, pnlQueOrd));
        } else if (master) {
            // The stem area still holds this stem (another question came between); the number
            // panel shows the question of now all the same.
            FitQuestion(*master, pnlQueOrd);
        }
        // A sub-question shown alone puts its own stem on the page while the composite's stands in
        // the stem area. When the drawn question is itself the master, neither branch applies, as
        // its stem is already in that area.
        if (isSub) {
            AddStem(rv, FitQuestion(*quest, pnlQueOrd));
        } else if (!master) {
            AddStem(rv, FitQuestion(*quest, pnlQueOrd));
        }
        TQuestionAnswer* answer = AnswerOf(shown);
        m_IsCompQuestion = false;

        // The layout is fixed per part: chosen when the part is first shown, restored on return.
        if (shown->QPartID >= 0 && shown->QPartID < static_cast<int>(m_paperInfo->ClassifyList.size())) {
            TClassify& part = *m_paperInfo->ClassifyList[shown->QPartID];
            bool switchLayout = false;
            // On a part's first showing the wanted arrangement is stored; when
            // qx_bNewGroupFirstShow is set, the stored one replaces it. In other cases the wanted
            // value is ignored, so the arrangement does not jump between questions of the same
            // part.
            if (part.bFirstTimeShowQuestion) {
                part.bHScroll = bHScroll;
                switchLayout = true;
            } else if (s.qx_bNewGroupFirstShow) {
                s.qx_bNewGroupFirstShow = false;
                bHScroll = part.bHScroll;
                switchLayout = true;
            }
            if (switchLayout) {
                // Called only where the wanted arrangement differs from the present one.
                if (bHScroll != m_isHScroll) SetQuestionShowParm();
                part.bFirstTimeShowQuestion = false;
            }
        }
        if (shown != qx_lastquestion) qx_pnlQuestionID_Init(true);

        switch (shown->QuestionType) {
        case 7:
            // A stem just loaded does not have the zoom offset yet, so the offset is applied again
            // without a step; kinds 9 and 10 do the same.
            if (bVisible) ZoomShow(rvMaster, zmNone);
            m_IsCompQuestion = true;
            ShowCompQuestion(static_cast<TCompagesQuestion*>(shown), answer, rv, pnlQueOrd);
            break;
        case 9:
            if (bVisible) ZoomShow(rvMaster, zmNone);
            m_IsCompQuestion = true;
            ShowSimpleQuestion(shown, answer, rv);
            break;
        case 10: {
            if (bVisible) ZoomShow(rvMaster, zmNone);
            m_IsCompQuestion = true;
            if (m_isHScroll) FitSplit();
            // The number column gets its wide form only for this renderer and goes back to 41
            // straight after, the width the constructor set.
            pnlLeft->setFixedWidth(80);
            ShowCompQuestion_5(static_cast<TCompagesQuestion*>(shown), answer, rv, pnlQueOrd);
            pnlLeft->setFixedWidth(41);
            break;
        }
        default: ShowQuestion(shown, rv, pnlQueOrd); break;
        }
        // The current question: the sub-question shown, a whole composite's current sub-question
        // (its renderer chose it), or the question itself (a kind-10 group answers as one).
        if (isSub) m_currentquestion = quest;
        else if (shown->QuestionType != 7 || !m_currentquestion) m_currentquestion = shown;

        // Serves above all the sub-question shown alone: it usually takes the default branch,
        // which does not zoom the stem area. Whole composites of kinds 7 and 10 had their stem
        // zoomed in their own branch.
        if (!((shown->QuestionType == 7 || shown->QuestionType == 10) && s.iQuestionGroupShowType == 2) &&
            bVisible)
            ZoomShow(rvMaster, zmNone);
        QX_RefreshAllRichView();
        SetZoomBtns(m_VZoomParam);
        qx_bForceRefresh = false;
        // The request is used up here, so a later call for an ordinary question does not inherit
        // it.
        m_issubQuestion = false;
        // qx_iTop was set to 0 at the start, so the page opens at its top unless the drawing gave
        // another position. Set last, when the content is in place.
        scrSub->verticalScrollBar()->setValue(qx_iTop);
    } catch (const std::exception& e) {
        sLastErrMsg = "载入试题出错，请重新启动考生端。";
        ShowFatal("载入试题出错，请重新启动考生端。 QuestId:" + quest->QuestionID + ",ERROR:" + e.what(),
                  sLastErrMsg, 6);
    }
}

// ---- moves ---------------------------------------------------------------------------------------

void TfrmQuestShowOne::RefreshNextButton(bool next) {
    try {
        if (!btnNext) return;
        // After a forward move the button depends on whether another item follows. After a move
        // back the question just left follows, so the button only has to be enabled again if it
        // was off.
        if (next) SetNavigationEnabled(btnNext, HasItemAfter(*m_paperInfo, m_currentquestion));
        else if (!btnNext->isEnabled()) SetNavigationEnabled(btnNext, true);
    } catch (...) {
        // the button's state never stops a move
        WriteLog(Log, lt_Error, "TfrmOneQuestShow.RefreshNextButton",
                 "next button not set: " + CurrentExceptionText());
    }
}

// Saves, works out the flow id to look for, asks the session and draws. The answer is saved before
// the target is known, so it is kept even when the move is refused and the view stays where it is.
void TfrmQuestShowOne::Move(bool next) {
    // Tested before the guard is made: a move requested while another is running is dropped, and
    // its return does not clear the running one's flag.
    if (*m_Changing) return;
    TFlagGuard changing(*m_Changing);
    TQuestion* current = m_currentquestion;
    if (!current || !m_paperInfo || !m_paperEvent) return;
    tmrAutoSave.start();
    DoSaveAns();
    LeaveEditorAnswer();
    m_issubQuestion = false;
    m_masterquestion = nullptr;
    const TMoveRef ref = MoveReference(*m_paperInfo, current, next);
    // ShowQuest reads this show type to decide whether the last question is remembered. It is the
    // type of the part being left, as the target is not known yet.
    State().iQuestionGroupShowType = ref.partShowType;
    // Going back from flow id 0 or below there is nothing to look for; flow id 6 gives 7 forward
    // and 5 back.
    if (!next && ref.flowId <= 0) return;
    const int t = next ? ref.flowId + 1 : ref.flowId - 1;
    // The searching variant needs both the mock flag and a running automatic exam; the callback
    // may be empty, so it is tested before the call.
    const bool mock = qx_bMockExam && qx_bAutoExam && qx_bAutoExam();
    TQuestion* item = FindMoveTarget(*m_paperInfo, *m_paperEvent, t, next, mock);
    if (!item) return;
    // Only says that the item belongs to a composite. Whether it is then drawn alone or within the
    // whole composite is settled by ShowQuest from the part's show type.
    if (item->ParentQuestion) {
        m_issubQuestion = true;
        m_masterquestion = item->ParentQuestion;
        m_subquestindex = item->QFlowID;
    }
    ShowQuest(RVSub, item);
    // Left out when the move started in a part of show type 2, except from a kind-10 group.
    if (!(ref.partShowType == 2 && ref.r && ref.r->QuestionType != 10)) SetImageBackColor();
    RefreshNextButton(next);
}

void TfrmQuestShowOne::NNextQuest() { Move(true); }
void TfrmQuestShowOne::NPrioQuest() { Move(false); }

// Draws the current question again after saving it, so the page is rebuilt from the stored answer.
// IsGoToQuest is held so that this starts no automatic move, and m_IsDoing stops a refresh from
// running inside another.
void TfrmQuestShowOne::NRefreshCurrQuest() {
    TFlagGuard goTo(IsGoToQuest);
    if (m_IsDoing) return;
    TFlagGuard doing(m_IsDoing);
    TQuestion* current = m_currentquestion;
    if (!current || !m_paperInfo || !m_paperEvent) return;
    tmrAutoSave.start();
    DoSaveAns();
    LeaveEditorAnswer();
    m_issubQuestion = false;
    m_masterquestion = nullptr;
    TQuestion* r =
        current->ShowType == 2 && current->ParentQuestion && current->ParentQuestion->QuestionType == 10
            ? current->ParentQuestion
            : current;
    TQuestion* item = r;
    // The session is asked even though the question is already on screen; if it refuses, the page
    // stays as it is, with the answer saved.
    if (!m_paperEvent->CanGotoQuest(item) || !m_paperEvent->AskLockGroup(item, false)) return;
    if (item->ParentQuestion && item->ParentQuestion->QuestionType == 7) {
        m_issubQuestion = true;
        m_masterquestion = item->ParentQuestion;
    }
    // Forces the page to be cleared although the question is the same. ShowQuest resets the flag
    // only after a complete draw, so it is reset again after the call to cover its early returns
    // and failures.
    qx_bForceRefresh = true;
    ShowQuest(RVSub, item);
    qx_bForceRefresh = false;
    SetImageBackColor();
    RefreshNextButton(true);
}

// ---- automatic move ------------------------------------------------------------------------------------

void TfrmQuestShowOne::SetAutoNext() {
    if (ShouldSetAutoNext(IsGoToQuest, IsAutoSwitch, m_bIsLstInGroup, AnzControlWay)) AutoNextQuestion();
}

void TfrmQuestShowOne::AutoNextQuestion() {
    try {
        const bool autoExam = qx_bAutoExam && qx_bAutoExam();
        TQuestion* q = m_currentquestion;
        const int showType = q && m_paperInfo ? PartShowType(*m_paperInfo, *q) : 0;
        // The part's show type is looked up from the question itself; with no paper or no question
        // it counts as 0, and AutoNextWanted still refuses a missing question.
        if (!AutoNextWanted(q, showType, autoExam, IsAutoSwitch)) return;
        // A short pause, so the examinee sees the choice before the question changes; no other
        // move is taken until it is over.
        IsAutoSwitching = true;
        // A negative delay is taken as 0, which lets the timer fire on the next pass of the event
        // loop. IsAutoSwitching stays set until tmrAutoNextTimer has run.
        tmrAutoNext.start(std::max(0, m_AutoNextDelayMs));
    } catch (...) {
        // an automatic move that fails leaves the examinee where they are
        WriteLog(Log, lt_Error, "TfrmOneQuestShow.AutoNextQuestion",
                 "automatic move failed: " + CurrentExceptionText());
    }
}

// The guard takes over the flag raised by AutoNextQuestion and clears it on leaving, also after an
// exception; left set, it would mark an automatic move as still pending.
void TfrmQuestShowOne::tmrAutoNextTimer() {
    TFlagGuard switching(IsAutoSwitching);
    try {
        GoToNextQuestion(btnNext);
        if (m_paperEvent) m_paperEvent->pdSetExpandGP();
    } catch (...) {
        // an automatic move that fails leaves the examinee where they are
        WriteLog(Log, lt_Error, "TfrmOneQuestShow.AutoNextQuestion",
                 "automatic move failed: " + CurrentExceptionText());
    }
}

// Begins the two minutes again: with an answer 100 seconds after the last start, the save comes at
// 220 seconds instead of 120.
void TfrmQuestShowOne::SetTimerEnable() {
    tmrAutoSave.stop();
    tmrAutoSave.start();
}

// Nothing may escape from here, since a Qt slot called by the event loop has no caller that could
// handle an exception. The timer is not started again here, so a failed save is not repeated by
// itself.
void TfrmQuestShowOne::tmrAutoSaveTimer() {
    try {
        DoSaveAns();
    } catch (const std::exception& e) {
        // The next answer or move saves again; the failure is kept in the log.
        if (Log)
            Log->Error("TfrmOneQuestShow.tmrAutoSaveTimer", std::string("auto-save failed: ") + e.what());
    } catch (...) {
        if (Log) Log->Error("TfrmOneQuestShow.tmrAutoSaveTimer", "auto-save failed");
    }
}

}  // namespace qx
