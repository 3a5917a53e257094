/*
 * Holds the state the question views share and moves each answer from its widget to the session's
 * saving. ShowPaper stores the paper and opens the saving; Register and Bind tie widgets to
 * questions through two maps, one by question key and one by widget. ChangeAnswer hands a changed
 * value on at once, while m_CurrentAnsObj marks the widget whose answer still waits, and DoSaveAns
 * turns that mark into a save order. Outcomes return through the callback made by SaveDone, which
 * updates the shown fault. The maps must be emptied before the view's members die, since bound
 * widgets call back into them.
 */
#include "views/base/quest_show_base.h"
#include "base/exception_text.h"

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
#include <mutex>

#include "appcore/window_messages.h"
#include "base/clock.h"
#include "base/datetime.h"
#include "base/required.h"
#include "files/answers/answer_log.h"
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

namespace {

// A way not yet settled would quietly read as the exam room's.
const TRunRules& settledViewWay(const TRunRules* way) {
    const TRunRules& w = Required(way, "the question view's run way");
    if (!w.Settled()) throw std::logic_error("the question view's run way is not settled");
    // The constructor copies these rules into m_way, so a later change to the caller's object does
    // not reach this view.
    return w;
}

}  // namespace

// The parts are kept as plain pointers and not owned, so they must outlive the view; only the run
// way is copied. They are checked in the initialiser list, before the bar, the menu or the session
// state is touched.
TfrmQuestShowBase::TfrmQuestShowBase(QWidget* parent, const TQuestShowParts& parts)
    : QWidget(parent),
      m_session(&Required(parts.session, "the question view's session state")),
      m_answerLog(&Required(parts.answerLog, "the question view's answer log")),
      m_integrityFactor(&Required(parts.integrityFactor, "the question view's integrity factor")),
      m_way(settledViewWay(parts.way)),
      m_viewClock(&Required(parts.clock, "the question view's clock")),
      m_messages(&Required(parts.messages, "the question view's message boxes")) {
    resize(661, 590);
    setFont(QX_Font("Tahoma", 8));
    qx_BackGround_Color = TColorToQColor(kOptionColor);
    // This is the session's own field, so making a view resets the layout for everyone who reads
    // that session.
    m_session->iQuestionGroupShowType = 0;
    // First source of the key. Without exam info it stays empty here, and ShowPaper fills it from
    // the save parameters.
    if (m_session->g_StuExamInfo) qx_EncryptKey = m_session->g_StuExamInfo->PermitCardID;
    // The settings are copied once. Without a configuration the defaults of TViewPackageSettings
    // stay in force.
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
    // N1 and N2 are in no action group, so Qt does not keep them exclusive; code that checks one
    // has to uncheck the other.
    N1->setCheckable(true);
    N2->setCheckable(true);
    N2->setChecked(true);
    PopupMenu1->addSeparator();
    auto* zoomGroup = new QActionGroup(this);
    // The zoom items share one action group, which is exclusive by default, so checking one
    // unchecks the last. The inner lambda copies zoom because it outlives this call; the outer one
    // may capture by reference since it is used only inside the constructor.
    auto zoomItem = [&](const char* text, int zoom, bool visible) {
        QAction* a = PopupMenu1->addAction(text);
        a->setCheckable(true);
        a->setVisible(visible);
        zoomGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, zoom] { emit zoomRequested(zoom); });
        return a;
    };
    NOrgSize = zoomItem("原始大小", 0, true);
    // setChecked emits toggled but not triggered, so this initial mark sends no zoomRequested.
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
    // Child widgets are deleted by the QWidget destructor, after this class's maps are gone.
    // Without the disconnects made here, their destroyed signals would erase from a dead map.
    ClearQuestionControls();
    qx_pnlQuestionID_Free();
}

// ---- host operations -------------------------------------------------------------------------

void TfrmQuestShowBase::ShowPaper(TPaper* paper, TPaperAnswer* answers, TQXConfig* config,
                                  IPaperEventPtr paperEvent) {
    m_paperInfo = paper;
    m_paperanswer = answers;
    m_Config = config;
    // paperEvent is empty after the move, so the rest of the method uses the member.
    m_paperEvent = std::move(paperEvent);
    // Without callbacks there are no save parameters: the paper can still be shown, but AnsRec
    // stays as it was and the saving is not opened.
    if (!m_paperEvent) return;
    const TStringDictionary params = m_paperEvent->fnGetSaveAnswerParams();
    auto get = [&](const char* k) {
        // A missing parameter reads as an empty string, the same as one sent empty.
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
    // Opened last, so the start time and id length are already offered to the answer log before a
    // record can be written.
    if (m_saving) m_saving->Open(config, answers, m_paperEvent, m_ClientFileExt.sStuAnsFileExt);
}

std::string TfrmQuestShowBase::SetExtData(const std::string& jsData) {
    // With exceptions turned off, malformed text gives a discarded value, which is no object and
    // so is ignored.
    const auto js = nlohmann::json::parse(jsData, nullptr, false);
    if (js.is_object()) {
        auto it = js.find("QX_Debug");
        // Only the integer 1 counts; "1", true and 1.0 are ignored. It is a toggle, so sending the
        // same text twice restores the first state.
        if (it != js.end() && it->is_number_integer() && it->get<int>() == 1)
            bPaperShowDebug = !bPaperShowDebug;
    }
    return {};
}

bool TfrmQuestShowBase::event(QEvent* e) {
    // A pen message is consumed even when no pad is set, so it never reaches QWidget's handling.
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
    // One entry per question key: registering a key again returns the existing entry, still built
    // on the first q. The reference stays valid while other keys are added, until
    // ClearQuestionControls.
    auto& slot = m_controls[KeyOf(q)];
    if (!slot) slot = std::make_unique<TQuestionControls>(*this, q);
    return *slot;
}

void TfrmQuestShowBase::Bind(QObject* w, TQuestion* q, TQuestionControls&) {
    m_widgetQuestion[w] = q;
    // The entry must go with its widget, or a new widget allocated at the same address would be
    // taken for the old question's.
    connect(w, &QObject::destroyed, this, [this, w] { m_widgetQuestion.erase(w); });
}

TQuestionControls* TfrmQuestShowBase::ControlsOf(const std::string& key) const {
    auto it = m_controls.find(key);
    return it == m_controls.end() ? nullptr : it->second.get();
}

TQuestion* TfrmQuestShowBase::QuestionOf(const QObject* w) const {
    // The pointer serves only as a map key and is not dereferenced, so a widget that is already
    // gone can be looked up too.
    auto it = m_widgetQuestion.find(w);
    return it == m_widgetQuestion.end() ? nullptr : it->second;
}

TQuestionControls* TfrmQuestShowBase::ControlsOfWidget(const QObject* w) const {
    TQuestion* q = QuestionOf(w);
    return q ? ControlsOf(q->Get_QuestionKey()) : nullptr;
}

void TfrmQuestShowBase::ClearQuestionControls() {
    // Disconnect first: deleting controls below may destroy bound widgets, whose handlers would
    // otherwise run in the middle of the clearing. This cuts every connection from the widget to
    // this view, not just the destroyed one.
    for (auto& [w, q] : m_widgetQuestion) disconnect(w, nullptr, this, nullptr);
    m_widgetQuestion.clear();
    m_controls.clear();
    lstRichEdit.clear();
    lstZoomWidget.clear();
    // The waiting mark is dropped without saving. A caller that needs that answer written calls
    // DoSaveAns first.
    m_CurrentAnsObj = nullptr;
}

IAnswerControls* TfrmQuestShowBase::CurrentAnswerControls() {
    // Asks the virtual fnGetCurrentQuestion, so a view that tracks its current question
    // differently still gets the matching controls.
    return ControlsOf(KeyOf(fnGetCurrentQuestion()));
}

std::vector<IAnswerControls*> TfrmQuestShowBase::AllAnswerControls() {
    std::vector<IAnswerControls*> out;
    // The order is that of the keys as text, not of the paper: "10" comes before "2". The pointers
    // hold until ClearQuestionControls.
    for (auto& [k, c] : m_controls) out.push_back(c.get());
    return out;
}

std::string TfrmQuestShowBase::EditorValue(TQXRichEdit* e) const {
    std::string error;
    std::string v = QX_SimpleRichEdit_RichText_Get(e, true, qx_Encrypt.get(), qx_EncryptKey, &error);
    // An error is logged, yet the value is still returned, so callers cannot tell the failure from
    // the result.
    if (!error.empty() && Log)
        Log->Error("TfrmQuestShowBase.QX_SimpleRichEdit_RichText_Get", " QXDEBUG: " + error);
    return v;
}

bool TfrmQuestShowBase::SetEditorValue(TQXRichEdit* e, const std::string& value) const {
    bool ok = false;
    std::string error;
    // The load runs inside RestoreHtml and hands its result out through the captured ok and error;
    // ok starts false, so only a load that reports success counts.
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

void TfrmQuestShowBase::ReportAction(TQuestion* q, uint8_t cmd, const std::string& value) {
    if (m_paperEvent && q) m_paperEvent->OnDoCurrentQuestion(q->Get_QuestionKey(), cmd, value);
}

void TfrmQuestShowBase::ChangeAnswer(const TAnswerChange& change) {
    if (!change.question) return;
    // Without the session's saving (a view made alone) the session's paper event is told only.
    if (m_saving) m_saving->AnswerChanged(change);
    else ReportAction(change.question, change.action, change.value);
}

void TfrmQuestShowBase::ChangeAnswer(TQuestion* q, const std::string& value) {
    TAnswerChange change;
    change.question = q;
    change.value = value;
    ChangeAnswer(change);
}

// ---- answer records ---------------------------------------------------------------------------------

void TfrmQuestShowBase::ShowSaveNotice(const std::string& text) {
    // An empty notice returns early, so it cannot clear a fault that is still shown; only
    // ShowSaveFault with an empty text does that.
    if (text.empty()) return;
    if (Log) Log->Warn("TfrmQuestShowBase", text);
    ShowSaveFault(text);
}

void TfrmQuestShowBase::ShowSaveFault(const std::string& fault) {
    // Only changes are logged. The same fault from ten saves in a row gives one error line, and
    // the first empty text after it gives one recovery line.
    if (fault == m_saveFault) return;
    if (Log) {
        if (fault.empty()) Log->Info("TfrmQuestShowBase", "答案保存恢复正常");
        else Log->Error("TfrmQuestShowBase", fault);
    }
    m_saveFault = fault;
}

TSaveDone TfrmQuestShowBase::SaveDone() {
    // The weak pointer is tested before this is used, because a write can end after the view is
    // closed. The test protects only when the outcome is delivered on the view's own thread.
    return [this, alive = std::weak_ptr<int>(m_alive)](TAnswerWriteOutcome outcome) {
        if (alive.expired()) return;
        // Shown until a later save writes its record again.
        const std::string fault = SaveFaultText(outcome.results);
        const bool written = std::any_of(outcome.results.begin(), outcome.results.end(),
                                         [](const TRecordResult& r) { return r.ok(); });
        // With no fault text and no record written, for example an empty result list, nothing
        // shows that saving works again, so the shown fault stays.
        if (!fault.empty() || written) ShowSaveFault(fault);
        // Moved last, since both checks above still read the results.
        m_lastSaveResults = std::move(outcome.results);
    };
}

int TfrmQuestShowBase::OptionIndexOf(const QObject* w, TQuestion* q) const {
    TQuestionControls* c = ControlsOf(KeyOf(q));
    if (!c || !w) return -1;
    // Compares pointers with the registered options, so a blank or an editor gives -1.
    for (int i = 0; i < c->OptionCount(); ++i)
        if (c->options[i] == w) return i;
    return -1;
}

void TfrmQuestShowBase::SavePendingAnswerOfOther(TQuestion* q) {
    // With an answer waiting in sub-question 1, a click in sub-question 2 saves it first; a click
    // on another option of sub-question 1 does not, as the new choice simply replaces it.
    if (m_CurrentAnsObj && QuestionOf(m_CurrentAnsObj) != q) DoSaveAns();
}

QObject* TfrmQuestShowBase::FirstAnswerWidget(TQuestion* q) {
    TQuestionControls* c = q ? ControlsOf(KeyOf(q)) : nullptr;
    if (!c) return nullptr;
    // Lazy views may not have made their editors yet. This call can therefore create widgets,
    // which is why DoSaveAns looks for a first widget only when it needs one.
    if (c->options.empty()) c->EnsureEditors();
    if (!c->options.empty()) return c->options[0];
    if (!c->blanks.empty()) return c->blanks[0];
    if (!c->editors.empty()) return c->editors[0];
    return c->doneBox;
}

// Gathers the facts into a plain input, lets PlanDoSaveAns choose the widget and whether to save,
// then carries the plan out. The mark in m_CurrentAnsObj is cleared only on the paths that finish
// with the answer.
void TfrmQuestShowBase::DoSaveAns() {
    // Resets the save request on every way out, early returns and exceptions included, so one
    // request cannot leak into the next call.
    struct ClearSave {
        TSessionState* s;
        ~ClearSave() { s->qx_bSave = false; }
    } clear{m_session};
    try {
        QObject* current = m_CurrentAnsObj;  // null once its widget is gone
        TDoSaveAnsInput in;
        in.hasCurrent = current != nullptr;
        in.currentIsControl = current && QuestionOf(current);
        in.saveRequested = m_session->qx_bSave;
        in.autoSaveRunning = m_session->qx_bAutoSave;
        in.richEditSetting = true;  // the editors are rich edits
        in.currentIsRichEdit = qobject_cast<TQXRichEdit*>(current) != nullptr;
        QObject* first = nullptr;
        // A fallback is looked up in two cases: the waiting widget belongs to no question, or
        // nothing waits but a save was requested. A bound waiting widget, or no widget and no
        // request, skips it.
        if (in.hasCurrent ? !in.currentIsControl : in.saveRequested)
            first = FirstAnswerWidget(m_currentquestion);
        in.hasFirstWidget = first != nullptr;
        in.firstWidgetIsRichEdit = qobject_cast<TQXRichEdit*>(first) != nullptr;
        const TDoSaveAnsPlan plan = PlanDoSaveAns(in);
        QObject* obj = plan.object == TSaveObject::Current       ? current
                       : plan.object == TSaveObject::FirstWidget ? first
                                                                 : nullptr;
        TQuestion* q = obj ? QuestionOf(obj) : nullptr;
        if (!q) return;
        // Set before the save so that a fallback widget, too, stays current if the save throws.
        m_CurrentAnsObj = obj;
        if (qobject_cast<pen::TfrmPen_TStudy*>(obj)) {
            // A pen answer is its stroke file, written after every stroke; the answer text of a
            // written answer has the same file name and would overwrite the strokes.
            m_CurrentAnsObj = nullptr;
            return;
        }
        // Cleared only after its value was captured in the plan's input above.
        m_session->qx_bAutoSave = false;
        if (plan.keepCurrent || !plan.dispatch) return;  // stays current for the next save
        iQuestionGroupShowType2 = qx_getQuestionGroupShowType(q->QPartID);
        if (!m_saving || !m_saving->IsOpen()) {
            m_CurrentAnsObj = nullptr;
            return;
        }
        TSaveOrder order;
        order.question = q;
        order.optionIndex = OptionIndexOf(obj, q);
        // Read here while still set; the guard resets it when the method returns.
        order.flags.saveRequested = m_session->qx_bSave;
        order.flags.autoSaveQuestion = m_session->qx_iAutoSaveQuestion;
        order.partLayout = iQuestionGroupShowType2;
        m_saving->SaveAnswer(order, SaveDone());
        // Reached only when SaveAnswer did not throw. The write itself may still be running, and
        // its outcome arrives through SaveDone.
        m_CurrentAnsObj = nullptr;
    } catch (const std::exception& e) {
        // The answer stays current, so the next save tries it again.
        if (Log) Log->Error("TfrmQuestShowBase.DoSaveAns ERROR QXDEBUG: ", e.what());
    }
}

void TfrmQuestShowBase::SaveAnsFileFirst(bool bSave, const std::string& sLogList) {
    try {
        if (!m_saving || !m_currentquestion) return;
        // The waiting mark is left alone, so a later DoSaveAns still handles that answer.
        m_saving->SaveSnapshot(bSave, sLogList, m_currentquestion->QuestionID, SaveDone());
    } catch (const std::exception& e) {
        if (Log) Log->Error("TfrmQuestShowBase.SaveAnsFileFirst", std::string("QXDEBUG2: \r\n") + e.what());
    }
}

void TfrmQuestShowBase::SaveAnsFileExt(TQuestion* question) {
    if (!m_saving || !question) return;
    // Uses the same callback as the other saves, so m_lastSaveResults holds the results of
    // whichever save ended last.
    m_saving->SaveRecord(question->QuestionID, SaveDone());
}

void TfrmQuestShowBase::LeaveEditorAnswer() {
    if (m_saving) m_saving->LeaveEditorAnswer();
}

void TfrmQuestShowBase::qx_set_serverstarttime() {
    // The record writer reads both values on its own thread: the log takes them under its lock,
    // each only while it is unset.
    const TDateTime start =
        ServerStartTime(AnsRec.serverstarttime, m_way.StartTimeToSecond(), m_viewClock->Now()).value_or(0);
    // Only the first question's id is measured, so the ids are taken to share one length, which
    // must fit in a byte. The session's paper comes before the view's own; with neither, or with
    // empty lists, the length is 0.
    uint8_t questionIdLen = 0;
    const auto& sp = m_session->g_LocalParam.StuPaper();
    if (sp && sp->Paper() && !sp->Paper()->QuestionList.empty())
        questionIdLen = static_cast<uint8_t>(sp->Paper()->QuestionList.front()->QuestionID.size());
    else if (m_paperInfo && !m_paperInfo->QuestionList.empty())
        questionIdLen = static_cast<uint8_t>(m_paperInfo->QuestionList.front()->QuestionID.size());
    m_answerLog->SetPaperValuesOnce(start, questionIdLen);
}

}  // namespace qx
