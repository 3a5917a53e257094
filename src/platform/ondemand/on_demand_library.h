#pragma once
// A shared library opened on its first call instead of at program start, through forwarding
// functions of the library's own names (*_on_demand.cpp), so that callers stay as they are.
// Libraries a run may never need (libcurl for FTP transfers; PortAudio, libmpg123 and LAME for
// sound; libudev for USB blocking) are then not loaded at all, with the libraries behind them;
// GMime and its GLib stack load when the first MHT page is read (the waiting window's rules);
// the cipher library, and libzip with it, when a paper is first read or written.
#include <mutex>

namespace qx::platform {

class TOnDemandLibrary {
public:
    // ownSymbolsFirst: the library and its own dependencies are searched before the program's
    // libraries when it is opened. For a large library that does not expect the program to
    // replace its functions, this spares the loader looking each of its thousands of references up
    // in every library the program started with first (a third of the cipher library's opening).
    explicit TOnDemandLibrary(const char* soname, bool ownSymbolsFirst = false)
        : m_soname(soname), m_ownSymbolsFirst(ownSymbolsFirst) {}
    TOnDemandLibrary(const TOnDemandLibrary&) = delete;
    TOnDemandLibrary& operator=(const TOnDemandLibrary&) = delete;

    // The symbol's address, or nullptr when the library cannot be opened or lacks the symbol
    // (each logged once per symbol by the caller's first look-up).
    void* Symbol(const char* name);

private:
    void open();

    const char* m_soname;
    bool m_ownSymbolsFirst;
    std::once_flag m_once;
    void* m_handle = nullptr;
};

// Whether the library is in the process at all (opened by anyone), without opening it.
bool IsLibraryLoaded(const char* soname);

// The libraries reached this way, one each per process.
TOnDemandLibrary& CurlLibrary();
TOnDemandLibrary& PortAudioLibrary();
TOnDemandLibrary& Mpg123Library();
TOnDemandLibrary& LameLibrary();
TOnDemandLibrary& UdevLibrary();
TOnDemandLibrary& GMimeLibrary();
TOnDemandLibrary& CryptoLibrary();
TOnDemandLibrary& ZipLibrary();

}  // namespace qx::platform

// One forwarding function: looks its symbol up once, then calls it; when the library or the
// symbol is missing it returns `failed` (the library's own error value). The symbol looked up is
// the name as the library's header spells it after its own macros (mpg123_param is
// mpg123_param2), so the forwarder and the function it reaches always have the same prototype.
#define QX_ON_DEMAND_SYMBOL(name) #name
#define QX_ON_DEMAND(library, ret, name, params, args, failed) \
    QX_ON_DEMAND_WITH(/* default visibility */, library, ret, name, params, args, failed)
// The same with attributes of the forwarding function (its visibility).
#define QX_ON_DEMAND_WITH(attributes, library, ret, name, params, args, failed)                \
    extern "C" attributes ret name params {                                                    \
        using Fn = ret(*) params;                                                              \
        static const Fn fn =                                                                   \
            reinterpret_cast<Fn>(::qx::platform::library().Symbol(QX_ON_DEMAND_SYMBOL(name))); \
        return fn ? fn args : static_cast<ret>(failed);                                        \
    }
