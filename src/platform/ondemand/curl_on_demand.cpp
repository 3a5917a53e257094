// libcurl's functions, opened on the first call (see on_demand_library.h). When libcurl cannot be
// opened every call fails the way libcurl reports a failed start: no handle, CURLE_FAILED_INIT,
// CURLM_INTERNAL_ERROR.
#define CURL_DISABLE_TYPECHECK  // the type-checking macros would replace the definitions below
#include "platform/ondemand/on_demand_library.h"

#include <curl/curl.h>

#include <cstdarg>

// For functions with a fixed parameter list. The variadic ones, the two setopt functions and
// curl_easy_getinfo, cannot be forwarded through such a list and are written out at the end.
#define QX_CURL(ret, name, params, args, failed) QX_ON_DEMAND(CurlLibrary, ret, name, params, args, failed)

// The failure value has to be of the function's own result type, so easy calls give a CURLcode and
// multi calls a CURLMcode. The two strerror functions give a text instead of nullptr, because
// libcurl's own return a string that callers may print unchecked.
QX_CURL(CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
QX_CURL(void, curl_global_cleanup, (void), (), void())
QX_CURL(char*, curl_version, (void), (), nullptr)
QX_CURL(curl_version_info_data*, curl_version_info, (CURLversion v), (v), nullptr)
QX_CURL(CURL*, curl_easy_init, (void), (), nullptr)
QX_CURL(CURLcode, curl_easy_perform, (CURL * h), (h), CURLE_FAILED_INIT)
QX_CURL(void, curl_easy_cleanup, (CURL * h), (h), void())
QX_CURL(CURL*, curl_easy_duphandle, (CURL * h), (h), nullptr)
QX_CURL(void, curl_easy_reset, (CURL * h), (h), void())
QX_CURL(CURLcode, curl_easy_pause, (CURL * h, int mask), (h, mask), CURLE_FAILED_INIT)
QX_CURL(CURLcode, curl_easy_recv, (CURL * h, void* b, size_t n, size_t* got), (h, b, n, got),
        CURLE_FAILED_INIT)
QX_CURL(CURLcode, curl_easy_send, (CURL * h, const void* b, size_t n, size_t* sent), (h, b, n, sent),
        CURLE_FAILED_INIT)
QX_CURL(const char*, curl_easy_strerror, (CURLcode c), (c), "libcurl could not be loaded")
QX_CURL(char*, curl_easy_escape, (CURL * h, const char* s, int n), (h, s, n), nullptr)
QX_CURL(char*, curl_easy_unescape, (CURL * h, const char* s, int n, int* out), (h, s, n, out), nullptr)
QX_CURL(void, curl_free, (void* p), (p), void())
QX_CURL(curl_slist*, curl_slist_append, (curl_slist * l, const char* s), (l, s), nullptr)
QX_CURL(void, curl_slist_free_all, (curl_slist * l), (l), void())
QX_CURL(CURLM*, curl_multi_init, (void), (), nullptr)
QX_CURL(CURLMcode, curl_multi_add_handle, (CURLM * m, CURL* h), (m, h), CURLM_INTERNAL_ERROR)
QX_CURL(CURLMcode, curl_multi_remove_handle, (CURLM * m, CURL* h), (m, h), CURLM_INTERNAL_ERROR)
QX_CURL(CURLMcode, curl_multi_perform, (CURLM * m, int* running), (m, running), CURLM_INTERNAL_ERROR)
QX_CURL(CURLMcode, curl_multi_poll, (CURLM * m, curl_waitfd* fds, unsigned n, int ms, int* numfds),
        (m, fds, n, ms, numfds), CURLM_INTERNAL_ERROR)
QX_CURL(CURLMcode, curl_multi_wait, (CURLM * m, curl_waitfd* fds, unsigned n, int ms, int* numfds),
        (m, fds, n, ms, numfds), CURLM_INTERNAL_ERROR)
QX_CURL(CURLMcode, curl_multi_wakeup, (CURLM * m), (m), CURLM_INTERNAL_ERROR)
QX_CURL(CURLMcode, curl_multi_fdset, (CURLM * m, fd_set* r, fd_set* w, fd_set* e, int* maxfd),
        (m, r, w, e, maxfd), CURLM_INTERNAL_ERROR)
QX_CURL(CURLMcode, curl_multi_timeout, (CURLM * m, long* ms), (m, ms), CURLM_INTERNAL_ERROR)
QX_CURL(CURLMcode, curl_multi_cleanup, (CURLM * m), (m), CURLM_INTERNAL_ERROR)
QX_CURL(CURLMsg*, curl_multi_info_read, (CURLM * m, int* left), (m, left), nullptr)
QX_CURL(const char*, curl_multi_strerror, (CURLMcode c), (c), "libcurl could not be loaded")

namespace {
// An option's one argument, by the type its number says (as libcurl itself reads it).
template <class Call>
auto withOptionArgument(int option, va_list ap, Call call) {
    // libcurl numbers its options by argument type, in steps of 10000: long from 0, object
    // pointers from 10000, functions from 20000, curl_off_t from 30000, blobs from 40000.
    // CURLOPT_URL is 10002, so it fails this test, passes the next and is read as a pointer. The
    // tests must stay in ascending order, since each one relies on those before it.
    if (option < CURLOPTTYPE_OBJECTPOINT) return call(va_arg(ap, long));
    if (option < CURLOPTTYPE_FUNCTIONPOINT) return call(va_arg(ap, void*));
    if (option < CURLOPTTYPE_OFF_T) return call(va_arg(ap, void (*)(void)));
    // curl_off_t has 64 bits even where long has 32; read as a long, the value would lose half
    // there.
    if (option < CURLOPTTYPE_BLOB) return call(va_arg(ap, curl_off_t));
    return call(va_arg(ap, void*));
}
}  // namespace

// libcurl's declarations fix an enumeration as the last named parameter; on the ABIs this builds
// for, va_start finds the variable arguments the same way whatever that parameter's type.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
    using Fn = CURLcode (*)(CURL*, CURLoption, ...);
    static const Fn fn = reinterpret_cast<Fn>(qx::platform::CurlLibrary().Symbol("curl_easy_setopt"));
    // Leaves before va_start, so there is no va_end to owe.
    if (!fn) return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, option);
    // The generic lambda is compiled once for each argument type, so the value goes on to
    // libcurl's variadic function with the type it was read as. One common type for all would pass
    // some of them wrongly.
    const CURLcode r = withOptionArgument(option, ap, [&](auto value) { return fn(h, option, value); });
    va_end(ap);
    return r;
}

extern "C" CURLMcode curl_multi_setopt(CURLM* m, CURLMoption option, ...) {
    using Fn = CURLMcode (*)(CURLM*, CURLMoption, ...);
    // Found at the first call and kept, a null result included, so a failed lookup is not tried
    // again.
    static const Fn fn = reinterpret_cast<Fn>(qx::platform::CurlLibrary().Symbol("curl_multi_setopt"));
    if (!fn) return CURLM_INTERNAL_ERROR;
    va_list ap;
    va_start(ap, option);
    // Multi options are numbered on the same type bases, so the helper serves both:
    // CURLMOPT_SOCKETFUNCTION is 20001 and is read as a function pointer.
    const CURLMcode r = withOptionArgument(option, ap, [&](auto value) { return fn(m, option, value); });
    va_end(ap);
    return r;
}

extern "C" CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
    using Fn = CURLcode (*)(CURL*, CURLINFO, ...);
    static const Fn fn = reinterpret_cast<Fn>(qx::platform::CurlLibrary().Symbol("curl_easy_getinfo"));
    // The caller's variable is not written on this path, so its content counts only after
    // CURLE_OK.
    if (!fn) return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, info);
    void* out = va_arg(ap, void*);  // every kind of information is written through a pointer
    va_end(ap);
    // The pointer goes on untyped; libcurl tells from info whether it leads to a long, a double, a
    // string pointer or something else.
    return fn(h, info, out);
}
