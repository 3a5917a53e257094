// Session controller set-up: flow numbers and the board's tile numbers, the paper structure file
// (golden text read back by its readers), its tries and the folder checks.
#include <gmock/gmock.h>

#include <filesystem>
#include <set>

#include "files/answers/answer_file_rw.h"
#include "model/config/ini_reader_writer.h"
#include "model/contracts/client_intf.h"
#include "model/exam/paper_answer.h"
#include "session/support/main_ctrl_fixture.h"

namespace {

namespace fs = std::filesystem;
using qxtest::PartSpec;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Five questions that give six flow numbers: Q1 takes 0, the two sub-questions of C1 (type 7) take
// 1 and 2, and Q3 to Q5 take 3 to 5. G2 has no questions and a line break inside its name, so the
// tests also cover a part without tiles and a name that must fit on one line of the file. Many
// expected values below depend on these exact entries.
std::vector<PartSpec> SmallPaper() {
    return {{"G1", "第一部分", {{"Q1", 1, 0, "BADC", 2}, {"C1", 7, 2}}},
            {"G2", "第二\r\n部分", {}},
            {"G3", "第三部分", {{"Q3", 4, 0, "", 2.5}, {"Q4", 5, 0, "", 10}, {"Q5", 3, 0, "AB", 1}}}};
}

// The deciphered paper structure file, one "key=value" line per entry as stored.
std::vector<std::string> PlainLines(const qx::TStuRltFileVerifyExt& checker, const std::string& file,
                                    const std::string& scratch) {
    // Deciphering rewrites the file it is given, so it works on a copy. The original stays
    // enciphered for the readers that are tried on it afterwards.
    fs::copy_file(file, scratch, fs::copy_options::overwrite_existing);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(checker.DecryQuestFile(scratch));
    std::vector<std::string> lines;
    qx::TMemIniFile(scratch).GetStrings(lines);
    return lines;
}

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class SetupTest : public qxtest::MainCtrlTest {};

// The controller writes enciphered answer files and check codes: without its services, the
// cipher among them, or the run's way, it is refused when made rather than failing mid-exam.
TEST_F(SetupTest, AControllerWithoutItsServicesIsRefused) {
    // Each entry takes away exactly one required thing from an otherwise complete set, so a throw
    // can be traced to that one. The last leaves the run rules unsettled instead of clearing a
    // pointer.
    const std::function<void(qx::TMainCtrlDeps&)> drops[] = {
        [](qx::TMainCtrlDeps& d) { d.clock = nullptr; },
        [](qx::TMainCtrlDeps& d) { d.session = nullptr; },
        [](qx::TMainCtrlDeps& d) { d.presenter = nullptr; },
        [](qx::TMainCtrlDeps& d) { d.encrypt = nullptr; },
        [](qx::TMainCtrlDeps& d) { d.tempFiles = nullptr; },
        [](qx::TMainCtrlDeps& d) { d.integrityFactor = nullptr; },
        [](qx::TMainCtrlDeps& d) { d.resultChecker = nullptr; },
        [](qx::TMainCtrlDeps& d) { d.way = qx::TRunRules{}; }};
    // Builds a new, complete set on each call, so what one entry drops is back for the next. The
    // drop has to come after FillNoOps, which would otherwise fill the gap again.
    const auto complete = [this] {
        qx::TMainCtrlDeps d;
        d.way = session.Run();
        d.integrityFactor = &integrityFactor;
        d.resultChecker = &resultChecker;
        qxtest::FillNoOps(d);
        return d;
    };
    // The complete set has to be accepted first; without this check the throws below could come
    // from something else that all the sets lack.
    EXPECT_NO_THROW(qx::TMainCtrl(complete(), settings));
    for (const auto& drop : drops) {
        qx::TMainCtrlDeps d = complete();
        drop(d);
        EXPECT_THROW(qx::TMainCtrl(d, settings), std::invalid_argument);
    }
}

TEST_F(SetupTest, FlowNumbersAndTilesOfASmallPaper) {
    // The paper has to be installed before Shown, which hands back a controller that has already
    // set up its page from it.
    Install(qxtest::MakePaper(SmallPaper()));
    auto& c = Shown();
    // The highest flow number in use is 5, so MaxQFlowID is the count of entries, one past the
    // last number.
    EXPECT_EQ(c.MaxQFlowID(), 6);
    ASSERT_EQ(c.GroupCount(), 3);
    // Panels stacked 35 apart; the empty part has a panel without tiles.
    std::vector<int> tops, tileCounts;
    for (const auto& g : c.Groups()) {
        tops.push_back(g.top);
        tileCounts.push_back(static_cast<int>(g.tiles.size()));
    }
    EXPECT_THAT(tops, ElementsAre(0, 35, 70));
    EXPECT_THAT(tileCounts, ElementsAre(3, 0, 3));
    // Every tile carries the flow number of its question, in flow order; sub-questions 1 and 2.
    std::vector<int> nums, smalls;
    for (const auto& g : c.Groups())
        for (const auto& t : g.tiles) {
            // A tile's quest is the sub-question itself for C1, not C1, so the number on the tile,
            // the one on the question and the lookup by number must all lead to the same object.
            EXPECT_EQ(t.questNum, t.quest->QFlowID) << t.quest->QuestionID;
            EXPECT_EQ(c.GetQuestByQFlowID(t.questNum), t.quest);
            nums.push_back(t.questNum);
            smalls.push_back(t.smallquestionnum);
        }
    EXPECT_THAT(nums, ElementsAre(0, 1, 2, 3, 4, 5));
    EXPECT_THAT(smalls, ElementsAre(0, 1, 2, 0, 0, 0));
    // One verification code slot per flow number, so C1 adds two and not one.
    EXPECT_EQ(c.AnsValidateCodes().size(), 6u);
    // The paper show was given the paper and this controller.
    EXPECT_EQ(show->paper, c.Paper());
    EXPECT_EQ(show->paperEvent.get(), static_cast<qx::IPaperEvent*>(&c));
    // The fake show holds -1 until it is told to show a paper; the test for an unwritable file
    // relies on the same value.
    EXPECT_NE(show->mode, -1);
}

TEST_F(SetupTest, APartOf250QuestionsGetsATileForEveryQuestion) {
    PartSpec part{"G1", "第一部分", {}};
    // Flow numbers start at 0, so the 250 single questions take 0 to 249 and the last tile must
    // carry 249.
    for (int i = 0; i < 250; ++i) part.qs.push_back({"Q" + std::to_string(i), 1, 0, "ABCD", 1});
    Install(qxtest::MakePaper({part}));
    auto& c = Shown();
    ASSERT_EQ(c.GroupCount(), 1);
    ASSERT_EQ(c.Groups()[0].tiles.size(), 250u);
    EXPECT_EQ(c.Groups()[0].tiles.back().questNum, 249);
}

TEST_F(SetupTest, SamplePracticePaperFlowNumbersAgreeWithTiles) {
    Install(qxtest::BuildSamplePaper(dir.path(), session, enc));
    auto& c = Shown();
    // Counts the expected entries from the paper alone, without the controller's numbering: a type
    // 7 question counts as its sub-questions, any other as one.
    int entries = 0;
    std::set<std::string> keys;
    for (const auto& q : c.Paper()->QuestionList) {
        auto* comp = dynamic_cast<qx::TCompagesQuestion*>(q.get());
        if (q->QuestionType == 7 && comp) {
            for (const auto& s : comp->SubQuestionList) keys.insert(s->Get_QuestionKey()), ++entries;
        } else {
            keys.insert(q->Get_QuestionKey()), ++entries;
        }
    }
    EXPECT_EQ(c.MaxQFlowID(), entries);
    // The set drops duplicates, so equal sizes prove that no two entries share a question key.
    EXPECT_EQ(keys.size(), static_cast<size_t>(entries));
    // Runs on across the groups without a restart, so a gap, a repeat or numbering that begins
    // again in each part shows up at the first wrong tile.
    int expected = 0;
    for (const auto& g : c.Groups())
        for (const auto& t : g.tiles) {
            EXPECT_EQ(t.questNum, expected) << t.quest->QuestionID;
            EXPECT_EQ(t.quest->QFlowID, expected) << t.quest->QuestionID;
            ++expected;
        }
    EXPECT_EQ(expected, entries);
}

// The answer folder and the end button follow the way the controller was given, whatever way
// its session state was settled with (here the practice by hand).
TEST_F(SetupTest, FolderAndEndButtonFollowTheGivenWay) {
    struct Case {
        const char* name;
        qx::TRunWay way;
        bool byLauncher;
        const char* dataFolder;
        bool endPreview;
    };
    const Case cases[] = {
        {"practice by hand", qx::TRunWay::Practice, false, "tmp", true},
        {"practice from the launcher", qx::TRunWay::Practice, true, "tmp", false},
        {"offline pack", qx::TRunWay::OfflinePack, true, "data", false},
    };
    Install(qxtest::MakePaper(SmallPaper()));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // These rules are settled apart from the session's own. If the controller asked the
        // session for its way, the offline pack case would look in tmp and fail.
        qx::TRunRules given;
        ASSERT_TRUE(given.Settle(k.way, k.byLauncher));
        qx::TMainCtrlDeps d;
        d.clock = &clock;
        d.session = &session;
        d.integrityFactor = &integrityFactor;
        d.resultChecker = &resultChecker;
        d.way = given;
        d.presenter = &presenter;
        d.encrypt = enc;
        d.paperShow = show;
        d.config = &config;
        // Called last so that it fills only what is still unset; the members given above must
        // survive it.
        qxtest::FillNoOps(d);
        qx::TMainCtrl c(d, settings);
        ASSERT_TRUE(c.ShowPage());
        EXPECT_EQ(c.PaperFile(), dir.file(k.dataFolder) + "/UpPath/2026010001/Paper.qtx");
        // Only practice by hand shows the end button. The launcher's practice shares its tmp
        // folder but not its button, so neither result can be derived from the other.
        EXPECT_EQ(c.EndPreviewVisible(), k.endPreview);
    }
}

TEST_F(SetupTest, GoldenPaperFileReadBackByItsReaders) {
    Install(qxtest::MakePaper(SmallPaper()));
    // Times and exam type are set before Shown, because the file is written during set-up and
    // takes the values that hold then.
    session.g_StuExamInfo->Set_LeftTime1(5400);
    session.g_StuExamInfo->Set_DelTime(60);
    session.g_StuExamInfo->ExamType = 2;
    auto& c = Shown();
    const std::string file = c.PaperFile();
    EXPECT_EQ(file, dir.file("tmp") + "/UpPath/2026010001/Paper.qtx");
    // Enciphered on disk.
    std::string raw;
    ASSERT_TRUE(qx::ReadFileBytes(file, raw));
    // Key names are plain ASCII, so finding one in the raw bytes would mean the file was stored as
    // readable text.
    EXPECT_EQ(raw.find("Permitcardid"), std::string::npos);

    const auto lines = PlainLines(resultChecker, file, dir.file("plain.ini"));
    qx::TMemIniFile plain(dir.file("plain.ini"));
    // These two values are taken from the file itself and put into the expected text, which alone
    // would prove nothing about them; they are checked separately after the comparison.
    const std::string verify = plain.ReadString("data", "Verify", "");
    const std::string datasize = plain.ReadString("data", "datasize", "");
    EXPECT_EQ(verify.size(), 32u);
    // The order of the lines counts as well as their content. The lists have six entries, with C1
    // standing twice, while questnum counts C1 once and gives 5. The empty G2 appears in
    // GroupName, with its line break removed, but not in GroupIndex. Without options, Q3 writes an
    // empty field and Q4 a 0, which gives the ## followed by 0 in Questlistoptions.
    EXPECT_THAT(lines, ElementsAreArray(std::vector<std::string>{
                           "[data]",
                           "Permitcardid=2026010001",
                           "OrderID=1",
                           "PaperID=P1",
                           "Paraid=7",
                           "questnum=5",
                           "QuestOrder=1#3#4#1#3#6",
                           "QuestListIndex=Q1#C1#C1#Q3#Q4#Q5",
                           "Questlistoptions=BADC#BADC#BADC##0#AB",
                           "QuestTypeList=1#71#71#4#5#3",
                           "QuestScoreList=2#1.5#1.5#2.5#10#1",
                           "Verify=" + verify,
                           "CH=0",
                           "serverstarttime=2026-01-01 08:00:00",
                           "datasize=" + datasize,
                           "PaperCode=PC1",
                           "LocalIp=127.0.0.1",
                           "GroupIndex=G1#G1#G1#G3#G3#G3",
                           "GroupName=第一部分#第二部分#第三部分",
                           "QuestMain=Q1#C1#C1#Q3#Q4#Q5",
                           "QuestOrderId=0#1#2#2#2#2",
                           "ExamMode=0",
                           "LeftTime=5400",
                           "DelTime=60",
                           "ExamType=2",
                           "PaperType=0",
                           "QuestTypeList2=0#70#70#0#0#0",
                           "QuestExamTimeList=0#70#70#0#0#0",
                           "QuestLabelList=LQ1#LC1_1#LC1_2#LQ3#LQ4#LQ5",
                           "",
                       }));
    // The code is the one the readers recompute; datasize is the length of the text it covers.
    EXPECT_EQ(resultChecker.ReCalcVerifyFileCode(integrityFactor.Get(), qx::cst_stuverifycode, file), verify);
    EXPECT_EQ(datasize, std::to_string(qx::TStuRltFileVerifyExt::CalcVerifyTextLength(
                            integrityFactor.Get(), qx::cst_stuverifycode, plain)));

    qx::TPaperInfo info;
    // Reads the enciphered original, not the plain copy, and must split the # lists back into six
    // entries each, with C1 repeated.
    ASSERT_TRUE(resultChecker.ReadPaperInfo(file, info, true));
    EXPECT_EQ(info.Permitcardid, "2026010001");
    EXPECT_EQ(info.questnum, 5);
    EXPECT_EQ(info.LeftTime, 5400);
    EXPECT_THAT(*info.lstQuestID, ElementsAre("Q1", "C1", "C1", "Q3", "Q4", "Q5"));
    EXPECT_THAT(*info.lstQuestType, ElementsAre("1", "71", "71", "4", "5", "3"));
    EXPECT_TRUE(resultChecker.PaperFileIsValid(file, "2026010001"));

    // The resume reader rebuilds the same entries from the deciphered file.
    std::unique_ptr<qx::TStuPaper> back;
    qx::TAnswerFileReadWrite rw(nullptr);
    ASSERT_TRUE(rw.ReadPaperQtx(dir.file("plain.ini"), back));
    std::set<std::string> keys;
    for (const auto& [k, a] : back->PaperAnswer()->AnswerList()) keys.insert(k);
    // Type 7 questions are skipped because the file has entries only for their sub-questions, so
    // C1 itself has no key to find. The check goes one way: extra keys in the rebuilt paper would
    // not fail it.
    for (const auto& [k, a] : stuPaper->PaperAnswer()->AnswerList())
        if (a->Question->QuestionType != 7) {
            EXPECT_TRUE(keys.count(k)) << k;
        }
}

TEST_F(SetupTest, PureRulesOfTheFile) {
    struct OrderCase {
        std::string in, out;
    };
    // The result is each item's rank, not its value. In 3#1,1#1,2#2 the sorted order is 1,1 then
    // 1,2 then 2 then 3, so the first item becomes 4 and the rest 1, 2 and 3. An item that is not
    // a number ranks before 2, and empty input stays empty.
    for (const auto& [in, out] : std::vector<OrderCase>{{"3#1,1#1,2#2", "4#1#2#3"}, {"x#2", "1#2"}, {"", ""}})
        EXPECT_EQ(qx::CalQuestOrder(in), out) << in;

    struct StuNoCase {
        std::string no, ip, out;
    };
    // The last part of the address replaces as many end digits of the number: 45 turns 123456 into
    // 123445. The number stays as it is when the address has fewer than four parts or is empty, or
    // when the last part is longer than the number, as 456 is for 12.
    for (const auto& [no, ip, out] : std::vector<StuNoCase>{{"123456", "10.1.2.45", "123445"},
                                                            {"123456", "10.1.2", "123456"},
                                                            {"12", "10.1.2.456", "12"},
                                                            {"123456", "", "123456"}})
        EXPECT_EQ(qx::ChangeStuNo(no, ip), out) << no << " " << ip;

    struct TimeCase {
        int p, t, a, h, dd, m, out;
    };
    // The third row must come out as 0 although m is -5, but the fourth returns its a of -3
    // unchanged, so a negative result is not always raised to 0.
    for (const auto& c : std::vector<TimeCase>{{2, 2, 30, 5, 10, 40, 52},
                                               {1, 2, 30, 0, 10, 40, 70},
                                               {1, 1, 30, 0, 0, -5, 0},
                                               {0, 2, -3, 0, 0, 0, -3},
                                               {1, 3, 25, 0, 0, 0, 25}})
        EXPECT_EQ(qx::QX_KY_GetTimeLength2(c.p, c.t, c.a, c.h, c.dd, c.m), c.out) << c.p << "/" << c.t;

    struct ScoreCase {
        double v;
        std::string out;
    };
    // At most 15 significant digits, so 0.1 shows no binary remainder and a third stops after
    // fifteen 3s. Exponents use a capital E with no plus sign and no leading zeros.
    for (const auto& [v, out] : std::vector<ScoreCase>{{2, "2"},
                                                       {2.5, "2.5"},
                                                       {0.1, "0.1"},
                                                       {1e20, "1E20"},
                                                       {1.5e-7, "1.5E-7"},
                                                       {1.0 / 3, "0.333333333333333"}})
        EXPECT_EQ(qx::FormatScoreG(v), out) << v;
}

TEST_F(SetupTest, SingleEntryWithoutOptionsWritesABCD) {
    Install(qxtest::MakePaper({{"G1", "一", {{"Q1", 8}}}}));
    auto& c = Shown();
    ASSERT_TRUE(resultChecker.DecryQuestFile(c.PaperFile()));
    // The default for a missing key is an empty string, so a file without the entry fails here
    // too.
    EXPECT_EQ(qx::TMemIniFile(c.PaperFile()).ReadString("data", "Questlistoptions", ""), "ABCD");
}

TEST_F(SetupTest, ResumedAfterABreakWritesNoFileButNumbers) {
    Resettle(qx::TRunWay::OfflinePack, true);
    Install(qxtest::MakePaper(SmallPaper()));
    // Both mode fields are set before the controller is shown, since set-up decides from them
    // whether this is a resumed exam.
    session.g_StuExamInfo->KSMode = 1;
    session.g_StuExamInfo->KSMode0 = 1;
    const std::string old = dir.file("data") + "/UpPath/2026010001/old.txt";
    fs::create_directories(fs::path(old).parent_path());
    ASSERT_TRUE(qx::WriteFileDurable(old, "x"));
    // Restored verification codes reach the flow numbers of their questions.
    qx::TStringDictionary restored{{"Q3", "CODE3"}, {"nope", "X"}};
    restoredCodes = &restored;
    auto& c = Shown();
    EXPECT_FALSE(fs::exists(c.PaperFile()));
    // An unrelated file in the answer folder must survive, as a resumed exam still needs what was
    // saved there.
    EXPECT_TRUE(fs::exists(old));
    EXPECT_EQ(c.MaxQFlowID(), 6);
    EXPECT_EQ(c.AnsValidateCodes().at("3"), "CODE3");
    // A question without a restored code keeps an empty slot; at() would throw if the slot were
    // missing.
    EXPECT_EQ(c.AnsValidateCodes().at("0"), "");
}

TEST_F(SetupTest, EarlierFileMovedAsideWithTimeStamp) {
    Install(qxtest::MakePaper(SmallPaper()));
    // The clock is fixed so that the backup's name can be foretold: year down to second, then
    // milliseconds padded to three digits, so 89 becomes 089.
    clock.SetNow(qx::EncodeDateTime(2026, 3, 4, 5, 6, 7, 89));
    MakeCtrl();
    const std::string folder = dir.file("tmp") + "/UpPath/2026010001";
    fs::create_directories(folder);
    // The earlier file is placed before ShowPage, the step that writes the paper file and has to
    // move this one away first.
    ASSERT_TRUE(qx::WriteFileDurable(folder + "/Paper.qtx", "earlier"));
    ASSERT_TRUE(ctrl->ShowPage());
    std::string moved;
    ASSERT_TRUE(qx::ReadFileBytes(folder + "/Paper.qtx20260304050607089", moved));
    EXPECT_EQ(moved, "earlier");
    EXPECT_TRUE(fs::exists(folder + "/Paper.qtx"));
}

TEST_F(SetupTest, EarlierFileThatCannotBeMovedAsideStopsTheSetUp) {
    Install(qxtest::MakePaper(SmallPaper()));
    clock.SetNow(qx::EncodeDateTime(2026, 3, 4, 5, 6, 7, 89));
    MakeCtrl();
    const std::string folder = dir.file("tmp") + "/UpPath/2026010001";
    // The backup's name is taken by a folder that is not empty, so the move fails.
    fs::create_directories(folder + "/Paper.qtx20260304050607089/x");
    ASSERT_TRUE(qx::WriteFileDurable(folder + "/Paper.qtx", "earlier"));
    EXPECT_FALSE(ctrl->ShowPage());
    EXPECT_THAT(Boxes(), ElementsAre("ShowDelayMsg:生成试卷出错，请重新启动考生端"));
    EXPECT_EQ(presenter.calls[0].delay, 6);
    // The client is ended without the quit call that follows an unwritable file, and the earlier
    // file must keep its bytes, since it could not be saved elsewhere.
    EXPECT_THAT(calls, ElementsAre("lift", "endClient"));
    std::string kept;
    ASSERT_TRUE(qx::ReadFileBytes(folder + "/Paper.qtx", kept));
    EXPECT_EQ(kept, "earlier");
}

TEST_F(SetupTest, UnwritableFileFailsThreeTimesThenQuits) {
    Install(qxtest::MakePaper(SmallPaper()));
    settings.paperFileRetryMs = 1000;
    MakeCtrl();
    // The paper folder's place is taken by a file, so nothing can be written below it.
    fs::create_directories(dir.file("tmp") + "/UpPath");
    ASSERT_TRUE(qx::WriteFileDurable(dir.file("tmp") + "/UpPath/2026010001", "not a folder"));
    EXPECT_FALSE(ctrl->ShowPage());
    EXPECT_EQ(waited, 2000);  // two pauses between three tries, on the fake clock
    EXPECT_THAT(Boxes(), ElementsAre("ShowBooleanMsg:生成试卷结构文件失败，系统将退出，请尝试重启本系统"));
    EXPECT_THAT(calls, ElementsAre("lift", "endClient", "quit"));
    EXPECT_EQ(show->mode, -1);  // nothing shown after the failure
}

TEST_F(SetupTest, AdmissionNumbersThatLeaveTheirFolderAreRefused) {
    Install(qxtest::MakePaper(SmallPaper()));
    // An empty number would name the UpPath folder itself and ".." the data folder above it, where
    // keep.txt lies. Both kinds of slash are tried, as either can separate folders on Windows.
    for (const std::string bad : {"", "..", "../x", "a/b", "a\\b"}) {
        SCOPED_TRACE(bad);
        // The recorded calls belong to the fixture and would carry over; without this, a quit from
        // one bad number would satisfy the check for the next.
        calls.clear();
        session.g_StuExamInfo->PermitCardID = bad;
        const std::string victim = dir.file("data") + "/keep.txt";
        fs::create_directories(dir.file("data"));
        ASSERT_TRUE(qx::WriteFileDurable(victim, "x"));
        MakeCtrl();
        EXPECT_FALSE(ctrl->ClearOldData());
        EXPECT_FALSE(ctrl->ShowPage());
        EXPECT_TRUE(fs::exists(victim));
        EXPECT_THAT(calls, ::testing::Contains("quit"));
        // With no valid folder there is no path to give, so the name is empty instead of pointing
        // somewhere else.
        EXPECT_EQ(ctrl->NoteFile(), "");
    }
}

TEST_F(SetupTest, ClearOldDataRemovesBothAnswerFolders) {
    Install(qxtest::MakePaper(SmallPaper()));
    // The 42 becomes a folder level in the second answer path, under app.
    session.g_LocalParam.SetSvrKsInfo("KD", "KCH", 0, 0, 0, 42);
    MakeCtrl();
    const std::string a = dir.file("data") + "/UpPath/2026010001/x.qtx";
    const std::string b = dir.file("app") + "/UpPath/42/2026010001/y.qtx";
    for (const auto& f : {a, b}) {
        fs::create_directories(fs::path(f).parent_path());
        ASSERT_TRUE(qx::WriteFileDurable(f, "x"));
    }
    EXPECT_TRUE(ctrl->ClearOldData());
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    // Only the candidate's own folder goes; the level above it may hold other candidates' answers.
    EXPECT_TRUE(fs::exists(dir.file("app") + "/UpPath/42"));
    // The answers went to a copy first.
    std::string copied;
    for (const auto& e : fs::recursive_directory_iterator(dir.file("data") + "/UpPath/_BACKUP"))
        if (e.path().filename() == "x.qtx") {
            ASSERT_TRUE(qx::ReadFileBytes(e.path().string(), copied));
        }
    // Stays empty if the search finds no x.qtx, so a missing copy fails here. Only the copy of the
    // data folder's answers is checked.
    EXPECT_EQ(copied, "x");
}

// Without a place for the copy the earlier answers stay, and the new paper is not started over them.
TEST_F(SetupTest, ClearOldDataKeepsAnswersItCannotCopyAndThePaperIsNotStarted) {
    Install(qxtest::MakePaper(SmallPaper()));
    MakeCtrl();
    const std::string a = dir.file("data") + "/UpPath/2026010001/Quest.qtx";
    fs::create_directories(fs::path(a).parent_path());
    ASSERT_TRUE(qx::WriteFileDurable(a, "earlier answers"));
    // A plain file under the backup folder's name keeps that folder from being made, so the copy
    // has to fail.
    ASSERT_TRUE(qx::WriteFileDurable(dir.file("data") + "/UpPath/_BACKUP", "a file where the copies go"));
    EXPECT_FALSE(ctrl->ClearOldData());
    EXPECT_THAT(ctrl->ClearRefusal(), HasSubstr("未能备份"));
    // The same controller is used on purpose of the check: a failed clearing must also stop a
    // later ShowPage, not just return false itself.
    EXPECT_FALSE(ctrl->ShowPage());
    std::string kept;
    ASSERT_TRUE(qx::ReadFileBytes(a, kept));
    EXPECT_EQ(kept, "earlier answers");
    EXPECT_THAT(calls, ::testing::Contains("quit"));
}

TEST_F(SetupTest, FirstSaveOfTheExamRoomPathIsRepeatedUntilItSucceeds) {
    Resettle(qx::TRunWay::ExamRoom, false);
    Install(qxtest::MakePaper(SmallPaper()));
    qx::TRecordingDataModule dm;  // the start request is answered at once
    struct Case {
        std::vector<int> uploadRets;  // qx_upload_ret after each failed try; then success
        std::vector<bool> answers;    // retry question after a session failure
        bool testMode;
        bool shown;
        std::vector<int> notices;
        std::vector<std::string> calls;
        int waited;
    };
    // The rows in turn: two failures with -1 cost 1000 ms each and the third try succeeds; a
    // failure with 2 asks the question, and yes leads to another try after 6000 ms; the same
    // failure answered with no ends the process without waiting; in test mode the first failure
    // quits at once.
    const std::vector<Case> cases = {
        {{-1, -1}, {}, false, true, {0, 0}, {"sendStuState"}, 2000},
        {{2}, {true}, false, true, {0, 1}, {"sendStuState"}, 6000},
        {{2}, {false}, false, false, {0, 1}, {"endOwn"}, 0},
        {{-1}, {}, true, false, {0}, {"quit"}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.uploadRets));
        std::vector<int> notices;
        calls.clear();
        waited = 0;
        presenter.answers.assign(k.answers.begin(), k.answers.end());
        // Declared before the controller, like notices, because its callbacks hold references to
        // them and they must outlive it.
        size_t tries = 0;
        qx::TMainCtrlDeps d;
        d.clock = &clock;
        d.session = &session;
        d.integrityFactor = &integrityFactor;
        d.resultChecker = &resultChecker;
        d.way = session.Run();
        d.presenter = &presenter;
        d.config = &config;
        // Plays the listed failures in order and then succeeds; the upload result is left in the
        // session, where the controller looks for the reason.
        d.firstSave = [&](int& err) {
            if (tries < k.uploadRets.size()) {
                session.qx_upload_ret = k.uploadRets[tries++];
                err = 1;
                return false;
            }
            return true;
        };
        d.notifyWaitWindow = [&](int w) { notices.push_back(w); };
        d.dataModule = &dm;
        d.wait = [&](int ms) {
            // The 10 ms wait belongs to the start request that follows the save; the answer is
            // placed here so that the wait for it can end.
            if (ms == 10) dm.packs[107] = {{"startmark", "9"}, {"servertime", "46000"}};
            // sendStuState is recorded once the save has succeeded, so from then on calls is no
            // longer empty and later waits are left out of the sum.
            if (calls.empty()) waited += ms;  // the first-save stage only
        };
        d.quitStuExam = [&] { calls.push_back("quit"); };
        d.endOwnProcess = [&] { calls.push_back("endOwn"); };
        d.sendStuState = [&] {
            calls.push_back("sendStuState");
            return true;
        };
        settings.testMode = k.testMode;
        qxtest::FillNoOps(d);
        qx::TMainCtrl c(d, settings);
        EXPECT_EQ(c.ShowPage(), k.shown);
        EXPECT_EQ(notices, k.notices);
        EXPECT_EQ(calls, k.calls);
        EXPECT_EQ(waited, k.waited);
    }
    // Started in step with the invigilator machine: one failed try is enough.
    settings.syncStartExam = true;
    // The last row left test mode on, which would make the first failure quit.
    settings.testMode = false;
    qx::TMainCtrlDeps d;
    d.session = &session;
    d.integrityFactor = &integrityFactor;
    d.resultChecker = &resultChecker;
    d.way = session.Run();
    d.presenter = &presenter;
    int tries = 0;
    // Never succeeds, so ShowPage can return true only by going on without a saved path.
    d.firstSave = [&](int&) {
        ++tries;
        return false;
    };
    qxtest::FillNoOps(d);
    qx::TMainCtrl c(d, settings);
    EXPECT_TRUE(c.ShowPage());
    EXPECT_EQ(tries, 1);
}

TEST_F(SetupTest, Init2ResetsForTheNextSubject) {
    Install(qxtest::MakePaper(SmallPaper()));
    auto& c = Shown();
    // Selects a part and sets a time first, so the checks after Init2 cannot pass on values that
    // were never changed.
    c.GpOnClick(0);
    c.g_GpCurrentLeftTime = 30;
    c.Init2();
    EXPECT_EQ(c.GroupCount(), 0);
    EXPECT_EQ(c.CurrGroupIndex(), -1);
    EXPECT_EQ(c.QuestionGroupIndex(), -1);
    EXPECT_EQ(c.g_GpCurrentLeftTime, 0);
    EXPECT_EQ(c.CurrentQuest().questIndex, -1);
    ASSERT_TRUE(c.ShowPage());
    // Three groups again and not six: the second set-up starts from an empty list and still finds
    // the installed paper.
    EXPECT_EQ(c.GroupCount(), 3);
}

}  // namespace
