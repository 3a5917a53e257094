// Building a 200-question paper (every kind, composites with three sub-questions) from a
// generated 5,000-question bank, as the practice path does: one query per question and one for
// its question type, deciphering every text, grouping and analysing; once in bank order and once
// mixed as the question-confusion flag asks.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/clock.h"
#include "files/crypto/encrypt_factory.h"
#include "fixtures/sample_bank.h"
#include "model/config/qx_config.h"
#include "model/config/table_info.h"
#include "model/exam/paper.h"
#include "model/services/random_source.h"
#include "model/services/session_state.h"
#include "paperbank/bal.h"
#include "paperbank/builder_paper.h"
#include "paperbank/db_access.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"

namespace {

// Measures how long the paper builder takes to turn one paper stored in a bank file into a paper
// object. The bank is generated once, with an extra 200-question paper added to its source before
// the file is written, and both benchmarks share it. Each benchmark wires up its own connection,
// business layer, configuration, session and builder outside the timed loop, then builds the same
// paper again in every iteration. The two differ only in the session's confusion flag.
constexpr int kBankQuestions = 5000;
constexpr int kPaperQuestions = 200;
constexpr const char* kPaperID = "9901";

struct GeneratedBank {
    std::string dir, file;
    std::unique_ptr<qx::TDB_TableInfo> map;

    GeneratedBank() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxbuilderbench.XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        file = dir + "/bank.db";
        map = std::make_unique<qx::TDB_TableInfo>(dir);
        nlohmann::json source = qx::GenerateSampleBankSource(kBankQuestions);
        // Question i is of kind i % 10 + 1: every kind, spread over the bank.
        nlohmann::json questions = nlohmann::json::array();
        // Since 20 * k is a multiple of 10, the kind is k % 10 + 1 and each kind gets 20
        // questions. For k = 13, i is 263, the kind 4 and the id 100264. i rises at every step, so
        // no question repeats, and it ends at 3989, inside the bank of 5000.
        for (int k = 0; k < kPaperQuestions; ++k) {
            const int i = 20 * k + k % 10;
            const int kind = i % 10 + 1;
            questions.push_back(
                {{"id", std::to_string(100001 + i)}, {"score", kind == 7 || kind == 10 ? 3 : 1}});
        }
        source["papers"].push_back(
            {{"id", kPaperID}, {"module", "01"}, {"title", "二百题试卷"}, {"questions", questions}});
        qx::TEncryptFactory factory;
        qx::MakeSampleBank(qx::platform::TempFiles(), source, file, *map, factory);
    }
    ~GeneratedBank() { std::filesystem::remove_all(dir); }
};

GeneratedBank& Bank() {
    // Google Benchmark may call a benchmark function several times while it settles the iteration
    // count; the static keeps the bank from being generated again each time.
    static GeneratedBank bank;
    return bank;
}

void BuildPaper(benchmark::State& state, bool confuse) {
    GeneratedBank& bank = Bank();
    auto db = qx::TDBAccessFactory().CreateDBAccess(0);
    db->OpenConn(bank.file);
    auto bal = std::make_shared<qx::TBAL>(qx::Clock());
    bal->SetDBAccess(db);
    bal->SetDB_TableInfo(bank.map.get());
    auto factory = std::make_shared<qx::TEncryptFactory>();
    qx::TQXConfig config(factory.get(), bank.dir, qx::platform::FileSystem(), qx::Clock());
    config.UpdateTKConfigParam("", "", "", "", "", "");
    qx::TSessionState session;
    // The run is settled before the builder is made, because session.Run() is passed to its
    // constructor.
    session.SettleRun(qx::TRunWay::Practice, false);
    session.epaper_questconfuse = confuse ? 1 : 0;
    qx::TTKData tk;
    tk.Encrypt = "AES";
    tk.BaseKey = "PK@&RW";
    // Declared after the configuration and session it is given, so it is destroyed before them.
    qx::TBuilderPaper builder(session, session.Run(), qx::RandomSource());
    builder.Set_Bal(bal);
    builder.Set_Encrypt(factory);
    builder.Set_QXConfig(&config);
    builder.Set_DB_TableInfo(bank.map.get());
    builder.Set_TK_DATA_Info(tk);

    int questions = 0;
    for (auto _ : state) {
        // The paper is local to the loop body, so freeing it counts in the measured time along
        // with building it.
        std::unique_ptr<qx::TPaper> paper = builder.GetPaperByPaperID(kPaperID, {});
        if (!paper) {
            state.SkipWithError(builder.GetLastErrorString().c_str());
            // SkipWithError does not leave the loop by itself, so the break is needed to keep the
            // null paper from being used below.
            break;
        }
        questions = paper->QuestionCount();
        builder.pdInitOptionsOrders();
        benchmark::DoNotOptimize(paper);
    }
    // This is the count reported by the last paper built, or 0 if none was, while the item rate
    // below assumes kPaperQuestions per iteration. A counter other than 200 shows that the rate
    // does not fit the paper.
    state.counters["questions"] = questions;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPaperQuestions);
}

void BM_BuildPaper200(benchmark::State& state) { BuildPaper(state, false); }
void BM_BuildPaper200Mixed(benchmark::State& state) { BuildPaper(state, true); }
BENCHMARK(BM_BuildPaper200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPaper200Mixed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
