#include "views/base/answer_writes.h"

namespace qx {

TAnswerWrites::TAnswerWrites()
    : m_queue([this](std::function<void()> fn) { return m_main.post(std::move(fn)); }) {}

TAnswerWrites::~TAnswerWrites() { m_queue.Flush(); }

bool TAnswerWrites::Flush() {
    if (m_main.onOwnerThread()) return m_queue.Flush();
    try {
        return m_main.call([this] { return m_queue.Flush(); });
    } catch (const TMainQueueClosed&) {
        return false;  // the GUI thread stopped serving: nothing can be confirmed
    }
}

}  // namespace qx
