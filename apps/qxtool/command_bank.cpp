// qxtool bank ...: the question-bank database for maintainers.
#include <iostream>
#include <memory>
#include <string>

#include "command.h"
#include "paperbank/db_access.h"

namespace {

// One line per row: tabs, line breaks and backslashes inside a value are escaped.
std::string cell(const qx::TField& f) {
    if (f.Value().kind() == qx::TValue::Kind::Blob)
        return "<BLOB " + std::to_string(f.Value().blob().bytes.size()) + " bytes>";
    std::string out;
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
        auto db = qx::TDBAccessFactory().CreateDBAccess(0);
        db->OpenConn(bank);
        std::unique_ptr<qx::TDataSet> ds = db->QueryBySql(sql);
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

qxtool::Registrar reg("bank", [](CLI::App& root) {
    auto* bank = root.add_subcommand("bank", "Question-bank databases");
    bank->require_subcommand(1);
    auto* sql = bank->add_subcommand("sql", "Run a query (Jet SQL) on a bank and print its rows, tab-separated");
    auto file = std::make_shared<std::string>();
    auto text = std::make_shared<std::string>();
    sql->add_option("bank", *file, "Database file")->required();
    sql->add_option("statement", *text, "SELECT statement")->required();
    sql->callback([file, text] { qxtool::setExitCode(runSql(*file, *text)); });
});

}  // namespace
