#include "views/base/quest_show_base.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <nlohmann/json.hpp>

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
#include "richtext/qt/rich_edit_value.h"
#include "views/answer/answer_record_routes.h"
#include "views/answer/answer_values.h"
#include "views/base/pen_dispatch.h"
#include "views/pen/pen_pad.h"
#include "views/base/pictures.h"
#include "views/base/picture_button.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"
#include "views/editors/rich_editor.h"
#include "views/frame/theme.h"
#include "views/frame/window_messages.h"

namespace qx {

TfrmQuestShowBase::TfrmQuestShowBase(QWidget* parent, TSessionState* session)
    : QWidget(parent), m_session(session ? session : &Session()) {
    resize(661, 590);
    setFont(QX_Font("Tahoma", 8));
    qx_BackGround_Color = TColorToQColor(kOptionColor);
    m_session->iQuestionGroupShowType = 0;
    if (m_session->g_StuExamInfo) qx_EncryptKey = m_session->g_StuExamInfo->PermitCardID;
    if (const auto& tk = m_session->g_LocalParam.TkConfigInfo()) {
        Package.PaperShowWay = tk->PaperShowWay.empty() ? "Single" : tk->PaperShowWay;
        Package.JudgeQuestDescType = tk->JudgeQuestDescType;
        Package.FillQustChoiceColumns = tk->FillQustChoiceColumns;
        Package.SAQInWay = tk->SAQInWay;
        Package.ShowQuestScore = tk->ShowQuestScore;
    }

    // The button group's own holders, used until a view supplies its own.
    m_buttonBar = new QWidget(this);
    m_buttonBar->hide();
    auto* h = new QHBoxLayout(m_buttonBar);
    h->setContentsMargins(4, 2, 4, 2);
    h->setSpacing(8);
    for (int i = 0; i < 5; ++i) {
        auto* slot = new QWidget(m_buttonBar);
        auto* l = new QHBoxLayout(slot);
        l->setContentsMargins(0, 0, 0, 0);
        h->addWidget(slot);
        m_rvGroup[i] = slot;
    }
    h->addStretch(1);

    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction("自动切换到下一题", this, &TfrmQuestShowBase::N1Click);
    N2 = PopupMenu1->addAction("手动切换到下一题", this, &TfrmQuestShowBase::N2Click);
    N1->setCheckable(true);
    N2->setCheckable(true);
    N2->setChecked(true);
    PopupMenu1->addSeparator();
    auto* zoomGroup = new QActionGroup(this);
    auto zoomItem = [&](const char* text, int zoom, bool visible) {
        QAction* a = PopupMenu1->addAction(text);
        a->setCheckable(true);
        a->setVisible(visible);
        zoomGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, zoom] { emit zoomRequested(zoom); });
        return a;
    };
    NOrgSize = zoomItem("原始大小", 0, true);
    NOrgSize->setChecked(true);
    NZoomOut1 = zoomItem("缩小50%", -3, true);
    NZoomIn1 = zoomItem("放大50%", 3, true);
    NZoomIn2 = zoomItem("放大60%", 6, false);
    NZoomIn3 = zoomItem("放大100%", 9, true);
    PopupMenu1->addSeparator();
    NSwitchFullShow = PopupMenu1->addAction("切换显示");
    miMockAutoExam = PopupMenu1->addAction("暂停模考自动作答", this, &TfrmQuestShowBase::miMockAutoExamClick);
    miMockAutoExam->setVisible(false);

    qx_pnlQuestionID.clear();
}

TfrmQuestShowBase::~TfrmQuestShowBase() {
    ClearQuestionControls();
    qx_pnlQuestionID_Free();
}

// ---- host operations -------------------------------------------------------------------------

void TfrmQuestShowBase::ShowPaper(TPaper* paper, TPaperAnswer* answers, TQXConfig* config, IPaperEventPtr paperEvent) {
    m_paperInfo = paper;
    m_paperanswer = answers;
    m_Config = config;
    m_paperEvent = std::move(paperEvent);
    if (!m_paperEvent) return;
    const TStringDictionary params = m_paperEvent->fnGetSaveAnswerParams();
    auto get = [&](const char* k) {
        auto it = params.find(k);
        return it == params.end() ? std::string() : it->second;
    };
    m_sSvrChcID = get("SvrChCID");
    m_StuPermitcardId = get("StuPermitcardId");
    if (qx_EncryptKey.empty()) qx_EncryptKey = m_StuPermitcardId;
    AnsRec.m_StuNO = get("StudentNo");
    AnsRec.StuPermitcardId = m_StuPermitcardId;
    AnsRec.serverstarttime = get("serverstarttime");
    // The record copies go to the upload queue and the backup folder in the program folder.
    const TAnswerCopyFolders copies =
        MakeAnswerCopyFolders(get("ProgramFolder"), m_sSvrChcID, m_StuPermitcardId, AnsRec.m_StuNO);
    AnsRec.m_answerpath = copies.answerFolder;
    AnsRec.m_backuppahth = copies.backupFolder;
    // Every answer-log entry carries its question id at the paper's id length, set from here on.
    qx_set_serverstarttime();
    ConfigureAnswerRecords();
}

std::string TfrmQuestShowBase::SetExtData(const std::string& jsData) {
    const auto js = nlohmann::json::parse(jsData, nullptr, false);
    if (js.is_object()) {
        auto it = js.find("QX_Debug");
        if (it != js.end() && it->is_number_integer() && it->get<int>() == 1) bPaperShowDebug = !bPaperShowDebug;
    }
    return {};
}

bool TfrmQuestShowBase::event(QEvent* e) {
    if (const TQxMessageEvent* m = asQxMessage(e); m && m->msg() == WM_hw_pen_msg) {
        if (m_penPad) DispatchPenMessages(*m_penPad, m->wParam());
        return true;
    }
    return QWidget::event(e);
}

// ---- registry --------------------------------------------------------------------------------

std::string TfrmQuestShowBase::KeyOf(TQuestion* q) const { return q ? q->Get_QuestionKey() : std::string(); }

TQuestionAnswer* TfrmQuestShowBase::AnswerOf(TQuestion* q) const {
    if (!q || !m_paperanswer) return nullptr;
    return m_paperanswer->FindAnswer(q->Get_QuestionKey());
}

TQuestionControls& TfrmQuestShowBase::Register(TQuestion* q) {
    auto& slot = m_controls[KeyOf(q)];
    if (!slot) slot = std::make_unique<TQuestionControls>(*this, q);
    return *slot;
}

void TfrmQuestShowBase::Bind(QObject* w, TQuestion* q, TQuestionControls&) {
    m_widgetQuestion[w] = q;
    connect(w, &QObject::destroyed, this, [this, w] { m_widgetQuestion.erase(w); });
}

TQuestionControls* TfrmQuestShowBase::ControlsOf(const std::string& key) const {
    auto it = m_controls.find(key);
    return it == m_controls.end() ? nullptr : it->second.get();
}

TQuestion* TfrmQuestShowBase::QuestionOf(const QObject* w) const {
    auto it = m_widgetQuestion.find(w);
    return it == m_widgetQuestion.end() ? nullptr : it->second;
}

TQuestionControls* TfrmQuestShowBase::ControlsOfWidget(const QObject* w) const {
    TQuestion* q = QuestionOf(w);
    return q ? ControlsOf(q->Get_QuestionKey()) : nullptr;
}

void TfrmQuestShowBase::ClearQuestionControls() {
    for (auto& [w, q] : m_widgetQuestion) disconnect(w, nullptr, this, nullptr);
    m_widgetQuestion.clear();
    m_controls.clear();
    lstRichEdit.clear();
    m_CurrentAnsObj = nullptr;
}

IAnswerControls* TfrmQuestShowBase::CurrentAnswerControls() { return ControlsOf(KeyOf(fnGetCurrentQuestion())); }

std::vector<IAnswerControls*> TfrmQuestShowBase::AllAnswerControls() {
    std::vector<IAnswerControls*> out;
    for (auto& [k, c] : m_controls) out.push_back(c.get());
    return out;
}

std::string TfrmQuestShowBase::EditorValue(TQXRichEdit* e) const {
    std::string error;
    std::string v = QX_SimpleRichEdit_RichText_Get(e, true, qx_Encrypt.get(), qx_EncryptKey, &error);
    if (!error.empty() && Log) Log->Error("TfrmQuestShowBase.QX_SimpleRichEdit_RichText_Get", " QXDEBUG: " + error);
    return v;
}

bool TfrmQuestShowBase::SetEditorValue(TQXRichEdit* e, const std::string& value) const {
    bool ok = false;
    std::string error;
    e->RestoreHtml([&] { ok = QX_SimpleRichEdit_RichText_Set(e, value, true, qx_Encrypt.get(), qx_EncryptKey, &error); });
    if (!error.empty() && Log) Log->Error("TfrmQuestShowBase.QX_SimpleRichEdit_RichText_Set", " QXDEBUG: " + error);
    return ok;
}

// ---- reporting ---------------------------------------------------------------------------------

void TfrmQuestShowBase::SetImageBackColor() {
    if (!m_paperEvent) return;
    try {
        m_paperEvent->OnDoSetImageBackColor();
    } catch (...) {
        // the board's refresh never stops an answer
    }
}

void TfrmQuestShowBase::ReportAnswer(TQuestion* q, uint8_t cmd, const std::string& value) {
    if (m_paperEvent && q) m_paperEvent->OnDoCurrentQuestion(q->Get_QuestionKey(), cmd, value);
}

// ---- button group --------------------------------------------------------------------------------

void TfrmQuestShowBase::SetButtonGroupSlots(const std::array<QWidget*, 5>& holders) {
    for (int i = 0; i < 5; ++i) m_rvGroup[i] = holders[i];
}

QWidget* TfrmQuestShowBase::SlotHolder(int i) const { return m_rvGroup[i]; }

namespace {

void EmptySlot(QWidget* slot) {
    if (!slot) return;
    for (QObject* c : slot->children())
        if (auto* w = qobject_cast<QWidget*>(c)) {
            w->hide();
            w->deleteLater();
        }
}

void PutInSlot(QWidget* slot, QWidget* w) {
    if (!slot) return;
    w->setParent(slot);
    if (slot->layout()) slot->layout()->addWidget(w);
    w->show();
}

}  // namespace

void TfrmQuestShowBase::CreateExtBtnGroup(QWidget* pnl, int nLeft, int nTop, TQuestion* quest, TQuestionAnswer* answer) {
    if (Package.PaperShowWay == "Whole" || !pnl) return;
    m_currentquestion = nullptr;
    CreateExtBtnGroup_Whole(pnl, nLeft, nTop, quest, answer, false);
}

void TfrmQuestShowBase::CreateExtBtnGroup_Whole(QWidget* pnl, int nLeft, int nTop, TQuestion* quest,
                                                TQuestionAnswer* answer, bool bRefresh) {
    if (bRefresh) {
        if (!bShowPaper) CreateNextPrioButton_Whole(nLeft, nTop, quest, answer, true);
        return;
    }
    if (!pnl) return;
    EmptySlot(SlotHolder(0));
    btnMark = new TPictureButton;
    btnMark->setFixedSize(94, 42);
    m_currentquestion = quest;
    btnMark->SetPicture(answer && answer->Mark == 1 ? TViewPicture::img02 : TViewPicture::img00);
    Bind(btnMark, quest, Register(quest));
    connect(btnMark, &TPictureButton::clicked, this, [this] { DoMarkClick(btnMark); });
    connect(btnMark, &TPictureButton::entered, this, &TfrmQuestShowBase::DoOnMouseEnter);
    connect(btnMark, &TPictureButton::left, this, &TfrmQuestShowBase::DoOnMouseLeave);
    PutInSlot(SlotHolder(0), btnMark);
    if (Package.PaperShowWay == "Whole")
        CreateNextPrioButton_Whole(nLeft, nTop, quest, answer, false);
    else
        CreateNextPrioButton(nLeft, nTop, quest, answer);

    if (m_Config && QString::fromStdString(m_Config->ProductClassify()).toLower() == "personal") {
        // The collect and answer buttons sit side by side in a row below the question's
        // widgets, so they hide neither each other nor an option.
        auto* row = new QWidget;
        row->setObjectName("collectRow");
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(nLeft, 4, 0, 4);
        h->setSpacing(10);
        auto make = [&](const char* caption) {
            auto* b = new QPushButton(QString::fromUtf8(caption), row);
            b->setFont(QX_Font("宋体", 14));
            b->setIcon(QIcon(QX_ViewPicture(TViewPicture::imgCollect)));
            b->setFixedSize(120, 40);
            h->addWidget(b);
            Bind(b, quest, Register(quest));
            return b;
        };
        btnCollect = make("收藏");
        connect(btnCollect, &QPushButton::clicked, this, [this] { DoCollectClick(btnCollect); });
        if (m_Config->CanSeeAnswerAndAnalyze()) {
            btnStdAnswer = make("答案");
            connect(btnStdAnswer, &QPushButton::clicked, this, [this] { DoShowStdAnswer(btnStdAnswer); });
        }
        h->addStretch(1);
        if (auto* grid = qobject_cast<QGridLayout*>(pnl->layout())) {
            grid->addWidget(row, grid->rowCount(), 0, 1, -1);
        } else if (auto* box = qobject_cast<QBoxLayout*>(pnl->layout())) {
            if (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop) {
                box->addWidget(row);
            } else {
                // A row of its own widgets: the buttons go below it.
                row->setParent(pnl->parentWidget());
                if (auto* outer = pnl->parentWidget() ? qobject_cast<QBoxLayout*>(pnl->parentWidget()->layout()) : nullptr)
                    outer->insertWidget(outer->indexOf(pnl) + 1, row);
            }
        } else {
            // Widgets placed by position: the panel grows by the row.
            const int top = pnl->height();
            row->setParent(pnl);
            row->setGeometry(0, top, std::max(pnl->width(), 400), 48);
            if (pnl->minimumHeight() == pnl->maximumHeight()) pnl->setFixedHeight(top + 48);
            else pnl->resize(pnl->width(), top + 48);
        }
        row->show();
    }
}

void TfrmQuestShowBase::CreateNextPrioButton(int nLeft, int nTop, TQuestion* quest, TQuestionAnswer* answer) {
    CreateNextPrioButton_Whole(nLeft, nTop, quest, answer, false);
}

void TfrmQuestShowBase::CreateNextPrioButton_Whole(int, int, TQuestion* quest, TQuestionAnswer*, bool bRefresh) {
    if (!quest) return;
    m_bIsFstInGroup = IsFirstQuestInGroup(quest);
    m_bIsLstInGroup = IsLastQuestionInGroup(quest, m_bIsLstPart);
    const auto prioPicture = [&] {
        if (quest->QFlowID == 0) return TViewPicture::imgPrioGroup03;
        return m_bIsFstInGroup ? TViewPicture::imgPrioGroup01 : TViewPicture::Img04;
    };
    const auto nextPicture = [&] {
        if (m_bIsLstInGroup) return m_bIsLstPart ? TViewPicture::imgNextGroup03 : TViewPicture::imgNextGroup01;
        return TViewPicture::Img06;
    };
    if (bRefresh) {
        if (btnPrio) {
            btnPrio->SetPicture(prioPicture());
            btnPrio->setEnabled(m_currentquestion && m_currentquestion->QFlowID > 0);
        }
        if (btnNext) {
            btnNext->SetPicture(nextPicture());
            btnNext->setEnabled(!(m_currentquestion && m_currentquestion->IsLastQuestion));
        }
        if (btnConn) btnConn->SetPicture(m_saveErr.empty() ? TViewPicture::img10 : TViewPicture::img11);
        DoOnMouseLeave();
        return;
    }
    EmptySlot(SlotHolder(1));
    btnPrio = new TPictureButton;
    btnPrio->setObjectName("btnPrio");
    btnPrio->setFixedSize(130, 40);
    btnPrio->SetPicture(prioPicture());
    Bind(btnPrio, quest, Register(quest));
    connect(btnPrio, &TPictureButton::clicked, this, [this] { GoToPrioQuestion(btnPrio); });
    connect(btnPrio, &TPictureButton::entered, this, &TfrmQuestShowBase::DoOnMouseEnterPri);
    connect(btnPrio, &TPictureButton::left, this, &TfrmQuestShowBase::DoOnMouseLeavePri);
    PutInSlot(SlotHolder(1), btnPrio);

    EmptySlot(SlotHolder(2));
    btnNext = new TPictureButton;
    btnNext->setObjectName("btnnext");
    btnNext->setFixedSize(130, 40);
    btnNext->SetPicture(nextPicture());
    Bind(btnNext, quest, Register(quest));
    connect(btnNext, &TPictureButton::clicked, this, [this] { GoToNextQuestion(btnNext); });
    connect(btnNext, &TPictureButton::entered, this, &TfrmQuestShowBase::DoOnMouseEnterNext);
    connect(btnNext, &TPictureButton::left, this, &TfrmQuestShowBase::DoOnMouseLeaveNext);
    PutInSlot(SlotHolder(2), btnNext);

    EmptySlot(SlotHolder(3));
    btnConn = new TPictureButton;
    btnConn->setObjectName("btnConn");
    btnConn->setFixedSize(58, 28);
    btnConn->SetPicture(m_saveErr.empty() ? TViewPicture::img10 : TViewPicture::img11);
    connect(btnConn, &TPictureButton::doubleClicked, this, [this] { DoOffLineClick(btnConn); });
    PutInSlot(SlotHolder(3), btnConn);

    EmptySlot(SlotHolder(4));
    btnCalc = new TPictureButton;
    btnCalc->setObjectName("btnCalc");
    btnCalc->setFixedSize(94, 42);
    btnCalc->SetPicture(TViewPicture::img16);
    connect(btnCalc, &TPictureButton::clicked, this, &TfrmQuestShowBase::showCalc);
    connect(btnCalc, &TPictureButton::entered, this, [this] { btnCalc->SetPicture(TViewPicture::img17); });
    connect(btnCalc, &TPictureButton::left, this, [this] { btnCalc->SetPicture(TViewPicture::img16); });
    PutInSlot(SlotHolder(4), btnCalc);
}

bool TfrmQuestShowBase::IsFirstQuestInGroup(TQuestion* quest) const {
    return m_paperInfo && quest && qx::IsFirstQuestInGroup(*m_paperInfo, *quest);
}

bool TfrmQuestShowBase::IsLastQuestionInGroup(TQuestion* quest, bool& isLastGroup) const {
    isLastGroup = false;
    return m_paperInfo && quest && qx::IsLastQuestionInGroup(*m_paperInfo, *quest, isLastGroup);
}

void TfrmQuestShowBase::GoToNextQuestion(QObject* sender) {
    if (m_nextEvent) m_nextEvent(sender);
}

void TfrmQuestShowBase::GoToPrioQuestion(QObject* sender) {
    if (m_priEvent) m_priEvent(sender);
}

void TfrmQuestShowBase::DoOnMouseEnter() {
    if (!btnMark || !m_currentquestion) return;
    TQuestionAnswer* a = AnswerOf(m_currentquestion);
    btnMark->SetPicture(a && a->Mark == 1 ? TViewPicture::img03 : TViewPicture::img01);
}

void TfrmQuestShowBase::DoOnMouseLeave() {
    if (!btnMark || !m_currentquestion) return;
    TQuestionAnswer* a = AnswerOf(m_currentquestion);
    btnMark->SetPicture(a && a->Mark == 1 ? TViewPicture::img02 : TViewPicture::img00);
}

void TfrmQuestShowBase::DoOnMouseEnterNext() {
    if (!btnNext) return;
    if (m_bIsLstInGroup) btnNext->SetPicture(m_bIsLstPart ? TViewPicture::imgNextGroup03 : TViewPicture::imgNextGroup01);
    else btnNext->SetPicture(TViewPicture::Img07);
}

void TfrmQuestShowBase::DoOnMouseLeaveNext() {
    if (!btnNext) return;
    if (m_bIsLstInGroup) btnNext->SetPicture(m_bIsLstPart ? TViewPicture::imgNextGroup03 : TViewPicture::imgNextGroup02);
    else btnNext->SetPicture(TViewPicture::Img06);
}

void TfrmQuestShowBase::DoOnMouseEnterPri() {
    if (!btnPrio) return;
    TQuestion* q = QuestionOf(btnPrio);
    if (q && q->QFlowID == 0) btnPrio->SetPicture(TViewPicture::imgPrioGroup03);
    else btnPrio->SetPicture(m_bIsFstInGroup ? TViewPicture::imgPrioGroup01 : TViewPicture::Img05);
}

void TfrmQuestShowBase::DoOnMouseLeavePri() {
    if (!btnPrio) return;
    TQuestion* q = QuestionOf(btnPrio);
    if (q && q->QFlowID == 0) btnPrio->SetPicture(TViewPicture::imgPrioGroup03);
    else btnPrio->SetPicture(m_bIsFstInGroup ? TViewPicture::imgPrioGroup02 : TViewPicture::Img04);
}

void TfrmQuestShowBase::showCalc() {
    if (m_paperEvent) m_paperEvent->pdShowC();
}

void TfrmQuestShowBase::DoOffLineClick(QObject*) {
    if (m_ConnectState != 0 && m_paperEvent) m_paperEvent->AloneHand();
}

// ---- menu ----------------------------------------------------------------------------------------

void TfrmQuestShowBase::N1Click() {
    N2->setChecked(false);
    N1->setChecked(true);
    IsAutoSwitch = true;
    iAutoManu = 0;
}

void TfrmQuestShowBase::N2Click() {
    N2->setChecked(true);
    N1->setChecked(false);
    IsAutoSwitch = false;
    iAutoManu = 1;
}

void TfrmQuestShowBase::showmenu(const QPoint& globalPos) {
    if (qx_bMockExam) {
        miMockAutoExam->setVisible(qx_bAutoExam());
        if (qx_bAutoExam()) miMockAutoExam->setText(qx_bAutoExam2() ? "暂停模考自动作答" : "继续模考自动作答");
    }
    PopupMenu1->popup(globalPos);
}

void TfrmQuestShowBase::miMockAutoExamClick() {
    if (Set_qx_bAutoExam2) Set_qx_bAutoExam2(!qx_bAutoExam2());
}

// ---- display helpers -------------------------------------------------------------------------------

void TfrmQuestShowBase::ZoomRichViewEditShow(TRichTextBlock* rve, TZoom zoom) {
    QX_ZoomRichViewEditShow(zoom);
    if (rve) rve->ApplyZoom(m_VZoomParam);
}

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
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(p);
    label->setCursor(Qt::PointingHandCursor);
}

void TfrmQuestShowBase::QX_LabelMouseLeave(QLabel* label) {
    if (!label) return;
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, TColorToQColor(12481302));
    label->setPalette(p);
    label->unsetCursor();
}

void TfrmQuestShowBase::QX_AddToRichEditList(TRichTextBlock* rve) { lstRichEdit.emplace_back(rve); }

void TfrmQuestShowBase::QX_RefreshAllRichView() {
    for (auto& r : lstRichEdit)
        if (r) r->ApplyZoom(m_VZoomParam);
}

bool TfrmQuestShowBase::QX_GenLastQuestionScrollUpArea(TQuestionPage* rv) {
    if (!qx_bLastQuestionCanScrollUp || !rv) return false;
    const int view = rv->parentWidget() ? rv->parentWidget()->height() : rv->height();
    rv->AddSpace(ScrollUpParagraphs(view) * rv->fontMetrics().lineSpacing());
    return true;
}

int TfrmQuestShowBase::qx_getQuestionGroupShowType(int QPartID) const {
    if (!m_paperInfo || QPartID < 0 || QPartID >= static_cast<int>(m_paperInfo->ClassifyList.size())) return 0;
    return m_paperInfo->ClassifyList[QPartID]->QuestionGroupShowType;
}

bool TfrmQuestShowBase::qx_pnlQuestionID_Init(bool bSetVisible) {
    if (bSetVisible) {
        if (qx_subpanel) qx_subpanel->move(qx_subpanel->x(), 0);
        for (auto& t : qx_pnlQuestionID)
            if (t) t->hide();
        return true;
    }
    qx_pnlQuestionID.resize(50);
    for (int i = 0; i < 50; ++i) {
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

void TfrmQuestShowBase::qx_pnlQuestionID_Free() {
    for (auto& t : qx_pnlQuestionID) delete t.data();
    qx_pnlQuestionID.clear();
}

QWidget* TfrmQuestShowBase::qx_pnlQuestion_Create() {
    auto* p = new QWidget;
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, TColorToQColor(kOptionColor));
    p->setPalette(pal);
    p->resize(200, 80);
    return p;
}

TQuestionPage* TfrmQuestShowBase::qx_rvQuestion_Create() { return nullptr; }

void TfrmQuestShowBase::ColourTile(TQuestion* sub, bool answered) {
    const int k = sub->QFlowID - qx_SubQuestionList0_QFlowID + 1;
    if (k < 1 || k >= static_cast<int>(qx_pnlQuestionID.size()) + 1) return;
    QLabel* tile = qx_pnlQuestionID[k - 1];
    if (!tile) return;
    QPalette p = tile->palette();
    p.setColor(QPalette::Window, answered ? QColor(29, 125, 202) : QColor(166, 202, 240));
    p.setColor(QPalette::WindowText, answered ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    tile->setPalette(p);
}

// ---- paste, copy and the insert state -------------------------------------------------------------

void TfrmQuestShowBase::QX_Paste(QWidget* aControl) {
    QWidget* target = aControl ? aControl : qx_LastEditObject.data();
    if (!target) return;
    target->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString(QChar(22)));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, QString(QChar(22)));
    QApplication::sendEvent(target, &release);
}

void TfrmQuestShowBase::QX_Copy(QTextEdit* rv) {
    if (!rv) return;
    rv->setFocus();
    const QString text = rv->textCursor().selectedText();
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
    if (!e) return;
    qx_LastEditObject = e;
    // Overwriting cannot be switched on (Insert is blocked): the label shows inserting.
    if (qx_lblInsertKeyState) qx_lblInsertKeyState->setText("【插入】");
}

void TfrmQuestShowBase::QX_Ime_MenuItem_OnClick() {
    if (auto* e = qobject_cast<TQXRichEdit*>(qx_LastEditObject.data())) e->setFocus();
}

void TfrmQuestShowBase::QX_RichEditOnKeyUp(QObject* sender, int) {
    if (qobject_cast<TQXRichEdit*>(sender) && qx_lblInsertKeyState) qx_lblInsertKeyState->setText("【插入】");
}

// ---- answer records ---------------------------------------------------------------------------------

void TfrmQuestShowBase::ConfigureAnswerRecords() {
    TRecordSession s;
    s.clientDataPath = m_Config ? m_Config->ClientDataPath() : std::string();
    s.admissionNumber = m_StuPermitcardId;
    s.sessionId = m_sSvrChcID;
    s.ext = m_ClientFileExt.sStuAnsFileExt;
    // The session's integrity factor: the resume and the hand-in check read the records with it.
    s.integrityFactor = TStuRltFileVerifyExt::GetBeiKaoFactor();
    s.answerFolder = AnsRec.m_answerpath;
    s.backupFolder = AnsRec.m_backuppahth;
    s.epaperMode = m_session->EPAPER.bEpaperMode;
    s.epaperMode3 = m_session->EPAPER.bEpaperMode3;
    if (m_session->g_StuExamInfo) s.orderId = static_cast<uint8_t>(m_session->g_StuExamInfo->OrderID & 0xFF);
    m_writer = m_copyIo ? std::make_unique<TAnswerRecordWriter>(s, *m_copyIo) : std::make_unique<TAnswerRecordWriter>(s);
    TSaverHooks hooks;
    hooks.groupState = [this] {
        TRecordGroupState g;
        if (m_paperEvent)
            m_paperEvent->fnGetGroupID(g.groupIds, g.groupLeftTimes, g.groupSampleLeftTimes, g.marks, g.answers,
                                       g.currentGroupId, g.localIp, g.wholeTimeLeft, g.groupLocks);
        return g;
    };
    hooks.fetchEventLog = [this] {
        return m_session->QX_GetCurrentLogList ? m_session->QX_GetCurrentLogList() : std::string();
    };
    hooks.now = [this] { return m_session->QX_Now != 0 ? m_session->QX_Now : Clock().Now(); };
    m_saver = std::make_unique<TAnswerSaver>(*m_writer, hooks);
}

void TfrmQuestShowBase::ShowSaveNotice(const std::string& text) {
    if (Log) Log->Warn("TfrmQuestShowBase", text);
}

static TfrmQuestShowBase::TSaveObserver& saveObserver() {
    static TfrmQuestShowBase::TSaveObserver observer;
    return observer;
}

void TfrmQuestShowBase::SetSaveObserver(TSaveObserver observer) { saveObserver() = std::move(observer); }

void TfrmQuestShowBase::HandleSaveResults(std::vector<TRecordResult> results, const char* source) {
    if (saveObserver()) saveObserver()(results);
    for (const TRecordResult& r : results) {
        const std::string notice = RecordStatusMessage(r.status);
        if (!notice.empty()) ShowSaveNotice(notice);
        if (!r.failedCopies.empty() && Log)
            for (const auto& f : r.failedCopies) Log->Error(source, "答案副本保存失败: " + f);
        if ((r.status == TRecordStatus::WriteFailed || r.status == TRecordStatus::UnsafeName) && Log)
            Log->Error(source, "答案保存失败: " + r.error);
    }
    m_lastSaveResults = std::move(results);
}

TSaveRequest TfrmQuestShowBase::BuildSaveRequest(QObject* w, TQuestion* q) {
    TSaveRequest req;
    req.questionId = q->QuestionID;
    req.subQuestionId = q->subquestionid;
    req.kind = q->QuestionType;
    req.flowId = q->QFlowID;
    req.partLayout = iQuestionGroupShowType2;
    if (auto* ext = dynamic_cast<TExternalQuestion*>(q)) req.optionOrders = ext->OptionOrders;
    TQuestionControls* c = ControlsOf(KeyOf(q));
    std::vector<bool> checked;
    if (c)
        for (const auto& b : c->options) checked.push_back(b && b->isChecked());
    if (req.kind == 2) {
        req.value = MultiChoiceValue(checked);
    } else if (req.kind == 3) {
        req.value = m_CurrentAns;
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        req.buttonChecked = button->isChecked();
        if (button->isChecked()) req.value = button->toolTip().toStdString();
        else if (req.partLayout == 2) req.value = SingleChoiceValue(checked);
    }
    return req;
}

void TfrmQuestShowBase::SavePendingAnswerOfOther(TQuestion* q) {
    if (m_CurrentAnsObj && QuestionOf(m_CurrentAnsObj) != q) DoSaveAns();
}

void TfrmQuestShowBase::DoSaveAns() {
    struct ClearSave {
        TSessionState* s;
        ~ClearSave() { s->qx_bSave = false; }
    } clear{m_session};
    try {
        QObject* obj = m_CurrentAnsObj;
        TQuestion* q = obj ? QuestionOf(obj) : nullptr;
        if (!obj && m_session->qx_bSave && m_currentquestion) {
            if (TQuestionControls* c = ControlsOf(KeyOf(m_currentquestion))) {
                if (!c->options.empty()) obj = c->options[0];
                else if (!c->blanks.empty()) obj = c->blanks[0];
                else if (!c->editors.empty()) obj = c->editors[0];
                else obj = c->doneBox;
            }
            q = obj ? QuestionOf(obj) : nullptr;
            m_CurrentAnsObj = obj;
        }
        if (!obj || !q) return;
        if (qobject_cast<pen::TfrmPen_TStudy*>(obj)) {
            // A pen answer is its stroke file, written after every stroke; the answer text of a
            // written answer has the same file name and would overwrite the strokes.
            m_CurrentAnsObj = nullptr;
            return;
        }
        if (m_session->qx_bAutoSave) {
            m_session->qx_bAutoSave = false;
            if (!qobject_cast<TQXRichEdit*>(obj)) return;  // stays current for the next save
        }
        iQuestionGroupShowType2 = qx_getQuestionGroupShowType(q->QPartID);
        if (!m_saver) {
            m_CurrentAnsObj = nullptr;
            return;
        }
        TSaveRequest req = BuildSaveRequest(obj, q);
        TSaveFlags flags;
        flags.saveRequested = m_session->qx_bSave;
        flags.autoSaveQuestion = m_session->qx_iAutoSaveQuestion;
        m_saver->answerLog = FAnswerLog;
        m_saver->currentAns = m_CurrentAns;
        m_saver->currentQuesType = m_CurrentQuesType;
        m_saver->currentQuesId = m_CurrentQuesID;
        std::string stored;
        TQuestionAnswer* a = AnswerOf(q);
        if (a) stored = a->StuAnswer2;
        auto results = m_saver->Save(req, flags, stored);
        if (a) a->StuAnswer2 = stored;
        FAnswerLog = m_saver->answerLog;  // emptied once a record took it
        HandleSaveResults(std::move(results), "TfrmQuestShowBase.DoSaveAns");
        m_CurrentAnsObj = nullptr;
    } catch (const std::exception& e) {
        // The answer stays current, so the next save tries it again.
        if (Log) Log->Error("TfrmQuestShowBase.DoSaveAns ERROR QXDEBUG: ", e.what());
    }
}

void TfrmQuestShowBase::SaveAnsFileFirst(bool bSave, const std::string& sLogList) {
    try {
        if (!m_writer || !m_currentquestion) return;
        const std::string fetched = bSave ? std::string() : (m_session->QX_GetCurrentLogList ? m_session->QX_GetCurrentLogList() : "");
        TRecordGroupState g;
        if (m_paperEvent)
            m_paperEvent->fnGetGroupID(g.groupIds, g.groupLeftTimes, g.groupSampleLeftTimes, g.marks, g.answers,
                                       g.currentGroupId, g.localIp, g.wholeTimeLeft, g.groupLocks);
        const TDateTime now = m_session->QX_Now != 0 ? m_session->QX_Now : Clock().Now();
        TRecordResult r = m_writer->WriteSnapshot(bSave, sLogList, fetched, m_currentquestion->QuestionID, FAnswerLog, now, g);
        if (r.status == TRecordStatus::Written) FAnswerLog.clear();
        HandleSaveResults({r}, "TfrmQuestShowBase.SaveAnsFileFirst");
    } catch (const std::exception& e) {
        if (Log) Log->Error("TfrmQuestShowBase.SaveAnsFileFirst", std::string("QXDEBUG2: \r\n") + e.what());
    }
}

void TfrmQuestShowBase::SaveAnsFileExt(TQuestion* question) {
    if (!m_writer || !question) return;
    TRecordContent c;
    c.questionId = question->QuestionID;
    c.operation = kOpAnswerSaved;
    c.remark = FAnswerLog;
    c.logList = m_session->QX_GetCurrentLogList ? m_session->QX_GetCurrentLogList() : std::string();
    c.now = m_session->QX_Now != 0 ? m_session->QX_Now : Clock().Now();
    TRecordGroupState g;
    if (m_paperEvent)
        m_paperEvent->fnGetGroupID(g.groupIds, g.groupLeftTimes, g.groupSampleLeftTimes, g.marks, g.answers,
                                   g.currentGroupId, g.localIp, g.wholeTimeLeft, g.groupLocks);
    TRecordResult r = m_writer->WriteRecord(c, g);
    if (r.status == TRecordStatus::Written) FAnswerLog.clear();
    HandleSaveResults({r}, "TfrmQuestShowBase.SaveAnsFileExt");
}

void TfrmQuestShowBase::qx_set_serverstarttime() {
    TAnswerLogState& st = AnswerLogState();
    if (st.qx_serverstarttime == 0) {
        if (auto t = ServerStartTime(AnsRec.serverstarttime, m_session->EPAPER.bEpaperMode3, Clock().Now()))
            st.qx_serverstarttime = *t;
    }
    if (st.qx_QuestionIdLen2 == 0) {
        const auto& sp = m_session->g_LocalParam.StuPaper();
        if (sp && sp->Paper() && !sp->Paper()->QuestionList.empty())
            st.qx_QuestionIdLen2 = static_cast<uint8_t>(sp->Paper()->QuestionList.front()->QuestionID.size());
        else if (m_paperInfo && !m_paperInfo->QuestionList.empty())
            st.qx_QuestionIdLen2 = static_cast<uint8_t>(m_paperInfo->QuestionList.front()->QuestionID.size());
    }
}

}  // namespace qx
