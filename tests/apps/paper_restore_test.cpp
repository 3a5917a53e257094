// qxtool paper restore: a result folder written from a shuffled build of the sample bank (the bank
// the practice package holds), restored against the package with its orders and the answers
// given, and the folders the restore refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include "apps/tool_run.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/config/qx_config.h"
#include "model/config/table_info.h"
#include "model/exam/paper.h"
#include "model/services/random_source.h"
#include "model/services/session_state.h"
#include "paperbank/bal.h"
#include "paperbank/builder_paper.h"
#include "paperbank/db_access.h"
#include "paperbank/support/result_folder.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"

namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;
namespace fs = std::filesystem;

using qxtest::quote;
using qxtest::qxtool;
using qxtest::ToolRun;

// SetUp builds a shuffled paper in this process, a test writes it out as an examinee's result
// folder, and qxtool then restores it from the package. The built paper in memory is the reference
// for what the tool prints, so rows and answers must stay parallel: answers[i] belongs to rows[i].
class PaperRestoreCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qxpaperrestore.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        // The trailing slashes matter: file names are appended to dir and result by plain
        // concatenation.
        dir = tmpl + "/";
        result = dir + "UpPath/20260001/";
        fs::create_directories(result);
        BuildShuffled();
    }
    void TearDown() override {
        // The random source is shared by the whole process; clearing it keeps one set during a
        // test from reaching the next.
        qx::SetRandomSource(nullptr);
        fs::remove_all(dir);
    }

    // The package's paper built as the e-paper path does with mixing on and a fixed seed.
    void BuildShuffled() {
        // The table map needs the folder, which is known only in SetUp, hence the optional. The
        // layers below are given its address, so it has to exist before they are set up.
        map.emplace(dir);
        auto db = qx::TDBAccessFactory().CreateDBAccess(0);
        db->OpenConn(std::string(QX_BINARY_DIR) + "/share/sample/sample_bank.db");
        auto bal = std::make_shared<qx::TBAL>(qx::Clock());
        bal->SetDBAccess(db);
        bal->SetDB_TableInfo(&*map);
        qx::TQXConfig config(factory.get(), dir, qx::platform::FileSystem(), qx::Clock());
        config.UpdateTKConfigParam("", "", "1", "1", "1", "");
        qx::TSessionState session;
        session.SettleRun(qx::TRunWay::Practice, false);
        session.epaper_questconfuse = 1;
        // The fixed seed makes the shuffle the same in each run. The restore test relies on it to
        // move at least one option that the examinee answered.
        qx::TRandomSource random(77);
        qx::TBuilderPaper builder(session, session.Run(), random);
        builder.Set_Bal(bal);
        builder.Set_Encrypt(factory);
        builder.Set_QXConfig(&config);
        builder.Set_DB_TableInfo(&*map);
        qx::TTKData tk;
        tk.Encrypt = "AES";
        tk.BaseKey = "PK@&RW";
        builder.Set_TK_DATA_Info(tk);
        paper = builder.GetPaperByPaperID("101", {});
        // A fatal assertion returns only from this helper. It is enough because the helper is
        // SetUp's last call, and GoogleTest skips the test body after a fatal failure in SetUp.
        ASSERT_TRUE(paper) << builder.GetLastErrorString();
        rows = qxtest::PaperRows(*paper);
        for (const auto& r : rows) {
            const int kind = r.quest->QuestionType;
            // The answers are given in the letters shown on the shuffled paper, not the bank's: C
            // for kind 1, BD for kind 2, A for kind 3, and an empty answer for the other kinds.
            answers.push_back(kind == 1 ? "C" : kind == 2 ? "BD" : kind == 3 ? "A" : "");
        }
    }

    // The session's files: the paper file and an answer record with every answer.
    void WriteFolder(const std::vector<qxtest::TPaperRow>& paperRows) {
        // The rows come from the caller, so a test can write altered ones, while the answers are
        // always those of the paper as built.
        ASSERT_TRUE(qxtest::WritePaperFile(
            result + "Paper.qtx", qxtest::PaperFileKeys(*paper, paperRows, fields), factor, &checker));
        // The record's number and time return in the file name that the restore prints: 9001 and
        // 20260105093000000, which is 2026-01-05 09:30:00.000, the same moment as the encoded
        // date.
        ASSERT_NE(qxtest::WriteAnswerRecord(result, fields, "9001", "20260105093000000", answers,
                                            qx::EncodeDateTime(2026, 1, 5, 9, 30), factor),
                  "");
    }
    // extra is appended as it stands, so it must begin with a space and be quoted already. An
    // empty sessionFactor means the factor the folder was written with.
    std::string restoreArgs(const std::string& extra = "", const std::string& sessionFactor = "") const {
        return "paper restore --package " + quote(std::string(QX_BINARY_DIR) + "/share/sample/practice.zip") +
               " --result " + quote(result) + " --factor " +
               quote(sessionFactor.empty() ? factor : sessionFactor) + extra;
    }

    std::string dir, result;
    std::string factor = "EXAM-77";
    std::shared_ptr<qx::TEncryptFactory> factory = std::make_shared<qx::TEncryptFactory>();
    // Members are initialized in the order they are declared, and this one dereferences factory,
    // so it has to stay below it.
    const qx::TStuRltFileVerifyExt checker{*factory, qx::platform::TempFiles(), {}};
    std::optional<qx::TDB_TableInfo> map;
    std::unique_ptr<qx::TPaper> paper;
    std::vector<qxtest::TPaperRow> rows;
    std::vector<std::string> answers;
    qxtest::TPaperFileFields fields;
};

// The printed questions in the order shown, a kind-7 composite by its sub-questions (the rows of
// the paper file).
std::vector<json> Flow(const json& doc) {
    std::vector<json> flow;
    for (const auto& part : doc["parts"])
        for (const auto& q : part["questions"]) {
            if (q["kind"] == 7) {
                for (const auto& sub : q["subquestions"]) flow.push_back(sub);
            } else {
                flow.push_back(q);
            }
        }
    return flow;
}

TEST_F(PaperRestoreCommandTest, PrintsTheRestoredPaperWithOrdersAndAnswers) {
    WriteFolder(rows);
    const ToolRun j = qxtool(restoreArgs(" --json"), false);
    // The streamed part runs only if the assertion fails: it repeats the command in its text form
    // to show the reason.
    ASSERT_EQ(j.code, 0) << qxtool(restoreArgs()).out;
    const json doc = json::parse(j.out);
    EXPECT_EQ(doc["examinee"]["permitCardID"], "20260001");
    EXPECT_EQ(doc["examinee"]["leftTime"], 3000);
    EXPECT_EQ(doc["examinee"]["delTime"], 60);
    EXPECT_EQ(doc["questionCount"], 17);
    EXPECT_EQ(doc["score"], 100);

    const std::vector<json> flow = Flow(doc);
    // The loop below compares by position, so the lengths must agree first. It also means that the
    // restore has to give back the order of the questions, not just the same set.
    ASSERT_EQ(flow.size(), rows.size());
    bool mixed = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const qx::TQuestion& built = *rows[i].quest;
        SCOPED_TRACE(built.QuestionKey());
        EXPECT_EQ(flow[i]["kind"], built.QuestionType);
        // Only kinds 1 to 4 carry an option order; for the others ext is null and just the kind
        // and the answer are compared.
        const auto* ext =
            built.QuestionType <= 4 ? dynamic_cast<const qx::TExternalQuestion*>(&built) : nullptr;
        if (ext) {
            ASSERT_TRUE(flow[i].contains("order"));
            EXPECT_EQ(flow[i]["order"], ext->OptionOrders);
            if (built.QuestionType == 1 || built.QuestionType == 2) {
                ASSERT_EQ(flow[i]["options"].size(), ext->Options.size());
                for (size_t k = 0; k < ext->Options.size(); ++k) {
                    EXPECT_EQ(flow[i]["options"][k]["text"], ext->Options[k]);
                    // OptionOrders[k] is the bank's letter of the option shown at place k. With
                    // the order BADC the option shown first is the bank's B.
                    EXPECT_EQ(flow[i]["options"][k]["letter"], std::string(1, ext->OptionOrders[k]));
                }
                // The answer given in the letters shown, and the bank's letters it means.
                const std::string given = answers[i];
                std::string bank;
                // Translates the answer through the order. With the order BADC, a given C is index
                // 2 and means the bank's D, and BD means AC. The letters are not sorted
                // afterwards.
                for (char c : given) bank += ext->OptionOrders[static_cast<size_t>(c - 'A')];
                // The default makes a missing bank entry fail as a plain mismatch with "none" and
                // not as an exception.
                EXPECT_EQ(flow[i]["examinee"].value("bank", "none"), bank);
                mixed = mixed || bank != given;
            }
        }
        ASSERT_TRUE(flow[i].contains("examinee"));
        EXPECT_EQ(flow[i]["examinee"]["given"], answers[i]);
    }
    // Without this check the comparisons above would also pass for an unshuffled paper, where the
    // shown letters and the bank's letters are the same.
    EXPECT_TRUE(mixed);  // the seed mixed options that the examinee answered

    const ToolRun t = qxtool(restoreArgs());
    ASSERT_EQ(t.code, 0) << t.out;
    EXPECT_THAT(t.out, HasSubstr("Examinee 20260001, 3000 s left, 60 s deducted; answers from 12_9001_"
                                 "20260105093000000.qtx\nPaper 101  \n"));
    EXPECT_THAT(t.out, HasSubstr("    Order: " +
                                 dynamic_cast<const qx::TExternalQuestion&>(*rows[0].quest).OptionOrders +
                                 "\n    Examinee: C (bank "));
    // An empty answer is printed as a dash, so a question left blank still has its Examinee line.
    EXPECT_THAT(
        t.out,
        HasSubstr("  9-9001  简答, 5 points\n    简述计算机硬件系统的五大组成部分。\n    Examinee: -\n"));
}

TEST_F(PaperRestoreCommandTest, RefusedFolders) {
    const auto badLetter = [&] {
        auto changed = rows;
        // The first question has kind 1, and H is not among its options. The other rows stay as
        // built, so this one letter is the reason for the refusal.
        changed[0].options = "ABCH";
        return changed;
    }();
    const struct {
        std::string name;
        std::vector<qxtest::TPaperRow> rows;
        std::string extra;
        std::string factor;
        std::string message;
    } cases[] = {
        {"another examinee", rows, " --permit 20269999", "",
         "error: 考生作答文件信息与当前考生的准考证信息不一致"},
        {"letter outside the bank's options", badLetter, "", "",
         "error: 考生作答文件题型:1 中的试题:" + rows[0].id + " 选项个数与题库不一致"},
        {"another session's factor", rows, "", "OTHER", "error: paper.qtx校验失败！"},
        {"wrong paper key", rows, " --key wrong", "",
         "error: the package was not unpacked: 从题库包抽取描述文件失败(ExtPack)！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is written anew for each case, so the altered row of one case does not carry
        // over into the next.
        WriteFolder(c.rows);
        const ToolRun r = qxtool(restoreArgs(c.extra, c.factor));
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.message));
        EXPECT_TRUE(fs::exists(result + "Paper.qtx"));  // the examinee's file itself stays
    }
    // Only the paper file is removed and the answer records stay, so the error is about the
    // missing paper and not about an empty folder.
    fs::remove(result + "Paper.qtx");
    ToolRun r = qxtool(restoreArgs());
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr("error: no paper file in"));
    // x.zip does not exist either, yet the error names the result folder: the folder is checked
    // before the package is opened.
    r = qxtool("paper restore --package x.zip --result " + quote(dir + "none"));
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr("error: no such result folder"));
}

}  // namespace
