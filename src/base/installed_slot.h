#pragma once
// The slot behind a process-wide forwarding object (the clock, the processes, the file system,
// the command runner, the message boxes): the instance installed now, else the default. The
// forwarding object reads it at each call, so whoever keeps that object never reaches an instance
// that is gone once its owner has put the default back. Any thread may read it while another
// installs.
#include <atomic>
#include <type_traits>

namespace qx {

// Default: a function that returns the default instance (of Interface or a class derived from it).
template <class Interface, auto Default>
class InstalledSlot {
public:
    static Interface& Now() { return *slot().load(); }
    // nullptr puts the default back. Not owned: the caller keeps the instance until it does.
    static void Install(Interface* instance) { slot().store(instance != nullptr ? instance : &Default()); }

private:
    // Never torn down: calls made while static objects are destroyed still find an instance.
    static_assert(std::is_trivially_destructible_v<std::atomic<Interface*>>);
    static std::atomic<Interface*>& slot() {
        static std::atomic<Interface*> s{&Default()};
        return s;
    }
};

}  // namespace qx
