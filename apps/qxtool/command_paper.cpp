// qxtool paper build / show / restore: a practice paper built the way the client does in the
// e-paper path, from a question bank (build) or from a paper package unpacked by the client's own
// chain (show), and an examinee's paper restored from a result folder with its question and
// option orders and the answers given (restore). All three print through one printer, as text or
// as one JSON document.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/convert.h"
#include "base/paths.h"
#include "base/strings.h"
#include "command.h"
#include "files/answers/answer_constants.h"
#include "files/answers/answer_file_rw.h"
#include "files/answers/answer_result.h"
#include "files/crypto/encrypt_factory.h"
#include "files/packages/practice_unpack.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/config/qx_config.h"
#include "model/config/table_info.h"
#include "model/config/tk_config_info.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/question_type.h"
#include "model/exam/stu_exam_info.h"
#include "model/material/material_compressors.h"
#include "model/services/random_source.h"
#include "model/services/session_state.h"
#include "paperbank/bal.h"
#include "paperbank/builder_paper.h"
#include "paperbank/builder_paper_rtf.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// ---- printing ---------------------------------------------------------------------------------

std::string kindName(int kind) {
    // Kind 10 gets its label here, before the helper is asked; other numbers go to the helper as
    // decimal text.
    if (kind == 10) return "综合题（独立版式）";
    return qx::TQuestionHelper::GetQuestionTypeName(std::to_string(kind));
}

// The dynamic type decides which field holds the answer. A question of neither type gives an empty
// string, and printQuestion then prints no answer line.
std::string answerOf(const qx::TQuestion& q) {
    if (const auto* e = dynamic_cast<const qx::TExternalQuestion*>(&q)) return e->StandardAnswer;
    if (const auto* s = dynamic_cast<const qx::TSubjectiveQuestion*>(&q)) return s->StdAnswer;
    return {};
}

// Options in the order shown, each with its bank letter (the letters the answer uses).
json optionsOf(const qx::TQuestion& q) {
    json options = json::array();
    const auto* e = dynamic_cast<const qx::TExternalQuestion*>(&q);
    // The empty array keeps the "options" key present for questions without options, so
    // printQuestion can loop over it without a test.
    if (!e) return options;
    // OptionOrders runs parallel to Options: with the order "CAB" the option listed first carries
    // the bank letter C. If the order string is shorter than the list, the options beyond it get
    // an empty letter instead of a read past the end.
    for (size_t i = 0; i < e->Options.size(); ++i)
        options.push_back({{"letter", i < e->OptionOrders.size() ? std::string(1, e->OptionOrders[i]) : ""},
                           {"text", e->Options[i]}});
    return options;
}

// answers: the examinee's answer set of a restored paper; each question then also shows its
// stored option order and the answer given (in the letters shown, and in the bank's letters).
json questionJson(const qx::TQuestion& q, const qx::TPaperAnswer* answers) {
    // These six keys are set for every question because printQuestion reads them untested. The
    // keys added further down are optional, and any reader has to ask contains() first.
    json j = {{"key", q.QuestionKey()},  {"kind", q.QuestionType},
              {"score", q.Score},        {"stem", qx::RtfToPlainText(q.questiondescription)},
              {"options", optionsOf(q)}, {"answer", answerOf(q)}};
    if (const auto* op = dynamic_cast<const qx::TOperationQuestion*>(&q)) {
        j["opType"] = op->OpType;
        if (op->OpTime) j["opTime"] = op->OpTime;
    }
    if (answers) {
        const auto* e = dynamic_cast<const qx::TExternalQuestion*>(&q);
        if (e) j["order"] = e->OptionOrders;
        // A question with no entry in the answer set gets no "examinee" object. That differs from
        // an entry holding an empty answer, which the text output shows as "-".
        if (const qx::TQuestionAnswer* a = answers->FindAnswer(q.QuestionKey())) {
            json given = {{"given", a->StuAnswer}};
            if (e && (q.QuestionType == 1 || q.QuestionType == 2))
                given["bank"] = qx::TAnswerFileReadWrite::RandomAnswerToAnswer(a->StuAnswer, e->OptionOrders);
            j["examinee"] = given;
        }
    }
    // Sub-questions go through the same function with the same answer set, so each one finds its
    // own answer by its own key. Empty slots in the list are skipped.
    if (const auto* c = dynamic_cast<const qx::TCompagesQuestion*>(&q)) {
        json subs = json::array();
        for (const auto& sub : c->SubQuestionList)
            if (sub) subs.push_back(questionJson(*sub, answers));
        j["subquestions"] = subs;
    }
    return j;
}

// OrderList maps a part's ID to indexes into QuestionList, and the questions are listed in that
// order, not as QuestionList holds them. A part without an entry still appears, with an empty
// question list. Indexes out of range or pointing to an empty slot are skipped, so "count", which
// the part itself reports, need not equal the number of questions listed.
json paperJson(qx::TPaper& paper, const qx::TPaperAnswer* answers = nullptr) {
    json parts = json::array();
    for (const auto& c : paper.ClassifyList) {
        json questions = json::array();
        auto order = paper.OrderList.find(c->ID);
        if (order != paper.OrderList.end())
            for (int index : order->second)
                if (index >= 0 && index < static_cast<int>(paper.QuestionList.size()) &&
                    paper.QuestionList[index])
                    questions.push_back(questionJson(*paper.QuestionList[index], answers));
        // ExamTimeMax is text; the 0 is the fallback for a value that is not a number.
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

// Indents every line and not just the first, so a stem of several lines stays under its question.
void printIndented(const std::string& text, const std::string& indent) {
    for (const std::string& line : qx::SplitStrict(text, '\n')) std::cout << indent << line << "\n";
}

// Works from the JSON of questionJson alone, so a new value has to be added there before it can be
// printed here. Sub-questions recurse with four more spaces of indent.
void printQuestion(const json& q, const std::string& indent) {
    std::cout << indent << q["key"].get<std::string>() << "  " << kindName(q["kind"].get<int>()) << ", "
              << qx::FloatToStr(q["score"].get<double>()) << " points";
    // Whole minutes: the integer division drops the rest, so an opTime of 150 prints as 2 min.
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
    // questionJson writes "order" only when it is given an answer set, so papers from build and
    // show never reach this line's output.
    if (q.contains("order") && !q["order"].get<std::string>().empty())
        std::cout << indent << "  Order: " << q["order"].get<std::string>() << "\n";
    if (q.contains("examinee")) {
        const json& e = q["examinee"];
        const std::string given = e["given"].get<std::string>();
        std::cout << indent << "  Examinee: " << (given.empty() ? "-" : given);
        // The bank letters are added only when something was given, so an unanswered question
        // prints a bare "-".
        if (!given.empty() && e.contains("bank"))
            std::cout << " (bank " << e["bank"].get<std::string>() << ")";
        std::cout << "\n";
    }
    if (q.contains("subquestions"))
        for (const auto& sub : q["subquestions"]) printQuestion(sub, indent + "    ");
}

void printText(const json& p) {
    std::cout << "Paper " << p["paperID"].get<std::string>() << "  " << p["title"].get<std::string>() << "\n"
              << "Module " << p["moduleID"].get<std::string>() << "  " << p["moduleName"].get<std::string>()
              << "\n"
              << p["questionCount"].get<int>() << " questions, " << p["score"].get<int>() << " points\n";
    for (const auto& part : p["parts"]) {
        std::cout << "\n[" << part["id"].get<std::string>() << "] " << part["name"].get<std::string>() << ": "
                  << part["count"].get<int>() << " questions, " << part["score"].get<int>() << " points, "
                  << part["minutes"].get<int>() << " min\n";
        for (const auto& q : part["questions"]) printQuestion(q, "  ");
    }
}

// dump() throws on text that is not valid UTF-8. The three commands call this inside their try
// blocks, so that ends as an error line and exit code 1.
void printPaper(const json& p, bool asJson) {
    if (asJson) std::cout << p.dump(2) << "\n";
    else printText(p);
}

// ---- a builder wired to a question bank ---------------------------------------------------------

// What the package (or, for a bare bank, the defaults) says about the bank and the paper.
struct TBankSettings {
    qx::TTKData tk;  // cipher name and base key of the bank's texts
    // PaperShowWay, AnzControlWay, QuestionConfuse, QuestypeConfuse, ChoiseConfuse, QuestionTimeWay.
    std::string rules[6];
    // Kept as 0 or 1; TWiredBuilder copies it into the session before any paper is built.
    int questConfuse = 0;  // the command line's question-confusion flag
    std::optional<uint32_t> seed;
};

// Starting point for a bare bank and for a package alike. A package that names a cipher but no key
// therefore has its cipher paired with the default key.
qx::TTKData defaultTkData() {
    qx::TTKData tk;
    tk.Encrypt = qx::CN_TkDataDefaultEncrypt;
    tk.BaseKey = qx::CN_TkDataDefaultBaseKey;
    return tk;
}

// The bank opened and the builder wired to it as the waiting controller does in the e-paper path.
class TWiredBuilder {
public:
    TWiredBuilder(const std::string& bankFile, const TBankSettings& s, qx::TSessionState& session,
                  qx::IClock& clock)
        : m_random(s.seed), m_builder(session, session.Run(), m_random) {
        // m_factory is already filled here, since default member initialisers run before the
        // constructor body.
        m_map = qx::TDB_TableInfo::Load(qxtool::programFolder(), m_factory.get());
        qx::TDB_TableInfo* map = m_map.get();
        auto db = qx::TDBAccessFactory().CreateDBAccess(0);
        db->OpenConn(bankFile);
        m_bal = std::make_shared<qx::TBAL>(clock);
        m_bal->SetDBAccess(db);
        m_bal->SetDB_TableInfo(m_map);

        // These two lines write to the caller's session, and the changes stay there after this
        // object is gone.
        session.SettleRun(qx::TRunWay::Practice, false);
        session.epaper_questconfuse = s.questConfuse;
        // The rules go by position, in the order noted at TBankSettings::rules. All six are
        // strings, so swapping two of them would still compile.
        m_config.UpdateTKConfigParam(s.rules[0], s.rules[1], s.rules[2], s.rules[3], s.rules[4], s.rules[5]);
        m_builder.Set_Bal(m_bal);
        m_builder.Set_Encrypt(m_factory);
        // Hands over the address of a member, filled just above; the config has to live as long as
        // the builder may read it.
        m_builder.Set_QXConfig(&m_config);
        m_builder.Set_DB_TableInfo(map);
        m_builder.Set_TK_DATA_Info(s.tk);
    }
    // The builder was handed m_config's address and m_random, so a copy could go on using the
    // members of the original object.
    TWiredBuilder(const TWiredBuilder&) = delete;
    TWiredBuilder& operator=(const TWiredBuilder&) = delete;

    qx::TBuilderPaper& builder() { return m_builder; }
    qx::IBAL& bal() { return *m_bal; }
    qx::TQXConfig& config() { return m_config; }
    std::shared_ptr<qx::TEncryptFactory> factory() const { return m_factory; }

private:
    std::shared_ptr<qx::TDB_TableInfo> m_map;  // outlives the builder and the business layer using it
    std::shared_ptr<qx::TEncryptFactory> m_factory = std::make_shared<qx::TEncryptFactory>();
    qx::TQXConfig m_config;
    std::shared_ptr<qx::TBAL> m_bal;
    // Declared before m_builder because the builder's constructor takes it: members are built in
    // the order of declaration and destroyed in reverse.
    qx::TRandomSource m_random;  // a seed given: its draws repeat
    qx::TBuilderPaper m_builder;
};

// The first paper of the bank's paper list, as the client's practice path takes it.
std::string firstPaper(qx::IBAL& bal, const std::string& bank) {
    auto papers = bal.TK_GetPaperList();
    // A missing list and an empty one end in the same error, so the field below is read only when
    // there is a row.
    if (!papers || papers->IsEmpty()) throw std::runtime_error("the bank " + bank + " lists no paper");
    // Puts the cursor on the first row, which the field is then read from.
    papers->First();
    return papers->FieldByName("paperid").AsString();
}

// A module id goes before a paper id, and with both empty the bank's first paper is taken;
// firstPaper is not asked, and so cannot throw, when an id was given. A builder that returns
// nothing becomes an exception carrying its last error text, so callers may use the result without
// a null test.
std::unique_ptr<qx::TPaper> buildPaper(TWiredBuilder& wired, const std::string& bank,
                                       const std::string& paperID, const std::string& moduleID) {
    std::unique_ptr<qx::TPaper> paper;
    if (!moduleID.empty()) paper = wired.builder().GetPaperByModuleID(moduleID, {}, 2);
    else
        paper =
            wired.builder().GetPaperByPaperID(paperID.empty() ? firstPaper(wired.bal(), bank) : paperID, {});
    if (!paper) {
        const std::string why = wired.builder().GetLastErrorString();
        throw std::runtime_error("no paper was built" + (why.empty() ? std::string() : ": " + why));
    }
    return paper;
}

// ---- a package unpacked by the client's chain -----------------------------------------------------

// A private folder, removed with everything in it when done.
class TPrivateFolder {
public:
    // Throws when no folder can be made, so an existing object has a folder and the destructor has
    // a path to remove.
    TPrivateFolder(const std::string& prefix, qx::platform::ITempFiles& tempFiles) {
        auto made = tempFiles.MakeTempDir(prefix);
        if (!made) throw std::runtime_error("no private temporary folder can be made");
        m_path = *made;
    }
    // The error_code form is needed: this may run while another exception unwinds the stack, and a
    // throw from here would end the program.
    ~TPrivateFolder() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    // Two objects with one path would each delete the folder, the first while the second may still
    // be using it.
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;  // with a final "/"
};

// The package unpacked into a private folder as the splash step does it in the e-paper path; the
// question-bank database and the package's settings are then at hand.
class TUnpackedPackage {
public:
    TUnpackedPackage(const std::string& package, const std::string& key, const qxtool::Services& services)
        : m_folder("qxpaper", services.tempFiles), m_session(std::make_unique<qx::TSessionState>()) {
        std::error_code ec;
        // Tested before the unpacking so that a mistyped path gets its own message. The private
        // folder exists by now, and m_folder's destructor removes it as the exception leaves.
        if (!fs::is_regular_file(package, ec)) throw std::runtime_error("no such package: " + package);
        qx::TSessionState& s = *m_session;
        qx::TPracticeUnpackOptions options;
        // An empty key, which is what the command line gives without --key, is passed on
        // unchanged.
        options.key = key;
        // The pointers set here borrow members of this object or parts of services; the options
        // themselves are gone when the constructor ends.
        options.encrypt = &m_encrypt;
        options.tempFiles = &services.tempFiles;
        options.clock = &services.clock;
        options.processes = &services.processes;
        options.fileSystem = &services.fileSystem;
        options.compressors = &m_compressors;
        // Besides writing the files, this call works on session s, which is where the bank's
        // configuration is then read from.
        const qx::TPracticeUnpackResult r = qx::UnpackPracticePackage(package, m_folder.path(), s, options);
        if (!r.ok) {
            // The messages come first, joined with "; ", so "a" and "b" give "a; b". The plain
            // error string is used only when they yield no text.
            std::string why;
            for (const auto& c : r.messages) why += (why.empty() ? "" : "; ") + c.text;
            if (why.empty()) why = r.error;
            throw std::runtime_error("the package was not unpacked" +
                                     (why.empty() ? std::string() : ": " + why));
        }
        const auto& cfg = s.g_LocalParam.TkConfigInfo();
        // This test is what lets settings() use the configuration without checking it again.
        if (!cfg) throw std::runtime_error("the package holds no question-bank configuration");
        // The parts are joined without a separator, so r.folder has to end in one.
        m_bank = r.folder + "tkdata/" + cfg->strDBFileName;
    }

    const std::string& bank() const { return m_bank; }
    qx::TSessionState& session() { return *m_session; }

    // The bank's cipher and key and the display rules the package's TKConfig.ini gives; an
    // empty cipher or key takes the package record's default.
    TBankSettings settings() const {
        // Returns a new value at each call, so runShow can change rules and seed without touching
        // the package's configuration. questConfuse stays 0 and the seed unset; a caller that
        // wants mixing or repeatable draws sets them itself.
        TBankSettings s;
        s.tk = defaultTkData();
        const auto& cfg = m_session->g_LocalParam.TkConfigInfo();
        if (!cfg->QuestionEncrypt.empty()) s.tk.Encrypt = cfg->QuestionEncrypt;
        if (!cfg->QuestionBaseKey.empty()) s.tk.BaseKey = cfg->QuestionBaseKey;
        s.rules[0] = cfg->PaperShowWay;
        s.rules[1] = cfg->AnzControlWay;
        s.rules[2] = cfg->QuestionConfuse;
        s.rules[3] = cfg->QuestypeConfuse;
        s.rules[4] = cfg->ChoiseConfuse;
        s.rules[5] = cfg->QuestionTimeWay;
        return s;
    }

private:
    // Declared first and so destroyed last: the session and the compressors are gone before the
    // files are deleted. If the constructor body throws, this finished member is still destroyed
    // and the folder goes with it.
    TPrivateFolder m_folder;
    std::unique_ptr<qx::TSessionState> m_session;
    qx::TEncryptFactory m_encrypt;
    qx::TMaterialCompressors m_compressors;  // the archivers the unpacking chose
    std::string m_bank;
};

// ---- paper build ------------------------------------------------------------------------------------

struct TBuildOptions {
    std::string bank;
    // The parser lets paper and module exclude each other, so at most one is set; with both empty
    // the bank's first paper is built.
    std::string paper;
    std::string module;
    bool confuse = false;
    // Not bound to an option: the callback fills it in its own copy, from the int64 the parser
    // writes to.
    std::optional<uint32_t> seed;
    bool asJson = false;
};

// Works on the session that services provides, while runShow and runRestore use the one filled by
// unpacking the package. Exceptions derived from std::exception end here as an error line and exit
// code 1.
int runBuild(const TBuildOptions& o, const qxtool::Services& services) {
    try {
        // The e-paper path: the command line's confusion flag decides, the package's display
        // rules (their defaults here) say what is mixed.
        TBankSettings s;
        s.tk = defaultTkData();
        s.questConfuse = o.confuse ? 1 : 0;
        s.seed = o.seed;
        // s.rules is left untouched, so the configuration receives six empty strings.
        TWiredBuilder wired(o.bank, s, services.session(), services.clock);
        // Declared after wired, so the paper is destroyed before the builder that made it.
        auto paper = buildPaper(wired, o.bank, o.paper, o.module);
        printPaper(paperJson(*paper), o.asJson);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}

// ---- paper show -------------------------------------------------------------------------------------

struct TShowOptions {
    std::string package;
    std::string key;
    bool confuse = false;
    std::optional<uint32_t> seed;
    bool asJson = false;
};

int runShow(const TShowOptions& o, const qxtool::Services& services) {
    try {
        // Has to be declared before wired: the bank file lies in its private folder and the
        // session belongs to it. In reverse order of declaration, wired is destroyed first and the
        // folder is deleted after that.
        TUnpackedPackage unpacked(o.package, o.key, services);
        TBankSettings s = unpacked.settings();
        if (o.confuse) {
            // Questions and options are mixed whatever the package says; question kinds as it says.
            s.rules[2] = "1";
            s.rules[4] = "1";
        }
        s.seed = o.seed;
        // A separate configuration, needed just to interpret the rule strings: the one inside
        // TWiredBuilder does not exist yet, and its constructor already wants the flag worked out
        // below.
        qx::TQXConfig rules;
        rules.UpdateTKConfigParam(s.rules[0], s.rules[1], s.rules[2], s.rules[3], s.rules[4], s.rules[5]);
        // One kind of mixing is enough: with questions fixed and options mixed the flag is 1, with
        // neither it is 0. It has to be computed after the --confuse changes, or they would not
        // count.
        s.questConfuse = (rules.QuestionRandom() || rules.OptionRandom()) ? 1 : 0;
        TWiredBuilder wired(unpacked.bank(), s, unpacked.session(), services.clock);
        // Two empty ids select the bank's first paper.
        auto paper = buildPaper(wired, unpacked.bank(), "", "");
        printPaper(paperJson(*paper), o.asJson);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}

// ---- paper restore ----------------------------------------------------------------------------------

struct TRestoreOptions {
    std::string package;
    std::string result;
    std::string key;
    // Used twice: to recalculate the paper file's verify code and to load the answer records.
    std::string factor;
    // When empty, runRestore takes the number from the paper file instead.
    std::string permit;
    bool asJson = false;
};

// The answer record saved last in a result folder: the per-question records and the copy of the
// latest ("Quest" + extension), whichever was written last; none when no record loads.
std::unique_ptr<qx::TAnswerResult> latestAnswerRecord(const qx::TStuRltFileVerifyExt& checker,
                                                      const std::string& folder, const std::string& factor,
                                                      std::string& name) {
    std::vector<std::string> files;
    // A folder without per-question records may still hold the latest copy.
    (void)checker.GetStuRltFileList(folder, files);
    // The latest copy joins the list last, which matters for ties in the comparison below.
    const std::string quest = qx::TStuRltFileVerifyExt::KnownFile(folder, "Quest.qtx");
    std::error_code ec;
    if (fs::is_regular_file(quest, ec)) files.push_back(quest);
    std::unique_ptr<qx::TAnswerResult> best;
    for (const std::string& f : files) {
        auto r = std::make_unique<qx::TAnswerResult>(factor);
        // A record that does not load costs a warning and no more, so the remaining ones can still
        // supply the answers.
        if (!r->LoadFromFile(f)) {
            std::cerr << "warning: answer record " << f << " not read: " << r->QX_LastErrMsg << "\n";
            continue;
        }
        // The later time wins, and the higher index decides between equal times: of (300, 2),
        // (300, 5) and (280, 9) the second is kept. Both tests are strict, so on a full tie the
        // record met first stays.
        if (!best || r->FCurAnswerTime > best->FCurAnswerTime ||
            (r->FCurAnswerTime == best->FCurAnswerTime && r->FFileIndex > best->FFileIndex)) {
            best = std::move(r);
            // Written only when a record is taken, so the name and the returned record belong
            // together; if none loads, the caller's string is unchanged.
            name = f;
        }
    }
    return best;
}

// A private deciphered copy of the paper file, for the restore (which deletes it).
std::string decipheredCopy(const qx::TStuRltFileVerifyExt& checker, const std::string& paperFile,
                           qx::platform::ITempFiles& tempFiles) {
    // The deciphering is run on the path it is given, so it gets a copy and the examinee's own
    // paper file stays as it was.
    auto copy = tempFiles.MakeTempFile("qxpaper", ".qtx");
    if (!copy) throw std::runtime_error("no private temporary file can be made");
    std::error_code ec;
    // overwrite_existing matters when the temporary file has already been created under this name;
    // a plain copy would then fail.
    fs::copy_file(paperFile, *copy, fs::copy_options::overwrite_existing, ec);
    // The left side is tested first, so a copy that failed is not deciphered.
    if (ec || !checker.DecryQuestFile(*copy)) {
        // Removed here because the caller learns the name only from the return value, which a
        // throw does not deliver.
        fs::remove(*copy, ec);
        throw std::runtime_error("the paper file cannot be deciphered");
    }
    return *copy;
}

// Checks the folder and the paper file before the costlier unpacking, then restores the paper,
// overlays the recorded answers and prints. The later steps depend on the earlier: the verify code
// is tested before anything is read from the paper file, and the answers are filled in before the
// JSON is made.
int runRestore(const TRestoreOptions& o, const qxtool::Services& services) {
    qx::TEncryptFactory enc;
    // The result folder's files carry the default extensions; what fails is printed, not logged.
    const qx::TStuRltFileVerifyExt checker(enc, services.tempFiles, qx::TAnswerFileSettings{});
    // Lives outside the try block so that the clean-up at the end can see it after an exception.
    std::string copy;
    // Starts as failure; the last statement of the try block sets it to 0, so any throw on the way
    // leaves 1.
    int rc = 1;
    try {
        std::error_code ec;
        if (!fs::is_directory(o.result, ec)) throw std::runtime_error("no such result folder: " + o.result);
        const std::string folder = qx::AddDirSuffix(o.result);
        const std::string paperFile = qx::TStuRltFileVerifyExt::KnownFile(folder, "Paper.qtx");
        if (!fs::is_regular_file(paperFile, ec)) throw std::runtime_error("no paper file in " + o.result);

        // The waiting controller's check before a restore.
        const std::string stored = checker.ReadVerifyCode(qx::cst_verifycode, paperFile);
        // A file without a stored code is refused outright, so an empty code cannot pass by
        // equalling an empty recalculated one.
        if (stored.empty() ||
            stored != checker.ReCalcVerifyFileCode(o.factor, qx::cst_stuverifycode, paperFile))
            throw std::runtime_error("paper.qtx校验失败！");
        qx::TStuExamInfo stu;
        stu.PermitCardID = o.permit;
        // A number from the command line wins, and the paper file is then not read for it.
        if (stu.PermitCardID.empty()) {
            qx::TPaperInfo info;
            if (!checker.ReadPaperInfo(paperFile, info, true))
                throw std::runtime_error("the paper file cannot be deciphered or read");
            stu.PermitCardID = info.Permitcardid;
        }

        TUnpackedPackage unpacked(o.package, o.key, services);
        // The settings are used unchanged, without a seed and with the confusion flag at 0: the
        // orders wanted are those stored in the paper file.
        TWiredBuilder wired(unpacked.bank(), unpacked.settings(), unpacked.session(), services.clock);
        // Goes into the outer variable before the restore starts, so the deciphered file is also
        // removed if the restore throws.
        copy = decipheredCopy(checker, paperFile, services.tempFiles);
        std::unique_ptr<qx::TPaperAnswer> answers;
        auto paper = wired.builder().GetPaperByAnswerFile(copy, "", stu, answers, {});
        // Both results are needed, as the code below dereferences the answer set as well as the
        // paper.
        if (!paper || !answers) throw std::runtime_error(wired.builder().GetLastErrorString());

        // The answers given, one per row of the paper file, from the latest answer record.
        std::string recordName;
        auto record = latestAnswerRecord(checker, folder, o.factor, recordName);
        // Without a record the answer set stays as the restore left it, and the paper is printed
        // all the same.
        if (record) {
            // Row i of the record belongs to question i of this list; the key then finds the entry
            // to fill. The loop ends at the shorter of the two, so with 50 questions and 48
            // recorded answers the last two entries are left alone.
            const std::vector<qx::TQuestion*> flow = qx::PaperFlowQuestions(*paper);
            for (size_t i = 0; i < flow.size() && static_cast<int>(i) < record->AnswerCount(); ++i)
                if (qx::TQuestionAnswer* a = answers->FindAnswer(flow[i]->QuestionKey()))
                    a->StuAnswer = record->GetAnswer(static_cast<int>(i));
        }

        // Copies the answers into the JSON, so changes to the answer set after this line would not
        // be printed.
        json p = paperJson(*paper, answers.get());
        // This top-level "examinee" describes the person and the time; the object of the same name
        // inside a question holds the answer given.
        p["examinee"] = {{"permitCardID", stu.PermitCardID},
                         {"leftTime", stu.LeftTime1()},
                         {"delTime", stu.DelTime()},
                         {"answerRecord", record ? qx::ExtractFileName(recordName) : ""}};
        // printText does not show the "examinee" object, so text mode gets this line. In JSON mode
        // it would spoil the output, which has to remain one document.
        if (!o.asJson)
            std::cout << "Examinee " << stu.PermitCardID << ", " << stu.LeftTime1() << " s left, "
                      << stu.DelTime() << " s deducted; answers from "
                      << (record ? qx::ExtractFileName(recordName) : std::string("no answer record")) << "\n";
        printPaper(p, o.asJson);
        rc = 0;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
    }
    // Reached after success and failure alike. The restore may have deleted the copy already,
    // which is no error for fs::remove, and the error_code form does not throw.
    if (!copy.empty()) {
        std::error_code ec;
        fs::remove(copy, ec);
    }
    return rc;
}

// ---- registration -----------------------------------------------------------------------------------

void addSeed(CLI::App* cmd, std::shared_ptr<int64_t> seed) {
    // CLI11 writes through a reference to *seed, so the pointer has to be held until parsing is
    // over; the callbacks' captures do that. The upper limit is the largest uint32_t, so the cast
    // in seedOf loses nothing.
    cmd->add_option("--seed", *seed, "Seed of the random draws, for a repeatable paper")
        ->check(CLI::Range(int64_t{0}, int64_t{4294967295}));
}

// The variable starts at -1, which stands for no seed. 0 is a real seed: -1 gives nullopt, 0 gives
// 0.
std::optional<uint32_t> seedOf(int64_t seed) {
    return seed >= 0 ? std::optional<uint32_t>(static_cast<uint32_t>(seed)) : std::nullopt;
}

// The callbacks keep a reference to services, which therefore has to outlive the parsing.
qxtool::Registrar reg("paper", [](CLI::App& root, const qxtool::Services& services) {
    // The "paper" command may be registered by another file as well: share it.
    CLI::App* paper = nullptr;
    // get_subcommand reports an unknown name by throwing, so the catch is the ordinary path when
    // "paper" does not exist yet.
    try {
        paper = root.get_subcommand("paper");
    } catch (const CLI::OptionNotFound&) {
        paper = root.add_subcommand("paper",
                                    "Papers: built from a bank or a package, restored, their files checked");
        // Set by whoever creates the command; "paper" without a subcommand is then a parse error.
        paper->require_subcommand(1);
    }

    // Shared ownership is needed because this lambda returns before the command line is parsed;
    // the callback's capture keeps the record alive.
    auto opts = std::make_shared<TBuildOptions>();
    auto seed = std::make_shared<int64_t>(-1);
    auto* build = paper->add_subcommand(
        "build",
        "Build a practice paper as the client does (the bank's first paper unless --paper or --module) and "
        "print it");
    build->add_option("--bank", opts->bank, "Question-bank database")->required();
    auto* byPaper = build->add_option("--paper", opts->paper, "Paper id");
    auto* byModule =
        build->add_option("--module", opts->module, "Module id: a paper chosen by the bank's mode rows");
    byPaper->excludes(byModule);
    build->add_flag("--confuse", opts->confuse,
                    "Mix questions and options as the question-confusion flag asks");
    addSeed(build, seed);
    build->add_flag("--json", opts->asJson, "Print one JSON document");
    build->callback([opts, seed, &services] {
        // The seed goes into a copy, and the record bound to the options stays as parsed.
        TBuildOptions o = *opts;
        o.seed = seedOf(*seed);
        qxtool::setExitCode(runBuild(o, services));
    });

    // A record and seed of its own, so options given to build cannot show up here.
    auto show = std::make_shared<TShowOptions>();
    auto showSeed = std::make_shared<int64_t>(-1);
    auto* sh = paper->add_subcommand(
        "show",
        "Unpack a paper package as the client does and print its practice paper (mixed as the package's "
        "TKConfig.ini asks)");
    sh->add_option("--package", show->package, "Paper package")->required();
    sh->add_option("--key", show->key, "Paper key (default: the practice paper key)");
    sh->add_flag("--confuse", show->confuse,
                 "Mix questions and options even when the package does not ask for it");
    addSeed(sh, showSeed);
    sh->add_flag("--json", show->asJson, "Print one JSON document");
    sh->callback([show, showSeed, &services] {
        TShowOptions o = *show;
        o.seed = seedOf(*showSeed);
        qxtool::setExitCode(runShow(o, services));
    });

    // Takes neither --seed nor --confuse, as a restored paper keeps its stored orders.
    auto restore = std::make_shared<TRestoreOptions>();
    auto* rs = paper->add_subcommand(
        "restore",
        "Restore an examinee's paper from a result folder (Paper.qtx and answer records) and the package's "
        "bank, and print it with its option orders and the answers given");
    rs->add_option("--package", restore->package, "Paper package")->required();
    rs->add_option("--result", restore->result, "Result folder of the examinee")->required();
    rs->add_option("--key", restore->key, "Paper key (default: the practice paper key)");
    rs->add_option("--factor", restore->factor, "Integrity factor of the session that wrote the files");
    rs->add_option("--permit", restore->permit,
                   "Admission number of the examinee resuming (default: the one the paper file names)");
    rs->add_flag("--json", restore->asJson, "Print one JSON document");
    // Passes the parsed record itself: there is no seed to add, so no copy is made.
    rs->callback([restore, &services] { qxtool::setExitCode(runRestore(*restore, services)); });
});

}  // namespace
