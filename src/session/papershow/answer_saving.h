#pragma once
// The session's saving of a question view's answers: it places the answer records (the
// examinee's folders, the session's integrity factor and order, the path's rule on whether
// records are written), decides each save with the kind's saver, hands the writes to the
// program's ordered writer and tells the log, the save observer and the view how they went.
// One per view; GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "model/services/log_service.h"
#include "model/services/run_way.h"
#include "views/base/answer_saving.h"

namespace qx {

class TAnswerWrites;
class TIntegrityFactor;
class TSessionState;
struct TAnswerLogState;

class TSessionAnswerSaving : public IAnswerSaving {
public:
    // runLog and factor: the run's answer log the records carry and the integrity factor they
    // are keyed with; rules: the way the run settled (whether and where records are written);
    // writes: the program's ordered writer; none (a view made alone in a test) writes at once.
    TSessionAnswerSaving(TSessionState& session, TAnswerLogState& runLog, const TIntegrityFactor& factor,
                         const TRunRules& rules, IClock& clock, std::shared_ptr<TAnswerWrites> writes,
                         ILogServicePtr log);

    void Open(TQXConfig* config, TPaperAnswer* answers, IPaperEventPtr paperEvent,
              const std::string& ext) override;
    bool IsOpen() const override { return m_saver != nullptr; }
    void AnswerChanged(const TAnswerChange& change) override;
    void SaveAnswer(const TSaveOrder& order, TSaveDone done) override;
    void LeaveEditorAnswer() override { m_editor.questionType = 0; }
    void SaveSnapshot(bool bSave, const std::string& logList, const std::string& questionId,
                      TSaveDone done) override;
    void SaveRecord(const std::string& questionId, TSaveDone done) override;
    void WaitQueued() override;

    // How record copies are made (tests inject failures); takes effect with the next Open.
    void SetRecordCopyIo(TRecordCopyIo io) { m_copyIo = std::move(io); }
    const TRecordSession& Records() const { return m_records; }
    TAnswerWrites* Writes() const { return m_writes.get(); }
    // The answer log the next record carries (emptied once a record took it), and the last
    // editor answer.
    const std::string& AnswerLog() const { return m_answerLog; }
    const TEditorAnswer& EditorAnswer() const { return m_editor; }

    // Told of every save of any view, on the GUI thread (a test driver learns from it which
    // answers are safe on disk). A save's records take the session's answers as it is decided,
    // and its writes end later, when the answers may have changed again: `decided` is told as
    // the save is handed on, when the answers are those its records hold, and `written` once
    // its files are written, with the same number.
    struct TSaveObserver {
        std::function<void(uint64_t save)> decided;
        std::function<void(uint64_t save, const std::vector<TRecordResult>&)> written;
    };
    static void SetSaveObserver(TSaveObserver observer);

private:
    // The kept change of a question: what its widgets hold since.
    struct TKeptChange {
        TQuestion* question = nullptr;
        std::string value;
        int optionIndex = -1;
        bool optionChecked = false;
    };
    TDateTime now() const;
    TRecordGroupState groupState() const;
    std::string eventLog() const;
    TSaveRequest request(const TSaveOrder& order) const;
    void submit(TAnswerWriteJob job, const char* source, TSaveDone done);

    TSessionState& m_session;
    TAnswerLogState& m_runLog;
    const TIntegrityFactor& m_factor;
    TRunRules m_way;
    IClock& m_clock;
    std::shared_ptr<TAnswerWrites> m_writes;
    ILogServicePtr m_log;
    IPaperEventPtr m_paperEvent;
    TPaperAnswer* m_answers = nullptr;
    TRecordSession m_records;
    std::optional<TRecordCopyIo> m_copyIo;
    // Shared with the writes still queued, which may outlive the view and this object.
    std::shared_ptr<TAnswerRecordWriter> m_writer;
    std::unique_ptr<TAnswerSaver> m_saver;
    std::optional<TKeptChange> m_kept;
    TEditorAnswer m_editor;
    std::string m_answerLog;  // the answers' log the next record carries
    // Expires with this object: a write's outcome that comes later puts no remark back.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace qx
