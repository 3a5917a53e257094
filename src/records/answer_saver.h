#pragma once
// The per-kind savers of the question views on plain data: the widget layer reads its widgets
// into a TSaveRequest and the saver decides, writes the record, the snapshot and the text files.
#include <functional>
#include <string>
#include <vector>

#include "records/answer_record_writer.h"
#include "records/save_decisions.h"

namespace qx {

struct TSaveRequest {
    std::string questionId;
    std::string subQuestionId;
    int kind = 1;
    int flowId = 0;
    std::string optionOrders;
    // Choice kinds: the shown letters of the checked options; judge: the value "1"/"0"/"".
    std::string value;
    bool buttonChecked = true;  // single choice: the saved button is checked
    int partLayout = 0;         // QuestionGroupShowType of the question's part
    bool richEdit = true;       // editors are rich edits
};

struct TSaveFlags {
    bool saveRequested = false;
    int autoSaveQuestion = 0;
};

struct TSaverHooks {
    std::function<TRecordGroupState()> groupState;
    std::function<std::string()> fetchEventLog;  // empties the source on each call
    std::function<TDateTime()> now;
};

// One step of a save's writes: a record (or a state snapshot) or the answer text after it.
struct TAnswerWriteStep {
    bool text = false;
    TRecordWrite record;
    TTextWrite answerText;
};

// The writes of one save in their order, built on the deciding thread. Everything the writing
// thread needs is in here (no state of the session or the view is read there).
struct TAnswerWriteJob {
    std::vector<TAnswerWriteStep> steps;
    bool empty() const { return steps.empty(); }
};

struct TAnswerWriteOutcome {
    std::vector<TRecordResult> results;  // one per step run, in order
    // The view's answer log that records carried but could not write: it goes back to the view,
    // so the next record carries it.
    std::string unwrittenRemark;
};

// Runs the job's steps in order on the calling thread; an answer text is written only after its
// record was.
TAnswerWriteOutcome RunAnswerWrites(TAnswerRecordWriter& writer, const TAnswerWriteJob& job);

// A result the examinee's answer is not safe by: the record or a copy was not written.
bool RecordWriteFailed(const TRecordResult& r);

// The view's answer log with a remark that was not written put back before it.
std::string MergeUnwrittenRemark(const std::string& unwritten, const std::string& current);

class TAnswerSaver {
public:
    TAnswerSaver(TAnswerRecordWriter& writer, TSaverHooks hooks);

    // Saves one answer; storedAnswer2 is the question's stored editor answer (read and updated).
    // Returns the results of every file written, in order (empty when nothing was written);
    // with folders missing, one result carrying that status.
    std::vector<TRecordResult> Save(const TSaveRequest& req, const TSaveFlags& flags,
                                    std::string& storedAnswer2);
    // The deciding half of Save: the letters map, the stored answer and the answer log change
    // here; the writes come back as a job for the ordered writer (empty when nothing is written).
    // answerLog is emptied once a record has taken it.
    TAnswerWriteJob Plan(const TSaveRequest& req, const TSaveFlags& flags, std::string& storedAnswer2);

    TAnswerLetterMap dicAns;         // question ID -> shown letters last saved
    TAnswerLetterMap sessionDicAns;  // letters restored at resume
    std::string answerLog;           // emptied by each record written
    // The view's last editor answer.
    std::string currentAns;
    int currentQuesType = 0;
    int currentQuesId = -1;

private:
    TAnswerWriteStep Record(const std::string& qid, const std::string& bank, const std::string& shown, int op,
                            const std::string& logList);

    TAnswerRecordWriter& m_writer;
    TSaverHooks m_hooks;
};

}  // namespace qx
