#pragma once
// Set-up the start-up windows would otherwise pay on the GUI thread, done beside it from the
// first moment of the run: each step on a thread of its own, so that a slow step does not hold
// back a quick one the GUI thread needs sooner. A step must be safe beside the GUI thread and
// must not need anything the run builds later. The owner waits for every step when it is
// destroyed, so a step never outlives the application object it may use. The threads are not
// joined: a process ended at once by the quit sequence (with the owner still on the stack) leaves
// no finished thread waiting for a join.
#include "model/services/log_service.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qx {

class TStartWarmUp {
public:
    using TStep = std::function<void()>;
    // Starts every step at once. A step that throws ends alone; its error goes to log on the
    // owner's thread once the step is joined.
    TStartWarmUp(std::vector<TStep> steps, ILogServicePtr log);
    // Waits for every step.
    ~TStartWarmUp();
    TStartWarmUp(const TStartWarmUp&) = delete;
    TStartWarmUp& operator=(const TStartWarmUp&) = delete;

private:
    // Shared with the steps' threads, which may still be ending when the owner is gone.
    struct TShared {
        std::mutex mutex;
        std::condition_variable allDone;
        std::size_t running = 0;          // under mutex
        std::vector<std::string> errors;  // one slot per step, under mutex
    };
    std::shared_ptr<TShared> m_shared;
    ILogServicePtr m_log;
};

}  // namespace qx
