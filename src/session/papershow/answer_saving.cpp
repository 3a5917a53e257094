/*
 * Turns the answer changes of a question view into record writes. Open builds the record session,
 * the writer and the saver; until it has done so, the saves return without calling their callback.
 * AnswerChanged collects the last kept change, the editor answer and the answer log, and each save
 * plans a job from them and passes it to submit, which queues it or runs it at once. The answer
 * log moves with the records: it leaves m_answerLog when a record takes it and comes back if it
 * could not be written.
 */
#include "session/papershow/answer_saving.h"

#include <algorithm>

#include "base/strings.h"
#include "files/results/integrity_factor.h"
#include "model/config/qx_config.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/session_state.h"
#include "records/answer_record_routes.h"
#include "records/answer_values.h"
#include "views/base/answer_writes.h"

namespace qx {

namespace {

// A function static exists from its first use, so an observer can be set at any moment of
// start-up. One observer serves all instances, and either of its functions may be empty, so each
// is tested before it is called.
TSessionAnswerSaving::TSaveObserver& saveObserver() {
    static TSessionAnswerSaving::TSaveObserver observer;
    return observer;
}

// The number of the last save handed on (GUI thread only).
uint64_t& lastSave() {
    // Counted up before use, so the first save of the program gets number 1.
    static uint64_t save = 0;
    return save;
}

// The log's part of a save's results.
void logSaveResults(const std::vector<TRecordResult>& results, const ILogServicePtr& log,
                    const char* source) {
    if (!log) return;
    for (const TRecordResult& r : results) {
        // Failed copies are logged whatever the status, so a record that was itself written can
        // still leave errors here.
        for (const auto& f : r.failedCopies) log->Error(source, "答案副本保存失败: " + f);
        if (r.status == TRecordStatus::WriteFailed || r.status == TRecordStatus::UnsafeName)
            log->Error(source, "答案保存失败: " + r.error);
        else if (r.status == TRecordStatus::AnswerFolderMissing ||
                 r.status == TRecordStatus::BackupFolderMissing)
            log->Error(source, RecordStatusMessage(r.status));
    }
}

}  // namespace

void TSessionAnswerSaving::SetSaveObserver(TSaveObserver observer) { saveObserver() = std::move(observer); }

TSessionAnswerSaving::TSessionAnswerSaving(TSessionState& session, TAnswerLogState& runLog,
                                           const TIntegrityFactor& factor, const TRunRules& rules,
                                           IClock& clock, std::shared_ptr<TAnswerWrites> writes,
                                           ILogServicePtr log)
    : m_session(session),
      m_runLog(runLog),
      m_factor(factor),
      m_way(rules),
      m_clock(clock),
      m_writes(std::move(writes)),
      m_log(std::move(log)) {}

void TSessionAnswerSaving::Open(TQXConfig* config, TPaperAnswer* answers, IPaperEventPtr paperEvent,
                                const std::string& ext) {
    m_answers = answers;
    m_paperEvent = std::move(paperEvent);
    // Without a paper event there are no parameters to build records from, so m_writer and m_saver
    // are left as they are: null on a first Open, with IsOpen false.
    if (!m_paperEvent) return;
    const TStringDictionary params = m_paperEvent->fnGetSaveAnswerParams();
    auto get = [&](const char* k) {
        auto it = params.find(k);
        return it == params.end() ? std::string() : it->second;
    };
    TRecordSession s;
    s.clientDataPath = config ? config->ClientDataPath() : std::string();
    s.admissionNumber = get("StuPermitcardId");
    s.sessionId = get("SvrChCID");
    s.ext = ext;
    // The session's integrity factor: the resume and the hand-in check read the records with it.
    s.integrityFactor = m_factor.Get();
    s.answerLog = &m_runLog;
    // The record copies go to the upload queue and the backup folder in the program folder.
    const TAnswerCopyFolders copies =
        MakeAnswerCopyFolders(get("ProgramFolder"), s.sessionId, s.admissionNumber, get("StudentNo"));
    s.answerFolder = copies.answerFolder;
    s.backupFolder = copies.backupFolder;
    s.rules = m_way;
    // Only the low byte of the order is kept: 258 (0x102) becomes 2. Without exam info the field
    // keeps its default.
    if (m_session.g_StuExamInfo) s.orderId = static_cast<uint8_t>(m_session.g_StuExamInfo->OrderID & 0xFF);
    m_records = s;
    // A new Open makes a new writer instead of changing the old one; queued writes share the old
    // one and finish with the settings they were planned under.
    m_writer = m_copyIo ? std::make_shared<TAnswerRecordWriter>(s, *m_copyIo)
                        : std::make_shared<TAnswerRecordWriter>(s);
    TSaverHooks hooks;
    hooks.groupState = [this] { return groupState(); };
    hooks.fetchEventLog = [this] { return eventLog(); };
    hooks.now = [this] { return now(); };
    m_saver = std::make_unique<TAnswerSaver>(*m_writer, hooks);
}

TDateTime TSessionAnswerSaving::now() const {
    // 0 in QX_Now means no session time is set, and the clock given to the constructor is used.
    return m_session.QX_Now != 0 ? m_session.QX_Now : m_clock.Now();
}

TRecordGroupState TSessionAnswerSaving::groupState() const {
    TRecordGroupState g;
    if (m_paperEvent)
        m_paperEvent->fnGetGroupID(g.groupIds, g.groupLeftTimes, g.groupSampleLeftTimes, g.marks, g.answers,
                                   g.currentGroupId, g.localIp, g.wholeTimeLeft, g.groupLocks);
    return g;
}

std::string TSessionAnswerSaving::eventLog() const {
    return m_session.QX_GetCurrentLogList ? m_session.QX_GetCurrentLogList() : std::string();
}

void TSessionAnswerSaving::AnswerChanged(const TAnswerChange& change) {
    if (!change.question) return;
    // The paper event, if there is one, hears of each change that names a question, kept or not;
    // only a kept one goes on to alter what later saves write.
    if (m_paperEvent)
        m_paperEvent->OnDoCurrentQuestion(change.question->Get_QuestionKey(), change.action, change.value);
    if (!change.kept) return;
    // One change is held at a time: a change to another question replaces it, and request then
    // reads the earlier question from its stored answer.
    m_kept = TKeptChange{change.question, change.value, change.optionIndex, change.optionChecked};
    m_editor.value = change.recordValue;
    m_editor.questionType = change.recordKind;
    // -1 leaves the question id of the last editor answer in place.
    if (change.recordFlowId != -1) m_editor.questionId = change.recordFlowId;
    if (change.logged) AppendChoiceLog(m_answerLog, change.value, now());
}

TSaveRequest TSessionAnswerSaving::request(const TSaveOrder& order) const {
    TQuestion* q = order.question;
    TSaveRequest req;
    req.questionId = q->QuestionID;
    req.subQuestionId = q->subquestionid;
    req.kind = q->QuestionType;
    req.flowId = q->QFlowID;
    req.partLayout = order.partLayout;
    auto* ext = dynamic_cast<TExternalQuestion*>(q);
    if (ext) req.optionOrders = ext->OptionOrders;
    // What the question's options show: its kept change, or the answer they were restored from.
    const bool changed = m_kept && m_kept->question == q;
    const TQuestionAnswer* a = m_answers ? m_answers->FindAnswer(q->Get_QuestionKey()) : nullptr;
    const std::string held = changed ? m_kept->value : a ? Trim(a->StuAnswer) : std::string();
    const int options = ext ? static_cast<int>(ext->Options.size()) : 0;
    if (req.kind == 2) {
        req.value = changed ? held : MultiChoiceValue(RestoredChoice(held, options, true));
    } else if (req.kind == 3) {
        req.value = m_editor.value;
    } else if (order.optionIndex >= 0) {
        // A single choice keeps one option chosen: after a change only the one clicked may be.
        std::vector<bool> chosen = RestoredChoice(held, options, false);
        // With four options and a click that ticked index 2, the flags become false, false, true,
        // false: an order for index 2 finds its button on, one for index 0 finds it off. Unticking
        // index 2 leaves none set. The indexing relies on RestoredChoice giving one flag per
        // option.
        if (changed) {
            chosen.assign(chosen.size(), false);
            if (m_kept->optionIndex >= 0 && m_kept->optionIndex < options)
                chosen[m_kept->optionIndex] = m_kept->optionChecked;
        }
        // The range test comes first, so an index past the options, or a question that is no
        // TExternalQuestion and counts 0 options, reads as off instead of outside the vector.
        const bool on = order.optionIndex < options && chosen[order.optionIndex];
        req.buttonChecked = on;
        if (on) req.value = OptionLetter(order.optionIndex);
        else if (req.partLayout == 2) req.value = SingleChoiceValue(chosen);
    }
    return req;
}

void TSessionAnswerSaving::SaveAnswer(const TSaveOrder& order, TSaveDone done) {
    if (!m_saver || !order.question) return;
    const TSaveRequest req = request(order);
    // Plan works on the saver's own copies of this state, so they are refreshed before it and the
    // log is read back after it.
    m_saver->answerLog = m_answerLog;
    m_saver->currentAns = m_editor.value;
    m_saver->currentQuesType = m_editor.questionType;
    m_saver->currentQuesId = m_editor.questionId;
    TQuestionAnswer* a = m_answers ? m_answers->FindAnswer(order.question->Get_QuestionKey()) : nullptr;
    std::string noStoredAnswer;
    TAnswerWriteJob job = m_saver->Plan(req, order.flags, a ? a->StuAnswer2 : noStoredAnswer);
    m_answerLog = m_saver->answerLog;  // emptied once a record took it
    submit(std::move(job), "TfrmQuestShowBase.DoSaveAns", std::move(done));
}

void TSessionAnswerSaving::SaveSnapshot(bool bSave, const std::string& logList, const std::string& questionId,
                                        TSaveDone done) {
    if (!m_writer) return;
    const std::string fetched = bSave ? std::string() : eventLog();
    TAnswerWriteJob job;
    job.steps.emplace_back();
    job.steps.back().record =
        m_writer->PrepareSnapshot(bSave, logList, fetched, questionId, m_answerLog, now(), groupState());
    // Written here means prepared; the files come later. The log must be cleared before submit: a
    // job run at once may put an unwritten remark back, and clearing afterwards would lose it.
    if (job.steps.back().record.status == TRecordStatus::Written) m_answerLog.clear();
    submit(std::move(job), "TfrmQuestShowBase.SaveAnsFileFirst", std::move(done));
}

// Unlike SaveSnapshot it fetches the event log each time, but it gives up the answer log in the
// same order: prepare, clear, submit.
void TSessionAnswerSaving::SaveRecord(const std::string& questionId, TSaveDone done) {
    if (!m_writer) return;
    TRecordContent c;
    c.questionId = questionId;
    c.operation = kOpAnswerSaved;
    c.remark = m_answerLog;
    c.logList = eventLog();
    c.now = now();
    TAnswerWriteJob job;
    job.steps.emplace_back();
    job.steps.back().record = m_writer->PrepareRecord(c, groupState());
    if (job.steps.back().record.status == TRecordStatus::Written) m_answerLog.clear();
    submit(std::move(job), "TfrmQuestShowBase.SaveAnsFileExt", std::move(done));
}

void TSessionAnswerSaving::WaitQueued() {
    if (m_writes) m_writes->Queue().Drain();
}

void TSessionAnswerSaving::submit(TAnswerWriteJob job, const char* source, TSaveDone done) {
    // What was written, or failed, is told to the log and the observer also when the view that
    // asked is closed by then.
    const uint64_t save = ++lastSave();
    // Told before the job can run, so decided precedes written for the same number on both paths
    // below.
    if (saveObserver().decided) saveObserver().decided(save);
    // The closure may run after this object is gone, so it carries its own log and touches this
    // only once alive shows the object still exists.
    auto finish = [this, alive = std::weak_ptr<int>(m_alive), log = m_log, source, save,
                   done = std::move(done)](TAnswerWriteOutcome outcome) {
        if (saveObserver().written) saveObserver().written(save, outcome.results);
        logSaveResults(outcome.results, log, source);
        // The answer log that records carried but could not write goes back, so the next record
        // carries it.
        if (!alive.expired() && !outcome.unwrittenRemark.empty())
            m_answerLog = MergeUnwrittenRemark(outcome.unwrittenRemark, m_answerLog);
        if (done) done(std::move(outcome));
    };
    // A job whose steps all failed before writing (folders missing, no paper yet) touches no disk.
    const bool touchesDisk =
        std::any_of(job.steps.begin(), job.steps.end(), [](const TAnswerWriteStep& step) {
            return (step.text ? step.answerText.status : step.record.status) == TRecordStatus::Written;
        });
    if (!touchesDisk || !m_writes || !m_writer) {
        finish(m_writer ? RunAnswerWrites(*m_writer, job) : TAnswerWriteOutcome{});
        return;
    }
    // The queued job owns its steps and shares the writer, so neither a new Open nor closing the
    // view pulls them away.
    m_writes->Queue().Enqueue(
        [writer = m_writer, job = std::move(job)] { return RunAnswerWrites(*writer, job); },
        std::move(finish));
}

}  // namespace qx
