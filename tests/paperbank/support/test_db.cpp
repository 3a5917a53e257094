/*
 * Builds SQLite files for tests and reads them back as text. A script runs directly on SQLite, a
 * separate access object from the factory then opens the finished file, and a query's column comes
 * back as one string to compare. The folder lives only as long as its TempDir.
 */
#include "paperbank/support/test_db.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace qxtest {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qxdbtest.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void MakeDatabase(const std::string& file, const std::string& script) {
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create " + file);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &err);
    // The message is copied before SQLite's buffer is freed, and the handle closed before a failed
    // script throws.
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("script failed: " + msg);
}

std::shared_ptr<qx::IDBAccess> OpenDatabase(const std::string& file) {
    auto db = qx::TDBAccessFactory().CreateDBAccess(0);
    db->OpenConn(file);
    return db;
}

std::string Column(qx::IDBAccess& db, const std::string& sql, const std::string& field) {
    auto ds = db.QueryBySql(sql);
    std::string out;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        // Rows "a" and "b" give "a|b".
        if (ds->RecNo() > 1) out += "|";
        out += ds->FieldByName(field).AsString();
    }
    return out;
}

}  // namespace qxtest
