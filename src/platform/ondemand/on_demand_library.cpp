#include "platform/ondemand/on_demand_library.h"

#include "base/sanitized_build.h"
#include "platform/platform_log.h"

#include <dlfcn.h>

#include <string>

namespace qx::platform {

void TOnDemandLibrary::open() {
    // The sanitizers' runtimes replace functions for every library and refuse RTLD_DEEPBIND.
    const int deep = m_ownSymbolsFirst && !kSanitizedBuild ? RTLD_DEEPBIND : 0;
    m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL | deep);
    if (!m_handle) {
        const char* why = dlerror();
        log(lt_Error, "OnDemandLibrary",
            std::string("cannot open ") + m_soname + ": " + (why ? why : "?"));
    }
}

void* TOnDemandLibrary::Symbol(const char* name) {
    std::call_once(m_once, [this] { open(); });
    if (!m_handle) return nullptr;
    void* address = dlsym(m_handle, name);
    if (!address) log(lt_Error, "OnDemandLibrary", std::string(m_soname) + " has no " + name);
    return address;
}

bool IsLibraryLoaded(const char* soname) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);  // only the reference RTLD_NOLOAD took
    return handle != nullptr;
}

TOnDemandLibrary& CurlLibrary() {
    static TOnDemandLibrary lib("libcurl.so.4");
    return lib;
}

TOnDemandLibrary& PortAudioLibrary() {
    static TOnDemandLibrary lib("libportaudio.so.2");
    return lib;
}

TOnDemandLibrary& Mpg123Library() {
    static TOnDemandLibrary lib("libmpg123.so.0");
    return lib;
}

TOnDemandLibrary& LameLibrary() {
    static TOnDemandLibrary lib("libmp3lame.so.0");
    return lib;
}

TOnDemandLibrary& UdevLibrary() {
    static TOnDemandLibrary lib("libudev.so.1");
    return lib;
}

TOnDemandLibrary& GMimeLibrary() {
    static TOnDemandLibrary lib("libgmime-3.0.so.0");
    return lib;
}

TOnDemandLibrary& CryptoLibrary() {
    static TOnDemandLibrary lib("libcrypto.so.3", true);
    return lib;
}

TOnDemandLibrary& ZipLibrary() {
    static TOnDemandLibrary lib("libzip.so.4", true);
    return lib;
}

}  // namespace qx::platform
