// libzip's functions, opened on the first call (see on_demand_library.h): every run reads its
// paper package with libzip, but only once the waiting window is up. When libzip cannot be opened
// no archive is opened (ZIP_ER_OPEN), no source is made, and every other call fails with -1.
#include "platform/ondemand/on_demand_library.h"

#include <zip.h>

#include <cstdarg>

#define QX_ZIP(ret, name, params, args, failed) QX_ON_DEMAND(ZipLibrary, ret, name, params, args, failed)

namespace {
constexpr const char* kZipNotLoaded = "libzip could not be loaded";
}

QX_ZIP(int, zip_close, (zip_t * a0), (a0), -1)
QX_ZIP(zip_file_t*, zip_fopen, (zip_t * a0, const char* a1, zip_flags_t a2), (a0, a1, a2), nullptr)
QX_ZIP(zip_t*, zip_open_from_source, (zip_source_t * a0, int a1, zip_error_t* a2), (a0, a1, a2), nullptr)
QX_ZIP(zip_source_t*, zip_source_buffer_create, (const void* a0, zip_uint64_t a1, int a2, zip_error_t* a3),
       (a0, a1, a2, a3), nullptr)
QX_ZIP(zip_int64_t, zip_dir_add, (zip_t * a0, const char* a1, zip_flags_t a2), (a0, a1, a2), -1)
QX_ZIP(void, zip_discard, (zip_t * a0), (a0), void())
QX_ZIP(void, zip_error_clear, (zip_t * a0), (a0), void())
QX_ZIP(int, zip_error_code_zip, (const zip_error_t* a0), (a0), ZIP_ER_INTERNAL)
QX_ZIP(void, zip_error_fini, (zip_error_t * a0), (a0), void())
QX_ZIP(void, zip_error_init, (zip_error_t * a0), (a0), void())
QX_ZIP(void, zip_error_init_with_code, (zip_error_t * a0, int a1), (a0, a1), void())
QX_ZIP(void, zip_error_set, (zip_error_t * a0, int a1, int a2), (a0, a1, a2), void())
QX_ZIP(const char*, zip_error_strerror, (zip_error_t * a0), (a0), kZipNotLoaded)
QX_ZIP(zip_int64_t, zip_error_to_data, (const zip_error_t* a0, void* a1, zip_uint64_t a2), (a0, a1, a2), -1)
QX_ZIP(int, zip_fclose, (zip_file_t * a0), (a0), -1)
QX_ZIP(zip_int64_t, zip_file_add, (zip_t * a0, const char* a1, zip_source_t* a2, zip_flags_t a3),
       (a0, a1, a2, a3), -1)
QX_ZIP(const zip_uint8_t*, zip_file_extra_field_get_by_id,
       (zip_t * a0, zip_uint64_t a1, zip_uint16_t a2, zip_uint16_t a3, zip_uint16_t* a4, zip_flags_t a5),
       (a0, a1, a2, a3, a4, a5), nullptr)
QX_ZIP(int, zip_file_extra_field_set,
       (zip_t * a0, zip_uint64_t a1, zip_uint16_t a2, zip_uint16_t a3, const zip_uint8_t* a4, zip_uint16_t a5,
        zip_flags_t a6),
       (a0, a1, a2, a3, a4, a5, a6), -1)
QX_ZIP(zip_int16_t, zip_file_extra_fields_count_by_id,
       (zip_t * a0, zip_uint64_t a1, zip_uint16_t a2, zip_flags_t a3), (a0, a1, a2, a3), -1)
QX_ZIP(zip_error_t*, zip_file_get_error, (zip_file_t * a0), (a0), nullptr)
QX_ZIP(int, zip_file_get_external_attributes,
       (zip_t * a0, zip_uint64_t a1, zip_flags_t a2, zip_uint8_t* a3, zip_uint32_t* a4), (a0, a1, a2, a3, a4),
       -1)
QX_ZIP(int, zip_file_set_encryption, (zip_t * a0, zip_uint64_t a1, zip_uint16_t a2, const char* a3),
       (a0, a1, a2, a3), -1)
QX_ZIP(int, zip_file_set_external_attributes,
       (zip_t * a0, zip_uint64_t a1, zip_flags_t a2, zip_uint8_t a3, zip_uint32_t a4), (a0, a1, a2, a3, a4),
       -1)
QX_ZIP(int, zip_file_set_mtime, (zip_t * a0, zip_uint64_t a1, time_t a2, zip_flags_t a3), (a0, a1, a2, a3),
       -1)
QX_ZIP(zip_file_t*, zip_fopen_index, (zip_t * a0, zip_uint64_t a1, zip_flags_t a2), (a0, a1, a2), nullptr)
QX_ZIP(zip_int64_t, zip_fread, (zip_file_t * a0, void* a1, zip_uint64_t a2), (a0, a1, a2), -1)
QX_ZIP(zip_error_t*, zip_get_error, (zip_t * a0), (a0), nullptr)
QX_ZIP(const char*, zip_get_name, (zip_t * a0, zip_uint64_t a1, zip_flags_t a2), (a0, a1, a2), nullptr)
QX_ZIP(zip_int64_t, zip_get_num_entries, (zip_t * a0, zip_flags_t a1), (a0, a1), -1)
QX_ZIP(int, zip_register_cancel_callback_with_state,
       (zip_t * a0, zip_cancel_callback a1, void (*a2)(void*), void* a3), (a0, a1, a2, a3), -1)
QX_ZIP(int, zip_register_progress_callback_with_state,
       (zip_t * a0, double a1, zip_progress_callback a2, void (*a3)(void*), void* a4), (a0, a1, a2, a3, a4),
       -1)
QX_ZIP(int, zip_set_default_password, (zip_t * a0, const char* a1), (a0, a1), -1)
QX_ZIP(int, zip_set_file_compression, (zip_t * a0, zip_uint64_t a1, zip_int32_t a2, zip_uint32_t a3),
       (a0, a1, a2, a3), -1)
QX_ZIP(zip_source_t*, zip_source_file, (zip_t * a0, const char* a1, zip_uint64_t a2, zip_int64_t a3),
       (a0, a1, a2, a3), nullptr)
QX_ZIP(void, zip_source_free, (zip_source_t * a0), (a0), void())
QX_ZIP(zip_source_t*, zip_source_function, (zip_t * a0, zip_source_callback a1, void* a2), (a0, a1, a2),
       nullptr)
QX_ZIP(int, zip_stat_index, (zip_t * a0, zip_uint64_t a1, zip_flags_t a2, zip_stat_t* a3), (a0, a1, a2, a3),
       -1)
QX_ZIP(void, zip_stat_init, (zip_stat_t * a0), (a0), void())
QX_ZIP(zip_source_t*, zip_source_buffer, (zip_t * a0, const void* a1, zip_uint64_t a2, int a3),
       (a0, a1, a2, a3), nullptr)
QX_ZIP(const char*, zip_strerror, (zip_t * a0), (a0), kZipNotLoaded)

extern "C" zip_t* zip_open(const char* path, int flags, int* errorp) {
    using Fn = zip_t* (*)(const char*, int, int*);
    static const Fn fn = reinterpret_cast<Fn>(qx::platform::ZipLibrary().Symbol("zip_open"));
    if (fn) return fn(path, flags, errorp);
    if (errorp) *errorp = ZIP_ER_OPEN;
    return nullptr;
}

// The set of commands a source callback answers: a bit per command, up to the first negative
// value. Computed here, as libzip itself does, rather than forwarding a variable argument list.
extern "C" zip_int64_t zip_source_make_command_bitmap(zip_source_cmd_t cmd0, ...) {
    zip_int64_t bitmap = ZIP_SOURCE_MAKE_COMMAND_BITMASK(cmd0);
    va_list ap;
    va_start(ap, cmd0);
    for (int cmd; (cmd = va_arg(ap, int)) >= 0;) bitmap |= ZIP_SOURCE_MAKE_COMMAND_BITMASK(cmd);
    va_end(ap);
    return bitmap;
}
