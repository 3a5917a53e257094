/*
 * Holds one process-wide flush hook behind a mutex. QX_FlushAnswerWrites runs a copy taken under
 * the lock, so a slow flush never blocks SetAnswerFlushHook.
 */
#include "model/services/answer_flush.h"

#include <mutex>

namespace qx {
namespace {
std::mutex g_flushMutex;
TAnswerFlushHook g_flush;

TAnswerFlushHook current() {
    std::lock_guard<std::mutex> guard(g_flushMutex);
    return g_flush;
}
}  // namespace

void SetAnswerFlushHook(TAnswerFlushHook hook) {
    std::lock_guard<std::mutex> guard(g_flushMutex);
    g_flush = std::move(hook);
}

bool AnswerFlushHookBound() { return bool(current()); }

bool QX_FlushAnswerWrites() {
    const TAnswerFlushHook hook = current();
    return hook ? hook() : true;
}

}  // namespace qx
