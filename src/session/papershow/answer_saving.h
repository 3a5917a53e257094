#pragma once
// The session's saving of a question view's answers: it places the answer records (the
// examinee's folders, the session's integrity factor and order, the path's rule on whether
// records are written), decides each save with the kind's saver, hands the writes to the
// program's ordered writer and tells the log, the save observer and the view how they went.
// One per view; GUI thread only.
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
class TSessionState;

class TSessionAnswerSaving : public IAnswerSaving {
public:
    // rules: the way the run settled (whether and where records are written); writes: the
    // program's ordered writer; none (a view made alone in a test) writes at once.
    TSessionAnswerSaving(TSessionState& session, const TRunRules& rules, IClock& clock,
                         std::shared_ptr<TAnswerWrites> writes, ILogServicePtr log);

    void Open(TQXConfig* config, IPaperEventPtr paperEvent, const std::string& ext) override;
    bool IsOpen() const override { return m_saver != nullptr; }
    void SaveAnswer(const TSaveRequest& req, const TSaveFlags& flags, const TEditorAnswer& editor,
                    std::string& storedAnswer2, std::string& answerLog, TSaveDone done) override;
    void SaveSnapshot(bool bSave, const std::string& logList, const std::string& questionId,
                      std::string& answerLog, TSaveDone done) override;
    void SaveRecord(const std::string& questionId, std::string& answerLog, TSaveDone done) override;
    void WaitQueued() override;

    // How record copies are made (tests inject failures); takes effect with the next Open.
    void SetRecordCopyIo(TRecordCopyIo io) { m_copyIo = std::move(io); }
    const TRecordSession& Records() const { return m_records; }
    TAnswerWrites* Writes() const { return m_writes.get(); }

    // Told after every save of any view, on the GUI thread, once its files are written (a test
    // driver waits on it to know which answers are safe on disk).
    using TSaveObserver = std::function<void(const std::vector<TRecordResult>&)>;
    static void SetSaveObserver(TSaveObserver observer);

private:
    TDateTime now() const;
    TRecordGroupState groupState() const;
    std::string eventLog() const;
    void submit(TAnswerWriteJob job, const char* source, TSaveDone done);

    TSessionState& m_session;
    TRunRules m_way;
    IClock& m_clock;
    std::shared_ptr<TAnswerWrites> m_writes;
    ILogServicePtr m_log;
    IPaperEventPtr m_paperEvent;
    TRecordSession m_records;
    std::optional<TRecordCopyIo> m_copyIo;
    // Shared with the writes still queued, which may outlive the view and this object.
    std::shared_ptr<TAnswerRecordWriter> m_writer;
    std::unique_ptr<TAnswerSaver> m_saver;
};

}  // namespace qx
