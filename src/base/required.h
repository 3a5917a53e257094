#pragma once
// A collaborator its owner must bind: a missing one is a wiring fault, reported by name at its
// first use instead of quietly reaching for a process-wide default.
#include <stdexcept>
#include <string>

namespace qx {

template <class T>
T& Required(T* collaborator, const char* name) {
    if (!collaborator) throw std::logic_error(std::string(name) + " is not bound");
    return *collaborator;
}

}  // namespace qx
