// Reading every question of a generated 5,000-question bank through the business layer, one
// query per question as the question loaders do, against the same rows read by a bare SQLite
// loop (one prepared statement per store room, re-bound for each question).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/crypto/encrypt_factory.h"
#include "model/config/table_info.h"
#include "paperbank/bal.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "fixtures/sample_bank.h"

namespace {

constexpr int kQuestions = 5000;

struct GeneratedBank {
    std::string dir, file;
    std::unique_ptr<qx::TDB_TableInfo> map;
    std::vector<std::pair<int, std::string>> questions;  // kind, id

    GeneratedBank() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxbalbench.XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        file = dir + "/bank.db";
        map = std::make_unique<qx::TDB_TableInfo>(dir);
        qx::TEncryptFactory factory;
        qx::MakeSampleBank(qx::GenerateSampleBankSource(kQuestions), file, *map, factory);
        sqlite3* h = nullptr;
        sqlite3_open(file.c_str(), &h);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(h,
                           "select questiontype, questionid from tStoreRoom union all "
                           "select questiontype, questionid from tSubjectiveStoreRoom where questiontype = 8 "
                           "order by 2",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            questions.emplace_back(sqlite3_column_int(st, 0),
                                   reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        sqlite3_finalize(st);
        sqlite3_close(h);
    }
    ~GeneratedBank() { std::filesystem::remove_all(dir); }
};

GeneratedBank& Bank() {
    static GeneratedBank bank;
    return bank;
}

// Touches every value of the current row, as a reader of the whole row would.
size_t ReadRow(qx::TDataSet& ds) {
    size_t bytes = 0;
    for (int i = 0; i < ds.FieldCount(); ++i) {
        const qx::TValue& v = ds.Fields(i).Value();
        if (v.kind() == qx::TValue::Kind::Text) bytes += v.text().size();
    }
    return bytes;
}

void BM_BalReadAllQuestions(benchmark::State& state) {
    GeneratedBank& bank = Bank();
    auto db = qx::TDBAccessFactory().CreateDBAccess(0);
    db->OpenConn(bank.file);
    qx::TBAL bal;
    bal.SetDBAccess(db);
    bal.SetDB_TableInfo(bank.map.get());
    size_t rows = 0;
    for (auto _ : state) {
        size_t bytes = 0;
        for (const auto& [kind, id] : bank.questions) {
            auto ds = bal.TK_GetQuestionByID(kind, id, "");
            for (; !ds->Eof(); ds->Next(), ++rows) bytes += ReadRow(*ds);
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bank.questions.size()));
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BalReadAllQuestions)->Unit(benchmark::kMillisecond);

void BM_BareSqliteReadAllQuestions(benchmark::State& state) {
    GeneratedBank& bank = Bank();
    sqlite3* h = nullptr;
    sqlite3_open_v2(bank.file.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
    auto prepare = [&](const char* table) {
        sqlite3_stmt* st = nullptr;
        const std::string sql = std::string("select *, b.QuestionID as b_QuestionID from ") + table +
                                " a left join tPaperQuesScore b on a.questionid = b.questionid where a.questionid = ?";
        sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr);
        return st;
    };
    sqlite3_stmt* store = prepare("tStoreRoom");
    sqlite3_stmt* subjective = prepare("tSubjectiveStoreRoom");
    size_t rows = 0;
    for (auto _ : state) {
        size_t bytes = 0;
        for (const auto& [kind, id] : bank.questions) {
            sqlite3_stmt* st = kind == 8 ? subjective : store;
            sqlite3_reset(st);
            sqlite3_bind_text(st, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
            const int n = sqlite3_column_count(st);
            while (sqlite3_step(st) == SQLITE_ROW) {
                // The same copy of every value that a fetched row gets.
                std::vector<std::string> values;
                values.reserve(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i) {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                    values.emplace_back(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
                    bytes += values.back().size();
                }
                ++rows;
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(store);
    sqlite3_finalize(subjective);
    sqlite3_close(h);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bank.questions.size()));
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BareSqliteReadAllQuestions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
