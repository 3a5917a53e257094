// Putting an interrupted examinee's answers back: the answer records and their copies, the
// record chosen, answers mapped back through the option order, done and mark flags, the resume
// question, the left times, part times and locks; the paper check and the offline left time.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <type_traits>

#include "base/clock.h"
#include "base/codepage.h"
#include "base/datetime.h"
#include "base/durable_file.h"
#include "base/strings.h"
#include "files/answers/answer_log.h"
#include "files/answers/answer_result.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/tk_config_info.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/exam/stu_paper.h"
#include "model/services/session_state.h"
#include "platform/storage/temp_files.h"
#include "startup/restore/paper_restore.h"
#include "startup/waitexam/qtx_left_time.h"

namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

// Records are written and read back under this one value; the offline left time test shows that a
// record opened under another value gives -1.
constexpr const char* kSpare = "6688";
constexpr const char* kAdm = "20261214001";

// One answer record as a test wants it on disk. The tests fill it by position, so the order of the
// fields matters: {{"C"}, "", 4, 1400} means one answer, no marks, file index 4 and 1400 left,
// with the defaults for the rest. A new field belongs at the end.
struct TRecordSpec {
    std::vector<std::string> answers;
    std::string marks;
    uint16_t fileIndex = 1;
    uint16_t wholeLeft = 1500;
    std::string groupLeft = "600#900";
    std::string sample = "30#abc";
    std::string locks = "1#0";
    std::string curGroup = "P2";
};

// Gives each test its own folder, session and five-question paper. A test writes records into the
// folder, builds a restore from Env() and then reads the results out of the paper, the answers and
// the session, which the restore changes in place.
class RestoreResume : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's inside this buffer, so the string must be writable and is read
        // for the folder name only after the call.
        std::string tmpl = (fs::temp_directory_path() / "qxresume.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl + "/";
        session.g_StuExamInfo = std::make_shared<qx::TStuExamInfo>();
        stu().PermitCardID = stu().StundentNo = kAdm;
        stu().bLocalRestore = true;
        session.bHasKYExamModule = false;
        // Lies under the clientDataPath that Env() hands over, with the admission number as the
        // last folder; the two paths must change together.
        folder = dir + "data/UpPath/" + kAdm + "/";
        fs::create_directories(folder);
        MakePaper();
    }
    void TearDown() override {
        // The error_code form does not throw, so a folder that cannot be removed does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    qx::TStuExamInfo& stu() { return *session.g_StuExamInfo; }

    // Appends a question to the paper and lists it under its part. The order argument counts only
    // for external questions; for another T it is dropped.
    template <class T>
    T* Add(int kind, const std::string& id, const std::string& part, const std::string& order = {}) {
        auto q = std::make_unique<T>();
        q->QuestionType = kind;
        q->QuestionID = id;
        q->ClassifyID = part;
        if constexpr (std::is_same_v<T, qx::TExternalQuestion>) q->OptionOrders = order;
        T* raw = q.get();
        // The index is taken before the question is appended, so the current size is the position
        // it is about to get. After the push it would be one too high.
        paper().OrderList[part].push_back(static_cast<int>(paper().QuestionList.size()));
        paper().QuestionList.push_back(std::move(q));
        return raw;
    }
    qx::TPaper& paper() { return *bundle.Paper(); }

    // Two parts: single choice (order CAB), judge, two fill-ins; then a multiple choice.
    void MakePaper(bool interpretation = false) {
        // Starts from a new paper, so a test can call this again for blank answers and flags.
        // References taken from paper() or Answer() before that must be fetched again.
        bundle.Set_Paper(std::make_unique<qx::TPaper>());
        for (const char* id : {"P1", "P2"}) {
            auto c = std::make_unique<qx::TClassify>();
            c->ID = id;
            paper().ClassifyList.push_back(std::move(c));
        }
        // Starting values for the sample time check: the default record holds "30#abc", so the
        // first part has 30 to set against 50 and the second has text to set against 20.
        paper().ClassifyList[0]->QuestionGroupSampleTime = 50;
        paper().ClassifyList[1]->QuestionGroupSampleTime = 20;
        if (interpretation) {
            for (const char* id : {"101", "102", "103", "104"}) Add<qx::TSubjectiveQuestion>(8, id, "P1");
            Add<qx::TSubjectiveQuestion>(8, "105", "P2");
        } else {
            // The position here is the number Answer() takes: 0 is question 101 and 4 is question
            // 105.
            Add<qx::TExternalQuestion>(1, "101", "P1", "CAB");
            Add<qx::TExternalQuestion>(3, "102", "P1");
            Add<qx::TExternalQuestion>(4, "103", "P1");
            Add<qx::TExternalQuestion>(4, "104", "P1");
            Add<qx::TExternalQuestion>(2, "105", "P2", "BCAD");
        }
        // Has to come after the questions are added, since Answer() looks up an answer for them by
        // key and dereferences the result unchecked.
        ASSERT_TRUE(bundle.CreatePaperAnswerWithPaperInfo());
    }

    // Saves one record through the real record class. A failed assertion leaves only this helper,
    // not the calling test, and the same holds for the other void helpers.
    void WriteRecord(const std::string& file, const TRecordSpec& r) {
        // The record gets its index through the shared log, so this is set before the record is
        // made. It also leaves the log at this index for whatever the test does next.
        answerLog.G_CurrentFileIndex = r.fileIndex;
        qx::TAnswerResult rec(answerLog, kSpare);
        rec.FPermitcardId = kAdm;
        rec.SetAnswert(qx::JoinStrings(r.answers, "#"));
        rec.FQuestionMark = r.marks;
        rec.FWholeTimeLeft = r.wholeLeft;
        rec.SetGroupLeftTime(r.groupLeft);
        rec.SetGroupSampleLeftTime(r.sample);
        rec.FGroupLock = r.locks;
        rec.FCurGroupId = r.curGroup;
        rec.FAllGroupId = "P1#P2";
        ASSERT_TRUE(rec.SaveToFile(file, false)) << rec.QX_LastErrMsg;
    }
    // Stores a fill-in answer in its own file under the question's folder, in the ANSI code page.
    // The tests compare with the plain literal, so the restore has to convert it back.
    void WriteText(const std::string& qid, const std::string& text) {
        fs::create_directories(folder + qid);
        ASSERT_TRUE(qx::WriteFileDurable(folder + qid + "/" + qid + ".qtxd", qx::toAnsi(text)));
    }
    static void Damage(const std::string& file) {
        std::string bytes;
        ASSERT_TRUE(qx::ReadFileBytes(file, bytes));
        bytes.resize(bytes.size() / 2);  // a save cut off half way
        ASSERT_TRUE(qx::WriteFileDurable(file, bytes));
    }
    static std::string Bytes(const std::string& file) {
        std::string b;
        if (!qx::ReadFileBytes(file, b)) return "(unreadable)";
        return b;
    }

    // The values are first flushed to disk as a plain ini file and then enciphered in place, so
    // UpdateFile must come before EncryQuestFile.
    void WritePaperFile(const std::map<std::string, std::string>& values) {
        const std::string file = folder + "Paper.qtx";
        qx::TMemIniFile ini(file);
        ini.WriteString("data", "Permitcardid", kAdm);
        for (const auto& [k, v] : values) ini.WriteString("data", k, v);
        ini.UpdateFile();
        ASSERT_TRUE(resultChecker.EncryQuestFile(file));
    }

    // Builds a full set of parts at each call, so a test can change one without touching the next
    // restore. The pointers and the lambda refer to the fixture, which must outlive the restore.
    qx::TRestoreEnv Env() {
        qx::TRestoreEnv env;
        env.session = &session;
        env.clock = &clock;
        env.tempFiles = &qx::platform::TempFiles();
        env.clientDataPath = dir + "data/";
        env.spareValue = kSpare;
        env.answerLog = &answerLog;
        env.resultChecker = &resultChecker;
        env.settleIntegrityFactor = [this](const std::string& factor) { integrityFactor = factor; };
        env.useWorker = false;
        return env;
    }
    bool Resume(qx::TPaperRestore& r) { return r.ResumeKS(false, *bundle.PaperAnswer(), paper()); }
    qx::TQuestionAnswer& Answer(int i) {
        return *bundle.PaperAnswer()->FindAnswer(paper().QuestionList[static_cast<size_t>(i)]->QuestionKey());
    }

    std::string dir, folder;
    qx::TEncryptFactory encrypt;
    // Built from encrypt, which therefore has to stay declared above it: members are constructed
    // in order of declaration.
    const qx::TStuRltFileVerifyExt resultChecker{encrypt, qx::platform::TempFiles(), {}};  // the run's
    qx::TSessionState session;
    qx::TAnswerLogState answerLog;  // the run's
    std::string integrityFactor;    // as the restore reported it
    // A fixed time, down to 120 milliseconds, so that the name under which a damaged file is kept
    // can be checked exactly.
    qx::FakeClock clock{qx::EncodeDateTime(2026, 12, 14, 9, 30, 5, 120)};
    qx::TStuPaper bundle;
};

TEST(AnswerToRandomAnswer, BankLettersBecomeShownLetters) {
    struct Case {
        const char *answer, *order, *shown;
    } cases[] = {
        {"AC", "CAB", "BA"},                       // A stands second, C first
        {"C", "CAB", "A"},   {"ac", "cab", "BA"},  // case ignored
        {"AD", "CAB", "B"},                        // a letter the order does not hold is dropped
        {"B", "", "B"},                            // no order: unchanged
        {"", "CAB", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qx::AnswerToRandomAnswer(c.answer, c.order), c.shown) << c.answer;
}

// A restore without one of its parts is refused when made, not when it first needs the part.
TEST_F(RestoreResume, ARestoreWithoutItsPartsIsRefused) {
    const std::function<void(qx::TRestoreEnv&)> drops[] = {
        [](qx::TRestoreEnv& e) { e.session = nullptr; },
        [](qx::TRestoreEnv& e) { e.clock = nullptr; },
        [](qx::TRestoreEnv& e) { e.tempFiles = nullptr; },
        [](qx::TRestoreEnv& e) { e.answerLog = nullptr; },
        [](qx::TRestoreEnv& e) { e.settleIntegrityFactor = nullptr; },
        [](qx::TRestoreEnv& e) { e.resultChecker = nullptr; },
    };
    for (const auto& drop : drops) {
        // A new environment each round, so that exactly one part is missing.
        qx::TRestoreEnv env = Env();
        drop(env);
        // The braces matter: with parentheses the statement would declare a variable named env
        // instead of building a restore from it.
        EXPECT_THROW(qx::TPaperRestore{env}, std::invalid_argument);
    }
    // The counterpart: with nothing dropped the restore is made, so the throws above come from the
    // missing part.
    EXPECT_NO_THROW(qx::TPaperRestore{Env()});
}

TEST_F(RestoreResume, AnswersFlagsAndTimesComeBack) {
    // The two fill-ins carry only "A" here; their text comes from the files written next. Times,
    // locks and current part are the defaults of TRecordSpec.
    WriteRecord(folder + "status.qtx", {{"C", "A", "A", "A", ""}, "0#1#0#0#1", 12});
    WriteText("103", "$甲$乙");
    WriteText("104", "$$");
    qx::TPaperRestore r(Env());
    ASSERT_TRUE(Resume(r)) << r.m_errMessage;

    EXPECT_EQ(Answer(0).StuAnswer, "A");  // bank C shown first under CAB
    EXPECT_EQ(Answer(1).StuAnswer, "1");
    EXPECT_EQ(Answer(2).StuAnswer, "$甲$乙");
    EXPECT_EQ(Answer(2).StuAnswer2, "$甲$乙");
    EXPECT_EQ(Answer(3).StuAnswer, "$$");
    EXPECT_EQ(Answer(4).StuAnswer, "");
    // Question 104 is not done although its record says "A": its text "$$" holds separators and
    // nothing between them.
    const std::vector<bool> done = {true, true, true, false, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(paper().QuestionList[static_cast<size_t>(i)]->QFinish, done[static_cast<size_t>(i)]) << i;
    EXPECT_TRUE(paper().QuestionList[0]->QFinish2);
    EXPECT_FALSE(paper().QuestionList[1]->QFinish2);
    EXPECT_EQ(Answer(1).Mark, 1);
    EXPECT_EQ(paper().QuestionList[1]->QMark, 1);
    // Question 105 has no answer but keeps its mark, so marks do not depend on an answer being
    // there.
    EXPECT_EQ(Answer(4).Mark, 1);
    EXPECT_EQ(Answer(0).Mark, 0);
    // The first question done with its second flag on is passed over.
    EXPECT_EQ(r.resumeQuestionId, "102");
    EXPECT_EQ(session.qx_dicAns.at("103"), "$甲$乙");

    EXPECT_EQ(stu().LeftTime(), 1500);
    EXPECT_EQ(session.G_LastGroupIdOnBreak, "P2");
    EXPECT_EQ(answerLog.G_CurrentFileIndex, 12u);
    EXPECT_EQ(paper().ClassifyList[0]->ExamTimeLeft, 600);
    EXPECT_EQ(paper().ClassifyList[1]->ExamTimeLeft, 900);
    EXPECT_EQ(paper().ClassifyList[0]->QuestionGroupSampleTime, 30);  // the smaller one
    EXPECT_EQ(paper().ClassifyList[1]->QuestionGroupSampleTime, 0);   // not a number
    EXPECT_TRUE(paper().ClassifyList[0]->GroupLock);
    EXPECT_FALSE(paper().ClassifyList[1]->GroupLock);
}

TEST_F(RestoreResume, JudgeAndChoiceValuesAsTheViewsReportThem) {
    // The record holds "A" for the judge value "1" (right) and "B" for "0": restored, the
    // examinee's choice shows again as it was given.
    struct Case {
        const char *record, *judge, *multi;
    } cases[] = {{"A", "1", "CA"}, {"B", "0", "CA"}, {"", "", "CA"}};
    for (const auto& c : cases) {
        // Rebuilt each round so that no answer from the round before can pass for a restored one,
        // above all in the case with an empty judge value.
        MakePaper();
        WriteRecord(folder + "status.qtx", {{"", c.record, "", "", "BA"}, "", 3});
        qx::TPaperRestore r(Env());
        ASSERT_TRUE(Resume(r)) << r.m_errMessage;
        EXPECT_EQ(Answer(1).StuAnswer, c.judge) << c.record;
        // B stands first in BCAD and shows as A, A stands third and shows as C. The letters are
        // compared as a string, so "CA" and "AC" are not the same here.
        EXPECT_EQ(Answer(4).StuAnswer, c.multi);  // BA under BCAD
    }
}

// The running index wraps at 65,536: 65535, then 0, then 5 are newer in turn.
TEST_F(RestoreResume, NewerRecordIsChosenStateOnATie) {
    // Newer is judged by the distance around the wrap, not by size: from 65500 to 100 is 136 steps
    // forward, so the latest record wins, while from 0 to 65535 is one step back and the state
    // stays.
    struct Case {
        int stateIndex, latestIndex;
        bool stateThere, latestThere, latestChosen;
    } cases[] = {
        {7, 9, true, true, true},       {9, 9, true, true, false},     {9, 7, true, true, false},
        {0, 5, false, true, true},      {5, 0, true, false, false},    {65535, 5, true, true, true},
        {65535, 0, true, true, true},   {0, 65535, true, true, false}, {5, 65535, true, true, false},
        {65500, 100, true, true, true},
    };
    for (const auto& c : cases) {
        // Both files go first, because a case may want one of them absent and the last round's
        // would still be there.
        fs::remove(folder + "status.qtx");
        fs::remove(folder + "Quest.qtx");
        if (c.stateThere)
            WriteRecord(folder + "status.qtx", {{}, "", static_cast<uint16_t>(c.stateIndex), 1000});
        if (c.latestThere)
            WriteRecord(folder + "Quest.qtx", {{}, "", static_cast<uint16_t>(c.latestIndex), 2000});
        qx::TPaperRestore r(Env());
        ASSERT_TRUE(Resume(r)) << r.m_errMessage;
        EXPECT_EQ(r.choseLatest, c.latestChosen) << c.stateIndex << "/" << c.latestIndex;
        // The two records differ in left time, which shows that the chosen record's content was
        // used and not just its flag set.
        EXPECT_EQ(stu().LeftTime(), c.latestChosen ? 2000 : 1000);
    }
}

TEST_F(RestoreResume, DamagedStateFallsBackToItsCopies) {
    const std::string status = folder + "status.qtx";
    // Every record in this test has its own left time, so the restored value tells which file was
    // read: 1400 the first copy, 1300 the state itself, 1200 the second copy, 1100 the copy of the
    // latest record.
    WriteRecord(status + ".bak", {{"C"}, "", 4, 1400});
    WriteRecord(status, {{"C"}, "", 5, 1300});
    Damage(status);
    // Read before the restore, which puts the copy in this file's place.
    const std::string damaged = Bytes(status);
    {
        qx::TPaperRestore r(Env());
        ASSERT_TRUE(Resume(r)) << r.m_errMessage;
        EXPECT_TRUE(r.stateRecordValid);
        EXPECT_EQ(stu().LeftTime(), 1400);
        EXPECT_EQ(Bytes(status), Bytes(status + ".bak"));  // the copy is put back in place
        // The damaged file is kept under the time stamp of the clock.
        EXPECT_EQ(Bytes(folder + "status20261214093005120.qtx"), damaged);
        // The restore succeeds and still keeps the reason why the first file was turned down.
        EXPECT_EQ(r.m_errMessage, "状态数据文件无效！");
    }
    // Primary missing, first copy damaged, second copy good.
    fs::remove(status);
    WriteRecord(status + ".bak2", {{"C"}, "", 3, 1200});
    // The first copy was good until now; the restore above left it in place.
    Damage(status + ".bak");
    {
        qx::TPaperRestore r(Env());
        ASSERT_TRUE(Resume(r)) << r.m_errMessage;
        EXPECT_EQ(stu().LeftTime(), 1200);
        EXPECT_EQ(r.m_errMessage, "备份状态数据文件无效！");
        EXPECT_EQ(Bytes(status), Bytes(status + ".bak2"));
    }
    // No state at all, the latest record's copy carries the restore.
    fs::remove(status);
    fs::remove(status + ".bak2");
    // The damaged first copy of the state is still in the folder, so the state has a file but none
    // that loads.
    WriteRecord(folder + "Quest.qtx.bak", {{"C"}, "", 2, 1100});
    {
        qx::TPaperRestore r(Env());
        ASSERT_TRUE(Resume(r)) << r.m_errMessage;
        EXPECT_FALSE(r.stateRecordValid);
        EXPECT_TRUE(r.choseLatest);
        EXPECT_EQ(stu().LeftTime(), 1100);
        // The copy is put back here too, which gives the last step a primary file to damage.
        EXPECT_EQ(Bytes(folder + "Quest.qtx"), Bytes(folder + "Quest.qtx.bak"));
    }
    // Nothing readable left: the restore fails with the last reason.
    Damage(folder + "Quest.qtx");
    Damage(folder + "Quest.qtx.bak");
    {
        qx::TPaperRestore r(Env());
        EXPECT_FALSE(Resume(r));
        EXPECT_EQ(r.m_errMessage, "备份作答数据文件无效！");
    }
}

TEST_F(RestoreResume, MissingRecordingFailsTheRestore) {
    WriteRecord(folder + "status.qtx", {{"C"}, "", 2});
    fs::create_directories(folder + "101");
    answerLog.G_CurrentFileIndex = 2;
    qx::TAnswerResult index(answerLog, kSpare);
    index.FPermitcardId = kAdm;
    // The index names a recording that is never written, and that alone is what the restore has to
    // stumble over.
    index.FRemark = "#101_0001_20261214093000.mp3";
    ASSERT_TRUE(index.SaveToFile(folder + "101/101.qtxi", false));
    qx::TPaperRestore r(Env());
    EXPECT_FALSE(Resume(r));
    // Only the heading and the first list number are fixed; the wording of the entry is left open.
    EXPECT_THAT(r.m_errMessage, StartsWith("考生作答包录音文件不完整：\r\n1."));
}

TEST_F(RestoreResume, InterpretationLeftTimeCountsFromTheResumeQuestion) {
    MakePaper(true);
    auto tk = std::make_shared<qx::TTkConfigInfo>(&encrypt);
    tk->PaperType = 1;
    session.g_LocalParam.SetTkConfigInfo(tk);
    session.bHasKYExamModule = true;
    WritePaperFile({{"LeftTime", "1200"},
                    {"QuestListIndex", "101#102#103#104#105"},
                    {"QuestExamTimeList", "300#200#100#100#100"}});
    // Questions 101 and 102 are done and took 300 + 200, so 1200 - 500 = 700 is due from question
    // 103 on. A record with 600 is raised to 700; one with 800 already has more and stays.
    struct Case {
        int recordLeft, expected;
    } cases[] = {{600, 700}, {800, 800}};
    for (const auto& c : cases) {
        WriteRecord(folder + "status.qtx",
                    {{"A", "A", "", "", ""}, "", 2, static_cast<uint16_t>(c.recordLeft)});
        qx::TPaperRestore r(Env());
        ASSERT_TRUE(Resume(r)) << r.m_errMessage;
        EXPECT_EQ(r.resumeQuestionId, "103");
        EXPECT_EQ(stu().LeftTime(), c.expected);
    }
}

TEST_F(RestoreResume, OfflineLeftTimeIsTheSmallestOfTheRecordsThatLoad) {
    // Reads the folder anew at each call, so the same check follows the files as they are added
    // and damaged.
    const auto left = [&] { return qx::QX_QtxLeftTime(folder, ".qtx", kSpare); };
    EXPECT_EQ(left(), -1);
    WriteRecord(folder + "status.qtx", {{}, "", 1, 900});
    EXPECT_EQ(left(), 900);  // the other two missing do not end the exam
    WriteRecord(folder + "Quest.qtx", {{}, "", 1, 700});
    WriteRecord(folder + "Answer.qtx", {{}, "", 1, 800});
    EXPECT_EQ(left(), 700);
    Damage(folder + "Quest.qtx");
    // The damaged 700 drops out, leaving the smaller of 900 and 800.
    EXPECT_EQ(left(), 800);
    // Asked for a single file, the function answers -1 both for a damaged one and for one opened
    // under the wrong value.
    EXPECT_EQ(qx::qx_QtxLeftTime(folder + "Quest.qtx", kSpare), -1);
    EXPECT_EQ(qx::qx_QtxLeftTime(folder + "status.qtx", "another key"), -1);
}

TEST_F(RestoreResume, PaperCheckRefusesMissingUnreadableAndTheOtherExamKind) {
    // An ExamMode of "1" goes with a mock exam and "0" with a formal one; the paper passes when
    // this agrees with the mock flag of the run.
    struct Case {
        const char* file;  // "": none, "junk": unreadable, else ExamMode
        bool mock;
        bool ok;
        const char* message;
    } cases[] = {
        {"", false, false, "考生20261214001本地试卷文件不存在"},
        {"junk", false, false, "考生20261214001本地试卷文件读取失败"},
        {"0", false, true, ""},
        {"1", true, true, ""},
        {"0", true, false, "考生20261214001当前模考，但本地作答包是正考。"},
        {"1", false, false, "考生20261214001当前正考，但本地作答包是模考。"},
    };
    for (const auto& c : cases) {
        // Without this the file of the round before would remain, and the case for a missing paper
        // would only hold while it comes first.
        fs::remove(folder + "Paper.qtx");
        if (std::string(c.file) == "junk") {
            ASSERT_TRUE(qx::WriteFileDurable(folder + "Paper.qtx", "not a paper file"));
        } else if (*c.file) {
            WritePaperFile({{"ExamMode", c.file}});
        }
        qx::TRestoreEnv env = Env();
        // Set before the restore is built from this environment.
        env.mockExam = c.mock;
        qx::TPaperRestore r(env);
        EXPECT_EQ(r.QX_CheckPaper(), c.ok) << c.file << c.mock;
        // The message is checked on success too, where it must be empty.
        EXPECT_EQ(r.sLastErrorMessage, c.message);
    }
    // An admission number that cannot name a folder finds no paper, wherever it points.
    stu().PermitCardID = "../" + std::string(kAdm);
    qx::TPaperRestore r(Env());
    EXPECT_FALSE(r.QX_CheckPaper());
    // The full restore refuses such a number as well, not just the paper check.
    EXPECT_FALSE(Resume(r));
}

}  // namespace
