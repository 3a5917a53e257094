#pragma once
// The session's integrity factor: appended to the fixed key of every answer record's digest and
// verification code of one run. The run owns it and sets it when a step reports the value it
// learnt (the pack's login, the paper's draw, the resume); whoever is handed it reads the value
// when it needs it.
#include <mutex>
#include <string>

namespace qx {

class TIntegrityFactor {
public:
    void Set(std::string value) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_value = std::move(value);
    }
    std::string Get() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_value;
    }

private:
    // The resume may report it on the paper worker.
    mutable std::mutex m_lock;
    std::string m_value;
};

}  // namespace qx
