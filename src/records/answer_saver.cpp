/*
 * Turns one answer of a view into an ordered list of file writes and runs it. Plan decides whether
 * to write and builds the steps, moving the view's answer log into the first record it prepares;
 * RunAnswerWrites carries them out and hands back the log of a record that failed. Save does both
 * on the calling thread, while a caller that runs the halves on two threads has to merge the
 * returned log into answerLog itself.
 */
#include "records/answer_saver.h"

#include "records/answer_record_routes.h"
#include "records/answer_values.h"

namespace qx {

TAnswerSaver::TAnswerSaver(TAnswerRecordWriter& writer, TSaverHooks hooks)
    : m_writer(writer), m_hooks(std::move(hooks)) {}

// answerLog is emptied only when the record was prepared with it; under another status it waits
// for the next record.
TAnswerWriteStep TAnswerSaver::Record(const std::string& qid, const std::string& bank,
                                      const std::string& shown, int op, const std::string& logList) {
    TRecordContent c;
    c.questionId = qid;
    c.bankLetters = bank;
    c.shownLetters = shown;
    c.operation = op;
    c.remark = answerLog;
    c.logList = logList;
    c.now = m_hooks.now();
    TAnswerWriteStep step;
    step.record = m_writer.PrepareRecord(c, m_hooks.groupState());
    if (step.record.status == TRecordStatus::Written) answerLog.clear();
    return step;
}

std::vector<TRecordResult> TAnswerSaver::Save(const TSaveRequest& req, const TSaveFlags& flags,
                                              std::string& storedAnswer2) {
    TAnswerWriteOutcome done = RunAnswerWrites(m_writer, Plan(req, flags, storedAnswer2));
    // Plan has already emptied answerLog into the record, so after a failed write the log is put
    // back here, or the next record would lack it.
    if (!done.unwrittenRemark.empty()) answerLog = MergeUnwrittenRemark(done.unwrittenRemark, answerLog);
    return std::move(done.results);
}

TAnswerWriteJob TAnswerSaver::Plan(const TSaveRequest& req, const TSaveFlags& flags,
                                   std::string& storedAnswer2) {
    TAnswerWriteJob job;
    auto& out = job.steps;
    const TSaverKind saver = SaverForKind(req.kind);
    if (!SaverWrites(saver)) return job;
    // Checked before the decisions below can change dicAns or storedAnswer2, so an answer is not
    // noted as saved when the folders allow no record.
    const TRecordStatus ready = m_writer.CheckFolders();
    if (ready != TRecordStatus::Written) {
        if (ready != TRecordStatus::NotInThisPath) {
            TAnswerWriteStep missing;
            missing.record.status = ready;  // nothing to write: the result says why
            out.push_back(std::move(missing));
        }
        return job;
    }
    const std::string qid = RecordQuestionId(req.questionId, req.subQuestionId);

    if (saver == TSaverKind::Choice || saver == TSaverKind::Multi) {
        const bool multi = saver == TSaverKind::Multi;
        const TSaveDecision d =
            multi ? FullDictionaryTest(dicAns, sessionDicAns, qid, req.value, flags.saveRequested)
                  : SingleChoiceTest(dicAns, sessionDicAns, qid, req.value, flags.saveRequested,
                                     req.buttonChecked, req.partLayout);
        if (!d.write) return job;
        const std::string bank = multi ? MultiChoiceBankLetters(req.value, req.optionOrders)
                                       : SingleChoiceBankLetters(req.value, req.optionOrders);
        // Fetched once and only after the decision to write: each call empties the source, so an
        // earlier fetch would lose the events when nothing is written, and a second would lack
        // them.
        const std::string log = m_hooks.fetchEventLog();
        const TLogRouting route = RouteEventLog(log, d.operation == kOpUnchangedOrLog);
        // Whichever of snapshot and record is prepared first takes answerLog; the other finds it
        // empty, so a choice is not logged twice.
        auto snapshot = [&] {
            TAnswerWriteStep step;
            step.record =
                m_writer.PrepareSnapshot(true, log, {}, qid, answerLog, m_hooks.now(), m_hooks.groupState());
            if (step.record.status == TRecordStatus::Written) answerLog.clear();
            out.push_back(std::move(step));
        };
        if (route.snapshot && route.snapshotFirst) snapshot();
        out.push_back(
            Record(qid, bank, req.value, d.operation, route.recordCarriesLog ? log : std::string()));
        if (route.snapshot && !route.snapshotFirst) snapshot();
        return job;
    }

    if (saver == TSaverKind::Judge) {
        // No option order applies here: "1" gives "A" and "0" gives "B", used as both bank and
        // shown letters.
        const std::string shown = JudgeShownLetters(req.value);
        if (!ShortDictionaryTest(dicAns, qid, shown, flags.saveRequested).write) return job;
        out.push_back(Record(qid, shown, shown, kOpAnswerSaved, m_hooks.fetchEventLog()));
        return job;
    }

    // Editors: fill-in (4), written answer (9), kind 10.
    const std::string shown = EditorShownLetters(currentAns);
    // ModelTest works on the stored answer and is not given dicAns, so the map is set here. A
    // plain editor of the Simple saver goes through neither test and is written on each save.
    if (req.richEdit) {
        TModelTestInput in;
        in.saverKind = req.kind;
        in.currentQuesType = currentQuesType;
        in.currentQuesId = currentQuesId;
        in.questionKind = req.kind;
        in.questionFlowId = req.flowId;
        in.autoSaveQuestion = flags.autoSaveQuestion;
        in.currentAnswer = currentAns;
        if (!ModelTest(in, storedAnswer2).write) return job;
        if (saver != TSaverKind::Simple) dicAns[qid] = shown;
    } else if (saver != TSaverKind::Simple) {
        if (!ShortDictionaryTest(dicAns, qid, shown, flags.saveRequested).write) return job;
    }
    out.push_back(Record(qid, shown, shown, kOpAnswerSaved, m_hooks.fetchEventLog()));
    // The step stays in the job, so its status reaches the results, but no text is planned without
    // its record.
    if (out.back().record.status != TRecordStatus::Written) return job;
    const bool timed = req.richEdit || saver == TSaverKind::SDG;
    TAnswerWriteStep text;
    text.text = true;
    text.answerText = m_writer.PrepareAnswerText(qid, currentAns, m_hooks.now(), timed);
    out.push_back(std::move(text));
    return job;
}

TAnswerWriteOutcome RunAnswerWrites(TAnswerRecordWriter& writer, const TAnswerWriteJob& job) {
    TAnswerWriteOutcome done;
    bool recordWritten = true;
    for (const TAnswerWriteStep& step : job.steps) {
        if (step.text) {
            if (!recordWritten) break;  // the text belongs to the record before it
            done.results.push_back(writer.CommitAnswerText(step.answerText));
            continue;
        }
        done.results.push_back(writer.CommitRecord(step.record));
        recordWritten = done.results.back().status == TRecordStatus::Written;
        // A record built with the remark that then failed to be written: the remark goes back.
        if (!recordWritten && step.record.status == TRecordStatus::Written && !step.record.remark.empty())
            done.unwrittenRemark = MergeUnwrittenRemark(done.unwrittenRemark, step.record.remark);
    }
    return done;
}

// A record that was written still counts as failed when one of its copies is missing.
bool RecordWriteFailed(const TRecordResult& r) {
    switch (r.status) {
    case TRecordStatus::Written: return !r.failedCopies.empty();
    case TRecordStatus::NotInThisPath:
    case TRecordStatus::NoPaper: return false;  // nothing was due
    default: return true;
    }
}

// Older entries come first: "A=101500" unwritten and "B=101507" current give "A=101500;B=101507".
std::string MergeUnwrittenRemark(const std::string& unwritten, const std::string& current) {
    if (unwritten.empty()) return current;
    if (current.empty()) return unwritten;
    return unwritten + ";" + current;
}

}  // namespace qx
