#pragma once
// Databases for the tests, built from SQL scripts in a private temporary folder.
#include <memory>
#include <string>

#include "paperbank/db_access.h"

namespace qxtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Creates (or replaces) the database file and runs the script on it with SQLite itself.
void MakeDatabase(const std::string& file, const std::string& script);

// A new access object opened on the file through the factory.
std::shared_ptr<qx::IDBAccess> OpenDatabase(const std::string& file);

// The values of one column of a query, as text, joined with "|" ("" for null).
std::string Column(qx::IDBAccess& db, const std::string& sql, const std::string& field);

}  // namespace qxtest
