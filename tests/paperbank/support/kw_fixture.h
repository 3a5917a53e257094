#pragma once
// The exam-affairs sample database under a table map whose physical names all differ from the
// logical ones, with a business object connected to it and a log that records every line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/kw_sample.h"
#include "model/config/table_info.h"
#include "model/services/log_service.h"
#include "paperbank/bal.h"
#include "paperbank/db_access.h"
#include "paperbank/support/test_db.h"

namespace qxtest {

struct TLogLine {
    std::string level, source, text;
};

class TRecordingLog : public qx::TLogServiceBase {
public:
    void Debug(const std::string& s, const std::string& t) override { lines.push_back({"Debug", s, t}); }
    void Error(const std::string& s, const std::string& t) override { lines.push_back({"Error", s, t}); }
    std::vector<TLogLine> lines;
    // Lines of a level whose text holds the given part.
    int Count(const std::string& level, const std::string& text) const {
        int n = 0;
        for (const auto& l : lines) n += l.level == level && l.text.find(text) != std::string::npos;
        return n;
    }
};

class KwDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        map = std::make_unique<qx::TDB_TableInfo>(dir.path());
#define QX_RENAME(n) map->SetProperty(#n, std::string("kw_") + #n + "_x");
        QX_DB_TABLE_NAMES(QX_RENAME)
#undef QX_RENAME
        db = dir.file("kw.db");
        qx::MakeKwSampleDatabase(db, *map);
        qx::FillKwSampleRows(db, *map);
        con = OpenDatabase(db);
        log = std::make_shared<TRecordingLog>();
        bal.SetDBAccess(con);
        bal.SetDB_TableInfo(map.get());
        bal.SetLog(log);
    }
    // The quoted physical name of a logical table (tables outside the map keep their name).
    std::string T(const std::string& logical) {
        const std::string mapped = map->ReadProperty(logical);
        return "[" + (mapped.empty() ? logical : mapped) + "]";
    }
    // Values of a column over the rows a where clause selects, "|"-joined.
    std::string Get(qx::IDBAccess& c, const std::string& table, const std::string& field,
                    const std::string& where) {
        return Column(c, "select " + field + " as v from " + T(table) + " where " + where, "v");
    }
    std::string Get(const std::string& table, const std::string& field, const std::string& where) {
        return Get(*con, table, field, where);
    }
    void Exec(const std::string& sql) { con->ExecuteSql(sql); }

    TempDir dir;
    std::unique_ptr<qx::TDB_TableInfo> map;
    std::string db;
    std::shared_ptr<qx::IDBAccess> con;
    std::shared_ptr<TRecordingLog> log;
    qx::TBAL bal{qx::Clock()};
};

}  // namespace qxtest
