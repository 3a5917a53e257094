/*
 * Runs SQL against a SQLite database and returns results as in-memory data sets. ExecuteSql and
 * QueryBySql translate the text, take a prepared statement from the cache, bind JSON parameters,
 * step to the end and give the statement back for reuse if nothing failed; their ErrCode overloads
 * log a failure and report it instead of raising. OpenConn has to come first, as it creates both
 * the connection and the cache. Query results share the connection object, which is how a row
 * posted later reaches its table. Nested transactions are counted in transDepth_ and mapped to
 * savepoints.
 */
#include "paperbank/db_access.h"

#include <sqlite3.h>

#include <limits>
#include <list>

#include "base/exception_text.h"
#include "base/strings.h"
#include "paperbank/db_access_sqlite.h"
#include "paperbank/sql_dialect.h"
#include "platform/platform_log.h"

namespace qx {
namespace {

// How long a call waits for a lock held by another connection before it fails as busy.
constexpr int kBusyTimeoutMs = 5000;

// sqlite3_errmsg describes the latest call on the handle, so raise has to follow the failed call
// directly. The message is built before unwinding starts, so statements finalized on the way out
// cannot replace it.
[[noreturn]] void raise(sqlite3* db, const std::string& what) {
    throw EDatabaseError(what + (db ? std::string(": ") + sqlite3_errmsg(db) : std::string()));
}

// Prepares exactly one statement: anything but blanks, ';' and comments after it is refused.
sqlite3_stmt* prepareOne(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, &tail) != SQLITE_OK)
        raise(db, "SQL error");
    // SQLite reports success with no statement when the text holds nothing but blanks or comments.
    if (!st) throw EDatabaseError("SQL error: empty statement");
    // tail points into the buffer of sql, so the rest is a view of the same bytes and sql must
    // stay unchanged while it is used.
    std::string_view rest(tail, static_cast<size_t>(sql.c_str() + sql.size() - tail));
    while (!rest.empty()) {
        const size_t skip = rest.find_first_not_of(" \t\r\n;");
        if (skip == std::string_view::npos) break;
        rest.remove_prefix(skip);
        sqlite3_stmt* more = nullptr;
        const char* tail2 = nullptr;
        // SQLite itself decides whether the rest is just a comment. "SELECT 1; -- note" yields no
        // second statement and passes; "SELECT 1; SELECT 2" yields one and is refused, and so is a
        // rest that does not compile.
        const int rc = sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &more, &tail2);
        const bool extra = more != nullptr || rc != SQLITE_OK;
        sqlite3_finalize(more);
        if (extra) {
            // No object owns st yet, so it has to be finalized by hand before the throw.
            sqlite3_finalize(st);
            throw EDatabaseError("SQL error: characters found after end of SQL statement");
        }
        break;  // only comments were left
    }
    return st;
}

// Owns a statement used once, outside the cache. InsertRow needs it because the connection object
// has no access to the cache.
class Stmt {
public:
    Stmt(sqlite3* db, const std::string& sql) : st_(prepareOne(db, sql)) {}
    ~Stmt() { sqlite3_finalize(st_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* get() const { return st_; }

private:
    sqlite3_stmt* st_ = nullptr;
};

void bindJson(sqlite3* db, sqlite3_stmt* st, int index, const nlohmann::json& v, const std::string& name) {
    int rc = SQLITE_OK;
    switch (v.type()) {
    case nlohmann::json::value_t::null: rc = sqlite3_bind_null(st, index); break;
    // True is bound as -1, the same number TValue stores for it, so comparisons with stored
    // Booleans match.
    case nlohmann::json::value_t::boolean: rc = sqlite3_bind_int(st, index, v.get<bool>() ? -1 : 0); break;
    case nlohmann::json::value_t::number_integer: rc = sqlite3_bind_int64(st, index, v.get<int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: {
        const uint64_t u = v.get<uint64_t>();
        // SQLite integers are signed 64-bit. A larger value is bound as a double and loses its low
        // digits: 18446744073709551615 becomes about 1.8446744073709552e19.
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            rc = sqlite3_bind_int64(st, index, static_cast<int64_t>(u));
        else rc = sqlite3_bind_double(st, index, static_cast<double>(u));
        break;
    }
    case nlohmann::json::value_t::number_float: rc = sqlite3_bind_double(st, index, v.get<double>()); break;
    case nlohmann::json::value_t::string: {
        const std::string& s = v.get_ref<const std::string&>();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the binding does not depend on the JSON
        // value staying alive.
        rc = sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        break;
    }
    // Arrays, objects and binary values end here, as they have no single column value.
    default: throw EDatabaseError("Parameter " + name + ": a JSON " + v.type_name() + " cannot be bound");
    }
    if (rc != SQLITE_OK) raise(db, "Parameter " + name);
}

// An array is bound by position and must match the parameter count exactly. An object is bound by
// name, and every key has to be used. Null is accepted only for a statement without parameters.
void bindParams(sqlite3* db, sqlite3_stmt* st, const nlohmann::json& params) {
    const int count = sqlite3_bind_parameter_count(st);
    if (params.is_array()) {
        if (params.size() != static_cast<size_t>(count))
            throw EDatabaseError("The statement has " + std::to_string(count) + " parameters, " +
                                 std::to_string(params.size()) + " values were given");
        for (int i = 1; i <= count; ++i)
            bindJson(db, st, i, params[static_cast<size_t>(i - 1)], "#" + std::to_string(i));
        return;
    }
    if (!params.is_null() && !params.is_object())
        throw EDatabaseError("Parameters must be a JSON object or array");
    std::vector<bool> used(params.is_object() ? params.size() : 0, false);
    // A named parameter that occurs several times has one index in SQLite, so one value serves all
    // its places.
    for (int i = 1; i <= count; ++i) {
        const char* raw = sqlite3_bind_parameter_name(st, i);
        const std::string name = raw ? raw : "?";
        bool bound = false;
        // The leading character (":", "@" or "$") is not part of the key: ":id" takes the value of
        // "id". Plain "?" and numbered "?3" have no name to match, so they can be filled from an
        // array only.
        if (params.is_object() && raw && name.size() > 1 && name[0] != '?') {
            size_t k = 0;
            for (auto it = params.begin(); it != params.end(); ++it, ++k) {
                if (!SameText(it.key(), std::string_view(name).substr(1))) continue;
                bindJson(db, st, i, it.value(), name);
                used[k] = bound = true;
                // The first key that fits wins. If two keys differ only in case, the second stays
                // unused and is reported below.
                break;
            }
        }
        if (!bound) throw EDatabaseError("No value given for parameter " + name);
    }
    size_t k = 0;
    // An unused key raises, so a misspelt name shows up instead of being dropped silently.
    for (auto it = params.begin(); params.is_object() && it != params.end(); ++it, ++k)
        if (!used[k]) throw EDatabaseError("Parameter '" + it.key() + "' not found in the statement");
}

// The type is asked per row, because SQLite stores it with each value and not with the column.
TValue columnValue(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return TValue(static_cast<int64_t>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: return TValue(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
        // The text is fetched before its length, since fetching may convert the value and change
        // the byte count. Using the length keeps embedded zero bytes.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return TValue(std::string(p, static_cast<size_t>(sqlite3_column_bytes(st, i))));
    }
    case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        // SQLite returns a null pointer for a zero-length blob, and std::string must not be built
        // from null.
        return TValue(TBlob{std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i)))});
    }
    default: return TValue();
    }
}

// The counterpart of columnValue: each kind is bound as the storage class it is read from, so text
// and blobs stay distinct.
void bindValue(sqlite3* db, sqlite3_stmt* st, int index, const TValue& v) {
    int rc = SQLITE_OK;
    switch (v.kind()) {
    case TValue::Kind::Null: rc = sqlite3_bind_null(st, index); break;
    case TValue::Kind::Integer: rc = sqlite3_bind_int64(st, index, v.integer()); break;
    case TValue::Kind::Float: rc = sqlite3_bind_double(st, index, v.real()); break;
    case TValue::Kind::Text:
        rc = sqlite3_bind_text(st, index, v.text().data(), static_cast<int>(v.text().size()),
                               SQLITE_TRANSIENT);
        break;
    case TValue::Kind::Blob:
        // data() of an empty std::string is not null, so an empty blob is bound as a zero-length
        // blob; a null pointer would have stored NULL.
        rc = sqlite3_bind_blob(st, index, v.blob().bytes.data(), static_cast<int>(v.blob().bytes.size()),
                               SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK) raise(db, "Binding a value");
}

// Doubles quotes inside the name, so a"b becomes "a""b" and stays one identifier.
std::string quoteNative(std::string_view name) { return "\"" + ReplaceAll(name, "\"", "\"\"") + "\""; }

}  // namespace

// ---- prepared-statement cache --------------------------------------------------------------

// What a query's columns are: names, declared kinds, the base table. Shared by every result of
// one prepared statement, so that a lookup run once per question describes its columns once.
struct TColumnsInfo {
    std::shared_ptr<const std::vector<TFieldDef>> fields;
    std::optional<TDataSetBaseTable> base;
};

// A prepared statement with the description of its columns (none until a query read them) and
// the count of automatic re-preparations it was taken at: a schema change re-prepares the
// statement on its next step, and the description is then read again.
struct TStatementEntry {
    // A plain pointer that the entry does not finalize. Whoever holds the entry is responsible for
    // it: the cache while idle, TCachedStmt while in use.
    sqlite3_stmt* st = nullptr;
    std::shared_ptr<const TColumnsInfo> columns;
    // SQLite's counter starts at 0, so -1 can match no real count.
    int reprepares = -1;
};

// Preparing a statement costs more than running a short lookup, and the loaders run the same few
// statements once per question. Idle statements are kept by their text, least recently used
// first out; a statement in use is taken out of the cache, so a nested use of the same text
// prepares its own. Every statement kept has been reset and its bindings cleared, so it holds no
// lock and no value of an earlier call.
class TStatementCache {
public:
    static constexpr size_t kCapacity = 32;

    explicit TStatementCache(sqlite3* db) : db_(db) {}
    ~TStatementCache() { Clear(); }
    TStatementCache(const TStatementCache&) = delete;
    TStatementCache& operator=(const TStatementCache&) = delete;

    sqlite3* db() const { return db_; }

    // Matches the exact text; a difference of one blank prepares a separate statement. If
    // preparing raises, the cache is unchanged.
    TStatementEntry Acquire(const std::string& sql) {
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if (it->first != sql) continue;
            TStatementEntry e = std::move(it->second);
            idle_.erase(it);
            return e;
        }
        TStatementEntry e;
        e.st = prepareOne(db_, sql);
        return e;
    }

    // Takes the statement back; one that failed is finalized instead of kept.
    void Release(const std::string& sql, TStatementEntry e, bool reusable) {
        if (!e.st) return;
        // The result is ignored because reset repeats the error of the last step, which the caller
        // has already seen. Bindings survive a reset, hence the separate call to clear them.
        sqlite3_reset(e.st);
        sqlite3_clear_bindings(e.st);
        if (!reusable) {
            sqlite3_finalize(e.st);
            return;
        }
        // Keeps one idle statement per text. If an outer use holds A and a nested one prepares B,
        // B comes back first and is kept, and A is finalized when it returns.
        for (const auto& idle : idle_)
            if (idle.first == sql) {  // a nested use's own copy
                sqlite3_finalize(e.st);
                return;
            }
        idle_.emplace_front(sql, std::move(e));
        // The list may reach 33 entries for a moment; the one at the back has been idle longest
        // and goes.
        if (idle_.size() > kCapacity) {
            sqlite3_finalize(idle_.back().second.st);
            idle_.pop_back();
        }
    }

    void Clear() {
        for (auto& e : idle_) sqlite3_finalize(e.second.st);
        idle_.clear();
    }

private:
    sqlite3* db_;
    std::list<std::pair<std::string, TStatementEntry>> idle_;  // most recently used first
};

namespace {

// One use of a cached statement; gives it back on every way out.
class TCachedStmt {
public:
    TCachedStmt(TStatementCache& cache, const std::string& sql)
        : cache_(cache), sql_(sql), e_(cache.Acquire(sql)) {}
    // Without Done the statement counts as failed and is finalized, which covers exceptions at any
    // point of its use.
    ~TCachedStmt() { cache_.Release(sql_, std::move(e_), ok_); }
    TCachedStmt(const TCachedStmt&) = delete;
    TCachedStmt& operator=(const TCachedStmt&) = delete;
    sqlite3_stmt* get() const { return e_.st; }
    // Returned by reference so that a column description stored here travels back into the cache
    // with the statement.
    TStatementEntry& entry() { return e_; }
    void Done() { ok_ = true; }

private:
    TStatementCache& cache_;
    // Held by reference and used as the cache key in the destructor, so the caller's string has to
    // outlive this object.
    const std::string& sql_;
    TStatementEntry e_;
    bool ok_ = false;
};

// Reads names, declared types and origins, and names a base table only when all columns with an
// origin share one. For a join of two tables the base is dropped; for "SELECT id, a + b FROM t" it
// stays t, and the sum has an empty OriginColumn, which Post refuses to write.
std::shared_ptr<const TColumnsInfo> describeColumns(sqlite3_stmt* st) {
    const int n = sqlite3_column_count(st);
    auto fields = std::make_shared<std::vector<TFieldDef>>(static_cast<size_t>(n));
    auto info = std::make_shared<TColumnsInfo>();
    bool oneTable = true;
    for (int i = 0; i < n; ++i) {
        TFieldDef& f = (*fields)[static_cast<size_t>(i)];
        const char* name = sqlite3_column_name(st, i);
        f.Name = name ? name : "";
        const char* decl = sqlite3_column_decltype(st, i);
        f.DataType = FieldTypeFromDecl(decl ? decl : "");
        const char* table = sqlite3_column_table_name(st, i);
        const char* schema = sqlite3_column_database_name(st, i);
        const char* origin = sqlite3_column_origin_name(st, i);
        if (!table || !origin) continue;  // computed
        f.OriginColumn = origin;
        if (!info->base) info->base = TDataSetBaseTable{schema ? schema : "main", table};
        else if (info->base->Table != table || info->base->Schema != (schema ? schema : "main"))
            oneTable = false;
    }
    if (!oneTable) info->base.reset();
    info->fields = std::move(fields);
    return info;
}

}  // namespace

// ---- connection string ----------------------------------------------------------------------

std::string DatabaseFileFromConnString(const std::string& connString) {
    // The first "Data Source" entry decides, even an empty one, which OpenConn then rejects.
    // Without such an entry the whole trimmed string is taken as the path, so a bare file name
    // works too.
    for (const std::string& part : SplitStrict(connString, ';')) {
        const size_t eq = part.find('=');
        if (eq == std::string::npos || !SameText(Trim(part.substr(0, eq)), "Data Source")) continue;
        std::string v = Trim(part.substr(eq + 1));
        // Quotes are removed only as a matching pair.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return Trim(connString);
}

// Only Mode=Read counts. Any other mode, or none, opens the file for reading and writing.
bool ConnStringReadOnly(const std::string& connString) {
    for (const std::string& part : SplitStrict(connString, ';')) {
        const size_t eq = part.find('=');
        if (eq != std::string::npos && SameText(Trim(part.substr(0, eq)), "Mode") &&
            SameText(Trim(part.substr(eq + 1)), "Read"))
            return true;
    }
    return false;
}

// ---- factory --------------------------------------------------------------------------------

std::shared_ptr<IDBAccess> TDBAccessFactory::CreateDBAccess(uint8_t dbType) {
    // Either returns an object or raises, so callers need no null check.
    if (dbType == 0) return std::make_shared<TADODBAccess>();
    if (dbType == 1) throw EDatabaseError("This dbType is Not Implement now!");
    throw EDatabaseError("Error dbType");
}

// ---- connection -----------------------------------------------------------------------------

TSqliteConnection::~TSqliteConnection() { close(); }

// sqlite3_close_v2 puts off the real close while statements are still unfinalized. Clearing db_
// makes a second call harmless and lets InsertRow notice that the connection has gone.
void TSqliteConnection::close() {
    if (!db_) return;
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void TSqliteConnection::InsertRow(const TDataSetBaseTable& table, const std::vector<std::string>& columns,
                                  const std::vector<TValue>& values) {
    // A data set can outlive CloseConn, since it shares this object as its writer; its Post then
    // ends here.
    if (!db_) throw EDatabaseError("Cannot post: the connection is closed");
    std::string sql = "INSERT INTO " + quoteNative(table.Schema) + "." + quoteNative(table.Table);
    // SQLite accepts no empty column list, so a row with nothing assigned is inserted with the
    // table's defaults.
    if (columns.empty()) {
        sql += " DEFAULT VALUES";
    } else {
        std::vector<std::string> quoted;
        for (const auto& c : columns) quoted.push_back(quoteNative(c));
        sql += " (" + JoinStrings(quoted, ",") + ") VALUES (" +
               SqlPlaceholders(static_cast<int>(columns.size())) + ")";
    }
    Stmt st(db_, sql);
    // Columns and values pair up by position; SQLite numbers parameters from 1.
    for (size_t i = 0; i < values.size(); ++i) bindValue(db_, st.get(), static_cast<int>(i + 1), values[i]);
    if (sqlite3_step(st.get()) != SQLITE_DONE) raise(db_, "Cannot post the row to " + table.Table);
}

// ---- access object --------------------------------------------------------------------------

TADODBAccess::~TADODBAccess() { CloseConn(); }

bool TADODBAccess::IsActive() { return conn_ && conn_->isOpen(); }

bool TADODBAccess::OpenConn(const std::string& connString) {
    // Set before anything can fail, so after a failed open BeginTrans raises instead of returning
    // false.
    hasConnObject_ = true;
    // The old connection goes first, so a failed open leaves the object with no connection at all.
    if (IsActive()) CloseConn();
    const std::string file = DatabaseFileFromConnString(connString);
    if (file.empty()) throw EDatabaseError("The connection string names no database file");
    sqlite3* db = nullptr;
    // Without the create flag a missing file is an error and not a new, empty database.
    const int rc = sqlite3_open_v2(
        file.c_str(), &db, ConnStringReadOnly(connString) ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE,
        nullptr);
    auto conn = std::make_shared<TSqliteConnection>(db);  // closes db on every failure below
    if (rc != SQLITE_OK) raise(db, "Cannot open database " + file);
    // SQLite reads the file lazily; make a file that is no database fail here.
    if (sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK)
        raise(db, "Cannot open database " + file);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (!RegisterJetFunctions(db)) raise(db, "Cannot register SQL functions");
    // Members are set once all checks have passed, so a half-opened handle is not visible to other
    // methods.
    conn_ = std::move(conn);
    stmtCache_ = std::make_unique<TStatementCache>(db);
    transDepth_ = 0;
    return IsActive();
}

bool TADODBAccess::CloseConn() {
    stmtCache_.reset();  // finalized before the handle closes
    if (!conn_) return true;
    // Autocommit is off while a transaction is open; unfinished work is rolled back explicitly
    // before the handle closes.
    if (conn_->isOpen() && !sqlite3_get_autocommit(conn_->handle()))
        sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    // Dropping the pointer alone would not do: data sets may still share the object and keep the
    // handle open.
    conn_->close();
    conn_.reset();
    transDepth_ = 0;
    return true;
}

sqlite3* TADODBAccess::openHandle() {
    if (!IsActive()) throw EDatabaseError("Connection is not open");
    return conn_->handle();
}

// Autocommit being on means that SQLite has no open transaction, so the count must be 0. This also
// covers a COMMIT or ROLLBACK run as an ordinary statement.
void TADODBAccess::syncTransaction() {
    // SQLite may end a transaction on its own (a statement failing with a full disk, ...).
    if (IsActive() && sqlite3_get_autocommit(conn_->handle())) transDepth_ = 0;
}

bool TADODBAccess::BeginTrans() {
    if (!hasConnObject_) return false;
    sqlite3* db = openHandle();
    syncTransaction();
    // The depth names the savepoint: the first call runs BEGIN, the second SAVEPOINT qx_trans1,
    // the third SAVEPOINT qx_trans2.
    const std::string sql = transDepth_ == 0 ? "BEGIN" : "SAVEPOINT qx_trans" + std::to_string(transDepth_);
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        raise(db, "Cannot begin a transaction");
    ++transDepth_;
    return true;
}

bool TADODBAccess::CommitTrans() {
    syncTransaction();
    if (!IsActive() || transDepth_ == 0) return true;
    sqlite3* db = conn_->handle();
    // The number is one below the depth because BeginTrans named the savepoint before counting it:
    // at depth 2 this releases qx_trans1. Released changes become permanent only with the
    // outermost COMMIT.
    const std::string sql =
        transDepth_ == 1 ? "COMMIT" : "RELEASE qx_trans" + std::to_string(transDepth_ - 1);
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        // If the failed commit left the transaction open, for example on a lock, the depth stays
        // and the caller can commit again or roll back; if SQLite ended it, the depth drops to 0.
        syncTransaction();
        raise(db, "Cannot commit the transaction");
    }
    --transDepth_;
    return true;
}

bool TADODBAccess::RollBackTrans() {
    syncTransaction();
    if (!IsActive() || transDepth_ == 0) return true;
    sqlite3* db = conn_->handle();
    if (transDepth_ == 1) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        const std::string sp = "qx_trans" + std::to_string(transDepth_ - 1);
        // ROLLBACK TO undoes the work but leaves the savepoint on SQLite's stack; RELEASE takes it
        // off, so that the stack and transDepth_ agree.
        sqlite3_exec(db, ("ROLLBACK TO " + sp + "; RELEASE " + sp).c_str(), nullptr, nullptr, nullptr);
    }
    --transDepth_;
    syncTransaction();
    return true;
}

int TADODBAccess::execNative(const std::string& sql, const nlohmann::json& params) {
    sqlite3* db = openHandle();
    TCachedStmt st(*stmtCache_, sql);
    bindParams(db, st.get(), params);
    // sqlite3_changes64 keeps the count of the last writing statement: a BEGIN after a five-row
    // update would still read 5. Comparing totals tells such a statement apart.
    const auto before = sqlite3_total_changes64(db);
    int rc;
    // Any rows are read and dropped, since a statement has to be stepped to its end to complete.
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {}
    if (rc != SQLITE_DONE) raise(db, "SQL error");
    st.Done();
    syncTransaction();
    // total_changes moves only when this statement wrote rows; changes() then counts them
    // without the rows that triggers touched.
    if (sqlite3_total_changes64(db) == before) return 0;
    return static_cast<int>(sqlite3_changes64(db));
}

std::unique_ptr<TDataSet> TADODBAccess::queryNative(const std::string& sql, const nlohmann::json& params) {
    sqlite3* db = openHandle();
    TCachedStmt st(*stmtCache_, sql);
    bindParams(db, st.get(), params);
    // Checked before the first step, so an INSERT or UPDATE passed in by mistake is refused
    // without changing anything.
    if (sqlite3_column_count(st.get()) == 0) throw EDatabaseError("The statement returns no rows: " + sql);
    // The columns are read once the statement ran: a kept statement is prepared again by its
    // first step when the schema changed since, and only then describes the present columns.
    int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) raise(db, "SQL error");
    // Counted again after the step, as a re-prepared "SELECT *" may have gained or lost columns.
    const int n = sqlite3_column_count(st.get());
    TStatementEntry& e = st.entry();
    // The last argument 0 leaves the counter running, so the entry can compare it with the value
    // from its previous use.
    const int reprepares = sqlite3_stmt_status(st.get(), SQLITE_STMTSTATUS_REPREPARE, 0);
    if (!e.columns || e.reprepares != reprepares || static_cast<int>(e.columns->fields->size()) != n) {
        e.columns = describeColumns(st.get());
        e.reprepares = reprepares;
    }

    std::vector<std::vector<TValue>> rows;
    // Starts from the result of the step above, so the first row is not skipped. With no rows the
    // loop does nothing, and the data set still has its fields.
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st.get())) {
        std::vector<TValue> row;
        row.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) row.push_back(columnValue(st.get(), i));
        rows.push_back(std::move(row));
    }
    // An error halfway raises, and the rows read so far are discarded.
    if (rc != SQLITE_DONE) raise(db, "SQL error");
    st.Done();
    syncTransaction();
    // The field list is shared, not copied, and conn_ goes along as the writer. Without a base
    // table the set can be read but not posted to.
    return std::make_unique<TDataSet>(e.columns->fields, std::move(rows), conn_, e.columns->base);
}

// The reference points into translated_, and a later call may clear that cache, so use it before
// translating another text. A text whose translation raises is not stored.
const std::string& TADODBAccess::translated(const std::string& jetSql) {
    auto it = translated_.find(jetSql);
    if (it != translated_.end()) return it->second;
    // The system runs a fixed set of statement texts; a caller that builds endless distinct
    // texts only costs a fresh start of the cache.
    if (translated_.size() >= kTranslatedCapacity) translated_.clear();
    return translated_.emplace(jetSql, TranslateJetSql(jetSql)).first->second;
}

int TADODBAccess::ExecuteSql(const std::string& strSql, const nlohmann::json& params) {
    return execNative(translated(strSql), params);
}

// Success returns the row count, which may be 0, with ErrCode 0; failure sets both to -1. A closed
// connection is answered before the try block and is not logged.
int TADODBAccess::ExecuteSql(const std::string& strSql, const nlohmann::json& params, int& ErrCode) {
    ErrCode = 0;
    if (!IsActive()) {
        ErrCode = -1;
        return -1;
    }
    try {
        return ExecuteSql(strSql, params);
    } catch (...) {
        // The text has to be taken inside the handler, while the exception is still current.
        platform::log(lt_Error, "TADODBAccess.ExecuteSql", CurrentExceptionText());
        ErrCode = -1;
        return -1;
    }
}

std::unique_ptr<TDataSet> TADODBAccess::QueryBySql(const std::string& strSql, const nlohmann::json& params) {
    return queryNative(translated(strSql), params);
}

// A null pointer means failure; a query that finds nothing returns a data set with no records.
std::unique_ptr<TDataSet> TADODBAccess::QueryBySql(const std::string& strSql, const nlohmann::json& params,
                                                   int& ErrCode) {
    ErrCode = 0;
    if (!IsActive()) {
        ErrCode = -1;
        return nullptr;
    }
    try {
        return QueryBySql(strSql, params);
    } catch (...) {
        platform::log(lt_Error, "TADODBAccess.QueryBySql", CurrentExceptionText());
        ErrCode = -1;
        return nullptr;
    }
}

std::unique_ptr<TDataSet> TADODBAccess::QueryByTabelName(const std::string& tableName, int& ErrCode) {
    ErrCode = 0;
    if (!IsActive()) {
        ErrCode = -1;
        return nullptr;
    }
    std::string name = Trim(tableName);
    // Brackets are removed because quoteNative adds its own quotes; otherwise [Questions] would be
    // looked up with the brackets as part of the name.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    // Already native SQL, so it skips the translation; nullptr becomes a JSON null, meaning no
    // parameters.
    return queryNative("SELECT * FROM " + quoteNative(name), nullptr);
}

int TADODBAccess::CopyDTByName(const std::shared_ptr<IDBAccess>& FADOConFr,
                               const std::shared_ptr<IDBAccess>& FADOConTo, const std::string& DTName,
                               const std::string& FilterField, int RepeatDealType,
                               const TProgressFunc& GetCallback, int& ErrCode) {
    // Works on the two connections passed in and not on this object's own. The shared pointers
    // keep both alive during the call, so raw pointers are enough.
    return CopyTableByName(FADOConFr.get(), FADOConTo.get(), DTName, FilterField, RepeatDealType, GetCallback,
                           ErrCode);
}

}  // namespace qx
