// Restoring an examinee's paper from the paper file: a full round trip from a shuffled build
// through the result folder the session leaves, and the files the restore refuses.
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <tuple>

#include "base/datetime.h"
#include "base/durable_file.h"
#include "files/answers/answer_file_rw.h"
#include "files/answers/answer_result.h"
#include "files/crypto/cipher_md5.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_paper.h"
#include "paperbank/builder_fixture.h"
#include "paperbank/support/result_folder.h"
#include "platform/storage/temp_files.h"

namespace {

using ::testing::ElementsAre;

namespace fs = std::filesystem;

// Holds what writing and reading an examinee's files must share: the factor, the file fields and
// the checker. If a test wrote with one factor or permit number and read with another, the file
// would be refused or unreadable for the wrong reason.
class RestoreTest : public qxtest::SampleBankTest {
protected:
    void SetUp() override { MakeBank(); }

    // Paper 101 built as the e-paper path does with the confusion flag on, every switch set and
    // a fixed seed.
    std::unique_ptr<qx::TPaper> BuildShuffled(uint32_t seed) {
        // In practice the paper is mixed only when these configuration flags and the session's
        // confusion flag are both on.
        config.UpdateTKConfigParam("", "", "1", "1", "1", "");
        session.SettleRun(qx::TRunWay::Practice, false);
        session.epaper_questconfuse = 1;
        // The installed source is used through a pointer, so it is a member that outlives this
        // call. It is optional because the seed is known only here.
        random.emplace(seed);
        qx::SetRandomSource(&*random);
        auto paper = builder.GetPaperByPaperID("101", {});
        // An ASSERT cannot be used in a function that returns a value, so callers check the
        // returned paper again.
        EXPECT_TRUE(paper) << builder.GetLastErrorString();
        return paper;
    }

    // A plain (deciphered) paper file of the rows, for the restore itself.
    std::string PlainPaperFile(const qx::TPaper& paper, const std::vector<qxtest::TPaperRow>& rows,
                               const std::string& name = "Paper.dec") {
        // Calls that use the same name overwrite each other's file. A test that needs two files at
        // once has to pass names of its own.
        const std::string file = dir.file(name);
        EXPECT_TRUE(
            qxtest::WritePaperFile(file, qxtest::PaperFileKeys(paper, rows, fields), factor, nullptr));
        return file;
    }

    // The examinee's answer to a row, in the letters shown: choice and judge questions only
    // (an answer record keeps letters).
    static std::string AnswerOf(const qxtest::TPaperRow& row) {
        // Row and answer stay paired by position, so kinds without a letter answer give an empty
        // string instead of being left out.
        switch (row.quest->QuestionType) {
        case 1: return "B";
        case 2: return "AC";
        case 3: return "B";
        default: return "";
        }
    }

    std::string factor = "BK-2026";
    qxtest::TPaperFileFields fields;
    std::optional<qx::TRandomSource> random;
    const qx::TStuRltFileVerifyExt checker{*factory, qx::platform::TempFiles(), {}};
};

// What a restored question must share with the built one. Sub-questions take their
// composite's question type on restore, which the build leaves to the views; only choice
// questions map their option texts (judge and fill-in options have none).
auto Identity(const qx::TQuestion& q) {
    // A cast to a class the question does not have gives null, and the matching entries below then
    // become empty strings or 0. One tuple type therefore serves every kind of question.
    const auto* e = dynamic_cast<const qx::TExternalQuestion*>(&q);
    const auto* s = dynamic_cast<const qx::TSubjectiveQuestion*>(&q);
    const auto* o = dynamic_cast<const qx::TOperationQuestion*>(&q);
    const bool sub = !q.subquestionid.empty();
    const bool choice = q.QuestionType == 1 || q.QuestionType == 2;
    // Fields that may differ for a sub-question are replaced by the same constant on both sides.
    // For 700101 the type id and its description become empty and the visibility becomes true, so
    // only the remaining fields can make the two tuples differ.
    return std::make_tuple(q.QuestionType, q.QuestionID, q.subquestionid, q.questiondescription, q.Score,
                           q.QLabel, sub ? "" : q.QuestionTypeID, sub ? "" : q.questiontypedesc,
                           sub || q.QuestionTypeDescIsVisible, e ? e->OptionOrders : "",
                           e && choice ? e->Options : std::vector<std::string>{},
                           e ? e->StandardAnswer : (s ? s->StdAnswer : ""), o ? o->OpTime : 0);
}

TEST_F(RestoreTest, RoundTripThroughTheResultFolder) {
    auto built = BuildShuffled(20260105);
    ASSERT_TRUE(built);
    const std::vector<qxtest::TPaperRow> rows = qxtest::PaperRows(*built);
    // 17 questions less the composite itself, plus its three parts, make 19 rows.
    ASSERT_EQ(rows.size(), 19u);  // 17 questions, the composite 7001 shown by its three parts

    // The shuffle did something worth restoring: options of some choice question moved.
    bool moved = false;
    // 'ABCD' and 'ABCDE' are the unmoved orders of a question with four and with five options. Any
    // other string means that letters changed places.
    for (const auto& r : rows)
        if ((r.quest->QuestionType == 1 || r.quest->QuestionType == 2) && r.options != "ABCD" &&
            r.options != "ABCDE")
            moved = true;
    ASSERT_TRUE(moved);

    // The session's result folder: the paper file and two answer records, the later with every
    // answer given.
    const std::string stu = dir.file("UpPath/20260001/");
    // The folder name ends with a slash because file names are appended to it directly.
    fs::create_directories(stu);
    std::vector<std::string> answers, earlier;
    for (const auto& r : rows) answers.push_back(AnswerOf(r));
    // The same number of entries as the latest record, but blank except for a 'D' in the first
    // row, so the two records cannot be mistaken for each other.
    earlier = answers;
    for (auto& a : earlier) a.clear();
    earlier[0] = "D";
    // Given the checker, the file is written as a session leaves it, with its verify code and
    // enciphered. PlainPaperFile passes null here and gets a plain one.
    ASSERT_TRUE(qxtest::WritePaperFile(stu + "Paper.qtx", qxtest::PaperFileKeys(*built, rows, fields), factor,
                                       &checker));
    // The text stamp and the encoded time name the same moment: 20260105090100000 is 5 January
    // 2026, 09:01:00.000. An empty result means that the record was not written.
    ASSERT_NE(qxtest::WriteAnswerRecord(stu, fields, rows[0].id, "20260105090100000", earlier,
                                        qx::EncodeDateTime(2026, 1, 5, 9, 1), factor),
              "");
    const std::string latest = qxtest::WriteAnswerRecord(
        stu, fields, rows[4].id, "20260105091500000", answers, qx::EncodeDateTime(2026, 1, 5, 9, 15), factor);
    ASSERT_NE(latest, "");

    // The waiting controller's checks: the paper file's code holds under the session's factor,
    // then a deciphered private copy goes to the restore.
    const std::string paperFile = stu + "Paper.qtx";
    const std::string stored = checker.ReadVerifyCode(qx::cst_verifycode, paperFile);
    // The length check keeps two empty codes from passing as equal in the next line.
    EXPECT_EQ(stored.size(), 32u);
    EXPECT_EQ(stored, checker.ReCalcVerifyFileCode(factor, qx::cst_stuverifycode, paperFile));
    EXPECT_NE(checker.GetAllVerifyCode(factor, stu, nullptr), "");
    // The restore deletes the file it reads, and deciphering changes the file in place. Both
    // happen to this copy, so the examinee's own Paper.qtx survives, as the two existence checks
    // below confirm.
    const std::string copy = dir.file("Paper.copy");
    fs::copy_file(paperFile, copy);
    ASSERT_TRUE(checker.DecryQuestFile(copy));

    qx::TStuExamInfo stu0;
    // The permit number has to be there beforehand, since the restore compares it with the one in
    // the file and refuses another examinee.
    stu0.PermitCardID = fields.permit;
    std::unique_ptr<qx::TPaperAnswer> restoredAnswers;
    std::vector<std::pair<std::string, int>> reports;
    auto restored = builder.GetPaperByAnswerFile(
        copy, "", stu0, restoredAnswers,
        [&](const std::string& info, int at, int, bool&) { reports.emplace_back(info, at); });
    ASSERT_TRUE(restored) << builder.GetLastErrorString();
    ASSERT_TRUE(restoredAnswers);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(paperFile));
    // The first and last reports frame the run: it starts at 5 and ends at 100 with the success
    // text.
    EXPECT_EQ(reports.front(), std::make_pair(std::string("试卷恢复中..."), 5));
    EXPECT_EQ(reports.back(), std::make_pair(std::string("恢复考生试卷成功!"), 100));
    // Only the permit number was set on this record, so both times were filled in by the restore.
    EXPECT_EQ(stu0.LeftTime1(), 3000);
    EXPECT_EQ(stu0.DelTime(), 60);

    // The same parts in the same order, the same questions in the same order with the same
    // option orders and bank texts.
    ASSERT_EQ(restored->ClassifyList.size(), built->ClassifyList.size());
    for (size_t i = 0; i < built->ClassifyList.size(); ++i) {
        EXPECT_EQ(restored->ClassifyList[i]->ID, built->ClassifyList[i]->ID);
        EXPECT_EQ(restored->ClassifyList[i]->Name, built->ClassifyList[i]->Name);
        EXPECT_EQ(restored->ClassifyList[i]->ExamTimeLeft, built->ClassifyList[i]->ExamTimeLeft);
    }
    // Lists the questions as the examinee meets them, with 7001 replaced by its three parts. This
    // matches the rows written to the file, so one index serves the rows, the restored questions
    // and the answers.
    const std::vector<qx::TQuestion*> flow = qx::PaperFlowQuestions(*restored);
    ASSERT_EQ(flow.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].quest->QuestionKey());
        EXPECT_EQ(Identity(*flow[i]), Identity(*rows[i].quest));
    }
    // The paper still counts 7001 as one question, so this is 17 although the flow has 19 entries.
    EXPECT_EQ(restored->QuestionCount(), 17);
    EXPECT_EQ(restored->TotalScore(), 100);

    // The layout composite comes from the bank in its order, with empty answers.
    const qx::TCompagesQuestion* layout = nullptr;
    // The kind 10 composite stays a single entry of the flow, unlike 7001, so it can be found here
    // by its type.
    for (auto* q : flow)
        if (q->QuestionType == 10) layout = dynamic_cast<const qx::TCompagesQuestion*>(q);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->SubQuestionList.size(), 2u);
    EXPECT_EQ(layout->SubQuestionList[0]->subquestionid, "1000101");
    EXPECT_EQ(layout->SubQuestionList[1]->subquestionid, "1000102");
    EXPECT_THAT(layout->OrderList, ElementsAre(0, 1));
    for (const auto& sub : layout->SubQuestionList) {
        const qx::TQuestionAnswer* a = restoredAnswers->FindAnswer(sub->QuestionKey());
        ASSERT_TRUE(a) << sub->QuestionKey();
        // The answer must point at the question object inside the restored paper, not at a copy
        // with the same key.
        EXPECT_EQ(a->Question, sub.get());
        EXPECT_EQ(a->StuAnswer, "");
    }

    // The examinee's answers come back from the latest answer record, one per row.
    qx::TAnswerResult record(factor);
    ASSERT_TRUE(record.LoadFromFile(latest)) << record.QX_LastErrMsg;
    ASSERT_EQ(record.AnswerCount(), static_cast<int>(flow.size()));
    for (size_t i = 0; i < flow.size(); ++i) {
        qx::TQuestionAnswer* a = restoredAnswers->FindAnswer(flow[i]->QuestionKey());
        ASSERT_TRUE(a) << flow[i]->QuestionKey();
        EXPECT_EQ(a->Question, flow[i]);
        // The record knows its answers by position only. Entry i belongs to question i because the
        // restored flow has the order of the rows from which the answers were written.
        a->StuAnswer = record.GetAnswer(static_cast<int>(i));
        EXPECT_EQ(a->StuAnswer, answers[i]) << flow[i]->QuestionKey();
    }
}

TEST_F(RestoreTest, StoredLettersPickTheBankOptions) {
    auto built = builder.GetPaperByPaperID("101", {});  // no shuffle
    ASSERT_TRUE(built);
    std::vector<qxtest::TPaperRow> rows = qxtest::PaperRows(*built);
    ASSERT_EQ(rows[0].id, "1001");
    // Each letter names the bank option shown at that place. The first place takes option C, the
    // second A, the third D and the fourth B, so the texts expected below are the bank's options
    // in the order C, A, D, B.
    rows[0].options = "CADB";
    qx::TStuExamInfo stu;
    stu.PermitCardID = fields.permit;
    std::unique_ptr<qx::TPaperAnswer> answers;
    auto restored = builder.GetPaperByPaperQtx(PlainPaperFile(*built, rows), stu, answers, {});
    ASSERT_TRUE(restored) << builder.GetLastErrorString();
    const auto& q = dynamic_cast<const qx::TExternalQuestion&>(*qx::PaperFlowQuestions(*restored)[0]);
    EXPECT_EQ(q.OptionOrders, "CADB");
    EXPECT_THAT(q.Options, ElementsAre("字", "字节", "千字节", "位"));
    // The standard answer is not translated to the shown places: it stays B, although bank option
    // B now stands fourth.
    EXPECT_EQ(q.StandardAnswer, "B");  // the bank's letters
    EXPECT_EQ(q.Choiceitemcount, 4);
}

TEST_F(RestoreTest, RefusedFiles) {
    auto built = builder.GetPaperByPaperID("101", {});
    ASSERT_TRUE(built);
    const std::vector<qxtest::TPaperRow> plain = qxtest::PaperRows(*built);
    // The return type is spelled out because a deduced one would copy the row, and the change
    // would be lost. An unknown id throws, so a mistyped case cannot pass unnoticed.
    auto rowOf = [](std::vector<qxtest::TPaperRow>& rows, const std::string& id) -> qxtest::TPaperRow& {
        for (auto& r : rows)
            if (r.id == id) return r;
        throw std::runtime_error("no row " + id);
    };
    using Change = std::function<void(std::vector<qxtest::TPaperRow>&, qx::TStuExamInfo&)>;
    // Each case damages one thing and names the exact error. The broken letter strings share one
    // message about the option count, whatever is wrong: ABCG has a letter the bank lacks, AABCD
    // repeats A, ABC is too short and abcd is in lower case. For the missing question, the address
    // of the found row less the start of the vector gives the index to erase, and the file then
    // counts 16 against the bank's 17.
    const std::vector<std::tuple<std::string, Change, std::string>> cases = {
        {"another examinee", [](auto&, auto& stu) { stu.PermitCardID = "20269999"; },
         "考生作答文件信息与当前考生的准考证信息不一致"},
        {"letter outside the bank's options",
         [&](auto& rows, auto&) { rowOf(rows, "1001").options = "ABCG"; },
         "考生作答文件题型:1 中的试题:1001 选项个数与题库不一致"},
        {"letter twice", [&](auto& rows, auto&) { rowOf(rows, "2001").options = "AABCD"; },
         "考生作答文件题型:2 中的试题:2001 选项个数与题库不一致"},
        {"fewer letters than options", [&](auto& rows, auto&) { rowOf(rows, "1002").options = "ABC"; },
         "考生作答文件题型:1 中的试题:1002 选项个数与题库不一致"},
        {"lower-case letter", [&](auto& rows, auto&) { rowOf(rows, "1002").options = "abcd"; },
         "考生作答文件题型:1 中的试题:1002 选项个数与题库不一致"},
        {"sub-question letter outside", [&](auto& rows, auto&) { rowOf(rows, "700101").options = "ABCZ"; },
         "考生作答文件题型:1 中的试题:700101 选项个数与题库不一致"},
        {"sub-question with fewer letters", [&](auto& rows, auto&) { rowOf(rows, "700103").options = "AB"; },
         "考生作答文件题型:2 中的试题:700103 选项个数与题库不一致"},
        {"question not in the bank",
         [&](auto& rows, auto&) {
             auto& r = rowOf(rows, "9001");
             // Both ids change, so that the row names 9999 throughout. The next case changes only
             // a sub-question's id, so its composite 7001 is still found and the failure lies in
             // the part.
             r.id = r.main = "9999";
         },
         "根据考生作答文件抽取题型:9 中的试题:9999 失败"},
        {"composite sub-question not in the bank",
         [&](auto& rows, auto&) { rowOf(rows, "700102").id = "700199"; },
         "根据考生作答文件抽取题型:7 中的试题:7001 中的小题失败"},
        {"bank paper has one question more",
         [&](auto& rows, auto&) { rows.erase(rows.begin() + (&rowOf(rows, "9001") - rows.data())); },
         "验证试卷题数:16与题库中题数:17不一致"},
        {"unnamed part the bank does not list", [&](auto& rows, auto&) { rowOf(rows, "8001").group = "GX"; },
         "试卷恢复错误:题库中没有试题分组:GX"},
    };
    for (const auto& [name, change, text] : cases) {
        SCOPED_TRACE(name);
        // A fresh copy for each case, so that one case's damage does not carry over to the next.
        std::vector<qxtest::TPaperRow> rows = plain;
        qx::TStuExamInfo stu;
        stu.PermitCardID = fields.permit;
        change(rows, stu);
        // Marker values, set before the restore so that it can be seen whether the times were
        // touched.
        stu.Set_LeftTime1(111);
        stu.Set_DelTime(22);
        // Filled beforehand, so that the null expected afterwards shows that a refused restore
        // clears the caller's answers.
        auto answers = std::make_unique<qx::TPaperAnswer>();
        const std::string file = PlainPaperFile(*built, rows);
        std::vector<std::pair<std::string, int>> reports;
        auto restored = builder.GetPaperByPaperQtx(
            file, stu, answers,
            [&](const std::string& info, int at, int, bool&) { reports.emplace_back(info, at); });
        EXPECT_FALSE(restored);
        EXPECT_FALSE(answers);
        EXPECT_EQ(builder.GetLastErrorString(), text);
        EXPECT_TRUE(Logged("Error", text));
        ASSERT_FALSE(reports.empty());
        // A refusal also ends the progress at 100, with the error text in place of the success
        // text.
        EXPECT_EQ(reports.back(), std::make_pair(text, 100));
        // The file is deleted after a refusal too, not just after a successful restore.
        EXPECT_FALSE(fs::exists(file));
        if (name == "another examinee") {
            // Checked before the file's times are taken.
            EXPECT_EQ(stu.LeftTime1(), 111);
            EXPECT_EQ(stu.DelTime(), 22);
        }
    }

    // No file at all: the read fails (and the missing file was logged).
    qx::TStuExamInfo stu;
    stu.PermitCardID = fields.permit;
    std::unique_ptr<qx::TPaperAnswer> answers;
    // The log line names the missing file without its folder, while the last error only says that
    // reading failed.
    EXPECT_FALSE(builder.GetPaperByPaperQtx(dir.file("none.qtx"), stu, answers, {}));
    EXPECT_EQ(builder.GetLastErrorString(), "从考生作答包中读取考生试卷信息失败");
    EXPECT_TRUE(Logged("Error", "考生数据文件none.qtx不存在"));
}

TEST_F(RestoreTest, VerifyFiles) {
    const std::string answer = dir.file("ans/Answer.qtx");
    const std::string verify = dir.file("ans/PaperInfo.zdb");
    fs::create_directories(dir.file("ans"));
    ASSERT_TRUE(qx::WriteFileDurable(answer, "answers"));
    ASSERT_TRUE(qx::WriteFileDurable(verify, "paper info"));
    // Taken from the files themselves, so the codes count as right for as long as neither file is
    // rewritten.
    const std::string paperMd5 = qx::MD5Print(qx::MD5File(verify));
    const std::string answerMd5 = qx::MD5Print(qx::MD5File(answer));
    // Writes the two recorded codes beside the checked files, replacing those of the case before.
    auto ini = [&](const std::string& paperInfo, const std::string& answerCode) {
        ASSERT_TRUE(qx::WriteFileDurable(dir.file("ans/verify.ini"),
                                         "[COMM]\nPaperInfo=" + paperInfo + "\nAnswer=" + answerCode + "\n"));
    };

    // With no verify file named there is nothing to compare, and the answer file is accepted.
    EXPECT_TRUE(builder.VerifyAnswerfile(answer, ""));
    EXPECT_FALSE(builder.VerifyAnswerfile(answer, dir.file("ans/none.zdb")));
    EXPECT_EQ(builder.GetLastErrorString(), "考生作答校验文件丢失");
    // Has to run before the first call of ini: the verify file exists, but verify.ini does not
    // yet, and that has an error of its own.
    EXPECT_FALSE(builder.VerifyAnswerfile(answer, verify));
    EXPECT_EQ(builder.GetLastErrorString(), "考生作答校验码文件丢失");

    // An empty code for the answer file is accepted, a wrong one is not. The number in the message
    // tells which file failed: 1 is the paper information, 2 the answer file.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {paperMd5, answerMd5, ""},
        {paperMd5, "", ""},
        {"0123", answerMd5, "考生作答文件1校验错误"},
        {paperMd5, "0123", "考生作答文件2校验错误"},
    };
    for (const auto& [paperInfo, answerCode, error] : cases) {
        SCOPED_TRACE(paperInfo + " " + answerCode);
        ini(paperInfo, answerCode);
        EXPECT_EQ(builder.VerifyAnswerfile(answer, verify), error.empty());
        if (!error.empty()) {
            EXPECT_EQ(builder.GetLastErrorString(), error);
            EXPECT_TRUE(Logged("Error", error));
        }
    }
    // The log is not cleared between the cases, so the line from the third case can still be found
    // after the loop. It gives the recorded code and the actual one.
    EXPECT_TRUE(Logged("Error", "验证文件：" + verify + ",记录MD5值：0123,实际MD5值：" + paperMd5));
}

TEST_F(RestoreTest, VerifyStuPaperComparesTwoBundles) {
    auto built = builder.GetPaperByPaperID("101", {});
    ASSERT_TRUE(built);
    const auto rows = qxtest::PaperRows(*built);
    // Writes the same rows under the given name and reads them back, so two calls give two
    // separate objects with equal content.
    auto read = [&](const std::string& name) {
        std::unique_ptr<qx::TStuPaper> p;
        EXPECT_TRUE(qx::TAnswerFileReadWrite(nullptr).ReadPaperQtx(PlainPaperFile(*built, rows, name), p));
        return p;
    };
    auto a = read("a.dec");
    auto b = read("b.dec");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(builder.VerifyStuPaper(*a, *b));
    b->Paper()->ParamID = 2;
    EXPECT_FALSE(builder.VerifyStuPaper(*a, *b));
    EXPECT_EQ(builder.GetLastErrorString(), "考生试卷信息与校验文件不一致");
    // Put back, so that the next refusal can only come from the changed question id.
    b->Paper()->ParamID = a->Paper()->ParamID;
    b->Paper()->QuestionList.back()->QuestionID = "9999";
    EXPECT_FALSE(builder.VerifyStuPaper(*a, *b));
    b->StuInfo()->PermitCardID = "x";
    EXPECT_FALSE(builder.VerifyStuPaper(*a, *b));
}

}  // namespace
