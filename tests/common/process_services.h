#pragma once
// The tests' process-wide service locator: made over the tests' shared session
// (process_session.h) and the process's clock, file system, processes and message presenter
// (each of which a test may replace), as the program's owner makes its own.
#include "base/clock.h"
#include "common/process_session.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"

#include <memory>
#include <mutex>

namespace qx::test {

inline TQXPubLibOptions ProcessServiceOptions() {
    TQXPubLibOptions o;
    o.session = []() -> TSessionState& { return Session(); };
    o.way = []() -> const TRunRules& { return Session().Run(); };
    o.clock = &Clock();
    o.fileSystem = &platform::FileSystem();
    o.processes = &platform::Processes();
    o.tempFiles = &platform::TempFiles();
    o.presenter = &MessagePresenter();
    return o;
}

namespace detail {
inline std::mutex& processServicesMutex() {
    static std::mutex m;
    return m;
}
inline std::unique_ptr<TQXPubLib>& processServicesSlot() {
    static std::unique_ptr<TQXPubLib> lib;
    return lib;
}
}  // namespace detail

// Made on first call and kept until ResetProcessServices.
inline TQXPubLib& ProcessServices() {
    std::lock_guard<std::mutex> guard(detail::processServicesMutex());
    auto& lib = detail::processServicesSlot();
    if (!lib) lib = std::make_unique<TQXPubLib>(ProcessServiceOptions());
    return *lib;
}

// Ends the process-wide locator; the next ProcessServices() makes a new one. References handed
// out by the old one must no longer be used.
inline void ResetProcessServices() {
    std::unique_ptr<TQXPubLib> old;
    std::lock_guard<std::mutex> guard(detail::processServicesMutex());
    old = std::move(detail::processServicesSlot());
}

}  // namespace qx::test
