// Reading every question of a generated 5,000-question bank through the business layer, one
// query per question as the question loaders do, against the same rows read by a bare SQLite
// loop (one prepared statement per store room, re-bound for each question), run alternately
// (bench/paired_runs.h). Both sides keep every value of every row as a typed value.
#include "paired_runs.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/crypto/encrypt_factory.h"
#include "fixtures/sample_bank.h"
#include "model/config/table_info.h"
#include "paperbank/bal.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "platform/storage/temp_files.h"

namespace {

// Times two readers over one generated bank file and checks that they saw the same data. The bank
// is built on first use and keeps a list of kind and id pairs; both sides walk that list in the
// same order, so they ask for the same questions. Each side is a closure handed to the paired
// runner and zeroes its row and text-byte counters when it starts, so the figures left at the end
// describe one run, not a sum. The exit code comes from comparing those counters, not from the
// timings.
constexpr int kQuestions = 5000;

// Owns the temporary folder with the bank in it. The destructor removes the whole folder, so
// connections to the file and users of the map must be gone by then; as a static inside Bank() the
// object outlives the locals of main that borrow from it.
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
        qx::MakeSampleBank(qx::platform::TempFiles(), qx::GenerateSampleBankSource(kQuestions), file, *map,
                           factory);
        sqlite3* h = nullptr;
        sqlite3_open(file.c_str(), &h);
        sqlite3_stmt* st = nullptr;
        // "order by 2" sorts the whole union by questionid, so the two tables come interleaved by
        // id instead of one after the other. Only kind 8 is taken from the second table, the same
        // split bareSide uses to pick its statement.
        sqlite3_prepare_v2(h,
                           "select questiontype, questionid from tStoreRoom union all "
                           "select questiontype, questionid from tSubjectiveStoreRoom where questiontype = 8 "
                           "order by 2",
                           -1, &st, nullptr);
        // The id is copied into a std::string here because SQLite's text pointer is good only
        // until the next step.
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
        // Numbers, nulls and blobs are fetched but add nothing to the sum. bareSide counts by the
        // same rule; changing one alone would make the final comparison fail.
        if (v.kind() == qx::TValue::Kind::Text) bytes += v.text().size();
    }
    return bytes;
}

// The bare side's copy of a value: what a fetched row keeps of it.
qx::TValue bareValue(sqlite3_stmt* st, int i) {
    // The type is asked before the value is read, since SQLite leaves it undefined once a read has
    // converted the value.
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return qx::TValue(static_cast<int64_t>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: return qx::TValue(sqlite3_column_double(st, i));
    case SQLITE_NULL: return qx::TValue();
    case SQLITE_BLOB: {
        // SQLite gives a null pointer for a zero-length blob, hence the fallback to "". The length
        // is passed explicitly, so zero bytes inside the data are kept.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        return qx::TValue(
            qx::TBlob{std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i)))});
    }
    default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return qx::TValue(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i))));
    }
    }
}

}  // namespace

int main() {
    GeneratedBank& bank = Bank();
    constexpr int kPasses = 3;

    auto db = qx::TDBAccessFactory().CreateDBAccess(0);
    db->OpenConn(bank.file);
    qx::TBAL bal{qx::Clock()};
    bal.SetDBAccess(db);
    bal.SetDB_TableInfo(bank.map.get());
    size_t balRows = 0, balBytes = 0;
    auto balSide = [&] {
        balRows = balBytes = 0;
        for (int pass = 0; pass < kPasses; ++pass)
            for (const auto& [kind, id] : bank.questions) {
                auto ds = bal.TK_GetQuestionByID(kind, id, "");
                if (!ds) return false;
                for (; !ds->Eof(); ds->Next(), ++balRows) balBytes += ReadRow(*ds);
            }
        return true;
    };

    sqlite3* h = nullptr;
    sqlite3_open_v2(bank.file.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
    auto prepare = [&](const char* table) {
        sqlite3_stmt* st = nullptr;
        // A table name cannot be a bound parameter, so it is joined into the text and each table
        // gets its own statement. The left join keeps a question without a score row, and gives
        // one row per match when it has several.
        const std::string sql =
            std::string("select *, b.QuestionID as b_QuestionID from ") + table +
            " a left join tPaperQuesScore b on a.questionid = b.questionid where a.questionid = ?";
        sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr);
        return st;
    };
    sqlite3_stmt* store = prepare("tStoreRoom");
    sqlite3_stmt* subjective = prepare("tSubjectiveStoreRoom");
    size_t bareRows = 0, bareBytes = 0;
    auto bareSide = [&] {
        bareRows = bareBytes = 0;
        for (int pass = 0; pass < kPasses; ++pass)
            for (const auto& [kind, id] : bank.questions) {
                sqlite3_stmt* st = kind == 8 ? subjective : store;
                // A statement that has been stepped must be reset before it is bound again;
                // otherwise the bind is refused and the previous id stays in place.
                sqlite3_reset(st);
                // SQLITE_STATIC makes SQLite keep the pointer without copying the text. That holds
                // because the id lives in bank.questions, which does not change while the
                // statements exist.
                sqlite3_bind_text(st, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
                const int n = sqlite3_column_count(st);
                // All rows of a question are stored before they are counted, so this side also
                // pays for holding the result and not just for stepping over it.
                std::vector<std::vector<qx::TValue>> rows;
                while (sqlite3_step(st) == SQLITE_ROW) {
                    std::vector<qx::TValue> row;
                    row.reserve(static_cast<size_t>(n));
                    for (int i = 0; i < n; ++i) row.push_back(bareValue(st, i));
                    rows.push_back(std::move(row));
                }
                for (const auto& row : rows) {
                    for (const auto& v : row)
                        if (v.kind() == qx::TValue::Kind::Text) bareBytes += v.text().size();
                    ++bareRows;
                }
            }
        return true;
    };

    qxbench::RunPaired("read every question of a " + std::to_string(kQuestions) + "-question bank, " +
                           std::to_string(kPasses) + " passes, one query per question",
                       "business layer (TK_GetQuestionByID)", balSide, "bare SQLite loop", bareSide, 1.3);
    std::printf("  rows %zu / %zu, text bytes %zu / %zu\n", balRows, bareRows, balBytes, bareBytes);
    // Both statements go before the connection, because sqlite3_close refuses to close while one
    // is still open.
    sqlite3_finalize(store);
    sqlite3_finalize(subjective);
    sqlite3_close(h);
    // A difference in rows or text bytes means the two sides did unequal work, so the program then
    // exits with 1 even though the timings were printed.
    return balRows == bareRows && balBytes == bareBytes ? 0 : 1;
}
