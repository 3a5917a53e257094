// qxtool score: scores one objective answer by a rule given as field=value pairs.
#include "command.h"

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/convert.h"
#include "base/strings.h"
#include "model/exam/objective_scoring.h"

namespace {

using Setter = std::function<bool(qx::TPaperQuesScore&, const std::string&)>;

// Builds a setter for one string member, chosen by a pointer to member. It accepts any value,
// including an empty one, and stores it without trimming.
Setter text(std::string qx::TPaperQuesScore::*field) {
    return [field](qx::TPaperQuesScore& r, const std::string& v) {
        r.*field = v;
        return true;
    };
}
// The setter writes the field only if the text parses as a number; otherwise it returns false and
// the field keeps its earlier value. runScore turns that false into an error message.
Setter number(double qx::TPaperQuesScore::*field) {
    return [field](qx::TPaperQuesScore& r, const std::string& v) {
        auto d = qx::tryStrToFloat(v);
        if (d) r.*field = *d;
        return d.has_value();
    };
}
// Works like number, but for int members, so the text has to satisfy tryStrToInt.
Setter integer(int qx::TPaperQuesScore::*field) {
    return [field](qx::TPaperQuesScore& r, const std::string& v) {
        auto i = qx::tryStrToInt(v);
        if (i) r.*field = *i;
        return i.has_value();
    };
}

// Field names of the rule record, matched without regard to case.
const std::map<std::string, Setter>& ruleFields() {
    using R = qx::TPaperQuesScore;
    // Keys must be written in capitals, because runScore converts the given name to upper case
    // before the lookup; a key in mixed case would never be found. The map is built on the first
    // call and then reused.
    static const std::map<std::string, Setter> fields{
        {"PAPERID", text(&R::paperID)},
        {"QUESTIONID", text(&R::questionID)},
        {"SUBQUESTIONID", text(&R::SubQuestionID)},
        {"SCORE", number(&R::score)},
        {"NEWSCORE", number(&R::newscore)},
        {"ANSSCOREGENE", text(&R::AnsScoreGene)},
        {"SCORECONSULT", integer(&R::scoreConsult)},
        {"SCORECONSULTNAME", text(&R::scoreConsultName)},
        {"ADDSCORE", number(&R::addScore)},
        {"SUBTRACTSCORECONSULT", integer(&R::subtractScoreConsult)},
        {"SCORECALCULATEMETHOD", number(&R::scoreCalculateMethod)},
        {"SUBTRACTSCORE", number(&R::subtractScore)},
        {"SUBTSCORECONSULTNAME", text(&R::subtScoreConsultName)},
        {"SCORECONSULTSUBID", text(&R::scoreConsultSubID)},
        {"SCORECONSULTMAINID", text(&R::scoreConsultMainID)},
    };
    return fields;
}

struct ScoreArgs {
    int kind = 0;
    std::string standard;
    std::string answer;
    std::vector<std::string> rules;
};

// Applies the rules in the order given, so a repeated field keeps its last value: newscore=1
// newscore=2 scores with 2. A malformed pair, an unknown field or a bad value stops before any
// scoring with exit code 2, while a rule the scoring itself refuses gives 1. On success the exit
// code is left alone.
void runScore(const ScoreArgs& a) {
    qx::TPaperQuesScore rule;
    for (const auto& pair : a.rules) {
        // The split is at the first equals sign, so the value may contain more of them:
        // AnsScoreGene=a=b sets the field to a=b.
        const auto eq = pair.find('=');
        if (eq == std::string::npos) {
            std::cerr << "error: rule '" << pair << "' is not field=value\n";
            qxtool::setExitCode(2);
            return;
        }
        // Spaces are removed around the name only; the value goes to the setter exactly as typed.
        const std::string key = qx::Trim(pair.substr(0, eq));
        const auto it = ruleFields().find(qx::UpperCase(key));
        if (it == ruleFields().end()) {
            std::cerr << "error: unknown rule field '" << key << "'\n";
            qxtool::setExitCode(2);
            return;
        }
        if (!it->second(rule, pair.substr(eq + 1))) {
            std::cerr << "error: '" << pair.substr(eq + 1) << "' is not a valid value for " << key << "\n";
            qxtool::setExitCode(2);
            return;
        }
    }
    try {
        // Only EScoreRuleError is handled here; any other exception passes on to whoever invoked
        // the callback.
        std::cout << qx::FloatToStr(qx::QX_QuestionPF(a.kind, a.standard, a.answer, rule)) << "\n";
    } catch (const qx::EScoreRuleError& e) {
        std::cerr << "error: " << e.what() << "\n";
        qxtool::setExitCode(1);
    }
}

qxtool::Registrar reg("score", [](CLI::App& root, const qxtool::Services&) {
    auto args = std::make_shared<ScoreArgs>();
    auto* cmd =
        root.add_subcommand("score", "Score one objective answer (kinds 1 single, 2 multiple, 3 judge)");
    cmd->add_option("--kind", args->kind, "Question kind code")->required();
    cmd->add_option("--standard", args->standard, "Standard answer")->required();
    cmd->add_option("--answer", args->answer, "Examinee's answer")->required();
    // Collects all pairs into one vector. Fields that no pair names keep the values a new
    // TPaperQuesScore starts with.
    cmd->add_option("--rules", args->rules,
                    "Scoring rule as field=value pairs: newscore, addScore, subtractScore, scoreConsult, "
                    "subtractScoreConsult, AnsScoreGene, ...");
    cmd->callback([args] { runScore(*args); });
});

}  // namespace
