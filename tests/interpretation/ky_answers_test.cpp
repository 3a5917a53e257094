// Recorded answers: segment names, the "#" list and its last series, the segment folders, a
// 150-second recording through the engine giving three signed and listed segments with the
// index file read back, the started and done records, and what the practice path keeps.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/clock.h"
#include "files/answers/answer_result.h"
#include "interpretation/answers/ky_answer_store.h"
#include "interpretation/answers/ky_segments.h"
#include "interpretation/support/engine_fixture.h"
#include "model/contracts/paper_show_intf.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

// The segment number is padded to four digits, so 1 gives 0001 and 12 gives 0012, and the time
// runs from the year down to the milliseconds. The last argument picks the extension: false gives
// .wav, leaving it out gives .mp3.
TEST(KYSegments, NamesFollowTheQuestionNumberAndClock) {
    const TDateTime t = EncodeDateTime(2019, 9, 24, 10, 15, 30, 123);
    EXPECT_EQ(KYSegmentName("20143", 1, t), "20143_0001_20190924101530123.mp3");
    EXPECT_EQ(KYSegmentName("20143", 12, t, false), "20143_0012_20190924101530123.wav");
}

// A name numbered 0001 opens a series, and only the names from the last 0001 onwards come back,
// each with the folder put before it. A list with no 0001, such as a lone 0002, gives nothing and
// one log line, just as an empty list does.
TEST(KYSegments, LastRecordingStartsAtTheLastFirstSegment) {
    struct Case {
        const char* list;
        std::vector<std::string> want;
        int logLines;
    } cases[] = {
        {"", {}, 1},
        {"#1_0001_t_s.mp3#1_0002_t_s.mp3", {"d/1_0001_t_s.mp3", "d/1_0002_t_s.mp3"}, 0},
        // a rolled-back question: two series, only the last one counts
        {"#1_0001_a_s.mp3#1_0002_a_s.mp3#1_0001_b_s.mp3", {"d/1_0001_b_s.mp3"}, 0},
        // a name that does not split into four parts is skipped
        {"#1_0001_a_s.mp3#broken.mp3#1_0002_a_s.mp3", {"d/1_0001_a_s.mp3", "d/1_0002_a_s.mp3"}, 1},
        {"#1_0002_a_s.mp3", {}, 1},
    };
    for (const auto& c : cases) {
        int lines = 0;
        EXPECT_EQ(qx_getrecordfilelsit(0, "d", c.list, [&](const std::string&) { ++lines; }), c.want)
            << c.list;
        EXPECT_EQ(lines, c.logLines) << c.list;
    }
    // Splitting undoes appending: a and then b added to an empty list come back as exactly two
    // names, with no empty entry from the separator.
    EXPECT_EQ(KYSegmentNames(KYAppendSegment(KYAppendSegment("", "a"), "b")),
              (std::vector<std::string>{"a", "b"}));
}

// Both functions return an optional, and value_or turns a refusal into an empty string that cannot
// match the expected path. The folders end in a slash, which callers rely on when they append a
// file name directly.
TEST(KYSegments, FolderPartsFromOutsideMustBePlainNames) {
    EXPECT_EQ(KYSegmentFolder("/data", "A1", "20143").value_or(""), "/data/UpPath/A1/20143/");
    EXPECT_EQ(KYUploadFolder("/prog", "7", "A1").value_or(""), "/prog/UpPath/7/A1/");
    // Each bad part is paired with good ones, so a refusal can only come from the bad part. Both
    // kinds of slash are refused, as are the two dot names and the empty string.
    for (const char* bad : {"..", "a/b", "a\\b", "", "."}) {
        EXPECT_FALSE(KYSegmentFolder("/data", bad, "1")) << bad;
        EXPECT_FALSE(KYSegmentFolder("/data", "A1", bad)) << bad;
        EXPECT_FALSE(KYUploadFolder("/prog", bad, "A1")) << bad;
    }
}

// Sets up one question with its entry in the paper's answers, a clock the test moves by hand, and
// session settings that point into the scratch folder. The store under test keeps the segment list
// in that answer entry, so several stores made in one test add to the same list.
class KYAnswerStoreTest : public EngineFixture {
protected:
    void beforeCreate() override {
        SetClock(&clock);
        q.QuestionType = 8;
        q.QTypeKY = 2;
        q.QuestionID = "20143";
        // List() looks the entry up under this same key and uses the result directly, so the entry
        // must be added before a test runs.
        auto a = std::make_unique<TQuestionAnswer>(q.QuestionKey());
        a->Question = &q;
        answers.AddAnswer(std::move(a));
        fs::create_directories(dir / "prog/UpPath/7/A1");
        fs::create_directories(dir / "prog/AnsPath/7/S1");
    }
    void TearDown() override {
        // The base class is torn down while the clock is still installed. The clock is a member of
        // this fixture, so the global pointer has to be cleared before the fixture is destroyed.
        EngineFixture::TearDown();
        SetClock(nullptr);
    }
    // Describes one candidate's session. Without a data path the segments go to the program's
    // upload folder instead; with epaper set the rules are settled for practice. Both factors are
    // "F", the value the tests use to check signatures and load records.
    TKYAnswerSession Session(bool epaper, bool withDataPath = true) {
        TKYAnswerSession s;
        s.record.clientDataPath = withDataPath ? dir / "data" : "";
        s.record.admissionNumber = "A1";
        s.record.sessionId = "7";
        s.record.ext = ".qtx";
        s.record.orderId = 2;
        s.record.answerFolder = dir / "prog/UpPath/7/A1/";
        s.record.backupFolder = dir / "prog/AnsPath/7/S1/";
        if (epaper) s.record.rules.Settle(TRunWay::Practice, false);
        s.programFolder = dir / "prog";
        s.signFactor = "F";
        s.record.integrityFactor = "F";
        s.record.answerLog = &kyRunLog;
        return s;
    }
    std::string List() { return answers.FindAnswer(q.QuestionKey())->StuAnswerFile; }

    FakeClock clock{EncodeDateTime(2019, 9, 24, 10, 15, 30, 123)};
    TAnswerLogState kyRunLog;  // the run's
    TQuestion q;
    TPaperAnswer answers;
    TScriptedPaperEvent event;
};

// Follows segments from the engine through the done callback into the store. At 60 seconds each,
// 150 seconds split into 60, 60 and 30: two segments arrive during the recording and the remainder
// at the stop.
TEST_F(KYAnswerStoreTest, HundredFiftySecondsGiveThreeSignedListedSegmentsAndAnIndexFile) {
    TKYAnswerStore store(Session(false), &answers, &event, clock);
    std::string d, d2, err;
    ASSERT_TRUE(store.SegmentTargets(q, d, d2, err)) << err;
    EXPECT_EQ(d, dir / "data/UpPath/A1/20143/");
    EXPECT_EQ(d2, dir / "prog/UpPath/7/A1/");
    engine->qx_funAutoSaveFileDone = [&](int, const std::string& f, const std::string& a,
                                         const std::string& b, std::string& sign) {
        return store.AutoSaveFileDone(&q, f, a, b, sign);
    };
    ASSERT_TRUE(engine->QX_RC_Init());
    // This has to come before the recording starts, because the engine refuses new auto-save
    // settings while it records.
    ASSERT_TRUE(engine->QX_RC_SetAutoSave(
        0, d, d2,
        [&](int n) {
            // Each request for a name moves the clock on by one second, so the three segments are
            // stamped 31.123, 32.123 and 33.123 seconds, which all fit the prefix checked below.
            clock.Advance(1000);
            return KYSegmentName(q.QuestionID, n, clock.Now());
        },
        true, 60, 0));
    ASSERT_TRUE(engine->QX_RC_Start(engine->iMicrophone, 3600, QSize(872, 100)));
    const std::string pcm = tonePcm(150.0, 330.0, 9000);
    record(pcm, false);
    // The segments are written by a worker and reported through the callback, so the list fills
    // some time after the samples are delivered and has to be waited for.
    ASSERT_TRUE(waitFor([&] { return KYSegmentNames(List()).size() == 2; }));
    ASSERT_TRUE(engine->QX_RC_Stop());
    ASSERT_TRUE(waitFor([&] { return KYSegmentNames(List()).size() == 3; }));

    const auto names = KYSegmentNames(List());
    EXPECT_EQ(List(), "#" + names[0] + "#" + names[1] + "#" + names[2]);
    for (int i = 0; i < 3; ++i) {
        const std::string& n = names[static_cast<size_t>(i)];
        EXPECT_EQ(n.rfind("20143_000" + std::to_string(i + 1) + "_2019092410153", 0), 0u) << n;
        EXPECT_TRUE(exists(d + n)) << n;
        EXPECT_TRUE(exists(d2 + n)) << n;
        EXPECT_TRUE(TAnswerResult::QX_CheckSignFile("F", "A1", d + n)) << n;
    }
    // The index file carries the list; the one before it is kept beside it.
    TAnswerResult rec("F");
    ASSERT_TRUE(rec.LoadFromFile(store.IndexFile(q))) << rec.QX_LastErrMsg;
    EXPECT_EQ(rec.FOperation, 6010);
    EXPECT_EQ(rec.FCmdType, 6010);
    EXPECT_EQ(rec.FRemark, List());
    EXPECT_EQ(rec.FPermitcardId, "A1");
    EXPECT_EQ(rec.FCurQuestionId, "20143");
    // The session id is the text "7" in the settings and comes back as a number.
    EXPECT_EQ(rec.FExamTime, 7);
    EXPECT_EQ(rec.FOrderID, 2);
    TAnswerResult bak("F");
    ASSERT_TRUE(bak.LoadFromFile(store.IndexFile(q) + ".bak"));
    // The backup lists two segments while the index lists three, which shows that the index is
    // rewritten for each segment and not once at the stop.
    EXPECT_EQ(bak.FRemark, "#" + names[0] + "#" + names[1]);
    EXPECT_TRUE(exists(dir / "data/UpPath/A1/Quest.qtx"));
    EXPECT_TRUE(exists(dir / "prog/AnsPath/7/S1/20143.qtxi"));
    // the checker of the hand-in finds every listed segment signed beside its index file
    EXPECT_TRUE(TAnswerResult::qx_VerifyFileQtxi("F", dir / "data/UpPath/A1", "A1", ".qtxi"));
}

TEST_F(KYAnswerStoreTest, AFailedUploadCopyKeepsTheSegmentListedAndIsReported) {
    TKYAnswerIo io;
    io.copy = DefaultRecordCopyIo();
    io.copy.pause = [](int) {};
    // The real function is kept in its own variable, and captured by value, because the next
    // statement replaces the one in io.
    auto realCopy = io.copy.copy;
    io.copy.copy = [realCopy](const std::string& from, const std::string& to) {
        // Only destinations under the program's upload folder fail; the copy into the data folder
        // goes through the real function.
        return to.find("/prog/UpPath/") == std::string::npos && realCopy(from, to);
    };
    TKYAnswerStore store(Session(false), &answers, &event, clock, io);
    std::string d, d2, err, signedName;
    ASSERT_TRUE(store.SegmentTargets(q, d, d2, err));
    dir.write("AnsPath/20143_0001_20190924101530123.mp3", "mp3 bytes");
    EXPECT_TRUE(
        store.AutoSaveFileDone(&q, dir / "AnsPath/20143_0001_20190924101530123.mp3", d, d2, signedName));
    EXPECT_EQ(List(), "#" + signedName);
    EXPECT_TRUE(exists(d + signedName));
    EXPECT_EQ(store.copyFailures, std::vector<std::string>{signedName});
}

// Runs the practice path first without and then with a data path. The segment is stored in one
// folder only, so the second target is empty, and neither index nor answer records are written,
// yet DoSaveAns still marks the question finished.
TEST_F(KYAnswerStoreTest, PracticePathListsInMemoryOnly) {
    for (bool withDataPath : {false, true}) {
        TKYAnswerStore store(Session(true, withDataPath), &answers, &event, clock);
        std::string d, d2, err, signedName;
        ASSERT_TRUE(store.SegmentTargets(q, d, d2, err));
        EXPECT_EQ(d, withDataPath ? dir / "data/UpPath/A1/20143/" : dir / "prog/UpPath/7/A1/");
        EXPECT_EQ(d2, "");
        const std::string f = dir.write("AnsPath/20143_0001_20190924101530123.mp3", "mp3 bytes");
        ASSERT_TRUE(store.AutoSaveFileDone(&q, f, d, d2, signedName));
        EXPECT_TRUE(exists(d + signedName));
        EXPECT_FALSE(exists(store.IndexFile(q)));
        EXPECT_EQ(store.DoSaveAns2(&q, false).status, TRecordStatus::NotInThisPath);
        // Both rounds share q, so the flag set in the first would otherwise satisfy the check in
        // the second.
        q.QFinish2 = false;
        EXPECT_EQ(store.DoSaveAns(&q).status, TRecordStatus::NotInThisPath);
        EXPECT_TRUE(q.QFinish2);
        EXPECT_TRUE(q.QFinish);
    }
    EXPECT_FALSE(exists(dir / "data/UpPath/A1/Quest.qtx"));
    // Each round has its own store but the same answer entry, hence two names in the list.
    EXPECT_EQ(KYSegmentNames(List()).size(), 2u);
}

// Loads every .qtx record found in the folder. The returned pointers belong to keep, which must
// outlive them. Callers read the result by index as time order, which rests on the order
// EnumFileList gives.
std::vector<TAnswerResult*> Records(const std::string& folder,
                                    std::vector<std::unique_ptr<TAnswerResult>>& keep) {
    std::vector<std::string> files;
    TAnswerResult::EnumFileList(folder, ".qtx", files);
    std::vector<TAnswerResult*> out;
    for (const auto& f : files) {
        keep.push_back(std::make_unique<TAnswerResult>("F"));
        EXPECT_TRUE(keep.back()->LoadFromFile(f)) << f;
        out.push_back(keep.back().get());
    }
    return out;
}

// Starting a question records the letter "B" and finishing it "A". Four saves leave three records,
// because a repeated "A" is dropped unless the automatic-save flag is set, and then it is written
// as operation 69 instead of 60.
TEST_F(KYAnswerStoreTest, StartedAndDoneRecordsFollowTheLetterRules) {
    TKYAnswerStore store(Session(false), &answers, &event, clock);
    dir.write("data/UpPath/A1/Paper.qtx", "paper");
    // The log text goes out with the first record only; the remark of the second is empty.
    store.FAnswerLog = "log line";
    ASSERT_EQ(store.DoSaveAns2(&q, false).status, TRecordStatus::Written);
    EXPECT_EQ(answers.FindAnswer(q.QuestionKey())->StuAnswer, "B");
    clock.Advance(10);
    ASSERT_TRUE(store.DoSaveAns(&q).ok());
    EXPECT_TRUE(q.QFinish2);
    clock.Advance(10);
    store.DoSaveAns(&q);  // unchanged "A": no second done record
    clock.Advance(10);
    store.DoSaveAns(&q, true);  // during an automatic save: a snapshot of the unchanged letter
    std::vector<std::unique_ptr<TAnswerResult>> keep;
    auto recs = Records(dir / "data/UpPath/A1/20143", keep);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0]->FCurQuestionAnswer, "B");
    EXPECT_EQ(recs[0]->FOperation, 60);
    EXPECT_EQ(recs[0]->FRemark, "log line");
    EXPECT_EQ(recs[1]->FCurQuestionAnswer, "A");
    EXPECT_EQ(recs[1]->FOperation, 60);
    EXPECT_EQ(recs[1]->FRemark, "");
    EXPECT_EQ(recs[2]->FOperation, 69);
    EXPECT_TRUE(exists(dir / "data/UpPath/A1/Quest.qtx.bak"));
}

// Copies that failed were only kept in the store's own lists, which nothing read.
TEST_F(KYAnswerStoreTest, CopiesThatFailReachTheViewsLogAsErrors) {
    dir.write("data/UpPath/A1/Paper.qtx", "paper");
    std::vector<std::pair<std::string, bool>> lines;
    TKYAnswerIo io;
    io.copy.copy = [](const std::string&, const std::string&) { return false; };
    io.copy.pause = [](int) {};
    io.log = [&](const std::string& line, bool error) { lines.emplace_back(line, error); };
    TKYAnswerStore store(Session(false), &answers, &event, clock, io);
    const TRecordResult r = store.DoSaveAns(&q);
    EXPECT_EQ(r.status, TRecordStatus::Written);
    // Without this check, a result with no failed copies would pass the comparison below as 0
    // against 0.
    ASSERT_FALSE(r.failedCopies.empty());
    int reported = 0;
    for (const auto& [line, error] : lines)
        if (error && line.rfind("答案副本保存失败: ", 0) == 0) ++reported;
    EXPECT_EQ(reported, static_cast<int>(r.failedCopies.size()));
}

// Log entries are separated by "@" and begin with a code. A leading 62 puts the snapshot (69)
// before the answer (60), a 64 after another entry puts it behind, and a lone 1 gives no snapshot.
// The log list travels with the snapshot if there is one, otherwise with the answer.
TEST_F(KYAnswerStoreTest, EventOrderPutsTheSnapshotBeforeOrAfterTheAnswer) {
    dir.write("data/UpPath/A1/Paper.qtx", "paper");
    struct Case {
        const char* logs;
        std::vector<int> ops;  // in time order
        std::vector<bool> carriesLog;
    } cases[] = {
        {"62,45000.5,x", {69, 60}, {true, false}},
        {"1,45000.5,x@64,45000.6,y", {60, 69}, {false, true}},
        {"1,45000.5,x", {60}, {true}},
    };
    int n = 0;
    for (const auto& c : cases) {
        TKYAnswerIo io;
        io.currentLogList = [&] { return std::string(c.logs); };
        TKYAnswerStore store(Session(false), &answers, &event, clock, io);
        // The records of the previous case are removed, since Records counts everything in the
        // folder.
        fs::remove_all(dir / "data/UpPath/A1/20143");
        clock.Advance(1000);
        store.DoSaveAns2(&q, false);
        std::vector<std::unique_ptr<TAnswerResult>> keep;
        auto recs = Records(dir / "data/UpPath/A1/20143", keep);
        ASSERT_EQ(recs.size(), c.ops.size()) << n;
        for (size_t i = 0; i < recs.size(); ++i) {
            EXPECT_EQ(recs[i]->FOperation, c.ops[i]) << n << " " << i;
            EXPECT_EQ(!recs[i]->FLogList.empty(), c.carriesLog[i]) << n << " " << i;
        }
        ++n;
    }
}

}  // namespace
}  // namespace qx::test
