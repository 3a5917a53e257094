#pragma once
// The program's one ordered answer writer (TAnswerWriteQueue) with the completions of its writes
// handed back to the GUI thread through the main-thread queue. Made once on the GUI thread at
// the composition root and shared by every question view, so that all records of the examinee
// are written in the order they were decided.
#include "appcore/main_queue.h"
#include "records/answer_write_queue.h"

namespace qx {

class TAnswerWrites {
public:
    TAnswerWrites();
    // Finishes the writes still queued (their completions run here) before it goes.
    ~TAnswerWrites();
    TAnswerWrites(const TAnswerWrites&) = delete;
    TAnswerWrites& operator=(const TAnswerWrites&) = delete;

    TAnswerWriteQueue& Queue() { return m_queue; }
    // Every queued write on disk or reported failed (the completions run on the GUI thread; from
    // another thread this waits for the GUI thread to flush); true when none failed since the
    // previous flush.
    bool Flush();

private:
    TMainQueue m_main;  // declared first: the writer below still posts to it until it ends
    TAnswerWriteQueue m_queue;
};

}  // namespace qx
