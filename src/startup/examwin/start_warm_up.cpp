#include "startup/examwin/start_warm_up.h"

#include "model/services/qx_publib.h"
#include "platform/system/thread_placement.h"

#include <exception>
#include <string>
#include <system_error>

namespace qx {

TStartWarmUp::TStartWarmUp(std::vector<TStep> steps) {
    m_errors = std::make_unique<std::string[]>(steps.size());
    m_threads.reserve(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i]) continue;
        auto run = [s = std::move(steps[i]), &error = m_errors[i], starter = platform::CurrentProcessor()] {
            (void)platform::KeepThisThreadOff(starter);  // the GUI thread's processor stays its own
            try {
                s();
            } catch (const std::exception& e) {
                error = e.what();
                if (error.empty()) error = "no reason given";
            } catch (...) {
                error = "no reason given";
            }
        };
        try {
            m_threads.emplace_back(run);
        } catch (const std::system_error&) {
            run();  // no thread to be had: the step is done here, as without the warm-up
        }
    }
    m_count = steps.size();
}

TStartWarmUp::~TStartWarmUp() {
    for (std::thread& t : m_threads) t.join();
    // The logs are the owner's: written here, on its thread.
    for (std::size_t i = 0; i < m_count; ++i)
        if (!m_errors[i].empty())
            DoWriteLogError("TStartWarmUp", "a start-up step beside the GUI thread failed: " + m_errors[i]);
}

}  // namespace qx
