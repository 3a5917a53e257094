// qxtool paper build: builds a practice paper from a question bank the way the client does in the
// e-paper path, and prints it (parts, questions with plain-text stems, options in shown order,
// answers), as text or as one JSON document.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/convert.h"
#include "base/strings.h"
#include "command.h"
#include "files/encrypt_factory.h"
#include "model/config_svr_info.h"
#include "model/paper.h"
#include "model/qx_config.h"
#include "model/question.h"
#include "model/question_type.h"
#include "model/random_source.h"
#include "model/session_state.h"
#include "model/table_info.h"
#include "paperbank/bal.h"
#include "paperbank/builder_paper.h"
#include "paperbank/builder_paper_rtf.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"

namespace {

using json = nlohmann::json;

struct TBuildOptions {
    std::string bank;
    std::string paper;
    std::string module;
    bool confuse = false;
    std::optional<uint32_t> seed;
    bool asJson = false;
};

std::string kindName(int kind) {
    if (kind == 10) return "综合题（独立版式）";
    return qx::TQuestionHelper::GetQuestionTypeName(std::to_string(kind));
}

std::string answerOf(const qx::TQuestion& q) {
    if (const auto* e = dynamic_cast<const qx::TExternalQuestion*>(&q)) return e->StandardAnswer;
    if (const auto* s = dynamic_cast<const qx::TSubjectiveQuestion*>(&q)) return s->StdAnswer;
    return {};
}

// Options in the order shown, each with its bank letter (the letters the answer uses).
json optionsOf(const qx::TQuestion& q) {
    json options = json::array();
    const auto* e = dynamic_cast<const qx::TExternalQuestion*>(&q);
    if (!e) return options;
    for (size_t i = 0; i < e->Options.size(); ++i)
        options.push_back({{"letter", i < e->OptionOrders.size() ? std::string(1, e->OptionOrders[i]) : ""},
                           {"text", e->Options[i]}});
    return options;
}

json questionJson(const qx::TQuestion& q) {
    json j = {{"key", q.QuestionKey()},
              {"kind", q.QuestionType},
              {"score", q.Score},
              {"stem", qx::RtfToPlainText(q.questiondescription)},
              {"options", optionsOf(q)},
              {"answer", answerOf(q)}};
    if (const auto* op = dynamic_cast<const qx::TOperationQuestion*>(&q)) {
        j["opType"] = op->OpType;
        if (op->OpTime) j["opTime"] = op->OpTime;
    }
    if (const auto* c = dynamic_cast<const qx::TCompagesQuestion*>(&q)) {
        json subs = json::array();
        for (const auto& sub : c->SubQuestionList)
            if (sub) subs.push_back(questionJson(*sub));
        j["subquestions"] = subs;
    }
    return j;
}

json paperJson(qx::TPaper& paper) {
    json parts = json::array();
    for (const auto& c : paper.ClassifyList) {
        json questions = json::array();
        auto order = paper.OrderList.find(c->ID);
        if (order != paper.OrderList.end())
            for (int index : order->second)
                if (index >= 0 && index < static_cast<int>(paper.QuestionList.size()) && paper.QuestionList[index])
                    questions.push_back(questionJson(*paper.QuestionList[index]));
        parts.push_back({{"id", c->ID},
                         {"name", c->Name},
                         {"count", c->QuestionCount()},
                         {"score", c->QuestionScore()},
                         {"minutes", qx::StrToIntDef(c->ExamTimeMax, 0)},
                         {"questions", questions}});
    }
    return {{"paperID", paper.PaperID},
            {"title", paper.PaperTitle},
            {"moduleID", paper.ModuleID},
            {"moduleName", paper.ModuleName},
            {"questionCount", paper.QuestionCount()},
            {"score", paper.TotalScore()},
            {"parts", parts}};
}

void printIndented(const std::string& text, const std::string& indent) {
    for (const std::string& line : qx::SplitStrict(text, '\n')) std::cout << indent << line << "\n";
}

void printQuestion(const json& q, const std::string& indent) {
    std::cout << indent << q["key"].get<std::string>() << "  " << kindName(q["kind"].get<int>()) << ", "
              << qx::FloatToStr(q["score"].get<double>()) << " points";
    if (q.contains("opTime")) std::cout << ", " << q["opTime"].get<int>() / 60 << " min";
    std::cout << "\n";
    printIndented(q["stem"].get<std::string>(), indent + "  ");
    for (const auto& o : q["options"]) {
        const std::string letter = o["letter"].get<std::string>();
        const std::string text = o["text"].get<std::string>();
        std::cout << indent << "  " << letter << "." << (text.empty() ? "" : " " + text) << "\n";
    }
    const std::string answer = q["answer"].get<std::string>();
    if (!answer.empty()) std::cout << indent << "  Answer: " << answer << "\n";
    if (q.contains("subquestions"))
        for (const auto& sub : q["subquestions"]) printQuestion(sub, indent + "    ");
}

void printText(const json& p) {
    std::cout << "Paper " << p["paperID"].get<std::string>() << "  " << p["title"].get<std::string>() << "\n"
              << "Module " << p["moduleID"].get<std::string>() << "  " << p["moduleName"].get<std::string>() << "\n"
              << p["questionCount"].get<int>() << " questions, " << p["score"].get<int>() << " points\n";
    for (const auto& part : p["parts"]) {
        std::cout << "\n[" << part["id"].get<std::string>() << "] " << part["name"].get<std::string>() << ": "
                  << part["count"].get<int>() << " questions, " << part["score"].get<int>() << " points, "
                  << part["minutes"].get<int>() << " min\n";
        for (const auto& q : part["questions"]) printQuestion(q, "  ");
    }
}

// The first paper of the bank's paper list, as the client's practice path takes it.
std::string firstPaper(qx::IBAL& bal, const std::string& bank) {
    auto papers = bal.TK_GetPaperList();
    if (!papers || papers->IsEmpty()) throw std::runtime_error("the bank " + bank + " lists no paper");
    papers->First();
    return papers->FieldByName("paperid").AsString();
}

int runBuild(const TBuildOptions& o) {
    try {
        qx::TDB_TableInfo* map = qx::TDB_TableInfo::CreateInstance();
        if (!map) throw std::runtime_error("the table-name map config/tablename.ini cannot be read");
        auto db = qx::TDBAccessFactory().CreateDBAccess(0);
        db->OpenConn(o.bank);
        auto bal = std::make_shared<qx::TBAL>();
        bal->SetDBAccess(db);
        bal->SetDB_TableInfo(map);

        // The e-paper path: the command line's confusion flag decides, the package's display
        // rules (their defaults here) say what is mixed.
        qx::TSessionState& session = qx::Session();
        session.EPAPER.bEpaperMode = true;
        session.epaper_questconfuse = o.confuse ? 1 : 0;
        std::optional<qx::TRandomSource> seeded;
        if (o.seed) {
            seeded.emplace(*o.seed);
            qx::SetRandomSource(&*seeded);
        }

        auto factory = std::make_shared<qx::TEncryptFactory>();
        qx::TQXConfig config(factory.get());
        config.UpdateTKConfigParam("", "", "", "", "", "");
        qx::TTKData tk;
        tk.Encrypt = qx::CN_TkDataDefaultEncrypt;
        tk.BaseKey = qx::CN_TkDataDefaultBaseKey;

        qx::TBuilderPaper builder(&session);
        builder.Set_Bal(bal);
        builder.Set_Encrypt(factory);
        builder.Set_QXConfig(&config);
        builder.Set_DB_TableInfo(map);
        builder.Set_TK_DATA_Info(tk);

        std::unique_ptr<qx::TPaper> paper;
        if (!o.module.empty())
            paper = builder.GetPaperByModuleID(o.module, {}, 2);
        else
            paper = builder.GetPaperByPaperID(o.paper.empty() ? firstPaper(*bal, o.bank) : o.paper, {});
        qx::SetRandomSource(nullptr);
        if (!paper) {
            const std::string why = builder.GetLastErrorString();
            throw std::runtime_error("no paper was built" + (why.empty() ? std::string() : ": " + why));
        }
        const json p = paperJson(*paper);
        if (o.asJson)
            std::cout << p.dump(2) << "\n";
        else
            printText(p);
        return 0;
    } catch (const std::exception& e) {
        qx::SetRandomSource(nullptr);
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}

qxtool::Registrar reg("paper", [](CLI::App& root) {
    auto* paper = root.add_subcommand("paper", "Papers built from a question bank");
    paper->require_subcommand(1);
    auto opts = std::make_shared<TBuildOptions>();
    auto seed = std::make_shared<int64_t>(-1);
    auto* build = paper->add_subcommand(
        "build", "Build a practice paper as the client does (the bank's first paper unless --paper or --module) and "
                 "print it");
    build->add_option("--bank", opts->bank, "Question-bank database")->required();
    auto* byPaper = build->add_option("--paper", opts->paper, "Paper id");
    auto* byModule = build->add_option("--module", opts->module, "Module id: a paper chosen by the bank's mode rows");
    byPaper->excludes(byModule);
    build->add_flag("--confuse", opts->confuse, "Mix questions and options as the question-confusion flag asks");
    build->add_option("--seed", *seed, "Seed of the random draws, for a repeatable paper")
        ->check(CLI::Range(int64_t{0}, int64_t{4294967295}));
    build->add_flag("--json", opts->asJson, "Print one JSON document");
    build->callback([opts, seed] {
        TBuildOptions o = *opts;
        if (*seed >= 0) o.seed = static_cast<uint32_t>(*seed);
        qxtool::setExitCode(runBuild(o));
    });
});

}  // namespace
