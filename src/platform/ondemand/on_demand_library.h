#pragma once
// A shared library opened on its first call instead of at program start. Libraries that a run
// may never need (libcurl for FTP transfers, PortAudio for sound) are reached through forwarding
// functions of the same names (curl_on_demand.cpp, portaudio_on_demand.cpp), so their callers
// stay as they are while a practice run that never transfers a file or plays a sound does not
// load them and the twenty-odd libraries behind them.
#include <mutex>

namespace qx::platform {

class TOnDemandLibrary {
public:
    explicit TOnDemandLibrary(const char* soname) : m_soname(soname) {}
    TOnDemandLibrary(const TOnDemandLibrary&) = delete;
    TOnDemandLibrary& operator=(const TOnDemandLibrary&) = delete;

    // The symbol's address, or nullptr when the library cannot be opened or lacks the symbol
    // (each logged once per symbol by the caller's first look-up).
    void* Symbol(const char* name);

private:
    void open();

    const char* m_soname;
    std::once_flag m_once;
    void* m_handle = nullptr;
};

// Whether the library is in the process at all (opened by anyone), without opening it.
bool IsLibraryLoaded(const char* soname);

// The libraries reached this way, one each per process.
TOnDemandLibrary& CurlLibrary();
TOnDemandLibrary& PortAudioLibrary();

}  // namespace qx::platform

// One forwarding function: looks its symbol up once, then calls it; when the library or the
// symbol is missing it returns `failed` (the library's own error value).
#define QX_ON_DEMAND(library, ret, name, params, args, failed)                              \
    extern "C" ret name params {                                                            \
        using Fn = ret(*) params;                                                           \
        static const Fn fn = reinterpret_cast<Fn>(::qx::platform::library().Symbol(#name)); \
        return fn ? fn args : static_cast<ret>(failed);                                     \
    }
