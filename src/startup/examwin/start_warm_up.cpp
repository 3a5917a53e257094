#include "startup/examwin/start_warm_up.h"

#include "platform/system/thread_placement.h"

#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace qx {

TStartWarmUp::TStartWarmUp(std::vector<TStep> steps, ILogServicePtr log)
    : m_shared(std::make_shared<TShared>()), m_log(std::move(log)) {
    m_shared->errors.resize(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i]) continue;
        auto run = [s = std::move(steps[i]), shared = m_shared, i, starter = platform::CurrentProcessor()] {
            (void)platform::KeepThisThreadOff(starter);  // the GUI thread's processor stays its own
            std::string error;
            try {
                s();
            } catch (const std::exception& e) {
                error = e.what();
                if (error.empty()) error = "no reason given";
            } catch (...) {
                error = "no reason given";
            }
            // Notified under the lock: the owner cannot go before this thread has let go of it.
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->errors[i] = std::move(error);
            if (--shared->running == 0) shared->allDone.notify_all();
        };
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            ++m_shared->running;
        }
        try {
            std::thread(run).detach();  // a copy: the step stays here should no thread be had
        } catch (const std::system_error&) {
            run();  // no thread to be had: the step is done here, as without the warm-up
        }
    }
}

TStartWarmUp::~TStartWarmUp() {
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->allDone.wait(lock, [this] { return m_shared->running == 0; });
    // The logs are the owner's: written here, on its thread.
    for (const std::string& error : m_shared->errors)
        if (!error.empty())
            WriteLog(m_log, lt_Error, "TStartWarmUp",
                     "a start-up step beside the GUI thread failed: " + error);
}

}  // namespace qx
