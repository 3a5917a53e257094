#pragma once
// Database access: one connection to one database, SQL text with parameters, client-side
// data sets, transactions, and a row-by-row copy of a table between two databases.
//
// The engine is SQLite. A connection string in the system's Jet form
// ("Provider=...;Data Source=<file>;...;Jet OLEDB:Database Password=<pw>") names the database
// file by its Data Source; any other string is taken as the file name itself. The password part
// is ignored: SQLite files carry no password, and the system keeps its banks protected by the
// package ciphers instead. The file must exist; it is never created here.
//
// Statements are Jet SQL, translated by sql_dialect.h. Values never go into the text: they are
// bound as parameters, either named (":name" in the text, one member of a JSON object per name,
// names matched ignoring case) or positional ("?" in the text, a JSON array in order). A JSON
// value is bound by its kind: Boolean as -1/0 (the database's True and False), integer as a
// 64-bit integer, floating point as a double, text as text, null as null; objects and arrays
// are refused. A parameter without a value, or a value without a parameter, fails the statement.
// One call runs one statement: text after the first statement fails it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "paperbank/data_set.h"

#include "model/contracts/progress.h"

namespace qx {

class IDBAccess {
public:
    virtual ~IDBAccess() = default;

    [[nodiscard]] virtual bool IsActive() = 0;
    // Raises EDatabaseError when the file is missing or is not a database.
    virtual bool OpenConn(const std::string& connString) = 0;
    // False without a connection; raises when the connection is closed.
    [[nodiscard]] virtual bool BeginTrans() = 0;
    virtual bool RollBackTrans() = 0;
    // Raises when the commit fails (the database is locked by another process, ...).
    virtual bool CommitTrans() = 0;
    virtual bool CloseConn() = 0;

    // Rows affected, or -1 with ErrCode -1 on any failure (never raises).
    virtual int ExecuteSql(const std::string& strSql, const nlohmann::json& params, int& ErrCode) = 0;
    // Rows affected; raises EDatabaseError on failure.
    virtual int ExecuteSql(const std::string& strSql, const nlohmann::json& params = nullptr) = 0;
    // The result as a client-side set (cursor on the first row), or none with ErrCode -1.
    [[nodiscard]] virtual std::unique_ptr<TDataSet> QueryBySql(const std::string& strSql,
                                                               const nlohmann::json& params,
                                                               int& ErrCode) = 0;
    // As above; raises EDatabaseError on failure, never returns none.
    virtual std::unique_ptr<TDataSet> QueryBySql(const std::string& strSql,
                                                 const nlohmann::json& params = nullptr) = 0;

    // Copies table DTName from FADOConFr to FADOConTo inside one transaction of the target.
    // FilterField: comma-separated key fields. RepeatDealType for a source row whose key is in the
    // target already: 1 fail (-8), 2 replace the target row, 3 empty the target table first, any
    // other: skip the row. Returns the rows appended; on failure 0 with ErrCode:
    // -2 no key fields (types other than 3), -3/-4 source/target unreadable, -5 empty source,
    // -6 a key field missing in the source, -7 key lookup failed, -8 duplicate key (type 1),
    // -9 deleting the target row failed (type 2), -10 the key matches several target rows,
    // -1 anything else. The target is left unchanged on every failure.
    [[nodiscard]] virtual int CopyDTByName(const std::shared_ptr<IDBAccess>& FADOConFr,
                                           const std::shared_ptr<IDBAccess>& FADOConTo,
                                           const std::string& DTName, const std::string& FilterField,
                                           int RepeatDealType, const TProgressFunc& GetCallback,
                                           int& ErrCode) = 0;

    // The whole table as a data set whose appended rows are posted to it; none with ErrCode -1
    // when no connection is open. Raises when the table cannot be read.
    [[nodiscard]] virtual std::unique_ptr<TDataSet> QueryByTabelName(const std::string& tableName,
                                                                     int& ErrCode) = 0;
};

class IDBAccessFactory {
public:
    virtual ~IDBAccessFactory() = default;
    // 0: a new, unconnected access object. 1: raises "This dbType is Not Implement now!";
    // other codes raise "Error dbType".
    virtual std::shared_ptr<IDBAccess> CreateDBAccess(uint8_t dbType) = 0;
};

class TDBAccessFactory : public IDBAccessFactory {
public:
    std::shared_ptr<IDBAccess> CreateDBAccess(uint8_t dbType) override;
};

// The Data Source of a Jet connection string, or the string itself when it names no source.
std::string DatabaseFileFromConnString(const std::string& connString);
// True for a connection string with "Mode=Read": OpenConn then opens the file read-only.
bool ConnStringReadOnly(const std::string& connString);

}  // namespace qx
