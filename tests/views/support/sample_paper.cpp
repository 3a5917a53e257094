/*
 * Builds a practice paper from a generated question bank and makes it ready for views: flow
 * numbers, part numbers and an empty answer for each question placed in a part. MakeSamplePaper
 * opens the bank, runs the paper builder and then numbers the result. The bank file is made once
 * per process, while each MakeSamplePaper call gives a new paper; Sample keeps one for shared use.
 * The lookups walk either the paper's part order or the answers, and return null when nothing
 * fits.
 */
#include "views/support/sample_paper.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "base/clock.h"
#include "files/crypto/encrypt_factory.h"
#include "fixtures/sample_bank.h"
#include "model/config/qx_config.h"
#include "model/config/table_info.h"
#include "model/services/random_source.h"
#include "model/services/session_state.h"
#include "paperbank/bal.h"
#include "paperbank/builder_paper.h"
#include "paperbank/db_access.h"
#include "platform/storage/temp_files.h"

namespace qxtest {

namespace {

std::string BankFile() {
    static std::string file = [] {
        // mkdtemp replaces the six X's in place, so it needs this writable string. If the
        // initialiser throws, the static stays unset and the next call tries again.
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxviewsbank.XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("no temporary folder");
        const std::string f = tmpl + "/bank.db";
        qx::TEncryptFactory factory;
        auto map = std::make_shared<qx::TDB_TableInfo>();
        qx::MakeSampleBank(
            qx::platform::TempFiles(),
            qx::LoadSampleBankSource(std::string(QX_SOURCE_DIR) + "/share/sample/bank/sample_bank.json"), f,
            *map, factory);
        return f;
    }();
    return file;
}

// Flow numbers run on across the parts. A composite (7 or 10) takes none of its own but shares its
// first sub-question's: with flow at 5 and three sub-questions, these get 5, 6 and 7, the
// composite 5 and the next question 8. A composite without sub-questions shows the next free
// number and does not use it up.
void Number(SamplePaper& s) {
    int flow = 0;
    auto add = [&](qx::TQuestion* q) {
        auto a = std::make_unique<qx::TQuestionAnswer>(q->Get_QuestionKey());
        // A plain pointer: the paper owns the question. SamplePaper declares answers after paper,
        // so the answers are destroyed first.
        a->Question = q;
        s.answers.AddAnswer(std::move(a));
    };
    for (size_t part = 0; part < s.paper->ClassifyList.size(); ++part) {
        const auto& c = s.paper->ClassifyList[part];
        auto it = s.paper->OrderList.find(c->ID);
        // A part without an order entry is skipped but still counted, so QPartID stays the index
        // in ClassifyList.
        if (it == s.paper->OrderList.end()) continue;
        for (int index : it->second) {
            qx::TQuestion* q = s.paper->QuestionList[index].get();
            q->QPartID = static_cast<int>(part);
            add(q);
            if (q->QuestionType == 7 || q->QuestionType == 10) {
                for (auto& sub : static_cast<qx::TCompagesQuestion*>(q)->SubQuestionList) {
                    sub->QPartID = static_cast<int>(part);
                    sub->QFlowID = flow++;
                    add(sub.get());
                }
                q->QFlowID = static_cast<qx::TCompagesQuestion*>(q)->SubQuestionList.empty()
                                 ? flow
                                 : static_cast<qx::TCompagesQuestion*>(q)->SubQuestionList.front()->QFlowID;
            } else {
                q->QFlowID = flow++;
            }
        }
    }
}

}  // namespace

std::unique_ptr<SamplePaper> MakeSamplePaper() {
    qx::TSessionState session;
    session.SettleRun(qx::TRunWay::Practice, false);
    auto factory = std::make_shared<qx::TEncryptFactory>();
    auto map = std::make_shared<qx::TDB_TableInfo>();
    qx::TQXConfig config;
    auto db = qx::TDBAccessFactory().CreateDBAccess(0);
    db->OpenConn(BankFile());
    auto bal = std::make_shared<qx::TBAL>(qx::Clock());
    bal->SetDBAccess(db);
    bal->SetDB_TableInfo(map);
    qx::TBuilderPaper builder(session, session.Run(), qx::RandomSource());
    builder.Set_Bal(bal);
    builder.Set_Encrypt(factory);
    // The builder gets plain pointers to config and map, so both must live until the paper is
    // built.
    builder.Set_QXConfig(&config);
    builder.Set_DB_TableInfo(map.get());
    qx::TTKData tk;
    tk.Encrypt = "AES";
    tk.BaseKey = "PK@&RW";
    builder.Set_TK_DATA_Info(tk);
    auto s = std::make_unique<SamplePaper>();
    s->paper = builder.GetPaperByPaperID("101", {});
    if (!s->paper) throw std::runtime_error("sample paper not built: " + builder.GetLastErrorString());
    Number(*s);
    return s;
}

SamplePaper& Sample() {
    static std::unique_ptr<SamplePaper> s = MakeSamplePaper();
    return *s;
}

// n goes down only when the kind matches, so n = 1 passes over the first match and returns the
// second. Only questions listed in the parts are looked at, not the sub-questions inside a
// composite.
qx::TQuestion* SamplePaper::OfKind(int kind, int n) const {
    for (const auto& part : paper->ClassifyList) {
        auto it = paper->OrderList.find(part->ID);
        if (it == paper->OrderList.end()) continue;
        for (int index : it->second) {
            qx::TQuestion* q = paper->QuestionList[index].get();
            if (q->QuestionType == kind && n-- == 0) return q;
        }
    }
    return nullptr;
}

// Composites are passed over because they share a number with their first sub-question; the number
// then leads to the sub-question.
qx::TQuestion* SamplePaper::ByFlowId(int flowId) const {
    for (const auto& [key, a] : answers.AnswerList())
        if (a->Question && a->Question->QFlowID == flowId && a->Question->QuestionType != 7 &&
            a->Question->QuestionType != 10)
            return a->Question;
    return nullptr;
}

qx::TQuestionAnswer* SamplePaper::AnswerOf(const qx::TQuestion* q) const {
    return q ? answers.FindAnswer(q->Get_QuestionKey()) : nullptr;
}

}  // namespace qxtest
