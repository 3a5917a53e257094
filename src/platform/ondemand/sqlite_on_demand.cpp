// SQLite's functions, opened on the first call (see on_demand_library.h): every run reads its paper
// bank with SQLite, but only once the waiting window is up. When SQLite cannot be opened no
// database opens (SQLITE_CANTOPEN, with the handle null as SQLite leaves it), no statement is
// prepared, result codes are SQLITE_ERROR, closing or finalising nothing succeeds as in SQLite,
// and values read are null.
#include "platform/ondemand/on_demand_library.h"

#include <sqlite3.h>

#define QX_SQLITE(ret, name, params, args, failed) \
    QX_ON_DEMAND(SqliteLibrary, ret, name, params, args, failed)

namespace {
constexpr const char* kSqliteNotLoaded = "SQLite could not be loaded";

template <class Fn>
Fn sqliteFunction(const char* name) {
    return reinterpret_cast<Fn>(qx::platform::SqliteLibrary().Symbol(name));
}
}  // namespace

QX_SQLITE(int, sqlite3_bind_blob, (sqlite3_stmt * a0, int a1, const void* a2, int a3, void (*a4)(void*)),
          (a0, a1, a2, a3, a4), SQLITE_ERROR)
QX_SQLITE(int, sqlite3_bind_double, (sqlite3_stmt * a0, int a1, double a2), (a0, a1, a2), SQLITE_ERROR)
QX_SQLITE(int, sqlite3_bind_int, (sqlite3_stmt * a0, int a1, int a2), (a0, a1, a2), SQLITE_ERROR)
QX_SQLITE(int, sqlite3_bind_int64, (sqlite3_stmt * a0, int a1, sqlite3_int64 a2), (a0, a1, a2), SQLITE_ERROR)
QX_SQLITE(int, sqlite3_bind_null, (sqlite3_stmt * a0, int a1), (a0, a1), SQLITE_ERROR)
QX_SQLITE(int, sqlite3_bind_parameter_count, (sqlite3_stmt * a0), (a0), 0)
QX_SQLITE(const char*, sqlite3_bind_parameter_name, (sqlite3_stmt * a0, int a1), (a0, a1), nullptr)
QX_SQLITE(int, sqlite3_bind_text, (sqlite3_stmt * a0, int a1, const char* a2, int a3, void (*a4)(void*)),
          (a0, a1, a2, a3, a4), SQLITE_ERROR)
QX_SQLITE(int, sqlite3_busy_timeout, (sqlite3 * a0, int a1), (a0, a1), SQLITE_ERROR)
QX_SQLITE(sqlite3_int64, sqlite3_changes64, (sqlite3 * a0), (a0), 0)
QX_SQLITE(int, sqlite3_clear_bindings, (sqlite3_stmt * a0), (a0), SQLITE_ERROR)
QX_SQLITE(int, sqlite3_close, (sqlite3 * a0), (a0), SQLITE_OK)
QX_SQLITE(int, sqlite3_close_v2, (sqlite3 * a0), (a0), SQLITE_OK)
QX_SQLITE(const void*, sqlite3_column_blob, (sqlite3_stmt * a0, int a1), (a0, a1), nullptr)
QX_SQLITE(int, sqlite3_column_bytes, (sqlite3_stmt * a0, int a1), (a0, a1), 0)
QX_SQLITE(int, sqlite3_column_count, (sqlite3_stmt * a0), (a0), 0)
QX_SQLITE(const char*, sqlite3_column_database_name, (sqlite3_stmt * a0, int a1), (a0, a1), nullptr)
QX_SQLITE(const char*, sqlite3_column_decltype, (sqlite3_stmt * a0, int a1), (a0, a1), nullptr)
QX_SQLITE(double, sqlite3_column_double, (sqlite3_stmt * a0, int a1), (a0, a1), 0)
QX_SQLITE(int, sqlite3_column_int, (sqlite3_stmt * a0, int a1), (a0, a1), 0)
QX_SQLITE(sqlite3_int64, sqlite3_column_int64, (sqlite3_stmt * a0, int a1), (a0, a1), 0)
QX_SQLITE(const char*, sqlite3_column_name, (sqlite3_stmt * a0, int a1), (a0, a1), nullptr)
QX_SQLITE(const char*, sqlite3_column_origin_name, (sqlite3_stmt * a0, int a1), (a0, a1), nullptr)
QX_SQLITE(const char*, sqlite3_column_table_name, (sqlite3_stmt * a0, int a1), (a0, a1), nullptr)
QX_SQLITE(const unsigned char*, sqlite3_column_text, (sqlite3_stmt * a0, int a1), (a0, a1), nullptr)
QX_SQLITE(int, sqlite3_column_type, (sqlite3_stmt * a0, int a1), (a0, a1), SQLITE_NULL)
QX_SQLITE(int, sqlite3_create_function,
          (sqlite3 * a0, const char* a1, int a2, int a3, void* a4,
           void (*a5)(sqlite3_context*, int, sqlite3_value**),
           void (*a6)(sqlite3_context*, int, sqlite3_value**), void (*a7)(sqlite3_context*)),
          (a0, a1, a2, a3, a4, a5, a6, a7), SQLITE_ERROR)
QX_SQLITE(const char*, sqlite3_errmsg, (sqlite3 * a0), (a0), kSqliteNotLoaded)
QX_SQLITE(int, sqlite3_finalize, (sqlite3_stmt * a0), (a0), SQLITE_OK)
QX_SQLITE(void, sqlite3_free, (void* a0), (a0), void())
QX_SQLITE(int, sqlite3_get_autocommit, (sqlite3 * a0), (a0), 0)
QX_SQLITE(int, sqlite3_reset, (sqlite3_stmt * a0), (a0), SQLITE_ERROR)
QX_SQLITE(void, sqlite3_result_double, (sqlite3_context * a0, double a1), (a0, a1), void())
QX_SQLITE(void, sqlite3_result_int64, (sqlite3_context * a0, sqlite3_int64 a1), (a0, a1), void())
QX_SQLITE(void, sqlite3_result_null, (sqlite3_context * a0), (a0), void())
QX_SQLITE(void, sqlite3_result_text, (sqlite3_context * a0, const char* a1, int a2, void (*a3)(void*)),
          (a0, a1, a2, a3), void())
QX_SQLITE(int, sqlite3_step, (sqlite3_stmt * a0), (a0), SQLITE_ERROR)
QX_SQLITE(int, sqlite3_stmt_status, (sqlite3_stmt * a0, int a1, int a2), (a0, a1, a2), 0)
QX_SQLITE(sqlite3_int64, sqlite3_total_changes64, (sqlite3 * a0), (a0), 0)
QX_SQLITE(const void*, sqlite3_value_blob, (sqlite3_value * a0), (a0), nullptr)
QX_SQLITE(int, sqlite3_value_bytes, (sqlite3_value * a0), (a0), 0)
QX_SQLITE(double, sqlite3_value_double, (sqlite3_value * a0), (a0), 0)
QX_SQLITE(sqlite3_int64, sqlite3_value_int64, (sqlite3_value * a0), (a0), 0)
QX_SQLITE(const unsigned char*, sqlite3_value_text, (sqlite3_value * a0), (a0), nullptr)
QX_SQLITE(int, sqlite3_value_type, (sqlite3_value * a0), (a0), SQLITE_NULL)

extern "C" int sqlite3_open(const char* filename, sqlite3** db) {
    using Fn = int (*)(const char*, sqlite3**);
    static const Fn fn = sqliteFunction<Fn>("sqlite3_open");
    if (fn) return fn(filename, db);
    if (db) *db = nullptr;
    return SQLITE_CANTOPEN;
}

extern "C" int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) {
    using Fn = int (*)(const char*, sqlite3**, int, const char*);
    static const Fn fn = sqliteFunction<Fn>("sqlite3_open_v2");
    if (fn) return fn(filename, db, flags, vfs);
    if (db) *db = nullptr;
    return SQLITE_CANTOPEN;
}

extern "C" int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt,
                                  const char** tail) {
    using Fn = int (*)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
    static const Fn fn = sqliteFunction<Fn>("sqlite3_prepare_v2");
    if (fn) return fn(db, sql, bytes, stmt, tail);
    if (stmt) *stmt = nullptr;
    if (tail) *tail = sql;
    return SQLITE_ERROR;
}

extern "C" int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**),
                            void* arg, char** errmsg) {
    using Fn = int (*)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**);
    static const Fn fn = sqliteFunction<Fn>("sqlite3_exec");
    if (fn) return fn(db, sql, callback, arg, errmsg);
    if (errmsg) *errmsg = nullptr;
    return SQLITE_ERROR;
}
