#include "records/answer_saver.h"

#include "records/answer_record_routes.h"
#include "records/answer_values.h"

namespace qx {

TAnswerSaver::TAnswerSaver(TAnswerRecordWriter& writer, TSaverHooks hooks)
    : m_writer(writer), m_hooks(std::move(hooks)) {}

TRecordResult TAnswerSaver::Record(const std::string& qid, const std::string& bank, const std::string& shown,
                                   int op, const std::string& logList) {
    TRecordContent c;
    c.questionId = qid;
    c.bankLetters = bank;
    c.shownLetters = shown;
    c.operation = op;
    c.remark = answerLog;
    c.logList = logList;
    c.now = m_hooks.now();
    auto r = m_writer.WriteRecord(c, m_hooks.groupState());
    if (r.status == TRecordStatus::Written) answerLog.clear();
    return r;
}

std::vector<TRecordResult> TAnswerSaver::Save(const TSaveRequest& req, const TSaveFlags& flags,
                                              std::string& storedAnswer2) {
    std::vector<TRecordResult> out;
    const TSaverKind saver = SaverForKind(req.kind);
    if (!SaverWrites(saver)) return out;
    const TRecordStatus ready = m_writer.CheckFolders();
    if (ready != TRecordStatus::Written) {
        if (ready != TRecordStatus::NotInThisPath) out.push_back({ready, {}, 0, {}, {}});
        return out;
    }
    const std::string qid = RecordQuestionId(req.questionId, req.subQuestionId);

    if (saver == TSaverKind::Choice || saver == TSaverKind::Multi) {
        const bool multi = saver == TSaverKind::Multi;
        const TSaveDecision d =
            multi ? FullDictionaryTest(dicAns, sessionDicAns, qid, req.value, flags.saveRequested)
                  : SingleChoiceTest(dicAns, sessionDicAns, qid, req.value, flags.saveRequested, req.buttonChecked,
                                     req.partLayout);
        if (!d.write) return out;
        const std::string bank = multi ? MultiChoiceBankLetters(req.value, req.optionOrders)
                                       : SingleChoiceBankLetters(req.value, req.optionOrders);
        const std::string log = m_hooks.fetchEventLog();
        const TLogRouting route = RouteEventLog(log, d.operation == kOpUnchangedOrLog);
        auto snapshot = [&] {
            out.push_back(m_writer.WriteSnapshot(true, log, {}, qid, answerLog, m_hooks.now(), m_hooks.groupState()));
            if (out.back().status == TRecordStatus::Written) answerLog.clear();
        };
        if (route.snapshot && route.snapshotFirst) snapshot();
        out.push_back(Record(qid, bank, req.value, d.operation, route.recordCarriesLog ? log : std::string()));
        if (route.snapshot && !route.snapshotFirst) snapshot();
        return out;
    }

    if (saver == TSaverKind::Judge) {
        const std::string shown = JudgeShownLetters(req.value);
        if (!ShortDictionaryTest(dicAns, qid, shown, flags.saveRequested).write) return out;
        out.push_back(Record(qid, shown, shown, kOpAnswerSaved, m_hooks.fetchEventLog()));
        return out;
    }

    // Editors: fill-in (4), written answer (9), kind 10.
    const std::string shown = EditorShownLetters(currentAns);
    if (req.richEdit) {
        TModelTestInput in;
        in.saverKind = req.kind;
        in.currentQuesType = currentQuesType;
        in.currentQuesId = currentQuesId;
        in.questionKind = req.kind;
        in.questionFlowId = req.flowId;
        in.autoSaveQuestion = flags.autoSaveQuestion;
        in.currentAnswer = currentAns;
        if (!ModelTest(in, storedAnswer2).write) return out;
        if (saver != TSaverKind::Simple) dicAns[qid] = shown;
    } else if (saver != TSaverKind::Simple) {
        if (!ShortDictionaryTest(dicAns, qid, shown, flags.saveRequested).write) return out;
    }
    out.push_back(Record(qid, shown, shown, kOpAnswerSaved, m_hooks.fetchEventLog()));
    if (out.back().status != TRecordStatus::Written) return out;
    const bool timed = req.richEdit || saver == TSaverKind::SDG;
    out.push_back(m_writer.WriteAnswerText(qid, currentAns, m_hooks.now(), timed));
    return out;
}

}  // namespace qx
