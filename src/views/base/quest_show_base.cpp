#include "views/base/quest_show_base.h"
#include "base/exception_text.h"

#include "views/base/answer_writes.h"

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

#include <algorithm>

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
#include "views/base/pen_dispatch.h"
#include "views/base/picture_button.h"
#include "views/base/pictures.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"
#include "views/editors/rich_edit_value.h"
#include "views/editors/rich_editor.h"
#include "views/pen/pen_pad.h"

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

void TfrmQuestShowBase::ShowPaper(TPaper* paper, TPaperAnswer* answers, TQXConfig* config,
                                  IPaperEventPtr paperEvent) {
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
        if (it != js.end() && it->is_number_integer() && it->get<int>() == 1)
            bPaperShowDebug = !bPaperShowDebug;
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
    lstZoomWidget.clear();
    m_CurrentAnsObj = nullptr;
}

IAnswerControls* TfrmQuestShowBase::CurrentAnswerControls() {
    return ControlsOf(KeyOf(fnGetCurrentQuestion()));
}

std::vector<IAnswerControls*> TfrmQuestShowBase::AllAnswerControls() {
    std::vector<IAnswerControls*> out;
    for (auto& [k, c] : m_controls) out.push_back(c.get());
    return out;
}

std::string TfrmQuestShowBase::EditorValue(TQXRichEdit* e) const {
    std::string error;
    std::string v = QX_SimpleRichEdit_RichText_Get(e, true, qx_Encrypt.get(), qx_EncryptKey, &error);
    if (!error.empty() && Log)
        Log->Error("TfrmQuestShowBase.QX_SimpleRichEdit_RichText_Get", " QXDEBUG: " + error);
    return v;
}

bool TfrmQuestShowBase::SetEditorValue(TQXRichEdit* e, const std::string& value) const {
    bool ok = false;
    std::string error;
    e->RestoreHtml([&] {
        ok = QX_SimpleRichEdit_RichText_Set(e, value, true, qx_Encrypt.get(), qx_EncryptKey, &error);
    });
    if (!error.empty() && Log)
        Log->Error("TfrmQuestShowBase.QX_SimpleRichEdit_RichText_Set", " QXDEBUG: " + error);
    return ok;
}

// ---- reporting ---------------------------------------------------------------------------------

void TfrmQuestShowBase::SetImageBackColor() {
    if (!m_paperEvent) return;
    try {
        m_paperEvent->OnDoSetImageBackColor();
    } catch (...) {
        // the board's refresh never stops an answer
        WriteLog(Log, lt_Error, "TfrmQuestShowBase.SetImageBackColor",
                 "answer board not refreshed: " + CurrentExceptionText());
    }
}

void TfrmQuestShowBase::ReportAnswer(TQuestion* q, uint8_t cmd, const std::string& value) {
    if (m_paperEvent && q) m_paperEvent->OnDoCurrentQuestion(q->Get_QuestionKey(), cmd, value);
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
    m_writer = m_copyIo ? std::make_shared<TAnswerRecordWriter>(s, *m_copyIo)
                        : std::make_shared<TAnswerRecordWriter>(s);
    TSaverHooks hooks;
    hooks.groupState = [this] {
        TRecordGroupState g;
        if (m_paperEvent)
            m_paperEvent->fnGetGroupID(g.groupIds, g.groupLeftTimes, g.groupSampleLeftTimes, g.marks,
                                       g.answers, g.currentGroupId, g.localIp, g.wholeTimeLeft, g.groupLocks);
        return g;
    };
    hooks.fetchEventLog = [this] {
        return m_session->QX_GetCurrentLogList ? m_session->QX_GetCurrentLogList() : std::string();
    };
    hooks.now = [this] { return m_session->QX_Now != 0 ? m_session->QX_Now : Clock().Now(); };
    m_saver = std::make_unique<TAnswerSaver>(*m_writer, hooks);
}

void TfrmQuestShowBase::ShowSaveNotice(const std::string& text) {
    if (text.empty()) return;
    if (Log) Log->Warn("TfrmQuestShowBase", text);
    ShowSaveFault(text);
}

void TfrmQuestShowBase::ShowSaveFault(const std::string& fault) {
    if (fault == m_saveFault) return;
    if (Log) {
        if (fault.empty()) Log->Info("TfrmQuestShowBase", "答案保存恢复正常");
        else Log->Error("TfrmQuestShowBase", fault);
    }
    m_saveFault = fault;
}

static TfrmQuestShowBase::TSaveObserver& saveObserver() {
    static TfrmQuestShowBase::TSaveObserver observer;
    return observer;
}

void TfrmQuestShowBase::SetSaveObserver(TSaveObserver observer) { saveObserver() = std::move(observer); }

// The log's part of a save's results; also for a view already closed.
static void LogSaveResults(const std::vector<TRecordResult>& results, const ILogServicePtr& log,
                           const char* source) {
    if (!log) return;
    for (const TRecordResult& r : results) {
        for (const auto& f : r.failedCopies) log->Error(source, "答案副本保存失败: " + f);
        if (r.status == TRecordStatus::WriteFailed || r.status == TRecordStatus::UnsafeName)
            log->Error(source, "答案保存失败: " + r.error);
        else if (r.status == TRecordStatus::AnswerFolderMissing ||
                 r.status == TRecordStatus::BackupFolderMissing)
            log->Error(source, RecordStatusMessage(r.status));
    }
}

void TfrmQuestShowBase::HandleSaveResults(std::vector<TRecordResult> results, const char* source) {
    if (saveObserver()) saveObserver()(results);
    LogSaveResults(results, Log, source);
    // Shown until a later save writes its record again.
    const std::string fault = SaveFaultText(results);
    const bool written =
        std::any_of(results.begin(), results.end(), [](const TRecordResult& r) { return r.ok(); });
    if (!fault.empty() || written) ShowSaveFault(fault);
    m_lastSaveResults = std::move(results);
}

void TfrmQuestShowBase::SubmitWrites(TAnswerWriteJob job, const char* source) {
    std::weak_ptr<int> alive = m_alive;
    auto done = [this, alive, log = Log, source](TAnswerWriteOutcome outcome) {
        if (alive.expired()) {
            // The view is closed: what was written, or failed, is still told.
            if (saveObserver()) saveObserver()(outcome.results);
            LogSaveResults(outcome.results, log, source);
            return;
        }
        if (!outcome.unwrittenRemark.empty())
            FAnswerLog = MergeUnwrittenRemark(outcome.unwrittenRemark, FAnswerLog);
        HandleSaveResults(std::move(outcome.results), source);
    };
    // A job whose steps all failed before writing (folders missing, no paper yet) touches no disk.
    const bool touchesDisk =
        std::any_of(job.steps.begin(), job.steps.end(), [](const TAnswerWriteStep& step) {
            return (step.text ? step.answerText.status : step.record.status) == TRecordStatus::Written;
        });
    if (!touchesDisk || !m_writes || !m_writer) {
        done(m_writer ? RunAnswerWrites(*m_writer, job) : TAnswerWriteOutcome{});
        return;
    }
    m_writes->Queue().Enqueue(
        [writer = m_writer, job = std::move(job)] { return RunAnswerWrites(*writer, job); }, std::move(done));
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
                if (c->options.empty()) c->EnsureEditors();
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
        TAnswerWriteJob job = m_saver->Plan(req, flags, stored);
        if (a) a->StuAnswer2 = stored;
        FAnswerLog = m_saver->answerLog;  // emptied once a record took it
        SubmitWrites(std::move(job), "TfrmQuestShowBase.DoSaveAns");
        m_CurrentAnsObj = nullptr;
    } catch (const std::exception& e) {
        // The answer stays current, so the next save tries it again.
        if (Log) Log->Error("TfrmQuestShowBase.DoSaveAns ERROR QXDEBUG: ", e.what());
    }
}

void TfrmQuestShowBase::SaveAnsFileFirst(bool bSave, const std::string& sLogList) {
    try {
        if (!m_writer || !m_currentquestion) return;
        const std::string fetched =
            bSave ? std::string()
                  : (m_session->QX_GetCurrentLogList ? m_session->QX_GetCurrentLogList() : "");
        TRecordGroupState g;
        if (m_paperEvent)
            m_paperEvent->fnGetGroupID(g.groupIds, g.groupLeftTimes, g.groupSampleLeftTimes, g.marks,
                                       g.answers, g.currentGroupId, g.localIp, g.wholeTimeLeft, g.groupLocks);
        const TDateTime now = m_session->QX_Now != 0 ? m_session->QX_Now : Clock().Now();
        TAnswerWriteJob job;
        job.steps.emplace_back();
        job.steps.back().record = m_writer->PrepareSnapshot(
            bSave, sLogList, fetched, m_currentquestion->QuestionID, FAnswerLog, now, g);
        if (job.steps.back().record.status == TRecordStatus::Written) FAnswerLog.clear();
        SubmitWrites(std::move(job), "TfrmQuestShowBase.SaveAnsFileFirst");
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
    TAnswerWriteJob job;
    job.steps.emplace_back();
    job.steps.back().record = m_writer->PrepareRecord(c, g);
    if (job.steps.back().record.status == TRecordStatus::Written) FAnswerLog.clear();
    SubmitWrites(std::move(job), "TfrmQuestShowBase.SaveAnsFileExt");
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
