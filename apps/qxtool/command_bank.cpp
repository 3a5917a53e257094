// qxtool bank ...: the question-bank database for maintainers.
#include <iostream>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/convert.h"
#include "command.h"
#include "files/crypto/encrypt_factory.h"
#include "fixtures/sample_bank.h"
#include "model/config/table_info.h"
#include "model/services/log_service.h"
#include "paperbank/bal.h"
#include "paperbank/db_access.h"
#include "platform/storage/temp_files.h"

namespace {

// One line per row: tabs, line breaks and backslashes inside a value are escaped.
std::string cell(const qx::TField& f) {
    // Binary data is shown by its size alone, since raw bytes could break the one-line layout or
    // upset a terminal.
    if (f.Value().kind() == qx::TValue::Kind::Blob)
        return "<BLOB " + std::to_string(f.Value().blob().bytes.size()) + " bytes>";
    std::string out;
    // Escaping the backslash too keeps the output unambiguous: a real tab prints as \t, while a
    // backslash followed by the letter t prints as \\t.
    for (char c : f.AsString()) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

int runSql(const std::string& bank, const std::string& sql) {
    try {
        // An inspection: the file is opened read-only, so no statement can change it.
        auto db = qx::TDBAccessFactory().CreateDBAccess(0);
        // The path is quoted so that a semicolon in it does not end the Data Source value. Double
        // quotes are used unless the path contains one: my"bank.db is wrapped in single quotes
        // instead.
        const char q = bank.find('"') == std::string::npos ? '"' : '\'';
        db->OpenConn("Data Source=" + std::string(1, q) + bank + q + ";Mode=Read");
        std::unique_ptr<qx::TDataSet> ds = db->QueryBySql(sql);
        // The column names come from the field definitions, not from a row, so a query without
        // results still prints its heading line.
        for (int i = 0; i < ds->FieldCount(); ++i)
            std::cout << (i ? "\t" : "") << ds->FieldDefs()[static_cast<size_t>(i)].Name;
        std::cout << "\n";
        for (ds->First(); !ds->Eof(); ds->Next()) {
            for (int i = 0; i < ds->FieldCount(); ++i) std::cout << (i ? "\t" : "") << cell(ds->Fields(i));
            std::cout << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}

// The business layer's failure lines go to stderr.
class TStderrLog : public qx::TLogServiceBase {
public:
    // Debug and Info are dropped, so only warnings and worse reach stderr and stdout keeps nothing
    // but the table.
    void Debug(const std::string&, const std::string&) override {}
    void Info(const std::string&, const std::string&) override {}
    void Warn(const std::string& source, const std::string& d) override { write(source, d); }
    void Error(const std::string& source, const std::string& d) override { write(source, d); }
    void Fatal(const std::string& source, const std::string& d) override { write(source, d); }

private:
    static void write(const std::string& source, const std::string& d) {
        std::cerr << source << ": " << d << "\n";
    }
};

// The table-name map beside the program (config/tablename.ini), as the client reads it; raises
// with the reason when it cannot be read.
std::shared_ptr<qx::TDB_TableInfo> tableMap(qx::IEncryptFactory& cipher) {
    // The loader gets a plain pointer, so the factory stays the caller's. Both callers create it
    // before this call and keep it until their work is done.
    return qx::TDB_TableInfo::Load(qxtool::programFolder(), &cipher);
}

int runMake(const std::string& source, const std::string& bank, int generate,
            qx::platform::ITempFiles& tempFiles) {
    try {
        qx::TEncryptFactory factory;
        // A positive count selects the generator and source is then not looked at; the make
        // callback has already made sure that exactly one of the two was given.
        const nlohmann::json src =
            generate > 0 ? qx::GenerateSampleBankSource(generate) : qx::LoadSampleBankSource(source);
        // The temporary shared pointer from tableMap lives until the end of this full expression,
        // so the map it points to stays valid throughout the call.
        const qx::TSampleBankSummary s =
            qx::MakeSampleBank(tempFiles, src, bank, *tableMap(factory), factory);
        std::cout << bank << ": " << s.questions << " questions, " << s.subQuestions << " sub-questions, "
                  << s.papers << " papers, " << s.rules << " rules\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}

int runPapers(const std::string& bank, qx::IClock& clock) {
    try {
        qx::TEncryptFactory factory;
        std::shared_ptr<qx::TDB_TableInfo> map = tableMap(factory);
        auto db = qx::TDBAccessFactory().CreateDBAccess(0);
        db->OpenConn(bank);
        qx::TBAL bal{clock};
        // The connection, the table map and the log are all set before the first query is made
        // through bal.
        bal.SetDBAccess(db);
        bal.SetDB_TableInfo(map);
        bal.SetLog(std::make_shared<TStderrLog>());
        std::unique_ptr<qx::TDataSet> papers = bal.TK_GetPaperList();
        // Null means the query failed; a bank without papers gives an empty set instead, which
        // skips the loop and prints just the heading. Throwing sends both kinds of failure to the
        // one handler below.
        if (!papers) throw std::runtime_error("the papers of " + bank + " cannot be read");
        std::cout << "paperid\tmoduleid\tquestions\tscore\tpapertitle\n";
        for (; !papers->Eof(); papers->Next()) {
            const std::string id = papers->FieldByName("paperid").AsString();
            std::unique_ptr<qx::TDataSet> detail = bal.TK_GetPaperDetail(id);
            // Papers are printed as they are read, so a failure here leaves the earlier rows on
            // stdout and still ends with exit code 1.
            if (!detail) throw std::runtime_error("the questions of paper " + id + " cannot be read");
            // A paper's score is the sum over its detail rows: rows of 2, 2 and 1.5 give 5.5. The
            // question count printed beside it comes from a separate call, not from counting these
            // rows.
            double score = 0;
            for (; !detail->Eof(); detail->Next()) score += detail->FieldByName("QueScore").AsFloat();
            std::cout << id << "\t" << papers->FieldByName("moduleid").AsString() << "\t"
                      << bal.TK_GetQuestCountByPaperID(id) << "\t" << qx::FloatToStr(score) << "\t"
                      << papers->FieldByName("papertitle").AsString() << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}

qxtool::Registrar reg("bank", [](CLI::App& root, const qxtool::Services& services) {
    auto* bank = root.add_subcommand("bank", "Question-bank databases");
    // A bare "bank" is rejected by the parser, as the group does nothing by itself.
    bank->require_subcommand(1);
    auto* sql =
        bank->add_subcommand("sql", "Run a query (Jet SQL) on a bank and print its rows, tab-separated");
    // The options write into these strings during parsing, after this setup function has returned.
    // The callback's copies of the shared pointers keep them alive until then.
    auto file = std::make_shared<std::string>();
    auto text = std::make_shared<std::string>();
    sql->add_option("bank", *file, "Database file")->required();
    sql->add_option("statement", *text, "SELECT statement")->required();
    sql->callback([file, text] { qxtool::setExitCode(runSql(*file, *text)); });

    auto* make = bank->add_subcommand(
        "make", "Make a question bank from its readable source (JSON), or a generated one with --generate N");
    auto source = std::make_shared<std::string>();
    auto target = std::make_shared<std::string>();
    // 0 means that --generate was not given; the range check below refuses it as an explicit
    // value, so the two cannot be confused.
    auto generate = std::make_shared<int>(0);
    // Neither path is marked as required, because the two forms take different numbers of them;
    // the callback checks the combination.
    make->add_option("source", *source, "Source file (omitted with --generate)");
    make->add_option("bank", *target, "Database file to write (replaced when it exists)");
    make->add_option("--generate", *generate, "Generate a bank of N questions instead of reading a source")
        ->check(CLI::Range(1, 1000000));
    make->callback([source, target, generate, &services] {
        std::string src = *source, dst = *target;
        // Positional arguments fill in order, so a lone path lands in source. For "make --generate
        // 50 x.db", src is "x.db" and dst is empty; the swap makes x.db the target and leaves src
        // empty.
        if (*generate > 0 && dst.empty()) std::swap(src, dst);
        // Besides a target, exactly one of count and source must be present. The comparison is
        // true when both are given, as in --generate with two paths, and when neither is.
        if (dst.empty() || (*generate > 0) == !src.empty()) {
            std::cerr << "error: usage: bank make SOURCE BANK.db | bank make --generate N BANK.db\n";
            // Wrong usage ends with 2, while a bank that could not be made ends with 1.
            qxtool::setExitCode(2);
            return;
        }
        qxtool::setExitCode(runMake(src, dst, *generate, services.tempFiles));
    });

    auto* papers =
        bank->add_subcommand("papers", "List the papers of a bank with their question counts and scores");
    auto papersBank = std::make_shared<std::string>();
    papers->add_option("bank", *papersBank, "Database file")->required();
    papers->callback(
        [papersBank, &services] { qxtool::setExitCode(runPapers(*papersBank, services.clock)); });
});

}  // namespace
