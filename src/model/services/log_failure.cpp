/*
 * Lets one failure message through to stderr and swallows later ones until the flag is reset.
 */
#include "model/services/log_failure.h"

#include <atomic>
#include <cstdio>

namespace qx {
namespace {
std::atomic<bool> g_noted{false};
}  // namespace

bool NoteLogFailure(const std::string& what) noexcept {
    // The exchange tests and sets at once, so threads failing together cannot both write.
    if (g_noted.exchange(true)) return false;
    std::fprintf(stderr, "log: %s (further failures of the log are not reported)\n", what.c_str());
    std::fflush(stderr);
    return true;
}

void ResetLogFailureNote() noexcept { g_noted = false; }

}  // namespace qx
