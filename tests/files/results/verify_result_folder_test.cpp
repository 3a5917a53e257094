// The paper structure file, the answer INI files, their verification codes and the checks of an
// examinee's result folder.
#include "base/paths.h"
#include "files/answers/answer_result.h"
#include "files/crypto/cipher_md5.h"
#include "files/results/stu_rlt_file_verify.h"
#include "files/support/answer_fixture.h"
#include "platform/storage/temp_files.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

namespace qx {
namespace {

using test::AnswerFilesTest;

// Runs a result-folder checker against real files: each case writes paper files, answer INI files
// or saved records through the base fixture, calls the checker and compares return values, error
// texts and log lines. The two helpers feed the later cases: writeAnswerIni makes single
// enciphered answers for the code tests, and resultFolder makes a folder that passes, which the
// last case then damages piece by piece. The session factor given when a code or record is written
// has to be given again when it is checked. Many cases end by asserting that tempLeft() is empty,
// because deciphered copies must not outlive the call that made them.
class VerifyTest : public AnswerFilesTest {
protected:
    // An answer INI file of one question, enciphered, with its verification code.
    std::string writeAnswerIni(const std::string& rel, const std::string& answer) {
        TMemIniFile ini;
        ini.WriteString("data", "PermitcardId", "20260001");
        ini.WriteString("data", "QuestID", "Q");
        ini.WriteString("data", "Answer", answer);
        // The code is computed before the Verify key exists in the INI, since the argument is
        // evaluated before WriteString runs.
        ini.WriteString("data", "Verify", TStuRltFileVerifyExt::CalcVerifyCode(factor, cst_verifycode, ini));
        std::string p = write(rel, ini.GetText());
        // EXPECT is needed here because a gtest ASSERT cannot be used in a function that returns a
        // value; the path is returned even when enciphering fails.
        EXPECT_TRUE(checker->EncryQuestFile(p));
        return p;
    }
    // A complete result folder: paper file, latest answer record, hand-in answer and state.
    void resultFolder(const std::string& stu) {
        writePaperFile(stu + "/Paper.qtx", paperKeys());
        // The three records differ in operation and command code, and all are saved with the
        // fixture's factor, so a check under another factor fails on them.
        saveRecord(path(stu + "/Quest.qtx"), CN_Oper_AnswerChanged, CN_Cmd_Answer);
        saveRecord(path(stu + "/answer.qtx"), CN_Oper_HandPaper, CN_Cmd_Answer);
        saveRecord(path(stu + "/status.qtx"), CN_Oper_StuState, CN_Cmd_StuState);
    }
};

TEST_F(VerifyTest, PaperFileIsEncipheredInPlaceAndReadFromAPrivateCopy) {
    std::string p = writePaperFile("stu/Paper.qtx", paperKeys());
    // The key name must not be readable in the stored bytes, which shows that the file was
    // enciphered.
    EXPECT_EQ(read(p).find("Permitcardid"), std::string::npos);

    TPaperInfo info;
    // The last argument asks for deciphering first; the plain file further down is read with
    // false.
    ASSERT_TRUE(checker->ReadPaperInfo(p, info, true));
    EXPECT_EQ(info.Permitcardid, "20260001");
    EXPECT_EQ(info.PaperID, "P01");
    EXPECT_EQ(info.questnum, 3);
    EXPECT_EQ(info.QuestListIndex2, "Q1#Q2#C1#C1");
    EXPECT_EQ(info.LeftTime, 3600);
    EXPECT_EQ(info.DelTime, 60);
    EXPECT_EQ(info.ExamType, 1);
    EXPECT_EQ(info.ExamMode, 0);
    EXPECT_EQ(info.serverstarttime, "20260102090000");
    ASSERT_TRUE(info.lstQuestOption);
    // Empty options keep their place, so options and types both have four entries and stay aligned
    // by index.
    EXPECT_EQ(*info.lstQuestOption, (std::vector<std::string>{"CABD", "BA", "", ""}));
    EXPECT_EQ(*info.lstQuestType, (std::vector<std::string>{"1", "3", "71", "74"}));
    EXPECT_TRUE(tempLeft().empty());
    // Init drops the lists and empties the strings, so the next read into the same struct cannot
    // pass on leftovers from this one.
    QX_TPaperInfo_Init(info);
    EXPECT_FALSE(info.lstQuestID);
    EXPECT_EQ(info.PaperID, "");

    // Missing keys take their defaults; a plain file reads without deciphering.
    std::string plain = write("plain.qtx", "[data]\nPermitcardid=9\n");
    ASSERT_TRUE(checker->ReadPaperInfo(plain, info, false));
    EXPECT_EQ(info.ExamMode, 1);
    EXPECT_EQ(info.OrderID, 0);
    // A missing list key gives an allocated but empty list, whereas after QX_TPaperInfo_Init the
    // pointer itself is null. Callers have to tell the two apart.
    EXPECT_TRUE(info.lstQuestID && info.lstQuestID->empty());

    EXPECT_FALSE(checker->ReadPaperInfo(path("none.qtx"), info, true));
}

TEST_F(VerifyTest, EncipherAndDecipherInPlace) {
    std::string p = write("f.qtx", "[data]\nA=1\n");
    ASSERT_TRUE(checker->EncryQuestFile(p));
    EXPECT_NE(read(p), "[data]\nA=1\n");
    ASSERT_TRUE(checker->DecryQuestFile(p));
    EXPECT_EQ(read(p), "[data]\nA=1\n");
    // A caller's own key can replace the default one; the same key is then passed to both calls.
    ASSERT_TRUE(checker->EncryQuestFile(p, "own key"));
    ASSERT_TRUE(checker->DecryQuestFile(p, "own key"));
    EXPECT_EQ(read(p), "[data]\nA=1\n");
    // A file that is not in the enciphered form is left as it is.
    EXPECT_FALSE(checker->DecryQuestFile(p));
    EXPECT_EQ(read(p), "[data]\nA=1\n");
    EXPECT_FALSE(checker->DecryQuestFile(path("none.qtx")));
    EXPECT_TRUE(tempLeft().empty());
}

TEST_F(VerifyTest, VerificationCodeDependsOnValuesAndFactor) {
    std::string p = writePaperFile("Paper.qtx", paperKeys());
    std::string stored = checker->ReadVerifyCode(cst_verifycode, p);
    // 32 characters is the length of an MD5 digest printed in hex.
    EXPECT_EQ(stored.size(), 32u);
    // For a paper file the code is read with cst_verifycode but recomputed with cst_stuverifycode.
    // Answer files use cst_verifycode for both.
    EXPECT_EQ(checker->ReCalcVerifyFileCode(factor, cst_stuverifycode, p), stored);
    // A kind the checker does not know gives an empty code instead of an error, so callers must
    // not take two empty codes for a match.
    EXPECT_EQ(checker->ReCalcVerifyFileCode(factor, 3, p), "");
    EXPECT_EQ(checker->ReadVerifyCode(3, p), "");

    EXPECT_NE(checker->ReCalcVerifyFileCode("another session", cst_stuverifycode, p), stored);

    // The code is taken over the listed keys whatever their case; other keys do not count.
    TMemIniFile a, b;
    a.WriteString("data", "permitcardid", "1");
    // GroupName is not a listed key, so this extra value must leave the two codes equal.
    a.WriteString("data", "GroupName", "x");
    b.WriteString("data", "PERMITCARDID", "1");
    EXPECT_EQ(TStuRltFileVerifyExt::CalcVerifyCode(factor, cst_stuverifycode, a),
              TStuRltFileVerifyExt::CalcVerifyCode(factor, cst_stuverifycode, b));
    // LeftTime is a listed key, and adding it to one side only makes the codes differ.
    b.WriteString("data", "LeftTime", "1");
    EXPECT_NE(TStuRltFileVerifyExt::CalcVerifyCode(factor, cst_stuverifycode, a),
              TStuRltFileVerifyExt::CalcVerifyCode(factor, cst_stuverifycode, b));
    EXPECT_EQ(TStuRltFileVerifyExt::CalcVerifyTextLength(factor, cst_stuverifycode, a),
              1 + 15 + factor.size());
    EXPECT_TRUE(tempLeft().empty());
}

TEST_F(VerifyTest, SmallReaders) {
    std::string p = writePaperFile("Paper.qtx", paperKeys());
    // This list ends in S1 and S2, while QuestListIndex2 of the same paper, checked in the first
    // test, has C1 twice in those places.
    EXPECT_EQ(checker->ReadQuestList(p), (std::vector<std::string>{"Q1", "Q2", "S1", "S2"}));
    EXPECT_EQ(checker->ReadQuestOrder(p), "1#2#3#4");
    // Section and key are found whatever their case: DATA and paperid reach the PaperID value.
    EXPECT_EQ(checker->ReadsIdent(p, "DATA", "paperid", true), "P01");
    // Without deciphering, the enciphered text holds no such key and the result is empty.
    EXPECT_EQ(checker->ReadsIdent(p, "data", "PaperID", false), "");
    // Only the value is emptied and the key stays. An empty question list is reported like a
    // missing file, not as a list with no entries.
    auto keys = paperKeys();
    for (auto& [k, v] : keys)
        if (k == "QuestListIndex") v.clear();
    std::string empty = writePaperFile("Empty.qtx", keys);
    EXPECT_FALSE(checker->ReadQuestList(empty));
    EXPECT_FALSE(checker->ReadQuestList(path("none.qtx")));

    nlohmann::json info = checker->ReadVerifyInfo(p);
    // The whole object is compared, so an additional field would fail the test as well as a
    // missing one.
    EXPECT_EQ(info, (nlohmann::json{
                        {"chc", "12"}, {"serverstarttime", "20260102090000"}, {"permitcardid", "20260001"}}));
    EXPECT_TRUE(checker->ReadVerifyInfo(path("none.qtx")).is_null());

    std::string answer = writeAnswerIni("a.qtx", "B");
    write("a.qtx.plain", "[data]\nWholeLeft=77\n");
    EXPECT_EQ(checker->ReadWholeLeftTime(path("a.qtx.plain"), false), "77");
    EXPECT_EQ(checker->ReCalcVerifyFileCode(factor, cst_verifycode, answer),
              checker->ReadVerifyCode(cst_verifycode, answer));
    EXPECT_TRUE(tempLeft().empty());

    std::vector<std::string> list;
    EXPECT_TRUE(TStuRltFileVerifyExt::StrtoList("a,,b", list, ','));
    // Empty parts are kept: "a,,b" gives three entries, which matters where position identifies
    // the question.
    EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SpliteString("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
    // A separator at the end adds an empty last part, and splitting an empty string gives one
    // empty part, not an empty list.
    EXPECT_EQ(SpliteString("a::b::", "::"), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(SpliteString("", "::"), (std::vector<std::string>{""}));
}

TEST_F(VerifyTest, VerifyInfo2KeepsAPrivateDecipheredCopyForTheCaller) {
    std::string p = writePaperFile("Paper.qtx", paperKeys());
    std::string dec;
    // 99 is a marker value, so the Ok code below must have been written by the call.
    int result = 99;
    nlohmann::json info = checker->ReadVerifyInfo2(p, dec, result);
    EXPECT_EQ(result, CN_VerifyInfo_Ok);
    EXPECT_EQ(info["LocalIP"], "10.0.0.5");
    ASSERT_FALSE(dec.empty());
    struct stat st {};
    ASSERT_EQ(::stat(dec.c_str(), &st), 0);
    // The mask keeps the permission bits only; 0600 lets just the owner read and write the
    // deciphered text.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_THAT(read(dec), ::testing::HasSubstr("Permitcardid=20260001"));
    // The kept copy serves the other readers and stays for the caller.
    EXPECT_EQ(checker->ReadVerifyCode(cst_verifycode, path("gone.qtx"), dec),
              checker->ReCalcVerifyFileCode(factor, cst_stuverifycode, path("gone.qtx"), dec));
    // Readers that are handed the copy do not delete it; removing it is left to the caller.
    EXPECT_TRUE(std::filesystem::exists(dec));
    EXPECT_EQ(tempLeft(), std::vector<std::string>{dec});

    // On failure dec is emptied, so a caller that still has to delete an earlier copy must save
    // its path before using the variable again.
    EXPECT_TRUE(checker->ReadVerifyInfo2(path("none.qtx"), dec, result).is_null());
    EXPECT_EQ(result, CN_VerifyInfo_Missing);
    EXPECT_EQ(dec, "");
    write("plain.qtx", "[data]\nch=1\n");
    // A file in clear text exists but cannot be deciphered, and gets a different code from a
    // missing one.
    EXPECT_TRUE(checker->ReadVerifyInfo2(path("plain.qtx"), dec, result).is_null());
    EXPECT_EQ(result, CN_VerifyInfo_DecryptFailed);
}

TEST_F(VerifyTest, VerifyInfo3SummarisesARecordOrReportsItsFailure) {
    TAnswerResult r(state, factor);
    r.FExamTime = 12;
    r.FPermitcardId = "20260001";
    r.FCurQuestionId = "Q2";
    r.FLocalIp = "10.0.0.5";
    r.FCmdType = 0;
    r.FWholeTimeLeft = 300;
    // Split at #, "A##" has three answers of which one is filled: 1 of 3 gives the progress of 33
    // expected below.
    r.SetAnswert("A##");
    r.FCurAnswerTime = EncodeDateTime(2026, 1, 2, 9, 30, 15);
    r.FOrderID = 2;
    r.FOperation = CN_Oper_FirstRecord;
    r.FLogList = "0,46000.1,start";
    ASSERT_TRUE(r.SaveToFile(path("Quest.qtx"), false));

    std::unique_ptr<TAnswerResult> loaded;
    nlohmann::json j = checker->ReadVerifyInfo3(factor, path("Quest.qtx"), loaded);
    ASSERT_TRUE(loaded);
    // JSON comparison respects types: most numbers are expected as strings, such as "300" for
    // lefttime, but OrderID is a number and Start a boolean.
    EXPECT_EQ(j, (nlohmann::json{{"chc", "12"},
                                 {"permitcardid", "20260001"},
                                 {"QuestionId", "Q2"},
                                 {"LocalIP", "10.0.0.5"},
                                 {"cmdtype", "0"},
                                 {"lefttime", "300"},
                                 {"progress", "33"},
                                 {"examtime", "2026-01-02 09:30:15"},
                                 {"OrderID", 2},
                                 {"Start", true}}));

    j = checker->ReadVerifyInfo3("other", path("Quest.qtx"), loaded);
    EXPECT_TRUE(j.is_null());
    // After a failed load the summary is null but the record object is kept, because it carries
    // the reason.
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->QX_LastErrMsg, "加载失败原因：自校验失败");
    // The record that does not load is logged with its file and reason.
    ASSERT_EQ(checkerLog->lines.size(), 1u);
    EXPECT_EQ(checkerLog->lines[0].source, "TStuRltFileVerifyExt.ReadVerifyInfo3");
    EXPECT_EQ(checkerLog->lines[0].text, path("Quest.qtx") + " 加载失败原因：自校验失败");
    EXPECT_TRUE(checker->ReadVerifyInfo3("other", path("none.qtx"), loaded).is_null());
    // For a missing file the pointer is reset, so callers must test it before reading an error
    // message from it.
    EXPECT_FALSE(loaded);
}

TEST_F(VerifyTest, PaperFileValidityCodes) {
    // Builds the paper keys with the given exam mode and order number 2, working on a fresh copy
    // each time so the variants do not affect each other.
    auto mode = [&](const std::string& m) {
        auto k = paperKeys();
        for (auto& [key, v] : k) {
            if (key == "ExamMode") v = m;
            if (key == "OrderID") v = "2";
        }
        return k;
    };
    std::string formal = writePaperFile("formal.qtx", mode("0"));
    std::string mock = writePaperFile("mock.qtx", mode("1"));
    std::string plain = write("plain.qtx", "[data]\npermitcardid=20260001\n");
    // Expected codes: 1 valid, -1 other permit number, -2 formal paper in a mock exam, -3 mock
    // paper in a formal exam, -4 file missing, -5 not enciphered. The plain file carries the right
    // permit number, so its -5 comes from its form alone.
    struct Case {
        std::string file, permit;
        bool mockExam;
        int expect;
    } cases[] = {
        {formal, "20260001", false, 1},  {mock, "20260001", true, 1},
        {formal, "20269999", false, -1}, {formal, "20260001", true, -2},
        {mock, "20260001", false, -3},   {path("none.qtx"), "20260001", false, -4},
        {plain, "20260001", false, -5},
    };
    for (const auto& c : cases) {
        // The marker is set again in each round, so a 2 left from an earlier case cannot satisfy
        // the check below.
        int order = -7;
        EXPECT_EQ(checker->PaperFileIsValid(c.file, c.permit, c.mockExam, order), c.expect) << c.file;
        if (c.expect == 1) {
            EXPECT_EQ(order, 2);
        }
    }
    EXPECT_TRUE(checker->PaperFileIsValid(formal, "20260001"));
    // A number that is merely the beginning of the right one is refused. This form answers true or
    // false; the negative codes of the other form would count as true in a condition.
    EXPECT_FALSE(checker->PaperFileIsValid(formal, "2026000"));
    EXPECT_FALSE(checker->PaperFileIsValid(plain, "20260001"));
    EXPECT_TRUE(tempLeft().empty());
}

TEST_F(VerifyTest, AnswerFilesOfAFolderKeepTheLatestPerQuestion) {
    // The files are empty because selection goes by name alone: number, question and time, joined
    // by underscores. The times have equal width, so text order is time order.
    write("stu/Q1/12_Q1_20260102090000001.qtx", "");
    write("stu/Q1/12_Q1_20260102090000002.qtx", "");
    write("stu/Q2/12_Q2_20260102090000009.qtx", "");
    write("stu/Q2/12_Q2_20260102090000010.qtx", "");  // ordinal: "...010" > "...009"
    write("stu/12_Q3_answer.qtx", "");                // the hand-in copy
    write("stu/12_Q4_2026 0102.qtx", "");             // a blank makes four parts
    write("stu/12_Q5_1.txt", "");
    write("stu/Paper.qtx", "");
    std::vector<std::string> list;
    ASSERT_TRUE(checker->GetStuRltFileList(path("stu/"), list));
    EXPECT_EQ(list, (std::vector<std::string>{path("stu/Q1/12_Q1_20260102090000002.qtx"),
                                              path("stu/Q2/12_Q2_20260102090000010.qtx")}));
    // The folder exists but holds nothing, so the failure comes from the lack of files, not from a
    // missing directory.
    std::filesystem::create_directories(path("none"));
    list.clear();
    EXPECT_FALSE(checker->GetStuRltFileList(path("none"), list));
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(checkerLog->lines.size(), 1u);
    EXPECT_EQ(checkerLog->lines[0].text, "试题目录无文件，校验失败 ,dir:" + path("none"));

    // A checker made with another extension lists only the files of that one.
    write("stu/Q1/12_Q1_20260102090000003.abc", "");
    // The .abc file has the latest time for Q1, yet it did not count for the first checker; this
    // one sees it and nothing else.
    TAnswerFileSettings abc;
    abc.QuestFileExt = ".abc";
    const TStuRltFileVerifyExt other(factory, *temp, abc);
    list.clear();
    ASSERT_TRUE(other.GetStuRltFileList(path("stu/"), list));
    EXPECT_EQ(list, (std::vector<std::string>{path("stu/Q1/12_Q1_20260102090000003.abc")}));
}

TEST_F(VerifyTest, CombinedCodeAndCollectedAnswers) {
    writePaperFile("stu/paper.qtx", paperKeys());
    writeAnswerIni("stu/Q1/12_Q1_20260102090000001.qtx", "C");
    // This later answer replaces C from the file above, so Q1 enters the combined code and the
    // collected answers as D.
    writeAnswerIni("stu/Q1/12_Q1_20260102090000005.qtx", "D");
    writeAnswerIni("stu/S2/12_S2_20260102090000003.qtx", "A");
    std::vector<std::string> codes;
    std::string all = checker->GetAllVerifyCode(factor, path("stu"), &codes);
    ASSERT_EQ(all.size(), 32u);
    std::string q1 =
        checker->ReCalcVerifyFileCode(factor, cst_verifycode, path("stu/Q1/12_Q1_20260102090000005.qtx"));
    std::string s2 =
        checker->ReCalcVerifyFileCode(factor, cst_verifycode, path("stu/S2/12_S2_20260102090000003.qtx"));
    std::string paper = checker->ReCalcVerifyFileCode(factor, cst_stuverifycode, path("stu/paper.qtx"));
    // The combined code is the digest of the printed codes joined without separators, questions
    // first and paper last; another order would give another code.
    EXPECT_EQ(all, MD5Print(MD5String(q1 + s2 + paper)));
    EXPECT_EQ(codes, (std::vector<std::string>{"[files]", "12_Q1_20260102090000005.qtx=" + q1,
                                               "12_S2_20260102090000003.qtx=" + s2, "[paper]",
                                               "paper.qtx=" + paper, "StuVerify=" + all}));

    ASSERT_TRUE(checker->WriteTestData(factor, path("stu"), path("test.ini")));
    EXPECT_EQ(TMemIniFile(path("test.ini")).ReadString("data", "stuverify", ""), all);

    ASSERT_TRUE(checker->SaveAllAnswer(factor, path("stu"), &codes));
    // The vector still held the report of the earlier call, and its old lines must be gone.
    EXPECT_EQ(codes, std::vector<std::string>{"[files]"});
    TAnswerResult answers(state, factor);
    ASSERT_TRUE(answers.LoadFromFile(path("stu/Answer.qtx")));  // written in the canonical spelling
    // The paper lists Q1, Q2, S1 and S2. With D for Q1, A for S2 and nothing for the two between,
    // joining by # gives "D###A".
    EXPECT_EQ(answers.GetAnswertStr(), "D###A");

    std::filesystem::create_directories(path("nopaper"));
    // Without answers or paper there is no code, and the result is empty.
    EXPECT_EQ(checker->GetAllVerifyCode(factor, path("nopaper"), &codes), "");
    EXPECT_FALSE(checker->SaveAllAnswer(factor, path("nopaper"), nullptr));
    EXPECT_TRUE(tempLeft().empty());
}

TEST_F(VerifyTest, ResultFolderCheckStopsAtTheFirstFault) {
    resultFolder("stu");
    std::string err;
    EXPECT_TRUE(checker->StuPathIsValid(factor, path("stu/"), "20260001", err)) << err;
    EXPECT_TRUE(checker->StuPathIsValid(factor, path("stu"), "20260001", err)) << err;
    EXPECT_FALSE(checker->StuPathIsValid(factor, path("stu"), "20269999", err));
    EXPECT_EQ(err, "试卷结构文件无效！");
    // The extra argument 1 makes the check want paper01.qtx, which does not exist until it is
    // copied below, so the paper is reported as invalid.
    EXPECT_FALSE(checker->StuPathIsValid(factor, path("stu"), "20260001", err, 1));
    EXPECT_EQ(err, "试卷结构文件无效！");
    std::filesystem::copy_file(path("stu/Paper.qtx"), path("stu/paper01.qtx"));
    EXPECT_TRUE(checker->StuPathIsValid(factor, path("stu"), "20260001", err, 1)) << err;

    struct Case {
        const char* file;
        const char* missing;
        const char* invalid;
    } cases[] = {{"Quest.qtx", "试题作答文件不存在！", "试题作答文件无效！"},
                 {"answer.qtx", "交卷答案文件不存在！", "交卷答案文件无效！"},
                 {"status.qtx", "状态文件不存在！", "状态文件无效！"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string f = path(std::string("stu/") + c.file);
        std::string good = read(f);
        // Cutting off the last three bytes leaves a file that exists but does not load, which
        // gives the invalid text, not the missing one.
        write(std::string("stu/") + c.file, good.substr(0, good.size() - 3));
        EXPECT_FALSE(checker->StuPathIsValid(factor, path("stu"), "20260001", err));
        EXPECT_EQ(err, c.invalid);
        std::filesystem::remove(f);
        EXPECT_FALSE(checker->StuPathIsValid(factor, path("stu"), "20260001", err));
        EXPECT_EQ(err, c.missing);
        // The intact bytes go back so that the next round has one fault only; otherwise the check
        // would stop at this file again.
        write(std::string("stu/") + c.file, good);
    }
    // Records of another session do not load.
    EXPECT_FALSE(checker->StuPathIsValid("another session", path("stu"), "20260001", err));
    // The differing factor shows up at the question record, not at the paper file.
    EXPECT_EQ(err, "试题作答文件无效！");
    // Failed checks leave early, and they too must remove their deciphered copies.
    EXPECT_EQ(tempLeft().size(), 0u);
}

}  // namespace
}  // namespace qx
