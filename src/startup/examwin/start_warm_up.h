#pragma once
// Set-up the start-up windows would otherwise pay on the GUI thread, done beside it from the
// first moment of the run: each step on a thread of its own, so that a slow step does not hold
// back a quick one the GUI thread needs sooner. A step must be safe beside the GUI thread and
// must not need anything the run builds later. The owner joins every step when it is destroyed,
// so a step never outlives the application object it may use.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qx {

class TStartWarmUp {
public:
    using TStep = std::function<void()>;
    // Starts every step at once. A step that throws ends alone; its error is logged by the owner
    // once the step is joined.
    explicit TStartWarmUp(std::vector<TStep> steps);
    // Waits for every step.
    ~TStartWarmUp();
    TStartWarmUp(const TStartWarmUp&) = delete;
    TStartWarmUp& operator=(const TStartWarmUp&) = delete;

private:
    // One error slot per step, written only by its thread, read after the join.
    std::unique_ptr<std::string[]> m_errors;
    std::size_t m_count = 0;
    std::vector<std::thread> m_threads;
};

}  // namespace qx
