#pragma once
// A collaborator its owner must bind: a missing one is a wiring fault, reported by name at its
// first use instead of quietly reaching for a process-wide default.
#include <functional>
#include <stdexcept>
#include <string>

namespace qx {

template <class T>
T& Required(T* collaborator, const char* name) {
    if (!collaborator) throw std::logic_error(std::string(name) + " is not bound");
    return *collaborator;
}

// The same for a hook its owner must bind.
template <class R, class... A>
const std::function<R(A...)>& Required(const std::function<R(A...)>& hook, const char* name) {
    if (!hook) throw std::logic_error(std::string(name) + " is not bound");
    return hook;
}

}  // namespace qx
