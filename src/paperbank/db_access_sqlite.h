#pragma once
// The SQLite implementation of IDBAccess.
#include <memory>
#include <string>
#include <unordered_map>

#include "paperbank/db_access.h"

struct sqlite3;

namespace qx {

class TStatementCache;

// One open SQLite handle. Data sets keep it to write posted rows; once closed, posting fails.
class TSqliteConnection : public IDataSetWriter {
public:
    explicit TSqliteConnection(sqlite3* db) : db_(db) {}
    ~TSqliteConnection() override;
    TSqliteConnection(const TSqliteConnection&) = delete;
    TSqliteConnection& operator=(const TSqliteConnection&) = delete;

    sqlite3* handle() const { return db_; }
    bool isOpen() const { return db_ != nullptr; }
    void close();
    void InsertRow(const TDataSetBaseTable& table, const std::vector<std::string>& columns,
                   const std::vector<TValue>& values) override;

private:
    sqlite3* db_;
};

class TADODBAccess : public IDBAccess {
public:
    TADODBAccess() = default;
    ~TADODBAccess() override;

    bool IsActive() override;
    bool OpenConn(const std::string& connString) override;
    bool BeginTrans() override;
    bool RollBackTrans() override;
    bool CommitTrans() override;
    bool CloseConn() override;

    int ExecuteSql(const std::string& strSql, const nlohmann::json& params, int& ErrCode) override;
    int ExecuteSql(const std::string& strSql, const nlohmann::json& params = nullptr) override;
    std::unique_ptr<TDataSet> QueryBySql(const std::string& strSql, const nlohmann::json& params,
                                         int& ErrCode) override;
    std::unique_ptr<TDataSet> QueryBySql(const std::string& strSql,
                                         const nlohmann::json& params = nullptr) override;

    int CopyDTByName(const std::shared_ptr<IDBAccess>& FADOConFr, const std::shared_ptr<IDBAccess>& FADOConTo,
                     const std::string& DTName, const std::string& FilterField, int RepeatDealType,
                     const TProgressFunc& GetCallback, int& ErrCode) override;
    std::unique_ptr<TDataSet> QueryByTabelName(const std::string& tableName, int& ErrCode) override;

private:
    sqlite3* openHandle();  // raises when not open
    void syncTransaction();
    int execNative(const std::string& sql, const nlohmann::json& params);
    std::unique_ptr<TDataSet> queryNative(const std::string& sql, const nlohmann::json& params);
    // The SQLite form of a statement text, translated once per text.
    const std::string& translated(const std::string& jetSql);
    static constexpr size_t kTranslatedCapacity = 512;
    std::unordered_map<std::string, std::string> translated_;

    bool hasConnObject_ = false;  // OpenConn was called at least once
    std::shared_ptr<TSqliteConnection> conn_;
    // Prepared statements of the open connection, reused by their translated text.
    std::unique_ptr<TStatementCache> stmtCache_;
    int transDepth_ = 0;  // open transactions; nested ones are savepoints
};

// The copy of CopyDTByName; works on any two access objects.
int CopyTableByName(IDBAccess* source, IDBAccess* target, const std::string& DTName,
                    const std::string& FilterField, int RepeatDealType, const TProgressFunc& GetCallback,
                    int& ErrCode);

}  // namespace qx
