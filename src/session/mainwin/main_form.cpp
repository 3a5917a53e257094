/*
 * Builds and runs the examinee's main window: the header, the question board at the left, a page
 * with the part description and the question view, and a page with the parts grid and the worked
 * example. The model holds the exam's state and the window observes it; Changed turns a bit mask
 * into the refreshes it names. The board refreshes keep m_parts, m_panels and m_tileAt in step, so
 * a changed tile or current question can be updated without a rebuild. Init or Init2 fills the
 * window, and changes that come while m_holdChanges is set are merged until ApplyHeldChanges.
 */
#include "session/mainwin/main_form.h"
#include "base/exception_text.h"

#include "link/lockdown/key_map.h"
#include "views/connstate/conn_state.h"

#include "appcore/window_messages.h"
#include "base/required.h"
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

#include <utility>

namespace qx {

using namespace mainwin;

namespace {

QLabel* headerLabel(QWidget* parent, const QString& text, int pt, bool bold = false) {
    QLabel* l = makeLabel(parent, text, QX_Font("微软雅黑", pt, bold), Qt::white);
    // The header has no layout manager, so a label gets its size here; layoutHeader reads the
    // captions' widths without measuring them again.
    l->adjustSize();
    return l;
}

// The header's titles: shrunk to fit, but not below a size the examinee can still read; then the
// project title wraps to a second line; what is still too long is elided, the whole in the tooltip.
TElidedLabel* titleLabel(QWidget* parent, int pt, bool bold = false) {
    auto* l = new TElidedLabel(parent);
    l->setFont(QX_Font("微软雅黑", pt, bold));
    setTextColour(l, Qt::white);
    return l;
}
// In points. The project title alone may go one below it, to 9, when it would still be elided.
constexpr int kTitleLeastPoints = 10;

const char* kHandInStyle =
    "QPushButton{background:#F28C28;color:white;border:2px solid #FFFFFF;border-radius:6px;}"
    "QPushButton:hover{background:#FFA544;}"
    "QPushButton:disabled{background:#B8B8B8;color:#EEEEEE;border-color:#D0D0D0;}" QX_FOCUS_MARK;
const char* kEndStyle =
    "QPushButton{background:#1565A8;color:white;border:2px solid #FFFFFF;border-radius:6px;}"
    "QPushButton:hover{background:#2A7FC4;}"
    "QPushButton:disabled{background:#B8B8B8;color:#EEEEEE;}" QX_FOCUS_MARK;

}  // namespace

// ---- the window ------------------------------------------------------------------------------

Tfrmmain::Tfrmmain(IMainFormModel& model, const TMainFormParts& parts, platform::IKeepAwake* keepAwake,
                   QWidget* parent, ILogServicePtr log)
    : QWidget(parent),
      m_model(model),
      m_session(Required(parts.session, "the main form's session state")),
      m_messages(Required(parts.messages, "the main form's message boxes")),
      m_workedExample(Required(parts.workedExample, "the main form's worked example")),
      m_log(std::move(log)),
      m_keepAwake(keepAwake) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Closing hides the window without deleting it, so pointers to it stay good until its owner
    // destroys it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    fillBackground(this, Qt::white);
    sampleSaver = [session = &m_session](const std::string& zip, const std::string& file) {
        // Tested at each call, so the session may get its save function after the window is built;
        // without one the result is false.
        return session->qx_SDGSaveToFileFunc && session->qx_SDGSaveToFileFunc(zip, file);
    };
    // Question views unpack worked examples into this window's private folder too.
    m_workedExample.sampleFolder = [w = QPointer<Tfrmmain>(this)] {
        // The worked example may be asked after this window is gone; the weak pointer then gives
        // an empty folder name instead of a call on a destroyed object.
        return w ? w->sampleFolder() : std::string();
    };
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    buildHeader();
    root->addWidget(pnlTop);
    buildBody();
    root->addWidget(pnlClient, 1);
    // Takes the place of pnlClient during the hand-in: both fill the same stretch of the root
    // layout, and StartHandPaper and Init2 show one while hiding the other.
    pnlClient2 = new QWidget(this);
    pnlClient2->setObjectName("pnlClient2");
    pnlClient2->hide();
    root->addWidget(pnlClient2, 1);
    pnlBottom = new QWidget(this);
    auto* bl = new QHBoxLayout(pnlBottom);
    bl->addWidget(new QLabel("机器编号：", pnlBottom));
    lblDeviceNo = new QLabel(pnlBottom);
    bl->addWidget(lblDeviceNo);
    lblQuestFinishInfo = new QLabel(pnlBottom);
    bl->addWidget(lblQuestFinishInfo, 1);
    bl->addWidget(new QLabel("关于", pnlBottom));
    pnlBottom->hide();
    root->addWidget(pnlBottom);

    tmrSample.setInterval(1000);
    connect(&tmrSample, &QTimer::timeout, this, [this] { tmrSampleTimer(); });
    // From here on eventFilter is called for the events of the whole program, so the widgets are
    // built first.
    qApp->installEventFilter(this);  // key preview
    // The model may report changes from now on, and Changed touches widgets of the header and the
    // body, so both have to exist.
    m_model.SetObserver(this);
    if (m_keepAwake) m_keepAwake->Inhibit("考生端", "考试进行中");
    applyFlags();
}

// Takes back what the constructor registered, so that neither the application nor the model calls
// a destroyed window and the screen may sleep again.
Tfrmmain::~Tfrmmain() {
    qApp->removeEventFilter(this);
    m_model.SetObserver(nullptr);
    if (m_keepAwake) m_keepAwake->Release();
}

void Tfrmmain::buildHeader() {
    pnlTop = new QWidget(this);
    pnlTop->setObjectName("pnlTop");
    pnlTop->setFixedHeight(87);
    fillBackground(pnlTop, QColor(0x1D, 0x7D, 0xCA));
    imgPhoto = new QLabel(pnlTop);
    // 3 + 81 + 3 makes up the strip's height of 87, so the photo is centred; Changed asks for the
    // placeholder picture in the same 75 by 81.
    imgPhoto->setGeometry(6, 3, 75, 81);
    imgPhoto->setScaledContents(true);
    // The application filter (key preview) sees the photo's events; a second filter on the photo
    // would open the modal examinee card again as soon as it closes.
    rzlblName = headerLabel(pnlTop, "", 12, true);
    rzlblNum = headerLabel(pnlTop, "", 11);
    RzLabel1 = titleLabel(pnlTop, 20, true);
    RzLabel1->SetWrapBeforeEliding(true);
    RzLabel2 = titleLabel(pnlTop, 13);
    lblExamDeviceNo1 = headerLabel(pnlTop, "机  位 号：", 12);
    lblDeviceNo1 = headerLabel(pnlTop, "", 12, true);
    lblExamLeftTime = headerLabel(pnlTop, "剩余时间 :", 12);
    lblLeftTime = headerLabel(pnlTop, "00:00:00", 16, true);
    lblExamLeftTime2 = headerLabel(pnlTop, "科目余时 :", 12);
    lblLeftTime2 = headerLabel(pnlTop, "", 16, true);
    // The subject clock stays hidden until RefreshInfo finds showLeftTime2 set; layoutHeader then
    // moves the rows closer to make room for it.
    lblExamLeftTime2->hide();
    lblLeftTime2->hide();
    Label1 = headerLabel(pnlTop, "考试时长：", 12);
    lblKsTime = headerLabel(pnlTop, "", 12);
    Label1->hide();
    lblKsTime->hide();
    btnHandPaper = new QPushButton("交  卷", pnlTop);
    btnHandPaper->setFixedSize(120, 43);
    btnHandPaper->setFont(QX_Font("微软雅黑", 14, true));
    btnHandPaper->setStyleSheet(kHandInStyle);
    btnHandPaper->setCursor(Qt::PointingHandCursor);
    btnEndPreview = new QPushButton("结束练习", pnlTop);
    btnEndPreview->setFixedSize(120, 43);
    btnEndPreview->setFont(QX_Font("微软雅黑", 14, true));
    btnEndPreview->setStyleSheet(kEndStyle);
    btnEndPreview->hide();
    btnSelectPaper = new QPushButton("选择试卷", pnlTop);
    btnSelectPaper->setFixedSize(96, 43);
    btnSelectPaper->setFont(QX_Font("微软雅黑", 12, true));
    btnSelectPaper->setStyleSheet(
        "QPushButton{background:#E7661C;color:white;border:none;border-radius:6px;}"
        "QPushButton:hover{background:#DA5A10;}" QX_FOCUS_MARK);
    btnSelectPaper->hide();
    bmpHelp = new QPushButton("考试须知", pnlTop);
    bmpHelp->setFixedSize(96, 32);
    bmpHelp->setFont(QX_Font("微软雅黑", 11));
    bmpHelp->setStyleSheet(
        "QPushButton{background:transparent;color:white;border:1px solid white;border-radius:4px;}"
        "QPushButton:hover{background:#2A8FDD;}"
        "QPushButton:disabled{color:rgba(255,255,255,110);border-color:rgba(255,255,255,110);"
        "}" QX_FOCUS_MARK);

    connect(btnHandPaper, &QPushButton::clicked, this, [this] {
        // The button stays disabled while the hand-in runs; whatever happened it comes back,
        // with the keyboard focus it had.
        const QPointer<QWidget> focus = btnHandPaper->hasFocus() ? btnHandPaper : nullptr;
        setHandInEnabled(false);
        btnSave->setEnabled(false);
        // If events are handled during this call, the disabled buttons keep a second hand-in or a
        // save from starting inside it.
        m_model.HandIn();
        setHandInEnabled(true);
        btnSave->setEnabled(true);
        if (focus && focus->isVisible() && focus->isEnabled()) focus->setFocus(Qt::OtherFocusReason);
    });
    connect(btnEndPreview, &QPushButton::clicked, this, [this] {
        // Disabling a button takes the keyboard focus from it, so whether it had the focus is read
        // first.
        const bool hadFocus = btnEndPreview->hasFocus();
        btnEndPreview->setEnabled(false);
        m_model.EndPreview();
        btnEndPreview->setEnabled(true);
        if (hadFocus && btnEndPreview->isVisible()) btnEndPreview->setFocus(Qt::OtherFocusReason);
    });
    connect(btnSelectPaper, &QPushButton::clicked, this, [this] { m_model.SelectPaper(); });
    connect(bmpHelp, &QPushButton::clicked, this, [this] {
        if (!m_model.Flags().rulesAvailable) return;
        // Override cursors form a stack, so each one set needs its restore; leaving in between
        // would keep the wait cursor for the whole application.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_model.ShowRules();
        QApplication::restoreOverrideCursor();
    });
}

// The order in which the pages are added fixes their indexes, 0 for the question and 1 for the
// parts; ShowClient, PartsPageShown and focusQuestion rely on them.
void Tfrmmain::buildBody() {
    pnlClient = new QWidget(this);
    auto* cl = new QVBoxLayout(pnlClient);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(0);
    auto* pnlViewTop = new QWidget(pnlClient);
    cl->addWidget(pnlViewTop, 1);
    pnlViewBottom = new QWidget(pnlClient);
    auto* vb = new QHBoxLayout(pnlViewBottom);
    btnPaperCheck = new QPushButton("试卷检查", pnlViewBottom);
    btnOpeHint = new QPushButton("操作题提示", pnlViewBottom);
    btnSave = new QPushButton("保存答案", pnlViewBottom);
    btnPrio = new QPushButton("上一题", pnlViewBottom);
    btnNext = new QPushButton("下一题", pnlViewBottom);
    for (QPushButton* b : {btnPaperCheck, btnOpeHint, btnSave, btnPrio, btnNext}) vb->addWidget(b);
    pnlViewBottom->hide();  // nothing shows this row
    cl->addWidget(pnlViewBottom);
    connect(btnPaperCheck, &QPushButton::clicked, this, [this] { m_model.CheckPaper(); });
    connect(btnOpeHint, &QPushButton::clicked, this, [this] { m_model.OperationHint(); });
    connect(btnSave, &QPushButton::clicked, this, [this] {
        // The handler leaves both buttons off; a later change notice with the flags bit sets
        // btnSave from the model's saveEnabled.
        btnSave->setEnabled(false);
        setHandInEnabled(false);
        m_model.Save();
    });
    connect(btnPrio, &QPushButton::clicked, this, [this] {
        m_model.PrevQuestion();
        // Comes after the model has moved, since the buttons for the previous and next question
        // are set from its new current order id.
        onQuestOrderChange();
    });
    connect(btnNext, &QPushButton::clicked, this, [this] {
        m_model.NextQuestion();
        onQuestOrderChange();
    });

    auto* tl = new QHBoxLayout(pnlViewTop);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(0);
    pnlViewLeft = new QWidget(pnlViewTop);
    pnlViewLeft->setObjectName("pnlViewLeft");
    fillBackground(pnlViewLeft, QColor(0xF4, 0xF8, 0xFB));
    auto* ll = new QVBoxLayout(pnlViewLeft);
    ll->setContentsMargins(0, 0, 0, 0);
    ScrollBox1 = new QScrollArea(pnlViewLeft);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setWidgetResizable(true);
    // Made without a parent, because setWidget below hands it over to the scroll area.
    auto* boardHost = new QWidget;
    auto* bl = new QVBoxLayout(boardHost);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(0);
    // The stretch at the end pushes the part panels to the top; RefreshBoard inserts them by index
    // in front of it.
    bl->addStretch(1);
    ScrollBox1->setWidget(boardHost);
    ll->addWidget(ScrollBox1);
    tl->addWidget(pnlViewLeft);

    pgcClient = new QStackedWidget(pnlViewTop);
    tl->addWidget(pgcClient, 1);
    pnlViewRight = new QWidget(pnlViewTop);
    pnlViewRight->hide();
    tl->addWidget(pnlViewRight);

    // Page 0: descriptions and the question view's host.
    tsQuestion = new QWidget;
    auto* ql = new QVBoxLayout(tsQuestion);
    ql->setContentsMargins(0, 0, 0, 0);
    splDescription = new QSplitter(Qt::Vertical, tsQuestion);
    // Otherwise dragging the handle could shrink the description or the question view to nothing.
    splDescription->setChildrenCollapsible(false);
    ScrollBoxQuestDesc = new QWidget(splDescription);
    ScrollBoxQuestDesc->setAccessibleName("部分说明");
    ScrollBoxQuestDesc->installEventFilter(this);
    fillBackground(ScrollBoxQuestDesc, QColor(0xF7, 0xFB, 0xFF));
    auto* dl = new QVBoxLayout(ScrollBoxQuestDesc);
    dl->setContentsMargins(8, 4, 8, 4);
    dl->setSpacing(2);
    pnlQueTitle = new QWidget(ScrollBoxQuestDesc);
    auto* ptl = new QHBoxLayout(pnlQueTitle);
    ptl->setContentsMargins(0, 0, 0, 0);
    rvDescription = new TRichPane(pnlQueTitle);
    rvDescription->viewport()->setAutoFillBackground(false);
    ptl->addWidget(rvDescription, 1, Qt::AlignTop);
    Panel3 = new QWidget(pnlQueTitle);
    auto* p3 = new QHBoxLayout(Panel3);
    p3->setContentsMargins(4, 0, 4, 0);
    lblPartLeftName = new QLabel("本部分剩余时间:", Panel3);
    lblPartLeftName->setFont(QX_Font("微软雅黑", 11));
    lblPartLeft = new QLabel("00:00:00", Panel3);
    lblPartLeft->setFont(QX_Font("微软雅黑", 13, true));
    setTextColour(lblPartLeft, QColor(0xE7, 0x66, 0x1C));
    p3->addWidget(lblPartLeftName);
    p3->addWidget(lblPartLeft);
    ptl->addWidget(Panel3, 0, Qt::AlignTop);
    lblShowSample = new QLabel("例题", pnlQueTitle);
    lblShowSample->setFont(QX_Font("微软雅黑", 11));
    setTextColour(lblShowSample, QColor(0x10, 0x5E, 0xC0));
    lblShowSample->setCursor(Qt::PointingHandCursor);
    lblShowSample->installEventFilter(this);
    lblShowSample->hide();
    ptl->addWidget(lblShowSample, 0, Qt::AlignTop);
    lblCollapse = new QLabel("^", pnlQueTitle);
    lblCollapse->setToolTip("收起");
    lblCollapse->setFont(QX_Font("宋体", 12, true));
    lblCollapse->setCursor(Qt::PointingHandCursor);
    lblCollapse->installEventFilter(this);
    ptl->addWidget(lblCollapse, 0, Qt::AlignTop);
    dl->addWidget(pnlQueTitle);
    rvQueDec = new TRichPane(ScrollBoxQuestDesc);
    rvQueDec->viewport()->setAutoFillBackground(false);
    // Height 0 with an empty document means that no type description is loaded; fitDescriptions
    // then leaves the pane closed.
    rvQueDec->setFixedHeight(0);
    dl->addWidget(rvQueDec);
    dl->addStretch(1);
    pnlViewCenter = new QWidget(splDescription);
    pnlViewCenter->setObjectName("pnlViewCenter");
    // A layout constructed with a widget installs itself there and belongs to it, so no pointer is
    // kept.
    new QVBoxLayout(pnlViewCenter);
    pnlViewCenter->layout()->setContentsMargins(0, 0, 0, 0);
    splDescription->addWidget(ScrollBoxQuestDesc);
    splDescription->addWidget(pnlViewCenter);
    // Only the lower pane has a stretch factor, so a taller window gives its extra height to the
    // question view.
    splDescription->setStretchFactor(1, 1);
    ql->addWidget(splDescription);
    pgcClient->addWidget(tsQuestion);

    // Page 1: the parts and the worked example.
    tsDirection = new QWidget;
    pnlLockPanel = new QWidget(tsDirection);
    pnlLockPanel->installEventFilter(this);
    tsDirection->installEventFilter(this);
    lblAskSel = new QLabel("请选择一个部分进入作答！", pnlLockPanel);
    lblAskSel->setFont(QX_Font("微软雅黑", 16, true));
    setTextColour(lblAskSel, QColor(0x1D, 0x7D, 0xCA));
    pnlgrd = new QWidget(pnlLockPanel);
    fillBackground(pnlgrd, QColor(0xC8, 0xDC, 0xEE));
    sgdSumView = new TSumViewGrid(pnlLockPanel);
    sgdSumView->onCellClick = [this](int r, int c) { onGridClick(r, c); };
    pnlWebBro = new QWidget(tsDirection);
    fillBackground(pnlWebBro, Qt::white);
    auto* wl = new QVBoxLayout(pnlWebBro);
    wl->setContentsMargins(0, 0, 0, 0);
    wl->setSpacing(0);
    pnlWebBroTop = new QWidget(pnlWebBro);
    pnlWebBroTop->setFixedHeight(44);
    fillBackground(pnlWebBroTop, QColor(0xE8, 0xF2, 0xFB));
    auto* wt = new QHBoxLayout(pnlWebBroTop);
    wt->setContentsMargins(12, 4, 12, 4);
    lblQuestionSampleTimeing = new QLabel(pnlWebBroTop);
    lblQuestionSampleTimeing->setFont(QX_Font("微软雅黑", 13, true));
    lblQuestionSampleTimeing2 = new QLabel("10", pnlWebBroTop);
    lblQuestionSampleTimeing2->setFont(QX_Font("微软雅黑", 18, true));
    setTextColour(lblQuestionSampleTimeing2, Qt::red);
    lblQuestionSampleTimeing2->hide();
    btnCloseSample = new QPushButton("关闭", pnlWebBroTop);
    btnCloseSample->setFont(QX_Font("微软雅黑", 11));
    btnCloseSample->hide();
    wt->addWidget(lblQuestionSampleTimeing, 1);
    wt->addWidget(lblQuestionSampleTimeing2);
    wt->addWidget(btnCloseSample);
    wl->addWidget(pnlWebBroTop);
    WebBro = new TRulesPageView(pnlWebBro);
    WebBro->setFont(QX_Font("微软雅黑", 13));
    WebBro->document()->setDocumentMargin(16);
    wl->addWidget(WebBro, 1);
    pnlWebBro->hide();
    connect(btnCloseSample, &QPushButton::clicked, this, [this] {
        // While tmrSample runs the click is ignored, so an example that is still being timed
        // cannot be closed early.
        if (pgcClient->currentIndex() == 1 && !tmrSample.isActive() && pnlWebBro->isVisible()) {
            QX_SetSampleShowStatus(false, false);
            pgcClient->setCurrentIndex(0);
        }
    });
    pgcClient->addWidget(tsDirection);
}

// Places the header's widgets by hand from the right edge inwards; right is where the next one has
// to end. At a width of 1280 the hand-in button, 120 wide, goes to 1280 - 16 - 120 = 1144, and its
// neighbour ends at 1134. Hidden buttons take no room.
void Tfrmmain::layoutHeader() {
    const int w = pnlTop->width();
    int right = w - 16;
    btnHandPaper->move(right - btnHandPaper->width(), 22);
    right = btnHandPaper->x() - 10;
    // isVisibleTo tells whether the button would show if the window did; isVisible is false for
    // every child before the first show, and no room would be kept.
    if (btnEndPreview->isVisibleTo(this)) {
        btnEndPreview->move(right - btnEndPreview->width(), 22);
        right = btnEndPreview->x() - 10;
    }
    if (btnSelectPaper->isVisibleTo(this)) {
        btnSelectPaper->move(right - btnSelectPaper->width(), 22);
        right = btnSelectPaper->x() - 10;
    }
    bmpHelp->move(right - bmpHelp->width(), 28);
    right = bmpHelp->x() - 20;
    // Seat and time block, its labels right-aligned against the buttons.
    const int valueWidth = 110;
    const int labelWidth =
        std::max({lblExamDeviceNo1->width(), lblExamLeftTime->width(), lblExamLeftTime2->width()});
    const int blockLeft = right - valueWidth - labelWidth - 4;
    // With one clock the two rows lie at 14 and 46; with the subject clock there are three, at 6,
    // 32 and 58, to fit the strip's 87 pixels.
    const bool two = lblExamLeftTime2->isVisibleTo(this);
    lblExamDeviceNo1->move(blockLeft, two ? 6 : 14);
    lblDeviceNo1->move(blockLeft + labelWidth + 4, lblExamDeviceNo1->y());
    lblExamLeftTime->move(blockLeft, two ? 32 : 46);
    // Four pixels higher than its caption, because the 16-point value is taller than the 12-point
    // text beside it.
    lblLeftTime->move(blockLeft + labelWidth + 4, lblExamLeftTime->y() - 4);
    lblExamLeftTime2->move(blockLeft, 58);
    lblLeftTime2->move(blockLeft + labelWidth + 4, 54);
    for (QLabel* l : {lblDeviceNo1, lblLeftTime, lblLeftTime2}) l->adjustSize();
    // Name and number beside the photo; titles between them and the seat block.
    rzlblName->move(90, 14);
    rzlblNum->move(90, 50);
    rzlblName->adjustSize();
    rzlblNum->adjustSize();
    // The floor of 200 keeps the titles from sliding left for a short name: they start at 224 at
    // the least, and at 284 when the name ends at 260.
    const int titleLeft = std::max({rzlblName->geometry().right(), rzlblNum->geometry().right(), 200}) + 24;
    RzLabel1->move(titleLeft, 8);
    // A long name or a narrow window can make the difference negative, so the title keeps at least
    // 40 pixels.
    RzLabel1->setFixedWidth(std::max(40, lblExamDeviceNo1->x() - titleLeft - 4));
    RzLabel1->setFixedHeight(40);
    RzLabel2->move(titleLeft, 52);
    RzLabel2->setFixedWidth(RzLabel1->width());
    RzLabel2->setFixedHeight(28);
    // The titles are fitted to their width once the window is shown (showEvent lays the header out
    // again): before, the width is not the real one and each size tried opens a font engine.
    if (!isVisible()) return;
    // Starting again from 20 points lets a title grow back that an earlier, narrower layout had
    // shrunk.
    RzLabel1->setFont(QX_Font("微软雅黑", 20, true));
    QX_AdjustLabelFontSize(RzLabel1, kTitleLeastPoints);
    RzLabel1->Refit();
    // Two lines a point smaller rather than an elided title (the practice on a narrow screen).
    if (RzLabel1->Elided()) RzLabel1->setFont(QX_Font("微软雅黑", kTitleLeastPoints - 1, true));
    RzLabel2->setFont(QX_Font("微软雅黑", 13));
    QX_AdjustLabelFontSize(RzLabel2, kTitleLeastPoints);
    RzLabel2->Refit();
}

void Tfrmmain::layoutLockPanel() {
    pnlLockPanel->setGeometry(tsDirection->rect());
    const int pw = pnlLockPanel->width(), ph = pnlLockPanel->height();
    lblAskSel->adjustSize();
    const int gw = sgdSumView->width(), gh = sgdSumView->height();
    const int gl = (pw - gw) / 2;
    lblAskSel->move((pw - lblAskSel->width()) / 2, std::max(4, (ph - gh) / 2 - lblAskSel->height() - 20));
    // QRect::bottom() is y + height - 1, hence the + 1. With a panel 700 high, a grid of 300 and a
    // label of 30, the label goes to 200 - 30 - 20 = 150 and the grid to 179 + 1 + 20 = 200, which
    // centres it.
    sgdSumView->move(gl, lblAskSel->geometry().bottom() + 1 + 20);
    // Lowered behind the grid, this panel shows 1 pixel above it, 6 at its right and 4 below,
    // which gives the grid its edge.
    pnlgrd->setGeometry(gl + 1, sgdSumView->y() - 1, gw + 5, gh + 5);
    pnlgrd->lower();
    if (pnlWebBro->isVisible()) pnlWebBro->setGeometry(pnlLockPanel->geometry());
}

void Tfrmmain::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutHeader();
}

void Tfrmmain::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    layoutHeader();
    layoutLockPanel();
    // Put off to the next turn of the event loop, when the show is complete and the question's
    // controls can take the focus.
    QTimer::singleShot(0, this, [this] { focusQuestion(); });
}

// Gives the keyboard focus to the first usable control of the page shown, so the examinee can
// start typing without the mouse. It does nothing when the focus is already on a control outside
// the header, to avoid interrupting work in progress.
void Tfrmmain::focusQuestion() {
    QWidget* top = window();
    const QWidget* now = top->focusWidget();
    if (now && now != top && !pnlTop->isAncestorOf(now)) return;
    QWidget* host = pgcClient->currentIndex() == 0 ? pnlViewCenter : pgcClient->currentWidget();
    if (!host || !host->isVisible()) return;
    // The focus chain is a ring through the window, so the walk ends when it is back at the host;
    // widgets outside the host are passed over.
    for (QWidget* w = host->nextInFocusChain(); w && w != host; w = w->nextInFocusChain()) {
        if (w->window() != top) break;
        if (host->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// Sets states instead of toggling them and makes the debug buttons once, so it can run again at
// each flags notice.
void Tfrmmain::applyFlags() {
    const TMainFormFlags f = m_model.Flags();
    // Every product other than the exam room counts as e-paper here and gets the end button.
    const bool epaper = f.product != TMainProductClass::ExamRoom;
    pnlTop->setVisible(f.topPanelVisible);
    // Where the rules button has nothing to show (the practice read its rules before the exam) it
    // says so by looking disabled.
    bmpHelp->setEnabled(f.rulesAvailable);
    btnEndPreview->setVisible(epaper);
    btnEndPreview->setText(f.product == TMainProductClass::EPaperPractice ? "结束练习" : "结束预览");
    btnSelectPaper->setVisible(f.selectPaper);
    // Compared in lower case, so "Single" and "SINGLE" bring out the two buttons as well.
    const bool single = QString::fromStdString(f.paperShowWay).toLower() == "single";
    btnPrio->setVisible(single);
    btnNext->setVisible(single);
    Panel3->setVisible(f.partTimeLimited);
    btnSave->setEnabled(f.saveEnabled);
    // Without m_handInByKY the model's flag is passed over and the button keeps the state it was
    // last given.
    if (m_handInByKY) setHandInEnabled(f.handInEnabled);
    ScrollBoxQuestDesc->setVisible(f.packageShowWay != "Whole" && !f.interpretationPaper);
    // An interpretation paper runs its questions by itself: no board to choose from.
    m_boardHidden = f.interpretationPaper;
    // Both reasons for hiding the board are checked, or a flags refresh would bring it back while
    // bRtfFile_Sample is set.
    pnlViewLeft->setVisible(!m_boardHidden && !bRtfFile_Sample);
    if (f.debugTools && !BitBtn1) {
        BitBtn1 = new QPushButton("调试", pnlTop);
        BitBtn2 = new QPushButton("调试2", pnlTop);
        BitBtn1->setGeometry(90, 66, 50, 20);
        BitBtn2->setGeometry(144, 66, 50, 20);
        connect(BitBtn1, &QPushButton::clicked, this, [this] { m_model.Message(WM_QXDEBUG, 1, 0); });
        connect(BitBtn2, &QPushButton::clicked, this, [this] { m_model.Message(WM_QXDEBUG, 2, 0); });
        // A child added to a parent that is already visible stays hidden until it is shown.
        BitBtn1->show();
        BitBtn2->show();
    }
    if (f.rightToLeft) {
        rvDescription->setLayoutDirection(Qt::RightToLeft);
        rvQueDec->setLayoutDirection(Qt::RightToLeft);
    }
    // Buttons may have appeared or gone, so the room in the header is shared out again.
    layoutHeader();
}

void Tfrmmain::setHandInEnabled(bool on) { btnHandPaper->setEnabled(on); }

bool Tfrmmain::PartsPageShown() const { return pgcClient->currentIndex() == 1; }

void Tfrmmain::Init() {
    // The model goes first, because the two calls below read everything from it.
    m_model.Init();
    Changed(mfcAll);
    onQuestOrderChange();
}

// Brings back the question area that StartHandPaper hides and reads everything anew. Hand-in stays
// off until the model and the window are both filled.
void Tfrmmain::Init2() {
    setHandInEnabled(false);
    pnlClient2->hide();
    pnlBottom->hide();
    pnlClient->show();
    m_model.Init2();
    // Set to differ from the coming type id, so that RefreshQuestionTypeDec loads the description
    // even when the new question has the same type as the last one.
    LastTypeId = "*None*";
    Changed(mfcAll);
    onQuestOrderChange();
    setHandInEnabled(true);
    QTimer::singleShot(0, this, [this] { focusQuestion(); });
}

void Tfrmmain::StartHandPaper() {
    QX_SetSampleShowStatus(false, false);
    pnlBottom->hide();
    pnlClient->hide();
    pnlClient2->show();
}

void Tfrmmain::ApplyHeldChanges() {
    // The hold is lifted first, since Changed would otherwise only store the bits again. The
    // exchange empties the mask before the refresh, so a change reported during it is not mixed
    // with the old ones.
    m_holdChanges = false;
    if (const uint32_t changes = std::exchange(m_heldChanges, 0u)) Changed(changes);
}

void Tfrmmain::Changed(uint32_t changes) {
    if (m_holdChanges) {
        // Notices for the times and then the board, both held, come out later as a single call
        // with both bits.
        m_heldChanges |= changes;
        return;
    }
    if (changes & mfcHeader) {
        const TMainFormHeader h = m_model.Header();
        rzlblName->setText(toQString(h.examineeName));
        rzlblNum->setText(toQString(h.examineeNumber));
        RzLabel1->SetFullText(toQString(h.projectTitle));
        RzLabel2->SetFullText(toQString(h.moduleName));
        lblDeviceNo1->setText(h.seat.empty() ? "未设置" : toQString(h.seat));
        lblDeviceNo->setText(toQString(h.deviceId));
        lblKsTime->setText(toQString(h.examLengthText));
        QPixmap photo;
        if (!h.photo.empty())
            photo.loadFromData(reinterpret_cast<const uchar*>(h.photo.data()),
                               static_cast<uint>(h.photo.size()));
        // An empty photo and data that cannot be decoded both leave the pixmap null and end in the
        // placeholder.
        if (photo.isNull()) photo = QX_Picture(TPicture::Photo, QSize(75, 81));
        imgPhoto->setPixmap(photo);
        setWindowTitle(toQString(h.appTitle));
    }
    if (changes & mfcFlags) applyFlags();
    if (changes & mfcTimes) RefreshInfo();
    // The board refresh also reads the current question and every tile, so the smaller refreshes
    // are left out when its bit is set.
    if (changes & mfcBoard) RefreshBoard();
    else if (changes & mfcCurrent) refreshCurrent();
    if ((changes & mfcTiles) && !(changes & mfcBoard)) refreshTiles();
    if (changes & mfcCurrent) {
        RefreshQuestionTypeDec();
        const TMainFormFlags f = m_model.Flags();
        if (QString::fromStdString(f.paperShowWay).toLower() == "single") {
            const TNavButtons nav = NavButtons(m_model.QuestionCount(), m_model.CurrentOrderId());
            btnPrio->setEnabled(nav.prioEnabled);
            btnNext->setEnabled(nav.nextEnabled);
        }
    }
    // A new clock text or name can change a label's width, so the header is laid out after every
    // notice that is applied.
    layoutHeader();
}

// Reads all parts, but rebuilds the panels only when the shape, the flow ids in each part, has
// changed. Going from {1, 2}, {3} to {1, 2, 3} rebuilds; an answer to question 2 leaves the shape
// alone and only updates the states.
void Tfrmmain::RefreshBoard() {
    m_model.TakeChangedTiles();  // every tile is read again below
    m_parts = m_model.Parts();
    const TMainFormFlags f = m_model.Flags();
    std::vector<std::vector<int>> shape;
    for (const auto& p : m_parts) {
        std::vector<int> ids;
        ids.reserve(p.questions.size());
        for (const auto& q : p.questions) ids.push_back(q.flowId);
        shape.push_back(std::move(ids));
    }
    // The cast holds because buildBody gave the scroll area's widget a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(ScrollBox1->widget()->layout());
    if (shape != m_boardShape) {
        // The panels are deleted here, so the pointers in m_panels and the positions in m_tileAt
        // have to go with them.
        for (TfrmQuestGroup* p : m_panels) delete p;
        m_panels.clear();
        m_tileAt.clear();
        m_boardShape = shape;
        // No part has index -1, so showCurrentPart will expand the current part's new panel.
        m_expandedPart = -1;
        int widest = 200;
        for (size_t i = 0; i < m_parts.size(); ++i) {
            auto* panel = new TfrmQuestGroup(ScrollBox1->widget());
            panel->SetPart(m_parts[i], static_cast<int>(i), f.rightToLeft);
            panel->onQuestImageClick = [this](TQuestImage* t) { onTileClick(t); };
            layout->insertWidget(static_cast<int>(i), panel);
            widest = std::max(widest, panel->width());
            m_panels.push_back(panel);
            // The map keeps a list for each flow id, so an id that occurs at several places on the
            // board has all its tiles updated.
            for (size_t k = 0; k < shape[i].size(); ++k)
                m_tileAt[shape[i][k]].emplace_back(static_cast<int>(i), static_cast<int>(k));
        }
        // The horizontal scroll bar is off, so the board must hold the widest panel and the
        // vertical bar: 230 and 14 give 230 + 14 + 2 = 246.
        m_boardWidth = std::max(176, widest + ScrollBox1->verticalScrollBar()->sizeHint().width() + 2);
        pnlViewLeft->setFixedWidth(m_boardWidth);
        sgdSumView->InitSumView(static_cast<int>(m_parts.size()));
    }
    const int cur = m_model.CurrentFlowId();
    for (size_t i = 0; i < m_panels.size(); ++i) m_panels[i]->UpdateStates(m_parts[i], cur);
    // Remembered so that refreshCurrent knows which tile has to lose its mark.
    m_selectedFlow = cur;
    showCurrentPart();
}

// Takes new part heads and keeps the questions already read, which spares a full read for each
// step to another question. Without panels, or with another number of parts, it falls back to
// RefreshBoard.
void Tfrmmain::refreshCurrent() {
    std::vector<TMainFormPart> heads = m_model.PartHeads();
    if (m_panels.empty() || heads.size() != m_parts.size()) {
        RefreshBoard();
        return;
    }
    for (size_t i = 0; i < heads.size(); ++i) {
        // Moving the questions over keeps the positions in m_tileAt valid; m_parts is replaced
        // only after the loop, when its entries have been emptied.
        heads[i].questions = std::move(m_parts[i].questions);
        m_panels[i]->SetLocked(heads[i].locked);
    }
    m_parts = std::move(heads);
    const int cur = m_model.CurrentFlowId();
    if (cur != m_selectedFlow) {
        // One pass clears the old mark and sets the new: going from flow 5 to 6, the tiles of 5
        // get false and those of 6 get true. An id without a tile is skipped.
        for (const int flow : {m_selectedFlow, cur})
            if (const auto it = m_tileAt.find(flow); it != m_tileAt.end())
                for (const auto& [part, k] : it->second)
                    m_panels[static_cast<size_t>(part)]->tile(k)->setSelectMark(flow == cur);
        m_selectedFlow = cur;
    }
    showCurrentPart();
}

// Writes each changed state to m_parts as well as to the tiles, so the copy that refreshCurrent
// carries over agrees with what is shown.
void Tfrmmain::refreshTiles() {
    for (const TMainFormTileState& t : m_model.TakeChangedTiles()) {
        const auto it = m_tileAt.find(t.flowId);
        // A flow id without a tile on the present board has nothing to update.
        if (it == m_tileAt.end()) continue;
        for (const auto& [part, k] : it->second) {
            TMainFormQuestion& q = m_parts[static_cast<size_t>(part)].questions[static_cast<size_t>(k)];
            q.answered = t.answered;
            q.marked = t.marked;
            TQuestImage* tile = m_panels[static_cast<size_t>(part)]->tile(k);
            tile->setDoMark(t.answered);
            tile->setTagMark(t.marked);
        }
    }
}

// The last step of both board refreshes; it indexes m_parts by panel, so the two must have the
// same length by now.
void Tfrmmain::showCurrentPart() {
    const int part = m_model.CurrentPartIndex();
    for (size_t i = 0; i < m_panels.size(); ++i)
        sgdSumView->SetSumViewInfo(static_cast<int>(i) + 1, m_parts[i].title,
                                   static_cast<int>(m_parts[i].questions.size()), m_parts[i].timeLimitMinutes,
                                   m_parts[i].locked);
    // Done only on a change of part, so a refresh within the same part leaves the panels folded or
    // open as they are.
    if (part != m_expandedPart && part >= 0 && part < panelCount()) {
        m_panels[static_cast<size_t>(part)]->SetExpanded(true);
        m_expandedPart = part;
    }
    // The current part's description, clock labels and worked-example link.
    if (part >= 0 && part < static_cast<int>(m_parts.size())) {
        const TMainFormPart& p = m_parts[static_cast<size_t>(part)];
        lblPartLeftName->setVisible(p.hasTimeLimit);
        lblPartLeft->setVisible(p.hasTimeLimit);
        // The link needs a packed example and a sample time of 0 or more; a negative time hides
        // it.
        lblShowSample->setVisible(p.sampleTime >= 0 && !p.sampleBase64Zip.empty());
        // Comparing with the text last loaded spares a reload when the current question moves
        // within one part.
        if (p.descriptionRtf != m_descRtf) {
            m_descRtf = p.descriptionRtf;
            loadPartDescription();
        }
        pnlQueTitle->setVisible(p.descriptionVisible);
    }
}

void Tfrmmain::loadPartDescription() {
    rvDescription->LoadRtf(m_descRtf);  // a description that is not RTF leaves the pane empty
    fitDescriptions();
}

void Tfrmmain::fitDescriptions() {
    // Each pane as high as its text at the present width, within bounds that keep the question
    // view the larger part of the page.
    rvDescription->setFixedHeight(std::max(30, std::min(rvDescription->ContentHeight(), 160)));
    // A text 350 high is cut to 200, one of 120 keeps its height, and an emptied document closes
    // the pane to 0.
    if (rvQueDec->height() > 0 || !rvQueDec->document()->isEmpty())
        rvQueDec->setFixedHeight(rvQueDec->document()->isEmpty() ? 0
                                                                 : std::min(rvQueDec->ContentHeight(), 200));
    // Comes last, because it adds up the heights just set.
    QX_Adjust_ScrollBoxQuestDesc_Height();
}

void Tfrmmain::RefreshInfo() {
    const TMainFormTimes t = m_model.Times();
    lblLeftTime->setText(toQString(t.leftTime));
    // No layout manager sizes the header's clocks, so a longer text would be cut off without this.
    lblLeftTime->adjustSize();
    lblLeftTime2->setText(toQString(t.leftTime2));
    lblLeftTime2->adjustSize();
    lblExamLeftTime2->setVisible(t.showLeftTime2);
    lblLeftTime2->setVisible(t.showLeftTime2);
    lblPartLeft->setText(toQString(t.partLeftTime));
    // The part clock turns red for its last five minutes.
    const QColor partColour = t.partLeftRed ? QColor(0xFF, 0x00, 0x00) : QColor(0xFF, 0x78, 0x00);
    setTextColour(lblPartLeftName, partColour);
    setTextColour(lblPartLeft, partColour);
    lblQuestFinishInfo->setText(toQString(t.finishInfo));
}

// Sets the pane's visibility at each call, but loads the text only when the question type has
// changed since the last load.
void Tfrmmain::RefreshQuestionTypeDec() {
    if (m_model.Flags().packageShowWay == "Whole") return;
    try {
        const TMainFormTypeDesc d = m_model.QuestionTypeDesc();
        rvQueDec->setVisible(d.visible);
        if (d.typeId != LastTypeId) {
            // Noted before the load, so a description that throws is logged once and not tried
            // again at every refresh of the same type.
            LastTypeId = d.typeId;
            if (d.rtf.empty()) {
                rvQueDec->setFixedHeight(0);
            } else {
                rvQueDec->LoadRtf(d.rtf);
                fitDescriptions();
            }
        }
        pnlViewCenter->setVisible(true);
    } catch (...) {
        // A description that cannot be shown leaves the pane as it was.
        WriteLog(m_log, lt_Error, "Tfrmmain.RefreshQuestionTypeDec",
                 "description not shown: " + CurrentExceptionText());
    }
}

// Opens the description to the height of its panes. It resets the arrow too, so each new fit also
// unfolds a description that was collapsed.
void Tfrmmain::QX_Adjust_ScrollBoxQuestDesc_Height() {
    lblCollapse->setText("^");
    lblCollapse->setToolTip("收起");
    // From the panes' own heights: a layout's size hint may still hold the previous text.
    const int titleHeight =
        std::max({rvDescription->height(), Panel3->isVisibleTo(pnlQueTitle) ? Panel3->sizeHint().height() : 0,
                  lblCollapse->sizeHint().height()});
    // A title row of 60 and a type description of 40 give 60 + 42 + 8 = 110; of a splitter 700
    // high, 590 are left for the question view.
    const int h = (pnlQueTitle->isVisibleTo(ScrollBoxQuestDesc) ? titleHeight : 0) +
                  (rvQueDec->isVisibleTo(ScrollBoxQuestDesc) ? rvQueDec->height() + 2 : 0) + 8;
    // The question view asks for at least 100; when the two sizes exceed the splitter's height, it
    // scales them to fit.
    splDescription->setSizes({h, std::max(100, splDescription->height() - h)});
}

void Tfrmmain::setDescCollapsed(bool collapsed) {
    if (collapsed) {
        lblCollapse->setText("v");
        lblCollapse->setToolTip("展开");
        // Forty pixels stay open, so the arrow that unfolds the pane remains in reach.
        splDescription->setSizes({40, std::max(100, splDescription->height() - 40)});
    } else {
        QX_Adjust_ScrollBoxQuestDesc_Height();
    }
}

void Tfrmmain::onQuestOrderChange() {
    RefreshQuestionTypeDec();
    // Another current question means leaving the parts page; the -1 is not read on this path.
    ShowClient(true, -1);
    const TMainFormFlags f = m_model.Flags();
    if (QString::fromStdString(f.paperShowWay).toLower() == "single") {
        const TNavButtons nav = NavButtons(m_model.QuestionCount(), m_model.CurrentOrderId());
        btnPrio->setEnabled(nav.prioEnabled);
        btnNext->setEnabled(nav.nextEnabled);
    }
}

// Switches between the question page and the parts page. For the parts page, iGroupIndex is the
// part whose worked example is to be shown, and -1 leaves the choice to the model's next part; if
// there is none, an example still open is closed.
void Tfrmmain::ShowClient(bool AShQuest, int iGroupIndex) {
    if (AShQuest) {
        pgcClient->setCurrentIndex(0);
        return;
    }
    // Read before the page is shown, since this also fills the grid's rows with the parts' titles,
    // limits and locks.
    RefreshBoard();
    lblAskSel->setText(m_model.AllPartsDone() ? "所有部分已经作答完成。" : "请选择一个部分进入作答！");
    sgdSumView->update();
    pgcClient->setCurrentIndex(1);
    // Follows the page switch, because a page of the stack may not have its final size before it
    // is shown.
    layoutLockPanel();
    const int index = iGroupIndex == -1 ? m_model.NextPartIndex() : iGroupIndex;
    if (index >= 0) ShowClientSample(index, true);
    else if (bRtfFile_Sample || pnlWebBro->isVisible()) QX_SetSampleShowStatus(false, false);
}

}  // namespace qx
