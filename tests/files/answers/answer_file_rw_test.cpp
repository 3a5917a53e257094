// The JSON answer file and the paper skeleton read back from a deciphered paper file.
#include "files/answers/answer_file_rw.h"
#include "files/support/answer_fixture.h"
#include "model/support/paper_fixture.h"

#include <gmock/gmock.h>

#include <tuple>

namespace qx {
namespace {

using nlohmann::json;
using test::AnswerFilesTest;

// Holds a sample paper with one question of each shape the JSON file distinguishes, and the
// reader/writer under test. The tests build the paper anew, since some of them change it.
class AnswerFileTest : public AnswerFilesTest {
protected:
    // Group G1: a choice question shown as DACB and a composite of two sub-questions; group G2:
    // a kind-10 composite, an operation question and a question of an unknown kind.
    std::unique_ptr<TStuPaper> samplePaper() {
        auto sp = std::make_unique<TStuPaper>();
        auto stu = std::make_unique<TStuExamInfo>();
        stu->PermitCardID = "20260001";
        stu->StuName = "张三";
        stu->CertificateName = "证书";
        stu->CertificateNo = "C-1";
        stu->TKHashCode = "H";
        stu->ExamSchedule = "S1";
        stu->Grade = "3";
        stu->TKNo = 4;
        stu->Set_LeftTime(1800);
        stu->NewKcID = 12;
        stu->ModuleID = "M1";
        stu->ModuleName = "模块";
        stu->CHCMode = 1;
        stu->KSMode = 2;
        sp->Set_StuInfo(std::move(stu));
        auto paper = std::make_unique<TPaper>();
        paper->PaperID = "P01";
        paper->ParamID = 7;
        paper->GetPaperType = 1;
        paper->Optionrandom = true;
        auto q1 = test::External(1, "Q1", 2.5, "G1");
        // The letter at each position is the original option shown there: the option shown as A is
        // the original D, the one shown as B is A, then C and B.
        q1->OptionOrders = "DACB";
        paper->QuestionList.push_back(std::move(q1));
        // Sub-questions are numbered from 1 within their composite.
        for (auto [kind, id, subs, score] : {std::tuple{7, "C1", 2, 3.0}, std::tuple{10, "K1", 1, 1.0}}) {
            // The choice composite goes to group G1, the kind-10 one to G2, which must agree with
            // the index lists given to AddPart below.
            auto comp = test::Composite(kind, id, subs, score, kind == 7 ? "G1" : "G2");
            // The shared fixture numbers sub-questions from 0; the shift turns "0" and "1" into
            // "1" and "2", the numbers used in the answer keys below.
            for (auto& sub : comp->SubQuestionList)
                sub->SmallID = std::to_string(std::stoi(sub->SmallID) + 1);
            paper->QuestionList.push_back(std::move(comp));
        }
        paper->QuestionList.push_back(test::Operation("O1", "", "G2", 5));
        // Kind 11 is built by hand as a plain TQuestion. It can be written but not read back, so
        // tests that read the file remove it first.
        auto odd = std::make_unique<TQuestion>();
        odd->QuestionType = 11;
        odd->QuestionID = "X1";
        odd->ClassifyID = "G2";
        paper->QuestionList.push_back(std::move(odd));
        // The numbers are positions in QuestionList, so the order of the push_back calls above
        // matters.
        test::AddPart(*paper, "G1", {0, 1});
        test::AddPart(*paper, "G2", {2, 3, 4});
        sp->Set_Paper(std::move(paper));
        auto answers = std::make_unique<TPaperAnswer>();
        // A key is the question's kind and id, with the number within the composite added for a
        // sub-question: "1-C101-2" is the second sub-question, of kind 1. The composites and the
        // second operation-like entries get no answer here.
        auto add = [&](const std::string& key, const std::string& text, uint8_t mark) {
            auto a = std::make_unique<TQuestionAnswer>(key);
            a->StuAnswer = text;
            a->Mark = mark;
            answers->AddAnswer(std::move(a));
        };
        add("1-Q1", "BD", 1);
        add("1-C100-1", "a", 0);
        add("1-C101-2", "C", 1);
        add("5-O1", "done", 0);
        sp->SetPaperAnswer(std::move(answers));
        return sp;
    }
    TAnswerFileReadWrite rw{checkerLog};
};

TEST_F(AnswerFileTest, WriteGivesTheDocumentedObject) {
    auto sp = samplePaper();
    ASSERT_TRUE(rw.Write(path("answer.json"), *sp));
    std::string text = read(path("answer.json"));
    // The whole object stands on one line.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_THAT(text, ::testing::HasSubstr("\\u5f20\\u4e09"));  // 张三 as escapes
    json j = json::parse(text);
    EXPECT_EQ(j["stuinfo"]["permitcardid"], "20260001");
    EXPECT_EQ(j["stuinfo"]["lefttime"], 1800);
    EXPECT_EQ(j["stuinfo"]["chcid"], 12);
    EXPECT_EQ(j["stuinfo"]["paperinfo"], (json{{"kmid", "M1"},
                                               {"kmname", "模块"},
                                               {"paperid", "P01"},
                                               {"chcmode", 1},
                                               {"ksmode", 2},
                                               {"paramid", 7},
                                               {"getpapertype", 1},
                                               {"optionrandom", true}}));
    const json& g1 = j["questionlist"][0];
    EXPECT_EQ(g1["classifyid"], "G1");
    // The stored answer BD is in shown letters. With the order DACB, B is the second place and
    // stands for A, D is the fourth and stands for B, so the answer is AB. Score and mark are
    // written as text, the score with two decimals.
    EXPECT_EQ(g1["questionlist"][0], (json{{"id", 1},
                                           {"questionid", "Q1"},
                                           {"questiontype", 1},
                                           {"random", "DACB"},
                                           {"randomanswer", "BD"},
                                           {"answer", "AB"},
                                           {"score", "2.50"},
                                           {"mark", "1"}}));
    const json& comp = g1["questionlist"][1];
    EXPECT_EQ(comp["id"], 2);
    EXPECT_EQ(comp["answer"], "");
    // A composite has its mark and score as numbers, unlike the questions above, where both are
    // text. Comparing with a number here keeps that difference from being lost.
    EXPECT_EQ(comp["mark"], 0);
    EXPECT_EQ(comp["score"], 3.0);
    ASSERT_EQ(comp["questionlist"].size(), 2u);
    EXPECT_EQ(comp["questionlist"][0]["id"], 1);
    EXPECT_EQ(comp["questionlist"][0]["questionid"], "C100");
    EXPECT_EQ(comp["questionlist"][0]["answer"], "a");  // no option order: as shown
    EXPECT_EQ(comp["questionlist"][1]["id"], 2);
    EXPECT_EQ(comp["questionlist"][1]["mark"], "1");
    const json& g2 = j["questionlist"][1]["questionlist"];
    ASSERT_EQ(g2.size(), 3u);
    EXPECT_EQ(g2[0]["questiontype"], 10);  // written, not an empty entry
    // Ids run on across the groups: G1 holds 1 and 2, so G2 starts at 3 and its last question has
    // 5.
    EXPECT_EQ(g2[0]["id"], 3);
    EXPECT_EQ(g2[0]["questionlist"].size(), 1u);
    EXPECT_EQ(g2[1]["randomanswer"], "done");
    EXPECT_EQ(g2[1]["random"], "");
    EXPECT_EQ(g2[2]["questiontype"], 11);
    EXPECT_EQ(g2[2]["id"], 5);
}

// Writes the sample, reads it into a new object and checks that structure, order and answers
// survive the round trip.
TEST_F(AnswerFileTest, ReadRebuildsPaperAndAnswers) {
    auto sp = samplePaper();
    // Without unknown kinds the file reads back.
    sp->Paper()->QuestionList.pop_back();
    // The removed question was at position 4; leaving that index in the group's order would point
    // past the end of the list.
    sp->Paper()->OrderList["G2"] = {2, 3};
    ASSERT_TRUE(rw.Write(path("answer.json"), *sp));
    std::unique_ptr<TStuPaper> back;
    ASSERT_TRUE(rw.Read(path("answer.json"), back));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->StuInfo()->StuName, "张三");
    EXPECT_EQ(back->StuInfo()->LeftTime(), 1800);
    EXPECT_EQ(back->StuInfo()->ModuleName, "模块");
    EXPECT_EQ(back->Paper()->PaperID, "P01");
    EXPECT_TRUE(back->Paper()->Optionrandom);
    ASSERT_EQ(back->Paper()->ClassifyList.size(), 2u);
    // Positions are relative to the whole paper, not to the group, so G2 comes back as 2 and 3 and
    // not as 0 and 1.
    EXPECT_EQ(back->Paper()->OrderList.at("G2"), (std::vector<int>{2, 3}));
    ASSERT_EQ(back->Paper()->QuestionList.size(), 4u);
    auto* q1 = dynamic_cast<TExternalQuestion*>(back->Paper()->QuestionList[0].get());
    ASSERT_TRUE(q1);
    EXPECT_EQ(q1->OptionOrders, "DACB");
    EXPECT_DOUBLE_EQ(q1->Score, 2.5);
    auto* c1 = dynamic_cast<TCompagesQuestion*>(back->Paper()->QuestionList[1].get());
    ASSERT_TRUE(c1);
    ASSERT_EQ(c1->SubQuestionList.size(), 2u);
    // The order inside a composite does count from 0, while the sub-questions' SmallID counts from
    // 1.
    EXPECT_EQ(c1->OrderList, (std::vector<int>{0, 1}));
    EXPECT_EQ(c1->SubQuestionList[1]->subquestionid, "C101");
    EXPECT_EQ(c1->SubQuestionList[1]->SmallID, "2");
    auto* k1 = dynamic_cast<TCompagesQuestion*>(back->Paper()->QuestionList[2].get());
    ASSERT_TRUE(k1);
    EXPECT_EQ(k1->SubQuestionList.size(), 1u);
    const TPaperAnswer& a = *back->PaperAnswer();
    ASSERT_TRUE(a.FindAnswer("1-Q1"));
    EXPECT_EQ(a.FindAnswer("1-Q1")->StuAnswer, "BD");  // the letters as shown
    EXPECT_EQ(a.FindAnswer("1-Q1")->Mark, 1);
    // The answer points at the very question object in the rebuilt paper, so it is valid only as
    // long as that paper lives.
    EXPECT_EQ(a.FindAnswer("1-Q1")->Question, q1);
    ASSERT_TRUE(a.FindAnswer("1-C101-2"));
    EXPECT_EQ(a.FindAnswer("1-C101-2")->StuAnswer, "C");
    // The sample stored no answer for the composite itself; reading makes an entry for it all the
    // same.
    EXPECT_TRUE(a.FindAnswer("7-C1"));
    EXPECT_EQ(a.FindAnswer("5-O1")->StuAnswer, "done");
}

TEST_F(AnswerFileTest, ReadDeciphersWithTheConfiguredAnswerCipher) {
    auto sp = samplePaper();
    sp->Paper()->QuestionList.pop_back();
    sp->Paper()->OrderList["G2"] = {2, 3};
    ASSERT_TRUE(rw.Write(path("plain.json"), *sp));
    int32_t err = 0;
    // Enciphers the plain file's exact text, so a later mismatch can only come from the
    // deciphering.
    write("enc.json", factory.Encrypt(CN_Encrypt_AES, read(path("plain.json")), "pass", err));
    ASSERT_EQ(err, 0);
    std::unique_ptr<TStuPaper> back;
    // With no cipher set, the enciphered bytes go to the JSON parser, which throws.
    EXPECT_THROW((void)rw.Read(path("enc.json"), back), std::exception);
    // Deciphering needs both the cipher factory and the configuration naming the method and
    // password.
    rw.SetEncrypt(&factory);
    rw.SetQXConfig(TAnswerFileCipher{CN_Encrypt_AES, "pass"});
    ASSERT_TRUE(rw.Read(path("enc.json"), back));
    EXPECT_EQ(back->StuInfo()->PermitCardID, "20260001");
    // A file that does not decipher is read as it stands.
    ASSERT_TRUE(rw.Read(path("plain.json"), back));
}

// Reading fails in two ways, and callers must handle both: it returns false for a missing file or
// a kind it does not accept, and throws for malformed JSON, missing or mistyped fields and
// duplicate answers.
TEST_F(AnswerFileTest, ReadFailures) {
    // Starts with an object so that the checks show Read drops an old paper when it fails, instead
    // of leaving it for the caller.
    std::unique_ptr<TStuPaper> back = std::make_unique<TStuPaper>();
    EXPECT_FALSE(rw.Read(path("none.json"), back));
    EXPECT_FALSE(back);

    // A valid header that stops right after "questionlist":, so each case below adds its own list
    // and the closing brace.
    const std::string head =
        R"({"stuinfo":{"permitcardid":"1","stuname":"","certificatename":"","certificateno":"","tkhashcode":"",)"
        R"("examschedule":"","grade":"","tkno":0,"lefttime":0,"chcid":0,"paperinfo":{"kmid":"","kmname":"",)"
        R"("paperid":"P","chcmode":0,"ksmode":0,"paramid":0,"getpapertype":0,"optionrandom":false}},"questionlist":)";
    // kind is inserted as raw JSON: 11 gives a number, and "x" with its quotes gives a string.
    // extra adds further members, such as a composite's own list.
    auto q = [](const std::string& kind, const std::string& extra = "") {
        return R"({"id":1,"questionid":"Q","questiontype":)" + kind +
               R"(,"random":"","randomanswer":"","answer":"","score":"1.00","mark":"0")" + extra + "}";
    };
    write("unknown.json", head + R"([{"classifyid":"G","questionlist":[)" + q("11") + "]}]}");
    EXPECT_FALSE(rw.Read(path("unknown.json"), back));
    EXPECT_FALSE(back);

    // Both sub-questions have the same kind, id and number, so their answer keys are equal, and
    // the second one makes the read throw.
    const std::string sub = q("1");
    write("dup.json", head + R"([{"classifyid":"G","questionlist":[)" +
                          q("7", R"(,"questionlist":[)" + sub + "," + sub + "]") + "]}]}");
    EXPECT_THROW((void)rw.Read(path("dup.json"), back), std::exception);
    EXPECT_FALSE(back);

    // An operation question, kind 5, is not accepted inside a composite, although it is valid at
    // the top level.
    write("opsub.json", head + R"([{"classifyid":"G","questionlist":[)" +
                            q("7", R"(,"questionlist":[)" + q("5") + "]") + "]}]}");
    EXPECT_FALSE(rw.Read(path("opsub.json"), back));

    // The only question has an id and nothing else; a missing field throws rather than taking a
    // default.
    write("missing.json", head + R"([{"classifyid":"G","questionlist":[{"id":1}]}]})");
    EXPECT_THROW((void)rw.Read(path("missing.json"), back), std::exception);
    write("kind.json", head + R"([{"classifyid":"G","questionlist":[)" + q(R"("x")") + "]}]}");
    EXPECT_THROW((void)rw.Read(path("kind.json"), back), std::exception);
    // The header alone is cut-off JSON.
    write("broken.json", head);
    EXPECT_THROW((void)rw.Read(path("broken.json"), back), std::exception);
    EXPECT_FALSE(back);

    // An object with neither examinee nor paper set is refused by Write.
    TStuPaper empty;
    EXPECT_FALSE(rw.Write(path("x.json"), empty));
}

// The paper file is a set of parallel lists joined by "#", one entry per row. Rows of one
// composite are gathered into a single question, and the answers are created empty.
TEST_F(AnswerFileTest, PaperFileBecomesASkeletonWithEmptyAnswers) {
    std::string p = writePaperFile("Paper.qtx", paperKeys(), false);
    std::unique_ptr<TStuPaper> sp;
    ASSERT_TRUE(rw.ReadPaperQtx(p, sp));
    EXPECT_EQ(sp->StuInfo()->PermitCardID, "20260001");
    EXPECT_EQ(sp->StuInfo()->NewKcID, 12);
    EXPECT_EQ(sp->StuInfo()->LeftTime1(), 3600);
    EXPECT_EQ(sp->StuInfo()->DelTime(), 60);
    EXPECT_EQ(sp->Paper()->PaperID, "P01");
    EXPECT_EQ(sp->Paper()->ParamID, 7);
    const TPaper& paper = *sp->Paper();
    ASSERT_EQ(paper.ClassifyList.size(), 2u);
    EXPECT_EQ(paper.ClassifyList[1]->ID, "G2");
    // Four rows give three questions, because the last two belong to the composite C1.
    ASSERT_EQ(paper.QuestionList.size(), 3u);
    EXPECT_EQ(paper.OrderList.at("G1"), (std::vector<int>{0, 1}));
    EXPECT_EQ(paper.OrderList.at("G2"), (std::vector<int>{2}));
    auto* q1 = dynamic_cast<TExternalQuestion*>(paper.QuestionList[0].get());
    ASSERT_TRUE(q1);
    // The option order comes from the paper file, so shown letters can be mapped back for this
    // paper too.
    EXPECT_EQ(q1->OptionOrders, "CABD");
    EXPECT_EQ(paper.QuestionList[1]->QuestionType, 3);
    auto* c = dynamic_cast<TCompagesQuestion*>(paper.QuestionList[2].get());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->QuestionType, 7);  // row type 71: the first digit
    ASSERT_EQ(c->SubQuestionList.size(), 2u);
    EXPECT_EQ(c->SubQuestionList[0]->QuestionType, 1);  // 71: the last digit
    EXPECT_EQ(c->SubQuestionList[1]->QuestionType, 4);  // 74
    EXPECT_EQ(c->SubQuestionList[1]->subquestionid, "S2");
    EXPECT_EQ(c->SubQuestionList[1]->SmallID, "2");
    // A sub-question keeps its composite's id in QuestionID and its own in subquestionid; answer
    // keys use the latter.
    EXPECT_EQ(c->SubQuestionList[1]->QuestionID, "C1");
    EXPECT_EQ(c->OrderList, (std::vector<int>{0, 1}));
    const TPaperAnswer& a = *sp->PaperAnswer();
    // Three questions, the composite among them, and its two sub-questions make five answers.
    EXPECT_EQ(a.Count(), 5);
    // The key joins the sub-question's kind 4, from the row type 74, its own id S2 and its number
    // 2.
    ASSERT_TRUE(a.FindAnswer("4-S2-2"));
    EXPECT_EQ(a.FindAnswer("4-S2-2")->StuAnswer, "");
    EXPECT_EQ(a.FindAnswer("1-Q1")->StuAnswer, "");
}

TEST_F(AnswerFileTest, PaperFileRowsAndKinds) {
    // Copies the standard keys and replaces the values of those named in change, so each case
    // differs from a good file in just these lists. A name that is not among the standard keys is
    // ignored without notice.
    auto keysWith = [&](std::vector<std::pair<std::string, std::string>> change) {
        auto k = paperKeys();
        for (auto& [key, v] : k)
            for (auto& [ck, cv] : change)
                if (key == ck) v = cv;
        return k;
    };
    std::unique_ptr<TStuPaper> sp;
    // Kind 10 rows make a composite without sub-questions.
    writePaperFile("k10.qtx", keysWith({{"QuestTypeList", "1#3#10#10"}}), false);
    ASSERT_TRUE(rw.ReadPaperQtx(path("k10.qtx"), sp));
    auto* c = dynamic_cast<TCompagesQuestion*>(sp->Paper()->QuestionList[2].get());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->QuestionType, 10);
    EXPECT_TRUE(c->SubQuestionList.empty());

    // A type that is a number but no known kind returns false, while text that is not a number
    // throws, as the next case shows.
    writePaperFile("kind0.qtx", keysWith({{"QuestTypeList", "0#3#71#74"}}), false);
    EXPECT_FALSE(rw.ReadPaperQtx(path("kind0.qtx"), sp));
    EXPECT_FALSE(sp);
    writePaperFile("kindx.qtx", keysWith({{"QuestTypeList", "x#3#71#74"}}), false);
    EXPECT_THROW((void)rw.ReadPaperQtx(path("kindx.qtx"), sp), std::exception);
    // QuestMain has three entries against four rows in the type list; a list that is too short
    // throws.
    writePaperFile("short.qtx", keysWith({{"QuestMain", "Q1#Q2#C1"}}), false);
    EXPECT_THROW((void)rw.ReadPaperQtx(path("short.qtx"), sp), std::exception);
    // Rows three and four now agree in id, number and type, so both would get the same answer key,
    // and the read throws.
    writePaperFile(
        "dup.qtx",
        keysWith(
            {{"QuestListIndex", "Q1#Q2#S1#S1"}, {"QuestOrderId", "0#0#1#1"}, {"QuestTypeList", "1#3#71#71"}}),
        false);
    EXPECT_THROW((void)rw.ReadPaperQtx(path("dup.qtx"), sp), std::exception);
    EXPECT_FALSE(rw.ReadPaperQtx(path("none.qtx"), sp));
    EXPECT_FALSE(sp);
}

// Each shown letter picks the entry at its place in the order. With CABD, A is the first place and
// gives C, and C is the third and gives B, so AC becomes CB, in the order typed and not sorted.
// Lower case gives capitals. E is past the four places and 1 is no letter, so both are dropped.
// Without an order the text comes back unchanged, case included.
TEST(AnswerFileRules, RandomAnswerToAnswer) {
    struct Case {
        const char *shown, *order, *expect;
    } cases[] = {{"AC", "CABD", "CB"}, {"BD", "DACB", "AB"}, {"bd", "dacb", "AB"}, {"E", "DACB", ""},
                 {"A1", "CABD", "C"},  {"AC", "", "AC"},     {"", "CABD", ""},     {"ac", "", "ac"}};
    for (const auto& c : cases)
        EXPECT_EQ(TAnswerFileReadWrite::RandomAnswerToAnswer(c.shown, c.order), c.expect)
            << c.shown << " " << c.order;
}

// Splitting at "#" gives one item more than there are separators, so empty parts are kept at the
// start, middle and end, and empty text gives one empty item. Parallel lists depend on this to
// keep their rows aligned.
TEST(AnswerFileRules, ConvrtStrToList) {
    struct Case {
        const char* text;
        std::vector<std::string> expect;
    } cases[] = {
        {"", {""}}, {"#", {"", ""}}, {"a#b", {"a", "b"}}, {"a#", {"a", ""}}, {"a##b", {"a", "", "b"}}};
    for (const auto& c : cases) {
        // The old item must be gone afterwards: the call replaces the list's content and does not
        // append to it.
        std::vector<std::string> l = {"old"};
        TAnswerFileReadWrite::ConvrtStrToList(c.text, l);
        EXPECT_EQ(l, c.expect) << c.text;
    }
}

}  // namespace
}  // namespace qx
