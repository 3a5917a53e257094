// libmpg123's functions, opened on the first call (see on_demand_library.h). When libmpg123 cannot
// be opened no decoder handle is made (MPG123_ERR), every other call fails with MPG123_ERR and the
// error texts say why.
#include "platform/ondemand/on_demand_library.h"

#include <mpg123.h>

#define QX_MPG(ret, name, params, args, failed) QX_ON_DEMAND(Mpg123Library, ret, name, params, args, failed)

namespace {
constexpr const char* kNotLoaded = "libmpg123 could not be loaded";
}

QX_MPG(int, mpg123_close, (mpg123_handle * mh), (mh), MPG123_ERR)
QX_MPG(void, mpg123_delete, (mpg123_handle * mh), (mh), void())
QX_MPG(int, mpg123_decode_frame, (mpg123_handle * mh, off_t* num, unsigned char** audio, size_t* bytes),
       (mh, num, audio, bytes), MPG123_ERR)
QX_MPG(int, mpg123_feed, (mpg123_handle * mh, const unsigned char* in, size_t size), (mh, in, size),
       MPG123_ERR)
QX_MPG(int, mpg123_format, (mpg123_handle * mh, long rate, int channels, int encodings),
       (mh, rate, channels, encodings), MPG123_ERR)
QX_MPG(int, mpg123_format_none, (mpg123_handle * mh), (mh), MPG123_ERR)
QX_MPG(int, mpg123_getformat, (mpg123_handle * mh, long* rate, int* channels, int* encoding),
       (mh, rate, channels, encoding), MPG123_ERR)
QX_MPG(int, mpg123_info, (mpg123_handle * mh, mpg123_frameinfo* mi), (mh, mi), MPG123_ERR)
QX_MPG(off_t, mpg123_length, (mpg123_handle * mh), (mh), MPG123_ERR)
QX_MPG(int, mpg123_open_feed, (mpg123_handle * mh), (mh), MPG123_ERR)
QX_MPG(size_t, mpg123_outblock, (mpg123_handle * mh), (mh), 0)
QX_MPG(int, mpg123_param, (mpg123_handle * mh, int type, long value, double fvalue),
       (mh, type, value, fvalue), MPG123_ERR)
QX_MPG(const char*, mpg123_plain_strerror, (int errcode), (errcode), kNotLoaded)
QX_MPG(int, mpg123_set_filesize, (mpg123_handle * mh, off_t size), (mh, size), MPG123_ERR)
QX_MPG(const char*, mpg123_strerror, (mpg123_handle * mh), (mh), kNotLoaded)

extern "C" mpg123_handle* mpg123_new(const char* decoder, int* error) {
    using Fn = mpg123_handle* (*)(const char*, int*);
    static const Fn fn = reinterpret_cast<Fn>(qx::platform::Mpg123Library().Symbol("mpg123_new"));
    if (fn) return fn(decoder, error);
    if (error) *error = MPG123_ERR;
    return nullptr;
}

extern "C" void mpg123_rates(const long** list, size_t* number) {
    using Fn = void (*)(const long**, size_t*);
    static const Fn fn = reinterpret_cast<Fn>(qx::platform::Mpg123Library().Symbol("mpg123_rates"));
    if (fn) return fn(list, number);
    if (list) *list = nullptr;
    if (number) *number = 0;
}
