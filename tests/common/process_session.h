#pragma once
// The tests' shared session state. The program has none: its main makes the run's session and
// hands it down. Tests that reach the session through the shared service locator
// (process_services.h) use this one, and may install their own in its place.
#include "model/services/session_state.h"

#include <atomic>

namespace qx::test {

namespace detail {
inline std::atomic<TSessionState*>& installedSession() {
    static std::atomic<TSessionState*> installed{nullptr};
    return installed;
}
}  // namespace detail

// The installed session state, or one default instance while none is installed.
inline TSessionState& Session() {
    static TSessionState defaultSession;
    TSessionState* s = detail::installedSession().load();
    return s ? *s : defaultSession;
}

// Installs session (not owned) in place of the default; nullptr restores the default.
inline void SetSession(TSessionState* session) { detail::installedSession() = session; }

}  // namespace qx::test
