// libzip's functions, opened on the first call (see on_demand_library.h); libzip brings the
// cipher library and libbz2 with it.
//
// When libzip cannot be opened no archive, file or source is made (zip_open reports an internal
// error), errors read "libzip is not available" and the other calls fail with -1.
#include "platform/ondemand/on_demand_library.h"

#include <zip.h>

#include <cstdarg>

#define QX_ZIP(ret, name, params, args, failed) QX_ON_DEMAND(ZipLibrary, ret, name, params, args, failed)

namespace {
const char kNoLibzip[] = "libzip is not available";
}

extern "C" zip_t* zip_open(const char* path, int flags, int* errorp) {
    using Fn = zip_t* (*)(const char*, int, int*);
    static const Fn fn = reinterpret_cast<Fn>(::qx::platform::ZipLibrary().Symbol("zip_open"));
    if (fn) return fn(path, flags, errorp);
    if (errorp) *errorp = ZIP_ER_INTERNAL;
    return nullptr;
}

// Variadic, so it cannot be forwarded: it only sets one bit per command until a negative one, as
// libzip's own does. libzip's declaration fixes an enumeration as the last named parameter; on the
// ABIs this builds for, va_start finds the variable arguments the same way whatever its type.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
extern "C" zip_int64_t zip_source_make_command_bitmap(zip_source_cmd_t cmd0, ...) {
    zip_int64_t bitmap = ZIP_SOURCE_MAKE_COMMAND_BITMASK(cmd0);
    va_list ap;
    va_start(ap, cmd0);
    for (int cmd; (cmd = va_arg(ap, int)) >= 0;) bitmap |= ZIP_SOURCE_MAKE_COMMAND_BITMASK(cmd);
    va_end(ap);
    return bitmap;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

QX_ZIP(int, zip_close, (zip_t * za), (za), -1)
QX_ZIP(void, zip_discard, (zip_t * za), (za), void())
QX_ZIP(zip_int64_t, zip_dir_add, (zip_t * za, const char* name, zip_flags_t flags), (za, name, flags), -1)
QX_ZIP(zip_int64_t, zip_file_add, (zip_t * za, const char* name, zip_source_t* source, zip_flags_t flags),
       (za, name, source, flags), -1)
QX_ZIP(void, zip_error_clear, (zip_t * za), (za), void())
QX_ZIP(int, zip_error_code_zip, (const zip_error_t* error), (error), ZIP_ER_INTERNAL)
QX_ZIP(void, zip_error_fini, (zip_error_t * error), (error), void())
QX_ZIP(void, zip_error_init, (zip_error_t * error), (error), void())
QX_ZIP(void, zip_error_init_with_code, (zip_error_t * error, int ze), (error, ze), void())
QX_ZIP(void, zip_error_set, (zip_error_t * error, int ze, int se), (error, ze, se), void())
QX_ZIP(const char*, zip_error_strerror, (zip_error_t * error), (error), kNoLibzip)
QX_ZIP(zip_int64_t, zip_error_to_data, (const zip_error_t* error, void* data, zip_uint64_t length),
       (error, data, length), -1)
QX_ZIP(zip_error_t*, zip_get_error, (zip_t * za), (za), nullptr)
QX_ZIP(zip_error_t*, zip_file_get_error, (zip_file_t * zf), (zf), nullptr)
QX_ZIP(zip_file_t*, zip_fopen_index, (zip_t * za, zip_uint64_t index, zip_flags_t flags), (za, index, flags), nullptr)
QX_ZIP(zip_int64_t, zip_fread, (zip_file_t * zf, void* buf, zip_uint64_t n), (zf, buf, n), -1)
QX_ZIP(int, zip_fclose, (zip_file_t * zf), (zf), -1)
QX_ZIP(const zip_uint8_t*, zip_file_extra_field_get_by_id,
       (zip_t * za, zip_uint64_t index, zip_uint16_t id, zip_uint16_t idx, zip_uint16_t* len, zip_flags_t flags),
       (za, index, id, idx, len, flags), nullptr)
QX_ZIP(int, zip_file_extra_field_set,
       (zip_t * za, zip_uint64_t index, zip_uint16_t id, zip_uint16_t idx, const zip_uint8_t* data, zip_uint16_t len,
        zip_flags_t flags),
       (za, index, id, idx, data, len, flags), -1)
QX_ZIP(zip_int16_t, zip_file_extra_fields_count_by_id,
       (zip_t * za, zip_uint64_t index, zip_uint16_t id, zip_flags_t flags), (za, index, id, flags), -1)
QX_ZIP(int, zip_file_get_external_attributes,
       (zip_t * za, zip_uint64_t index, zip_flags_t flags, zip_uint8_t* opsys, zip_uint32_t* attributes),
       (za, index, flags, opsys, attributes), -1)
QX_ZIP(int, zip_file_set_external_attributes,
       (zip_t * za, zip_uint64_t index, zip_flags_t flags, zip_uint8_t opsys, zip_uint32_t attributes),
       (za, index, flags, opsys, attributes), -1)
QX_ZIP(int, zip_file_set_encryption, (zip_t * za, zip_uint64_t index, zip_uint16_t method, const char* password),
       (za, index, method, password), -1)
QX_ZIP(int, zip_file_set_mtime, (zip_t * za, zip_uint64_t index, time_t mtime, zip_flags_t flags),
       (za, index, mtime, flags), -1)
QX_ZIP(const char*, zip_get_name, (zip_t * za, zip_uint64_t index, zip_flags_t flags), (za, index, flags), nullptr)
QX_ZIP(zip_int64_t, zip_get_num_entries, (zip_t * za, zip_flags_t flags), (za, flags), -1)
QX_ZIP(int, zip_register_cancel_callback_with_state,
       (zip_t * za, zip_cancel_callback callback, void (*ud_free)(void*), void* ud), (za, callback, ud_free, ud), -1)
QX_ZIP(int, zip_register_progress_callback_with_state,
       (zip_t * za, double precision, zip_progress_callback callback, void (*ud_free)(void*), void* ud),
       (za, precision, callback, ud_free, ud), -1)
QX_ZIP(int, zip_set_default_password, (zip_t * za, const char* password), (za, password), -1)
QX_ZIP(int, zip_set_file_compression, (zip_t * za, zip_uint64_t index, zip_int32_t method, zip_uint32_t flags),
       (za, index, method, flags), -1)
QX_ZIP(zip_source_t*, zip_source_file, (zip_t * za, const char* fname, zip_uint64_t start, zip_int64_t len),
       (za, fname, start, len), nullptr)
QX_ZIP(zip_source_t*, zip_source_function, (zip_t * za, zip_source_callback callback, void* ud), (za, callback, ud), nullptr)
QX_ZIP(void, zip_source_free, (zip_source_t * source), (source), void())
QX_ZIP(int, zip_stat_index, (zip_t * za, zip_uint64_t index, zip_flags_t flags, zip_stat_t* st),
       (za, index, flags, st), -1)
QX_ZIP(void, zip_stat_init, (zip_stat_t * st), (st), void())
QX_ZIP(zip_source_t*, zip_source_buffer, (zip_t * za, const void* data, zip_uint64_t len, int freep),
       (za, data, len, freep), nullptr)
QX_ZIP(const char*, zip_strerror, (zip_t * za), (za), kNoLibzip)
QX_ZIP(zip_source_t*, zip_source_buffer_create, (const void* data, zip_uint64_t len, int freep, zip_error_t* error),
       (data, len, freep, error), nullptr)
QX_ZIP(zip_t*, zip_open_from_source, (zip_source_t * source, int flags, zip_error_t* error), (source, flags, error),
       nullptr)
QX_ZIP(zip_file_t*, zip_fopen, (zip_t * za, const char* name, zip_flags_t flags), (za, name, flags), nullptr)
