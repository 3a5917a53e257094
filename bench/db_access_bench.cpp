// Fetching results into client-side data sets, the Jet translation, and text joins that the
// case-insensitive rewrite turns into NOCASE comparisons.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "paperbank/db_access.h"
#include "paperbank/sql_dialect.h"

namespace {

// A throwaway SQLite file for one benchmark run: the constructor fills it through the plain
// sqlite3 API, closes that handle, then opens the same file through the client's own access class,
// which the benchmarks query.
struct Bank {
    std::string dir, file;
    std::shared_ptr<qx::IDBAccess> db;
    explicit Bank(int rows) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxbench.XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        file = dir + "/b.db";
        sqlite3* h = nullptr;
        sqlite3_open(file.c_str(), &h);
        // The transaction opened here stays open until the commit after the loop; without it
        // SQLite would commit every insert call to disk separately. Neither table declares a key
        // or an index.
        sqlite3_exec(h,
                     "create table tStuInfo(PermitCardID text, StuName text, KsState integer, Score real);"
                     "create table tResult(PermitCardID text, TotalScore real);"
                     "begin;",
                     nullptr, nullptr, nullptr);
        // Row 7, for example, gets the id K100007, Name7, state 2 (7 % 5), score 3.5 and total 7.
        // The id goes into both tables, so a join on it matches one to one.
        for (int i = 0; i < rows; ++i) {
            const std::string id = "K" + std::to_string(100000 + i);
            const std::string sql = "insert into tStuInfo values('" + id + "','Name" + std::to_string(i) +
                                    "'," + std::to_string(i % 5) + "," + std::to_string(i * 0.5) + ");" +
                                    "insert into tResult values('" + id + "'," + std::to_string(i) + ");";
            sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(h, "commit;", nullptr, nullptr, nullptr);
        sqlite3_close(h);
        db = qx::TDBAccessFactory().CreateDBAccess(0);
        db->OpenConn(file);
    }
    ~Bank() {
        // Lets go of the connection before the folder holding its file is deleted.
        db.reset();
        std::filesystem::remove_all(dir);
    }
};

void BM_QueryIntoDataSet(benchmark::State& state) {
    Bank bank(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto ds = bank.db->QueryBySql("select * from tStuInfo");
        benchmark::DoNotOptimize(ds->RecordCount());
    }
    // Makes the report show rows per second, so the two sizes can be compared.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QueryIntoDataSet)->Arg(1000)->Arg(10000);

// The bank is filled before the timed loop. One row in five has state 4, so 1000 rows yield 200
// joined ones and 10000 yield 2000.
void BM_TextJoin(benchmark::State& state) {
    Bank bank(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto ds = bank.db->QueryBySql(
            "select ts.PermitCardID, tr.TotalScore from tStuInfo ts inner join tResult tr on "
            "ts.PermitCardID = tr.PermitCardID where ts.KsState = 4");
        benchmark::DoNotOptimize(ds->RecordCount());
    }
}
BENCHMARK(BM_TextJoin)->Arg(1000)->Arg(10000);

// Only the text is rewritten and nothing is executed, so the tables it names need not exist.
void BM_TranslateJetSql(benchmark::State& state) {
    const std::string sql =
        "select a.* ,tc.CodeValue,(tc.CodeMemo&\":\"&tc.CodeValue) as NewCodeValue from (select "
        "ts.*,tg.FactNo,"
        "tg.OrderID from tStuInfo ts inner join tGetOutOfLineStudent tg on ts.PermitCardID=tg.PermitCardID "
        "where "
        "ExamTimeBH= 'E01' and tg.OrderID=1) a left join (select top 1 * from tCodeDesign where "
        "CodeClassify=4) tc "
        "on a.FactNo=tc.MicroCode order by a.Seat";
    for (auto _ : state) benchmark::DoNotOptimize(qx::TranslateJetSql(sql));
}
BENCHMARK(BM_TranslateJetSql);

}  // namespace

BENCHMARK_MAIN();
