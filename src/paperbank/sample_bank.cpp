// Making a question bank from its readable source.
#include "paperbank/sample_bank.h"

#include <openssl/evp.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "base/durable_file.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/cipher_crc32.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/config/table_info.h"
#include "paperbank/data_set.h"
#include "paperbank/sql_dialect.h"

namespace qx {
namespace {

using json = nlohmann::json;

// ---- schema ---------------------------------------------------------------------------------

constexpr const char* T = "TEXT COLLATE NOCASE";

// One table to create: the logical name is a key for the table-name map, not the name that ends up
// in the database, and each column pairs a name with the SQL type text that CreateSchema copies
// into the statement as it stands.
struct TTableDef {
    const char* logical;
    std::vector<std::pair<const char*, const char*>> columns;
};

// Puts the six option columns between head and tail, so both tables with option texts get the same
// run of columns. The names must match those ChoiceColumn returns, since Insert addresses columns
// by name.
std::vector<std::pair<const char*, const char*>> withChoices(std::vector<std::pair<const char*, const char*>> head,
                                                             std::vector<std::pair<const char*, const char*>> tail) {
    static const char* names[] = {"choice1", "choice2", "choice3", "choice4", "choice5", "choice6"};
    for (const char* n : names) head.emplace_back(n, T);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// No table has a key or a uniqueness constraint, so SQLite accepts repeated ids; duplicates are
// caught by the sets in TSourceReader before a row is written. Text columns compare without regard
// to ASCII case because of their NOCASE collation. A column added to a row in the reader must be
// added here too, or preparing its INSERT fails.
const std::vector<TTableDef>& Schema() {
    static const std::vector<TTableDef> defs = {
        {"tModule", {{"moduleid", T}, {"moduletitle", T}, {"OrderID", "INTEGER"}}},
        {"tDifficultyCoefficient", {{"coefficient", "INTEGER"}, {"title", T}}},
        {"tPaperQuestionType",
         {{"questiontypeid", T}, {"questiontypename", T}, {"questiontype", "INTEGER"}, {"questiontypedesc", T},
          {"QuestConfuse", "BIT"}, {"SubQuestConfuse", "BIT"}, {"IsVisible", "BIT"}, {"OrderID", "INTEGER"}}},
        {"tPaperQuestionGroup",
         {{"questiongroupid", T}, {"questiongroupname", T}, {"QuestionGroupDesc", T}, {"examtimemin", T},
          {"examtimemax", T}, {"examTimeFlag", "INTEGER"}, {"IsVisible", "BIT"}, {"QuestTypeConfuse", "BIT"},
          {"QuestionGroupSampleDesc", T}, {"QuestionGroupSampleTime", "INTEGER"}, {"QuestionGroupIndex", "INTEGER"},
          {"QuestionGroupShowType", "INTEGER"}, {"OrderID", "INTEGER"}}},
        {"tStoreRoom",
         withChoices({{"questionid", T}, {"questiontype", "INTEGER"}, {"ClassifyID", T}, {"questiondescription", T}},
                     {{"choiceitemcount", "INTEGER"}, {"answer", T}, {"isMustLean", T}, {"ExamTime", "INTEGER"},
                      {"ChoiceCanConfuse", "BIT"}, {"HaveMaterial", "BIT"}, {"operationtype", "INTEGER"},
                      {"varMore1", T}, {"papergroupno", T}, {"knowledge", T}, {"coefficient", "INTEGER"},
                      {"storeroomflag", T}, {"ShowDirection", "INTEGER"}, {"InputDirection", "INTEGER"},
                      {"QLabel", T}, {"ShowType", "INTEGER"}})},
        {"tSubjectiveStoreRoom",
         {{"questionid", T}, {"questiontype", "INTEGER"}, {"ClassifyID", T}, {"questiondescription", T},
          {"Answer", T}, {"StuAnswerName", T}, {"isMustLean", T}, {"ExamTime", "INTEGER"}, {"HaveMaterial", "BIT"},
          {"knowledge", T}, {"coefficient", "INTEGER"}, {"storeroomflag", T}, {"ShowDirection", "INTEGER"},
          {"InputDirection", "INTEGER"}, {"QLabel", T}, {"ShowType", "INTEGER"}}},
        {"tExternalStoreRoom",
         {{"questionid", T}, {"questiontype", "INTEGER"}, {"knowledge", T}, {"coefficient", "INTEGER"},
          {"storeroomflag", T}}},
        {"tOperationStoreroom",
         {{"questionid", T}, {"questiontype", "INTEGER"}, {"papergroupno", T}, {"operationtype", "INTEGER"},
          {"knowledge", T}, {"coefficient", "INTEGER"}, {"storeroomflag", T}}},
        {"tCompagesStoreroom",
         {{"questionid", T}, {"questiontype", "INTEGER"}, {"papergroupno", T}, {"knowledge", T},
          {"coefficient", "INTEGER"}, {"storeroomflag", T}}},
        {"tSubStoreRoom",
         withChoices({{"QuestionID", T}, {"subquestionid", T}, {"questiontype", "INTEGER"}, {"questiondescription", T}},
                     {{"choiceitemcount", "INTEGER"}, {"answer", T}, {"weight", "INTEGER"}, {"OrderID", "INTEGER"},
                      {"examtime", "INTEGER"}, {"ChoiceCanConfuse", "BIT"}, {"ShowDirection", "INTEGER"},
                      {"InputDirection", "INTEGER"}, {"QLabel", T}, {"ShowType", "INTEGER"}})},
        {"tPaper",
         {{"paperid", T}, {"moduleid", T}, {"papertitle", T}, {"paperparameterid", "INTEGER"},
          {"paperscore", "INTEGER"}}},
        {"tPaperDetail",
         {{"paperid", T}, {"Questionid", T}, {"questiontype", "INTEGER"}, {"questiongroupid", T},
          {"questiontypeid", T}, {"OrderID", "INTEGER"}}},
        {"tPaperQuesScore",
         {{"paperID", T}, {"questionID", T}, {"SubQuestionID", T}, {"score", "CURRENCY"}, {"AnsScoreGene", T},
          {"scoreConsult", "INTEGER"}, {"scoreConsultName", T}, {"addScore", "CURRENCY"},
          {"subtractScoreConsult", "INTEGER"}, {"scoreCalculateMethod", "DOUBLE"}, {"subtractScore", "CURRENCY"},
          {"subtScoreConsultName", T}, {"scoreConsultSubID", T}, {"scoreConsultMainID", T}}},
        {"tPaperParaMeter",
         {{"paperparameterid", "INTEGER"}, {"paperparametertitle", T}, {"moduleid", T}, {"storeroomflag", T},
          {"testtime", "INTEGER"}, {"paperscore", "INTEGER"}}},
        {"tPaperParameterDetail",
         {{"paperparameterid", "INTEGER"}, {"questiontype", "INTEGER"}, {"difficultytitle", T}, {"content", T},
          {"Liminate", T}, {"testcount", "INTEGER"}, {"testscore", "INTEGER"}}},
        {"tPaperParaToExamOfMode",
         {{"examroomtime", "INTEGER"}, {"getpapertype", "INTEGER"}, {"paper", T}, {"paperparameter", T},
          {"pwd", T}}},
        {"tOperationStep",
         {{"AutoID", "INTEGER"}, {"questionid", "INTEGER"}, {"StepID", "INTEGER"}, {"para1", T}, {"para2", T},
          {"para3", T}, {"para4", T}}},
        {"tOperationStepParam", {{"AutoID", "INTEGER"}, {"knowledge", "INTEGER"}, {"paramname", T}, {"paramvalue", T}}},
    };
    return defs;
}

// Indexes on the columns the queries look rows up by.
const std::vector<std::pair<const char*, const char*>>& Indexes() {
    // Pairs of logical table name and column. A table may appear more than once, as tSubStoreRoom
    // does, and then gets one separate index per column.
    static const std::vector<std::pair<const char*, const char*>> idx = {
        {"tStoreRoom", "questionid"},         {"tSubjectiveStoreRoom", "questionid"},
        {"tSubStoreRoom", "QuestionID"},      {"tSubStoreRoom", "subquestionid"},
        {"tPaperDetail", "paperid"},          {"tPaperQuesScore", "questionID"},
        {"tPaperQuesScore", "SubQuestionID"}, {"tOperationStep", "questionid"},
        {"tExternalStoreRoom", "knowledge"},
    };
    return idx;
}

// ---- writing --------------------------------------------------------------------------------

class TBankWriter {
public:
    // Opens or creates the file and leaves one transaction open, which Finish commits. The map is
    // kept by reference and is read on each Table call, so it must outlive the writer.
    TBankWriter(const std::string& file, const TDB_TableInfo& map) : map_(map) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            fail("Cannot create the database " + file);
        // These two settings give up crash protection for speed: the rollback journal stays in
        // memory and SQLite does not wait for the disk. That is acceptable because MakeSampleBank
        // writes a temporary file and syncs it itself before giving it the final name.
        exec("PRAGMA journal_mode=MEMORY");
        exec("PRAGMA synchronous=OFF");
        // One transaction spans the schema, the rows and the indexes. Without it SQLite would
        // commit after each single INSERT, which is far slower.
        exec("BEGIN");
    }
    // Does the work when an exception cuts the writing short: the cached statements are finalized,
    // then the connection is closed, which drops the open transaction. After a successful Finish
    // the cache is empty and db_ is null, so nothing is left to do.
    ~TBankWriter() {
        for (auto& [sql, st] : stmts_) sqlite3_finalize(st);
        if (db_) sqlite3_close_v2(db_);
    }
    // The writer owns raw SQLite handles; a copy would finalize the same statements and close the
    // same connection a second time.
    TBankWriter(const TBankWriter&) = delete;
    TBankWriter& operator=(const TBankWriter&) = delete;

    // Turns a logical name into the real one, already quoted for use in SQL. A logical name the
    // map doesn't know stops the run here instead of producing a statement with an empty table
    // name.
    std::string Table(const std::string& logical) const {
        const std::string name = map_.ReadProperty(logical);
        if (name.empty()) throw ESampleBankError("The table-name map gives no name for " + logical);
        return QuoteSqliteIdentifier(name);
    }

    // Must run before the first Insert, because preparing an INSERT needs its table to exist. For
    // two columns the text comes out as CREATE TABLE name ([coefficient] INTEGER, [title] TEXT
    // COLLATE NOCASE).
    void CreateSchema() {
        for (const TTableDef& def : Schema()) {
            std::string sql = "CREATE TABLE " + Table(def.logical) + " (";
            for (size_t i = 0; i < def.columns.size(); ++i)
                sql += std::string(i ? ", " : "") + "[" + def.columns[i].first + "] " + def.columns[i].second;
            exec(sql + ")");
        }
    }

    // Meant to run after the rows are in, so each index is built once over the full table instead
    // of being updated by each INSERT.
    void CreateIndexes() {
        int n = 0;
        // The running number keeps index names distinct when a table has several: tSubStoreRoom
        // gets numbers 3 and 4. The raw mapped name is used inside the index name, because Table
        // would return it already quoted and the quotes would end up inside another quoted name.
        for (const auto& [table, column] : Indexes())
            exec("CREATE INDEX " + QuoteSqliteIdentifier("qx_idx_" + std::to_string(++n) + "_" + map_.ReadProperty(table)) + " ON " +
                 Table(table) + " ([" + column + "])");
    }

    using Row = std::vector<std::pair<const char*, TValue>>;

    // Writes one row from column and value pairs. Columns the row leaves out become NULL, which
    // the callers rely on for questions with fewer than six options. Values are bound as
    // parameters, so quotes or other special characters in a text can't disturb the SQL.
    void Insert(const std::string& logical, const Row& row) {
        std::string cols, marks;
        for (size_t i = 0; i < row.size(); ++i) {
            cols += std::string(i ? "," : "") + "[" + row[i].first + "]";
            marks += i ? ",?" : "?";
        }
        const std::string sql = "INSERT INTO " + Table(logical) + " (" + cols + ") VALUES (" + marks + ")";
        // The SQL text is the cache key, and st refers to the slot in the map, so a statement
        // prepared below is stored at once. Rows with the same columns in the same order share a
        // statement; a question with three options and one with four have different texts and get
        // two.
        sqlite3_stmt*& st = stmts_[sql];
        if (!st && sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) fail("Cannot prepare " + sql);
        // A cached statement has already run to its end, and SQLite refuses new bindings until it
        // is reset. Reset keeps the old bindings, but the loop overwrites them all, since there is
        // one parameter per pair in the row.
        sqlite3_reset(st);
        for (size_t i = 0; i < row.size(); ++i) {
            const TValue& v = row[i].second;
            // SQLite counts parameters from 1, while the row counts from 0.
            const int at = static_cast<int>(i + 1);
            switch (v.kind()) {
            case TValue::Kind::Null: sqlite3_bind_null(st, at); break;
            case TValue::Kind::Integer: sqlite3_bind_int64(st, at, v.integer()); break;
            case TValue::Kind::Float: sqlite3_bind_double(st, at, v.real()); break;
            case TValue::Kind::Text:
                // SQLITE_TRANSIENT makes SQLite copy the bytes. The statement stays in the cache
                // with its bindings after the caller's row is gone, so it must not keep a pointer
                // into that row.
                sqlite3_bind_text(st, at, v.text().data(), static_cast<int>(v.text().size()), SQLITE_TRANSIENT);
                break;
            case TValue::Kind::Blob:
                sqlite3_bind_blob(st, at, v.blob().bytes.data(), static_cast<int>(v.blob().bytes.size()),
                                  SQLITE_TRANSIENT);
                break;
            }
        }
        // An INSERT yields no result rows, so SQLITE_DONE is its one success code; anything else
        // is an error.
        if (sqlite3_step(st) != SQLITE_DONE) fail("Cannot write a row of " + logical);
    }

    // Makes the file complete and lets go of it. No Insert may follow, as the connection is gone.
    // If a step fails, the exception leaves the remaining clean-up to the destructor.
    void Finish() {
        exec("COMMIT");
        // The statements must go first: sqlite3_close, unlike the sqlite3_close_v2 used in the
        // destructor, refuses with an error while one is still open. Clearing the map keeps the
        // destructor from finalizing them again.
        for (auto& [sql, st] : stmts_) sqlite3_finalize(st);
        stmts_.clear();
        if (sqlite3_close(db_) != SQLITE_OK) fail("Cannot close the database");
        // Set after a successful close, so on failure the message can still be read from the
        // handle and the destructor still closes it.
        db_ = nullptr;
    }

private:
    void exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail("SQL failed: " + sql);
    }
    // Adds SQLite's own message, which describes the most recent call on the connection, so call
    // it straight after the failing call. With no connection the text goes out without that
    // suffix.
    [[noreturn]] void fail(const std::string& what) {
        throw ESampleBankError(what + (db_ ? std::string(": ") + sqlite3_errmsg(db_) : std::string()));
    }

    const TDB_TableInfo& map_;
    sqlite3* db_ = nullptr;
    // Prepared statements by their full SQL text, owned by the writer until Finish or the
    // destructor finalizes them.
    std::map<std::string, sqlite3_stmt*> stmts_;
};

// ---- worked examples: "sample.html" in a stored zip, Base64 ---------------------------------

void put16(std::string& out, uint32_t v) {
    // Zip fields are stored low byte first: 0x0800 is written as 00 08. Bits above the sixteenth
    // are dropped, so the caller must pass a value that fits.
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
    // The low half goes first, so 0x04034b50 comes out as the bytes 50 4b 03 04, the zip mark of a
    // local file header.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Builds a zip archive with one uncompressed entry in memory: local header and data, then the
// central directory record, then the end record. Sizes and offsets go through 32-bit fields and
// the name length through a 16-bit one.
std::string storedZip(const std::string& name, const std::string& data) {
    // Zip's CRC-32 starts from all ones and is inverted at the end; both are done here, around the
    // update call.
    const uint32_t crc = ~Crc32Update(0xFFFFFFFFu, data.data(), data.size());
    // The packed date holds the year since 1980 from bit 9, the month from bit 5 and the day in
    // the lowest bits: 44 << 9 | 1 << 5 | 1 = 22561. With a fixed stamp the same name and data
    // give the same bytes on each run.
    const uint32_t dosTime = 0, dosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;
    // The local header and the central record repeat the same fields, so one lambda writes both.
    // The central form has an extra version field near the start and more fields at the end; the
    // fixed part is 30 bytes in the local form and 46 in the central one.
    auto header = [&](bool central) {
        std::string h;
        put32(h, central ? 0x02014b50u : 0x04034b50u);
        if (central) put16(h, 20);
        put16(h, 20);
        put16(h, 0x0800);  // names in UTF-8
        put16(h, 0);       // stored
        put16(h, dosTime);
        put16(h, dosDate);
        put32(h, crc);
        // The compressed size and then the original size; they are equal because the entry is
        // stored without compression.
        put32(h, static_cast<uint32_t>(data.size()));
        put32(h, static_cast<uint32_t>(data.size()));
        put16(h, static_cast<uint32_t>(name.size()));
        // Length of the extra field, which is empty in both forms.
        put16(h, 0);
        if (central) {
            put16(h, 0);  // comment
            put16(h, 0);  // disk
            put16(h, 0);  // internal attributes
            put32(h, 0);  // external attributes
            // The offset is 0 because the only entry's local header is the first thing in the
            // archive.
            put32(h, 0);  // offset of the local header
        }
        return h + name;
    };
    std::string zip = header(false) + data;
    // Must be taken before the central record is appended, since the end record has to say where
    // that record starts. For the 11-character name sample.html and 100 bytes of data it is 30 +
    // 11 + 100 = 141.
    const uint32_t cdOffset = static_cast<uint32_t>(zip.size());
    const std::string cd = header(true);
    zip += cd;
    // End record: two disk numbers, the entry count for this disk and in total, the size and
    // offset of the central directory, and an empty archive comment. Readers find the entry by
    // starting from here.
    put32(zip, 0x06054b50u);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, static_cast<uint32_t>(cd.size()));
    put32(zip, cdOffset);
    put16(zip, 0);
    return zip;
}

std::string base64(const std::string& bytes) {
    // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes and then a terminating
    // zero, which is the extra 1. For 5 bytes that makes 8 + 1 = 9; the call returns 8, and the
    // resize below cuts the zero off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// ---- reading the source ---------------------------------------------------------------------

std::string where(const std::string& entity, const std::string& id) { return entity + " " + id + ": "; }

// Reads an optional text. The default stands in for a missing or null value, while an empty text
// that is present stays empty. Whole numbers are taken too, so an id may be written as 101 or
// "101"; a fraction, true or false, or an object is an error.
std::string text(const json& obj, const char* key, const std::string& def = {}) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return def;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    if (it->is_array()) {
        // A list of texts (the blanks of a fill-in answer) is stored joined with "#".
        std::vector<std::string> parts;
        // An element that is not a text goes in as its JSON form, so ["a", 3] becomes a#3.
        for (const auto& e : *it) parts.push_back(e.is_string() ? e.get<std::string>() : e.dump());
        return JoinStrings(parts, "#");
    }
    throw ESampleBankError(std::string("\"") + key + "\" must be a text");
}

// Besides whole numbers it takes true and false, as -1 and 0, the same values boolValue stores. A
// fraction such as 1.5 or a number in quotes is an error, not rounded or converted.
int64_t integer(const json& obj, const char* key, int64_t def = 0) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return def;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_boolean()) return it->get<bool>() ? -1 : 0;
    throw ESampleBankError(std::string("\"") + key + "\" must be a whole number");
}

// Takes whole numbers as well as fractions, for scores and factors; unlike integer it refuses true
// and false.
double number(const json& obj, const char* key, double def = 0) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return def;
    if (it->is_number()) return it->get<double>();
    throw ESampleBankError(std::string("\"") + key + "\" must be a number");
}

// Has no built-in default, so each caller states what a missing value means. Numbers are refused:
// 0 or 1 in place of false or true is an error.
bool flag(const json& obj, const char* key, bool def) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return def;
    if (it->is_boolean()) return it->get<bool>();
    throw ESampleBankError(std::string("\"") + key + "\" must be true or false");
}

// Returns a reference, either into obj or to one shared empty list, so callers can loop without a
// copy and without testing for a missing key. The reference into obj lasts no longer than obj, so
// don't pass a temporary.
const json& list(const json& obj, const char* key) {
    static const json empty = json::array();
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return empty;
    if (!it->is_array()) throw ESampleBankError(std::string("\"") + key + "\" must be a list");
    return *it;
}

// True is stored as -1, not 1, so a query on these columns should compare with 0 and not with 1.
TValue boolValue(bool b) { return TValue(int64_t{b ? -1 : 0}); }

// Checks the JSON source and writes its rows in the same pass, so a late error leaves a partly
// filled database behind; MakeSampleBank then throws the whole file away. The sets and maps filled
// by earlier steps are what later steps check references against. An object serves one Run: a
// second would report the modules as duplicates.
class TSourceReader {
public:
    // Source, writer and factory are kept by reference and must outlive the reader. The base key
    // is required even when no cipher is chosen; it is tested for being blank but used exactly as
    // written, with any spaces around it.
    TSourceReader(const json& source, TBankWriter& w, IEncryptFactory& factory) : src_(source), w_(w), f_(factory) {
        if (!source.is_object()) throw ESampleBankError("The source must be a JSON object");
        baseKey_ = text(source, "baseKey");
        if (Trim(baseKey_).empty()) throw ESampleBankError("The source has no \"baseKey\"");
        algo_ = SampleBankCipherCode(text(source, "encrypt", "AES"));
    }

    // The order matters, because references are checked when they are read. Questions need
    // difficulties and groups; rules need modules; papers need modules, rules, groups, types and
    // questions; modes need papers and rules. Moving a step ahead of one it depends on makes valid
    // references look unknown.
    TSampleBankSummary Run() {
        Modules();
        Difficulties();
        QuestionTypes();
        Groups();
        Questions();
        Rules();
        Papers();
        Modes();
        return summary_;
    }

private:
    // Empty text is returned as it is, so an empty column means there is no text and not an
    // enciphered nothing. The key is the base key alone for texts of the bank as a whole, and the
    // base key followed by an id for the texts of a question or sub-question.
    std::string Encipher(const std::string& plain, const std::string& key) {
        if (plain.empty() || algo_ == CN_Encrypt_None) return plain;
        int32_t err = 0;
        std::string out = f_.Encrypt(algo_, plain, key, err);
        if (err != 0) throw ESampleBankError("Cannot encipher a text: " + f_.GetErrorCodeInfo(err));
        return out;
    }
    // Keeps an empty text empty instead of wrapping it in RTF, so that Encipher also passes it on
    // unchanged.
    std::string Rtf(const std::string& plain) { return plain.empty() ? plain : PlainTextToRtf(plain); }

    // The common loop over lists whose entries have a text id. It checks the id, calls f, and puts
    // the entry's kind and id in front of any message thrown from inside, for example: question
    // 12: duplicate id. An id with blanks around it is refused, not trimmed.
    template <class F>
    void Each(const char* key, const char* entity, F&& f) {
        for (const json& e : list(src_, key)) {
            if (!e.is_object()) throw ESampleBankError(std::string("Every entry of \"") + key + "\" must be an object");
            const std::string id = text(e, "id");
            try {
                if (Trim(id).empty() || Trim(id) != id) throw ESampleBankError("missing or blank-padded \"id\"");
                f(e, id);
            } catch (const ESampleBankError& ex) {
                // Messages can be nested: an error in a sub-question arrives already naming it and
                // leaves as question 12: sub-question 12a: followed by the cause.
                throw ESampleBankError(where(entity, id) + ex.what());
            } catch (const json::exception& ex) {
                // Errors of the JSON library have another base type; turning them into
                // ESampleBankError lets callers handle a single type.
                throw ESampleBankError(where(entity, id) + ex.what());
            }
        }
    }

    void Modules() {
        int order = 0;
        Each("modules", "module", [&](const json& m, const std::string& id) {
            if (!modules_.insert(id).second) throw ESampleBankError("duplicate id");
            w_.Insert("tModule", {{"moduleid", id}, {"moduletitle", text(m, "title")}, {"OrderID", ++order}});
        });
        // A bank without modules can't hold a paper, since each paper must name a known one.
        if (modules_.empty()) throw ESampleBankError("The source has no modules");
    }

    // Doesn't go through Each, because the entries are keyed by a number and have no id. The list
    // may be left out; Questions then accepts any difficulty.
    void Difficulties() {
        for (const json& d : list(src_, "difficulties")) {
            const int64_t c = integer(d, "coefficient");
            const std::string title = text(d, "title");
            if (title.empty()) throw ESampleBankError("difficulty " + std::to_string(c) + ": no \"title\"");
            if (!difficulties_.emplace(c, title).second)
                throw ESampleBankError("difficulty " + std::to_string(c) + ": duplicate coefficient");
            w_.Insert("tDifficultyCoefficient", {{"coefficient", c}, {"title", title}});
        }
    }

    void QuestionTypes() {
        int order = 0;
        Each("questionTypes", "question type", [&](const json& t, const std::string& id) {
            const int64_t kind = integer(t, "kind");
            if (kind < 1 || kind > 10) throw ESampleBankError("\"kind\" must be 1 to 10");
            if (!types_.insert(id).second) throw ESampleBankError("duplicate id");
            // emplace doesn't replace an existing entry, so the first type listed for a kind
            // remains its default. Papers falls back on it when an entry names no type, which
            // makes the order of the source list significant.
            defaultType_.emplace(static_cast<int>(kind), id);
            // Counts positions even when an entry gives its own order, so a later entry without
            // one still gets its place in the list: the third gets 3.
            ++order;
            w_.Insert("tPaperQuestionType",
                      {{"questiontypeid", id},
                       {"questiontypename", text(t, "name")},
                       {"questiontype", kind},
                       {"questiontypedesc", Encipher(Rtf(text(t, "description")), baseKey_)},
                       {"QuestConfuse", boolValue(flag(t, "questConfuse", true))},
                       {"SubQuestConfuse", boolValue(flag(t, "subQuestConfuse", true))},
                       {"IsVisible", boolValue(flag(t, "visible", true))},
                       {"OrderID", integer(t, "order", order)}});
        });
    }

    void Groups() {
        int order = 0;
        Each("groups", "group", [&](const json& g, const std::string& id) {
            if (!groups_.insert(id).second) throw ESampleBankError("duplicate id");
            ++order;
            std::string sample;
            int64_t sampleTime = -1;  // no worked example
            auto ex = g.find("example");
            // A null example counts as none. An example that is present must have html, because a
            // sample time other than -1 would otherwise stand beside an empty sample.
            if (ex != g.end() && !ex->is_null()) {
                const std::string html = text(*ex, "html");
                if (html.empty()) throw ESampleBankError("the worked example has no \"html\"");
                // The sample is stored as Base64 text of a zip and is not enciphered, unlike the
                // group's description.
                sample = base64(storedZip("sample.html", html));
                sampleTime = integer(*ex, "time", 60);
            }
            // By default the index counts from 0 and OrderID from 1: the first group gets 0 and 1.
            // Giving one of them in the source doesn't change the other.
            w_.Insert("tPaperQuestionGroup",
                      {{"questiongroupid", id},
                       {"questiongroupname", text(g, "name")},
                       {"QuestionGroupDesc", Encipher(Rtf(text(g, "description")), baseKey_)},
                       {"examtimemin", text(g, "examTimeMin")},
                       {"examtimemax", text(g, "examTimeMax")},
                       {"examTimeFlag", integer(g, "examTimeFlag")},
                       {"IsVisible", boolValue(flag(g, "visible", true))},
                       {"QuestTypeConfuse", boolValue(flag(g, "questTypeConfuse", false))},
                       {"QuestionGroupSampleDesc", sample},
                       {"QuestionGroupSampleTime", sampleTime},
                       {"QuestionGroupIndex", integer(g, "index", order - 1)},
                       {"QuestionGroupShowType", integer(g, "showType")},
                       {"OrderID", integer(g, "order", order)}});
        });
    }

    // Choice texts, the option count and a checked answer of an objective (sub-)question.
    struct TObjective {
        // Filled for kinds 1 and 2 only; the other kinds have no option texts.
        std::vector<std::string> options;
        // Its meaning depends on the kind: the number of options for kinds 1 to 3, the number of
        // blanks for kind 4.
        int64_t count = 0;
        std::string answer;
    };

    // Shared by questions and sub-questions, and expects a kind from 1 to 4. It throws when
    // options and answer don't fit together, so its callers can write the result without further
    // checks.
    TObjective Objective(const json& q, int kind) {
        TObjective o;
        o.answer = text(q, "answer");
        if (kind == 1 || kind == 2) {
            for (const json& opt : list(q, "options")) {
                if (!opt.is_string()) throw ESampleBankError("every option must be a text");
                o.options.push_back(opt.get<std::string>());
            }
            // The upper limit is the number of option columns in the tables, and ChoiceColumn
            // relies on it because it doesn't check its index. Raising it means extending both the
            // schema and that name list.
            if (o.options.size() < 2 || o.options.size() > 6) throw ESampleBankError("a choice needs 2 to 6 options");
            o.count = static_cast<int64_t>(o.options.size());
        } else if (kind == 3) {
            // This kind brings no texts, just a count. With the default of 2 the answer can be A
            // or B.
            o.count = integer(q, "optionCount", 2);
        } else if (kind == 4) {
            o.count = integer(q, "blanks", 1);
        }
        if (kind >= 1 && kind <= 3) {
            if (o.answer.empty()) throw ESampleBankError("no \"answer\"");
            // Kind 2 is the exception that may have several letters, written together as AC.
            if (kind != 2 && o.answer.size() != 1) throw ESampleBankError("the answer must be one option letter");
            // Letters are checked against the count: with 4 options the bound is A + 4 = E, so A
            // to D pass. Small letters fail, and so does an answer given as a JSON list, because
            // text joins it as A#C and # lies below A.
            for (char c : o.answer)
                if (c < 'A' || c >= 'A' + o.count) throw ESampleBankError("the answer names an option that is not there");
        }
        if (kind == 4 && o.count < 1) throw ESampleBankError("a fill-in question needs at least one blank");
        return o;
    }

    // The kind decides which tables a question goes to. Kind 8 is written to tSubjectiveStoreRoom
    // alone. The others get a full row in tStoreRoom, and kinds 1 to 7 and 9 also a row in a
    // second table for the draw; kind 10 gets no such row.
    void Questions() {
        Each("questions", "question", [&](const json& q, const std::string& id) {
            const int kind = static_cast<int>(integer(q, "kind"));
            if (kind < 1 || kind > 10) throw ESampleBankError("\"kind\" must be 1 to 10");
            // Questions and sub-questions share one set of ids. This line looks for a clash with
            // sub-questions read earlier, and SubQuestions looks for one with questions read
            // earlier, so a clash is found whichever comes first.
            if (!questions_.emplace(id, kind).second || subIds_.count(id)) throw ESampleBankError("duplicate id");
            // Each question has its own key, the base key followed by its id. Whoever reads the
            // bank must build the same key, so changing an id in a finished bank makes its texts
            // unreadable under the new key.
            const std::string key = baseKey_ + id;
            const std::string group = text(q, "group");
            if (!group.empty() && !groups_.count(group)) throw ESampleBankError("unknown group " + group);
            // Kept for Papers, where an entry without a group takes over the group of its
            // question. It may be empty.
            groupOf_[id] = group;
            const int64_t coefficient = integer(q, "difficulty", 1);
            // The check applies once the source lists difficulties at all. A question that gives
            // none counts as 1, so that list must then contain coefficient 1.
            if (!difficulties_.empty() && !difficulties_.count(coefficient))
                throw ESampleBankError("unknown difficulty " + std::to_string(coefficient));
            const std::string knowledge = text(q, "knowledge");
            const std::string storeFlag = text(q, "flag", "1");
            const std::string stem = text(q, "stem");
            if (stem.empty()) throw ESampleBankError("no \"stem\"");

            TBankWriter::Row display = {{"ShowDirection", integer(q, "showDirection")},
                                        {"InputDirection", integer(q, "inputDirection")},
                                        {"QLabel", text(q, "label")},
                                        {"ShowType", integer(q, "showType")}};
            // Shared by tStoreRoom and tSubjectiveStoreRoom, so each column named here and in
            // display must exist in both; one missing from either table makes the INSERT fail.
            TBankWriter::Row common = {{"questionid", id},
                                       {"questiontype", kind},
                                       {"ClassifyID", group},
                                       {"questiondescription", Encipher(PlainTextToRtf(stem), key)},
                                       {"isMustLean", text(q, "mustLearn")},
                                       {"ExamTime", integer(q, "examTime")},
                                       {"HaveMaterial", boolValue(flag(q, "haveMaterial", false))},
                                       {"knowledge", knowledge},
                                       {"coefficient", coefficient},
                                       {"storeroomflag", storeFlag}};
            common.insert(common.end(), display.begin(), display.end());

            if (kind == 8) {
                TBankWriter::Row row = common;
                row.push_back({"Answer", Encipher(text(q, "answer"), key)});
                row.push_back({"StuAnswerName", text(q, "answerFile")});
                w_.Insert("tSubjectiveStoreRoom", row);
                ++summary_.questions;
                // Leaves the lambda and not the loop: Each goes on with the next question.
                return;
            }

            TBankWriter::Row row = common;
            // For kinds above 4 the answer is taken as written and may be empty; for the lower
            // kinds the checked one from Objective replaces it.
            std::string answer = text(q, "answer");
            if (kind <= 4) {
                const TObjective o = Objective(q, kind);
                // Columns for options that don't exist are left out of the row: three options fill
                // choice1 to choice3, and choice4 to choice6 stay NULL.
                for (size_t i = 0; i < o.options.size(); ++i)
                    row.push_back({ChoiceColumn(i), Encipher(o.options[i], key)});
                row.push_back({"choiceitemcount", o.count});
                row.push_back({"ChoiceCanConfuse", boolValue(flag(q, "choiceCanConfuse", true))});
                answer = o.answer;
            }
            if (kind == 5 || kind == 6) {
                // The default of -1 serves to notice a missing value, since 0 is accepted as a
                // type. The draw row below can read it again without a default because it has been
                // checked here.
                const int64_t opType = integer(q, "opType", -1);
                if (opType < 0) throw ESampleBankError("an operation question needs \"opType\"");
                row.push_back({"operationtype", opType});
                row.push_back({"varMore1", text(q, "varMore1")});
                row.push_back({"papergroupno", text(q, "groupNo")});
                Steps(q, id);
            }
            if (kind == 7 || kind == 10) {
                row.push_back({"papergroupno", text(q, "groupNo")});
                // Also records the weights under this id, which Papers needs to split the score of
                // a composite.
                SubQuestions(q, id);
            }
            row.push_back({"answer", Encipher(answer, key)});
            w_.Insert("tStoreRoom", row);
            ++summary_.questions;

            // The store rooms that the rule-based draw picks candidates from.
            if (kind <= 4)
                w_.Insert("tExternalStoreRoom", {{"questionid", id}, {"questiontype", kind}, {"knowledge", knowledge},
                                                 {"coefficient", coefficient}, {"storeroomflag", storeFlag}});
            else if (kind <= 6)
                w_.Insert("tOperationStoreroom",
                          {{"questionid", id}, {"questiontype", kind}, {"papergroupno", text(q, "groupNo")},
                           {"operationtype", integer(q, "opType")}, {"knowledge", knowledge},
                           {"coefficient", coefficient}, {"storeroomflag", storeFlag}});
            else if (kind == 7)
                w_.Insert("tCompagesStoreroom",
                          {{"questionid", id}, {"questiontype", kind}, {"papergroupno", text(q, "groupNo")},
                           {"knowledge", knowledge}, {"coefficient", coefficient}, {"storeroomflag", storeFlag}});
            else if (kind == 9) {
                // Kind 9 is the one kind stored in both tStoreRoom and tSubjectiveStoreRoom. Its
                // row here has no Answer or StuAnswerName, which stay NULL; the answer is in
                // tStoreRoom.
                TBankWriter::Row draw = common;
                w_.Insert("tSubjectiveStoreRoom", draw);
            }
        });
        if (questions_.empty()) throw ESampleBankError("The source has no questions");
    }

    // The index is not checked; Objective keeps it below 6. The names are static because a Row
    // holds bare pointers to its column names and doesn't copy them.
    static const char* ChoiceColumn(size_t i) {
        static const char* names[] = {"choice1", "choice2", "choice3", "choice4", "choice5", "choice6"};
        return names[i];
    }

    // Writes the sub-questions of one composite and adds up their weights. Just kinds 1 to 4 are
    // accepted, so a composite can't contain another one.
    void SubQuestions(const json& q, const std::string& parent) {
        const json& subs = list(q, "subs");
        if (subs.empty()) throw ESampleBankError("a composite question needs \"subs\"");
        int64_t order = 0, weights = 0;
        std::vector<std::pair<std::string, int64_t>> weightList;
        for (const json& s : subs) {
            const std::string id = text(s, "id");
            try {
                if (Trim(id).empty() || Trim(id) != id) throw ESampleBankError("missing or blank-padded \"id\"");
                if (questions_.count(id) || !subIds_.insert(id).second) throw ESampleBankError("duplicate id");
                const int kind = static_cast<int>(integer(s, "kind"));
                if (kind < 1 || kind > 4) throw ESampleBankError("a sub-question is of kind 1 to 4");
                const int64_t weight = integer(s, "weight", 1);
                // With at least one sub-question and each weight at least 1 the sum is above zero,
                // and Papers can divide by it.
                if (weight < 1) throw ESampleBankError("\"weight\" must be at least 1");
                const std::string stem = text(s, "stem");
                if (stem.empty()) throw ESampleBankError("no \"stem\"");
                // The key comes from the sub-question's own id, not from that of its parent.
                const std::string key = baseKey_ + id;
                const TObjective o = Objective(s, kind);
                TBankWriter::Row row = {{"QuestionID", parent},
                                        {"subquestionid", id},
                                        {"questiontype", kind},
                                        {"questiondescription", Encipher(PlainTextToRtf(stem), key)}};
                for (size_t i = 0; i < o.options.size(); ++i)
                    row.push_back({ChoiceColumn(i), Encipher(o.options[i], key)});
                // The default for OrderID is counted up for each sub-question even when the source
                // gives a value: if the first has order 10 and the second none, the second gets 2.
                row.insert(row.end(), {{"choiceitemcount", o.count},
                                       {"answer", Encipher(o.answer, key)},
                                       {"weight", weight},
                                       {"OrderID", integer(s, "order", ++order)},
                                       {"examtime", integer(s, "examTime")},
                                       {"ChoiceCanConfuse", boolValue(flag(s, "choiceCanConfuse", true))},
                                       {"ShowDirection", integer(s, "showDirection")},
                                       {"InputDirection", integer(s, "inputDirection")},
                                       {"QLabel", text(s, "label")},
                                       {"ShowType", integer(s, "showType")}});
                w_.Insert("tSubStoreRoom", row);
                weights += weight;
                weightList.emplace_back(id, weight);
                ++summary_.subQuestions;
            } catch (const ESampleBankError& ex) {
                throw ESampleBankError("sub-question " + id + ": " + ex.what());
            }
        }
        // Set once all sub-questions have passed. The list keeps the order of the source.
        subWeights_[parent] = {weights, std::move(weightList)};
    }

    void Steps(const json& q, const std::string& id) {
        const json& steps = list(q, "steps");
        // Steps are optional, and without them the id need not be a number.
        if (steps.empty()) return;
        int64_t numericQuestionId = 0;
        try {
            size_t used = 0;
            numericQuestionId = std::stoll(id, &used);
            // stoll stops at the first character that doesn't fit, so 12a would pass as 12;
            // comparing the number of characters used, 2 of 3, catches that. The number is needed
            // because tOperationStep holds the question id in an INTEGER column. Ids too large for
            // 64 bits end in the same message.
            if (used != id.size()) throw std::invalid_argument(id);
        } catch (const std::exception&) {
            throw ESampleBankError("a question with steps needs a numeric id");
        }
        for (const json& s : steps) {
            // Runs on through the whole bank and doesn't restart with each question, because
            // AutoID is the one link between a step and its parameters.
            const int64_t autoId = ++autoId_;
            w_.Insert("tOperationStep", {{"AutoID", autoId},
                                         {"questionid", numericQuestionId},
                                         {"StepID", integer(s, "step", 1)},
                                         {"para1", text(s, "para1")},
                                         {"para2", text(s, "para2")},
                                         {"para3", text(s, "para3")},
                                         {"para4", text(s, "para4")}});
            for (const json& p : list(s, "params"))
                w_.Insert("tOperationStepParam", {{"AutoID", autoId},
                                                  {"knowledge", integer(p, "knowledge")},
                                                  {"paramname", text(p, "name")},
                                                  {"paramvalue", text(p, "value")}});
        }
    }

    TBankWriter::Row ScoreRule(const json& entry, const std::string& paper, const std::string& question,
                               const std::string& sub, double score) {
        // Static because r may refer to it. When an entry has no rule, or one that is not an
        // object, the rule fields are read from this empty object and get their defaults, 0 or
        // empty text.
        static const json none = json::object();
        auto it = entry.find("rule");
        const json& r = (it != entry.end() && it->is_object()) ? *it : none;
        return {{"paperID", paper},
                {"questionID", question},
                {"SubQuestionID", sub},
                {"score", score},
                {"AnsScoreGene", text(r, "AnsScoreGene")},
                {"scoreConsult", integer(r, "scoreConsult")},
                {"scoreConsultName", text(r, "scoreConsultName")},
                {"addScore", number(r, "addScore")},
                {"subtractScoreConsult", integer(r, "subtractScoreConsult")},
                {"scoreCalculateMethod", number(r, "scoreCalculateMethod")},
                {"subtractScore", number(r, "subtractScore")},
                {"subtScoreConsultName", text(r, "subtScoreConsultName")},
                {"scoreConsultSubID", text(r, "scoreConsultSubID")},
                {"scoreConsultMainID", text(r, "scoreConsultMainID")}};
    }

    // Writes the detail and score rows of a paper first and its tPaper row last, because the total
    // score is known after the loop.
    void Papers() {
        Each("papers", "paper", [&](const json& p, const std::string& id) {
            if (!papers_.insert(id).second) throw ESampleBankError("duplicate id");
            const std::string module = text(p, "module");
            if (!modules_.count(module)) throw ESampleBankError("unknown module " + module);
            const int64_t rule = integer(p, "rule");
            // Rule 0, also the value when none is given, means that no rule belongs to the paper;
            // Rules refuses 0 as an id, so the two can't be confused.
            if (rule != 0 && !rules_.count(rule)) throw ESampleBankError("unknown rule " + std::to_string(rule));
            double total = 0;
            int64_t order = 0;
            std::set<std::string> seen;
            for (const json& e : list(p, "questions")) {
                const std::string qid = e.is_string() ? e.get<std::string>() : text(e, "id");
                auto q = questions_.find(qid);
                if (q == questions_.end()) throw ESampleBankError("unknown question " + qid);
                // The set is new for each paper: a question may be used in several papers but once
                // within each.
                if (!seen.insert(qid).second) throw ESampleBankError("question " + qid + " is listed twice");
                const int kind = q->second;
                // An entry written as a bare id is treated as an object without settings, so the
                // reads below all fall back to their defaults.
                const json entry = e.is_object() ? e : json::object();
                // The question's own group applies when the entry gives none; an explicit empty
                // text is kept and leaves the question without a group.
                std::string group = text(entry, "group", groupOf_[qid]);
                if (!group.empty() && !groups_.count(group)) throw ESampleBankError("unknown group " + group);
                std::string type = text(entry, "type");
                if (type.empty() && defaultType_.count(kind)) type = defaultType_.at(kind);
                if (!type.empty() && !types_.count(type)) throw ESampleBankError("unknown question type " + type);
                const double score = number(entry, "score", 1);
                total += score;
                w_.Insert("tPaperDetail", {{"paperid", id},
                                           {"Questionid", qid},
                                           {"questiontype", kind},
                                           {"questiongroupid", group},
                                           {"questiontypeid", type},
                                           {"OrderID", ++order}});
                if (kind == 7 || kind == 10) {
                    // The composite's score is shared out over its sub-questions by weight.
                    const auto& [all, weights] = subWeights_.at(qid);
                    // One score row per sub-question and none for the composite itself. A score of
                    // 10 over weights 1, 1 and 2 gives 2.5, 2.5 and 5. The rule fields are the
                    // same in each of these rows.
                    for (const auto& [sub, weight] : weights)
                        w_.Insert("tPaperQuesScore",
                                  ScoreRule(entry, id, qid, sub, score * static_cast<double>(weight) / all));
                } else {
                    // An empty SubQuestionID marks the score of a question without sub-questions.
                    w_.Insert("tPaperQuesScore", ScoreRule(entry, id, qid, "", score));
                }
            }
            if (order == 0) throw ESampleBankError("a paper needs questions");
            // Without a score in the source the sum of the question scores is used, rounded to a
            // whole number with halves away from zero: 7.5 becomes 8.
            w_.Insert("tPaper", {{"paperid", id},
                                 {"moduleid", module},
                                 {"papertitle", text(p, "title")},
                                 {"paperparameterid", rule},
                                 {"paperscore", integer(p, "score", std::llround(total))}});
            ++summary_.papers;
        });
        if (papers_.empty()) throw ESampleBankError("The source has no papers");
    }

    // Like Difficulties this has its own loop, as rule ids are numbers; the prefix built in at
    // takes the place of the one Each would add.
    void Rules() {
        for (const json& r : list(src_, "rules")) {
            const int64_t id = integer(r, "id");
            const std::string at = "rule " + std::to_string(id) + ": ";
            if (id <= 0 || !rules_.insert(id).second) throw ESampleBankError(at + "missing or duplicate id");
            const std::string module = text(r, "module");
            if (!modules_.count(module)) throw ESampleBankError(at + "unknown module " + module);
            for (const json& item : list(r, "items")) {
                const int64_t kind = integer(item, "kind");
                if (kind < 1 || kind > 10) throw ESampleBankError(at + "an item's \"kind\" must be 1 to 10");
                w_.Insert("tPaperParameterDetail", {{"paperparameterid", id},
                                                    {"questiontype", kind},
                                                    {"difficultytitle", text(item, "difficulty")},
                                                    {"content", text(item, "content")},
                                                    {"Liminate", text(item, "exclude")},
                                                    {"testcount", integer(item, "count")},
                                                    {"testscore", integer(item, "score")}});
            }
            w_.Insert("tPaperParaMeter", {{"paperparameterid", id},
                                          {"paperparametertitle", text(r, "title")},
                                          {"moduleid", module},
                                          {"storeroomflag", text(r, "flag")},
                                          {"testtime", integer(r, "time")},
                                          {"paperscore", integer(r, "score")}});
            ++summary_.rules;
        }
    }

    void Modes() {
        for (const json& m : list(src_, "modes")) {
            const std::string paperList = text(m, "papers");
            // The papers are given as one text with bars between the ids, such as P1|P2. It is
            // split for the check alone and stored whole. A JSON list doesn't work for several
            // papers: text would join it with # and the result would be looked up as a single id.
            for (const std::string& p : SplitStrict(paperList, '|'))
                if (!papers_.count(p)) throw ESampleBankError("mode: unknown paper " + p);
            const std::string ruleList = text(m, "rules");
            // atoll gives 0 for a text that doesn't start with a number, and as rules_ holds
            // positive ids only, such an entry is reported as unknown.
            for (const std::string& r : SplitStrict(ruleList, '|'))
                if (!rules_.count(std::atoll(r.c_str()))) throw ESampleBankError("mode: unknown rule " + r);
            w_.Insert("tPaperParaToExamOfMode", {{"examroomtime", integer(m, "session", 1)},
                                                 {"getpapertype", integer(m, "type")},
                                                 {"paper", Encipher(paperList, baseKey_)},
                                                 {"paperparameter", Encipher(ruleList, baseKey_)},
                                                 {"pwd", text(m, "pwd")}});
        }
    }

    const json& src_;
    TBankWriter& w_;
    IEncryptFactory& f_;
    std::string baseKey_;
    uint8_t algo_ = CN_Encrypt_None;
    // Ids seen so far, compared exactly, including case. They serve both to find duplicates and to
    // check references.
    std::set<std::string> modules_, types_, groups_, papers_, subIds_;
    std::set<int64_t> rules_;
    std::map<int64_t, std::string> difficulties_;
    // The first question type listed for each kind.
    std::map<int, std::string> defaultType_;
    std::map<std::string, int> questions_;       // id -> kind
    std::map<std::string, std::string> groupOf_;  // id -> group
    // Composite id -> the sum of the weights and the (sub-question id, weight) pairs it was made
    // from.
    std::map<std::string, std::pair<int64_t, std::vector<std::pair<std::string, int64_t>>>> subWeights_;
    int64_t autoId_ = 0;
    TSampleBankSummary summary_;
};

}  // namespace

// Names are compared with SameText. A name other than these three selects CN_Encrypt_None, with
// which Encipher returns texts unchanged.
uint8_t SampleBankCipherCode(const std::string& name) {
    if (SameText(name, "DES")) return CN_Encrypt_DES;
    if (SameText(name, "AES")) return CN_Encrypt_AES;
    if (SameText(name, "XOR")) return CN_Encrypt_XOR;
    return CN_Encrypt_None;
}

// Checks that the file can be read and is valid JSON; whether its content makes a bank is tested
// later, by TSourceReader. Both failures come out as ESampleBankError with the file name in the
// message.
nlohmann::json LoadSampleBankSource(const std::string& fileName) {
    std::string bytes, error;
    if (!ReadFileBytes(fileName, bytes, &error)) throw ESampleBankError("Cannot read " + fileName + ": " + error);
    try {
        return json::parse(bytes);
    } catch (const json::exception& e) {
        throw ESampleBankError(fileName + ": " + e.what());
    }
}

// Builds the bank under a temporary name and moves it into place when it is complete, so an
// existing dbFile stays as it was if the source has an error. The writer's order is fixed: schema,
// rows, indexes, Finish.
TSampleBankSummary MakeSampleBank(const nlohmann::json& source, const std::string& dbFile, const TDB_TableInfo& map,
                                  IEncryptFactory& factory) {
    if (dbFile.empty()) throw ESampleBankError("No database file named");
    std::string folder = ExtractFilePath(dbFile);
    if (folder.empty()) folder = "./";
    // The temporary file lies in the target's own folder, because a rename replaces a file in one
    // step only within one file system. For bank.db the name is .bank.db. followed by six
    // characters.
    std::string tmp = AddDirSuffix(folder) + "." + ExtractFileName(dbFile) + ".XXXXXX";
    // mkstemp replaces the six X in place, which is why it gets the string's own buffer; from here
    // on tmp holds the real name.
    const int fd = mkstemp(tmp.data());
    if (fd < 0) throw ESampleBankError("Cannot write in the folder " + folder);
    // mkstemp makes the file private; a bank is an ordinary readable file.
    fchmod(fd, 0644);
    // The descriptor served to reserve the name. SQLite opens the file again by that name and
    // takes an empty file as a new database.
    close(fd);
    try {
        TSampleBankSummary summary;
        {
            // The inner block ends the writer's life before the file is synced and renamed. If
            // something throws inside it, the connection is likewise closed before the handler
            // below removes the file.
            TBankWriter writer(tmp, map);
            writer.CreateSchema();
            summary = TSourceReader(source, writer, factory).Run();
            writer.CreateIndexes();
            writer.Finish();
        }
        std::string error;
        // The sync comes before the rename, so that the final name doesn't point to data that is
        // not yet on the disk; SQLite was told not to wait for it. If the sync fails, the rename
        // is skipped and the message has no further detail.
        if (!FsyncFile(tmp) || !RenameDurable(tmp, dbFile, &error))
            throw ESampleBankError("Cannot write " + dbFile + ": " + error);
        return summary;
    } catch (...) {
        // Covers failures from the moment the temporary file exists, so that no unfinished file is
        // left in the folder; the caller still gets the first error.
        unlink(tmp.c_str());
        throw;
    }
}

}  // namespace qx
