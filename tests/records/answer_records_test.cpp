// Per-question answer record names, folders and copies in a temporary data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <utility>

#include "base/durable_file.h"
#include "files/answers/answer_result.h"
#include "records/answer_record_routes.h"
#include "records/answer_record_writer.h"
#include "records/answer_saver.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

// The full record name carries the time down to three digits of milliseconds, while the timed text
// name stops at the second, so two timed texts of one question within one second share a name.
TEST(AnswerRecordRoutes, NamesFromSessionQuestionAndTime) {
    const TDateTime t = EncodeDateTime(2026, 12, 14, 9, 8, 7, 65);
    EXPECT_EQ(AnswerRecordName("12", "Q001", t, ".qtx"), "12_Q001_20261214090807065.qtx");
    // The text name is the record extension with "d" appended, and the timed one with "d2", so
    // ".abc" becomes ".abcd2" below.
    EXPECT_EQ(AnswerTextName("Q001", ".qtx"), "Q001.qtxd");
    EXPECT_EQ(TimedAnswerTextName("Q001", t, ".abc"), "Q001_20261214090807.abcd2");
    EXPECT_EQ(RecordQuestionId("Q001", "12"), "Q001");  // two characters: not used
    // Four characters are enough for the second id to replace the first. An empty one, like the
    // two-character "12" above, falls back to the question's own id.
    EXPECT_EQ(RecordQuestionId("Q001", "S001"), "S001");
    EXPECT_EQ(RecordQuestionId("Q001", ""), "Q001");

    auto r = MakeAnswerRecordRoutes("/data", "A123", "Q001", ".qtx");
    // The routes come back empty when a part is refused, so this has to stop the test before r is
    // dereferenced.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->examineeFolder, "/data/UpPath/A123");
    EXPECT_EQ(r->questionFolder, "/data/UpPath/A123/Q001");
    // The latest answer lies in the examinee's folder and not in the question's, so it is one file
    // shared by all of the examinee's questions and replaced as they save.
    EXPECT_EQ(r->latestAnswer, "/data/UpPath/A123/Quest.qtx");
    EXPECT_EQ(r->answerText, "/data/UpPath/A123/Q001/Q001.qtxd");
    // The queue copy by admission number, the backup copy by student number.
    const TAnswerCopyFolders copies = MakeAnswerCopyFolders("/prog", "12", "A123", "S9");
    // Unlike the routes above, the copy folders end in a slash. The expected strings pin that
    // down.
    EXPECT_EQ(copies.answerFolder, "/prog/UpPath/12/A123/");
    EXPECT_EQ(copies.backupFolder, "/prog/AnsPath/12/S9/");
}

// Covers the names that could climb out of or split a path: empty, the two dot names, both kinds
// of slash, an absolute path and a control character.
TEST(AnswerRecordRoutes, OutsideNamesNeverLeaveTheirFolder) {
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "/abs", "x\n"}) {
        EXPECT_FALSE(IsSafePathComponent(bad)) << bad;
        EXPECT_FALSE(MakeAnswerRecordRoutes("/data", bad, "Q1", ".qtx")) << bad;
        EXPECT_FALSE(MakeAnswerRecordRoutes("/data", "A1", bad, ".qtx")) << bad;
        // A refused part gives an empty folder string here, where the routes give no result at
        // all. A caller has to test for the empty string before building a path from it.
        EXPECT_EQ(MakeAnswerCopyFolders("/prog", bad, "A1", "S9").answerFolder, "") << bad;
        EXPECT_EQ(MakeAnswerCopyFolders("/prog", "12", bad, "S9").answerFolder, "") << bad;
        EXPECT_EQ(MakeAnswerCopyFolders("/prog", "12", "A1", bad).backupFolder, "") << bad;
    }
    // The explicit length keeps the zero byte inside the string. Built from the plain literal, the
    // string would end at "a" and test nothing.
    EXPECT_FALSE(IsSafePathComponent(std::string("a\0b", 3)));
    // Dots are refused only when they make up the whole name as "." or "..". Leading or trailing
    // dots beside other characters pass, and so do non-ASCII letters.
    for (const char* good : {"A1", "..a", "a..", "考生01", "Q-1_2.3"})
        EXPECT_TRUE(IsSafePathComponent(good)) << good;
    // The extension is checked too, since it ends up in the same path as the ids.
    EXPECT_FALSE(MakeAnswerRecordRoutes("/data", "A1", "Q1", "/../x"));
}

// Gives each test its own folder tree, a session pointing into it and copy hooks that record
// pauses and log lines. The answer and backup folders exist from the start, but the data folder
// does not, so its absence later proves that nothing was written.
class AnswerRecordWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder, which keeps tests with different names apart even
        // when they run at the same time.
        root = fs::path(::testing::TempDir()) /
               ("qx_records_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted run may have left, because several tests count files or check
        // that a path does not exist.
        fs::remove_all(root);
        fs::create_directories(root / "ans");
        fs::create_directories(root / "bak");
        session.clientDataPath = (root / "data").string();
        // The session holds only a pointer, so the fixture has to outlive the session and its
        // copies, which all share this one log state.
        session.answerLog = &answerLog;
        session.admissionNumber = "A123";
        session.sessionId = "12";
        session.answerFolder = (root / "ans").string();
        session.backupFolder = (root / "bak").string();
        io = DefaultRecordCopyIo();
        // Retry delays are noted instead of slept, so the tests stay fast and can still check how
        // often and how long the writer waits.
        io.pause = [this](int ms) { pauses.push_back(ms); };
        io.log = [this](const std::string& l) { logs.push_back(l); };
    }
    void TearDown() override { fs::remove_all(root); }

    // The bank letter and the shown letter differ on purpose. If the writer swapped them, reading
    // the record back would show it. The time is fixed so that file names can be predicted.
    TRecordContent Content() const {
        TRecordContent c;
        c.questionId = "Q001";
        c.bankLetters = "C";
        c.shownLetters = "A";
        c.operation = 60;
        c.remark = "A=090807";
        c.logList = "61,46000.5,x";
        c.now = EncodeDateTime(2026, 12, 14, 9, 8, 7, 65);
        return c;
    }
    // The lists are joined with "#", one entry per group. The second group is locked in "0#1",
    // which tells the two positions apart on reading back.
    TRecordGroupState Group() const {
        TRecordGroupState g;
        g.groupIds = "1#2";
        g.groupLeftTimes = "100#200";
        g.groupLocks = "0#1";
        g.wholeTimeLeft = "3600";
        g.localIp = "10.0.0.5";
        g.currentGroupId = "1";
        g.answers = "A##";
        g.marks = "0#0#0";
        g.groupSampleLeftTimes = "0#0";
        return g;
    }
    // Counts regular files at any depth below the root and ignores folders, so a folder created
    // before a refusal would not show up here.
    size_t FileCount() const {
        size_t n = 0;
        for (auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) ++n;
        return n;
    }

    fs::path root;
    TAnswerLogState answerLog;  // the run's
    TRecordSession session;
    TRecordCopyIo io;
    std::vector<int> pauses;
    std::vector<std::string> logs;
};

// Follows one record from its own file to the latest answer, the answer folder and the backup
// folder, then loads it again to check that each field landed in its place.
TEST_F(AnswerRecordWriterTest, WritesRecordAndItsThreeCopies) {
    TAnswerRecordWriter w(session, io);
    auto r = w.WriteRecord(Content(), Group());
    ASSERT_EQ(r.status, TRecordStatus::Written) << r.error;
    EXPECT_TRUE(r.ok());
    const fs::path rec(r.recordFile);
    EXPECT_EQ(rec.parent_path(), root / "data" / "UpPath" / "A123" / "Q001");
    // The writer's running index comes before the name.
    EXPECT_TRUE(
        std::regex_match(rec.filename().string(), std::regex(R"(\d{5}12_Q001_20261214090807065\.qtx)")))
        << rec.filename();
    // The copies are compared byte for byte with the record, so a truncated or separately
    // generated copy would fail.
    std::string bytes, copy;
    ASSERT_TRUE(ReadFileBytes(r.recordFile, bytes));
    for (const fs::path& p : {root / "data" / "UpPath" / "A123" / "Quest.qtx", root / "ans" / rec.filename(),
                              root / "bak" / rec.filename()}) {
        ASSERT_TRUE(ReadFileBytes(p.string(), copy)) << p;
        EXPECT_EQ(copy, bytes) << p;
    }
    EXPECT_EQ(r.progress, 33);

    TAnswerResult back;
    ASSERT_TRUE(back.LoadFromFile(r.recordFile)) << back.QX_LastErrMsg;
    EXPECT_EQ(back.FPermitcardId, "A123");
    EXPECT_EQ(back.FCurQuestionId, "Q001");
    EXPECT_EQ(back.FCurQuestionAnswer, "C");
    EXPECT_EQ(back.FCurRandomAnswer, "A");
    EXPECT_EQ(back.FOperation, 60);
    EXPECT_EQ(back.FExamTime, 12);
    // The group state passes this as the text "3600", and it is read back as a number.
    EXPECT_EQ(back.FWholeTimeLeft, 3600);
    EXPECT_EQ(back.FGroupLock, "0#1");
    EXPECT_EQ(back.FRemark, "A=090807");
    EXPECT_EQ(back.FLogList, "61,46000.5,x");
}

// A refused write must leave the disk as it was. Both the record and the answer text are tried,
// since they have to go through the same checks.
TEST_F(AnswerRecordWriterTest, NothingWrittenInThePracticePathOrWithoutFolders) {
    struct Case {
        const char* name;
        bool epaper, mode3;
        bool dropAnswer, dropBackup;
        TRecordStatus status;
    };
    // The second row sets the order of the checks: with both folders missing, the practice path
    // still answers NotInThisPath, so the path is judged before the folders.
    const Case cases[] = {
        {"practice path", true, false, false, false, TRecordStatus::NotInThisPath},
        {"practice path, folders missing", true, false, true, true, TRecordStatus::NotInThisPath},
        {"answer folder missing", false, false, true, false, TRecordStatus::AnswerFolderMissing},
        {"backup folder missing", false, false, false, true, TRecordStatus::BackupFolderMissing},
    };
    for (const auto& c : cases) {
        // Each row works on its own copy of the session, so a folder dropped in one row does not
        // carry over to the next.
        TRecordSession s = session;
        s.rules = TRunRules();
        s.rules.Settle(!c.epaper ? TRunWay::ExamRoom
                       : c.mode3 ? TRunWay::OfflinePack
                                 : TRunWay::Practice,
                       c.mode3);
        if (c.dropAnswer) s.answerFolder = (root / "none").string();
        if (c.dropBackup) s.backupFolder = (root / "none").string();
        TAnswerRecordWriter w(s, io);
        EXPECT_EQ(w.WriteRecord(Content(), Group()).status, c.status) << c.name;
        EXPECT_EQ(w.WriteAnswerText("Q001", "x", Content().now, true).status, c.status) << c.name;
        // The checks come before any folder is created, and a missing answer or backup folder is
        // reported rather than made.
        EXPECT_FALSE(fs::exists(root / "data")) << c.name;
        EXPECT_FALSE(fs::exists(root / "none")) << c.name;
    }
    EXPECT_EQ(RecordStatusMessage(TRecordStatus::AnswerFolderMissing), "答案保存目录不存在，请检查");
    EXPECT_EQ(RecordStatusMessage(TRecordStatus::BackupFolderMissing), "答案备份保存目录不存在，请检查");

    session.rules.Settle(TRunWay::OfflinePack, true);  // the offline exam pack writes
    EXPECT_EQ(TAnswerRecordWriter(session, io).WriteRecord(Content(), Group()).status,
              TRecordStatus::Written);
}

// Every state has the examinee's words; a failed save is told with its cause, the disk's first.
TEST(AnswerRecordFaults, EveryStateHasATextAndAFailureNamesItsCause) {
    // The list is written out by hand, so a new status is covered only once it is added here.
    for (TRecordStatus st : {TRecordStatus::Written, TRecordStatus::NotInThisPath,
                             TRecordStatus::AnswerFolderMissing, TRecordStatus::BackupFolderMissing,
                             TRecordStatus::UnsafeName, TRecordStatus::WriteFailed, TRecordStatus::NoPaper})
        EXPECT_FALSE(RecordStatusMessage(st).empty()) << static_cast<int>(st);
    const auto result = [](TRecordStatus st, std::string error = {}, std::vector<std::string> copies = {}) {
        TRecordResult r;
        r.status = st;
        r.error = std::move(error);
        r.failedCopies = std::move(copies);
        return r;
    };
    // An empty fault means there is nothing to tell the examinee. Full disk and quota share one
    // text, as do missing permission and a read-only disk, and an unrecognised cause gives the
    // bare sentence. In the row with two failures the disk error comes second and still wins, so
    // the order of results does not decide. A written record with a failed copy counts as a
    // failure too.
    const struct {
        const char* name;
        std::vector<TRecordResult> results;
        std::string fault;
    } cases[] = {
        {"all written", {result(TRecordStatus::Written)}, ""},
        {"nothing due", {result(TRecordStatus::NotInThisPath), result(TRecordStatus::NoPaper)}, ""},
        {"disk full",
         {result(TRecordStatus::WriteFailed, "cannot write a: No space left on device")},
         "答案未能保存：磁盘已满"},
        {"quota", {result(TRecordStatus::WriteFailed, "x: Disk quota exceeded")}, "答案未能保存：磁盘已满"},
        {"not writable",
         {result(TRecordStatus::WriteFailed, "无法创建目录: /a: Operation not permitted")},
         "答案未能保存：目录不可写"},
        {"read-only",
         {result(TRecordStatus::WriteFailed, "x: Read-only file system")},
         "答案未能保存：目录不可写"},
        {"other failure", {result(TRecordStatus::WriteFailed, "x: Input/output error")}, "答案未能保存"},
        {"folder missing", {result(TRecordStatus::AnswerFolderMissing)}, "答案未能保存：答案保存目录不存在"},
        {"unsafe name", {result(TRecordStatus::UnsafeName)}, "答案未能保存：准考证号或题号不能用作文件名"},
        {"the disk's cause wins",
         {result(TRecordStatus::UnsafeName),
          result(TRecordStatus::WriteFailed, "x: No space left on device")},
         "答案未能保存：磁盘已满"},
        {"a copy into a folder that is not there",
         {result(TRecordStatus::Written, {}, {"/nonexistent-qx/answer/a.qtx"})},
         "答案未能保存"},
    };
    for (const auto& c : cases) EXPECT_EQ(SaveFaultText(c.results), c.fault) << c.name;
}

TEST_F(AnswerRecordWriterTest, UnsafeIdsWriteNothing) {
    TRecordContent c = Content();
    // Joined to the path unchecked, this id would climb two folders up from the examinee's folder.
    c.questionId = "../../evil";
    EXPECT_EQ(TAnswerRecordWriter(session, io).WriteRecord(c, Group()).status, TRecordStatus::UnsafeName);
    EXPECT_EQ(TAnswerRecordWriter(session, io).WriteAnswerText("..", "x", c.now, false).status,
              TRecordStatus::UnsafeName);
    for (const char* bad : {"..", "a/b", ""}) {
        TRecordSession s = session;
        s.admissionNumber = bad;
        EXPECT_EQ(TAnswerRecordWriter(s, io).WriteRecord(Content(), Group()).status,
                  TRecordStatus::UnsafeName);
        // Starting again from the good session makes the session id the only bad part, so each id
        // is shown to be refused on its own.
        s = session;
        s.sessionId = bad;
        EXPECT_EQ(TAnswerRecordWriter(s, io).WriteRecord(Content(), Group()).status,
                  TRecordStatus::UnsafeName);
    }
    // Covers the answer and backup folders as well as the data folder, because all three lie below
    // the root.
    EXPECT_EQ(FileCount(), 0u);
}

TEST_F(AnswerRecordWriterTest, PlainFileInPlaceOfTheQuestionFolderIsReplaced) {
    fs::create_directories(root / "data" / "UpPath" / "A123");
    // The stray file takes the exact name the question folder needs. Unless the writer clears it
    // away, the folder cannot be created and the record has nowhere to go.
    ASSERT_TRUE(WriteFileDurable((root / "data" / "UpPath" / "A123" / "Q001").string(), "stray"));
    auto r = TAnswerRecordWriter(session, io).WriteRecord(Content(), Group());
    EXPECT_EQ(r.status, TRecordStatus::Written);
    EXPECT_TRUE(fs::is_directory(root / "data" / "UpPath" / "A123" / "Q001"));
}

TEST_F(AnswerRecordWriterTest, CopyFailingTwiceIsReported) {
    int calls = 0;
    // The real copy is taken out before io.copy is replaced. Calling io.copy from inside the
    // replacement would make it call itself without end.
    auto real = io.copy;
    io.copy = [&](const std::string& from, const std::string& to) {
        ++calls;
        // Only copies into the backup folder fail, so the other two show that one bad target does
        // not stop the rest.
        if (to.find("/bak/") != std::string::npos) return false;
        return real(from, to);
    };
    auto r = TAnswerRecordWriter(session, io).WriteRecord(Content(), Group());
    EXPECT_EQ(r.status, TRecordStatus::Written);
    // Written tells only that the record file was made. ok() also needs the copies, so a caller
    // that looks at the status alone would miss this failure.
    EXPECT_FALSE(r.ok());
    ASSERT_EQ(r.failedCopies.size(), 1u);
    EXPECT_NE(r.failedCopies[0].find("/bak/"), std::string::npos);
    EXPECT_EQ(calls, 4);  // two good copies, the failing one tried twice
    // One pause of 500 ms for two tries: the writer waits between them but not after the last.
    EXPECT_EQ(pauses, std::vector<int>{500});
    ASSERT_EQ(logs.size(), 3u);
    // Finding the text at position 0 means that the line starts with it. The target path follows
    // and is checked through the last line.
    EXPECT_EQ(logs[0].rfind("复制文件失败: [from]" + r.recordFile + "  [to]", 0), 0u) << logs[0];
    EXPECT_NE(logs[2].find(r.failedCopies[0]), std::string::npos);
    EXPECT_TRUE(fs::exists(r.recordFile));  // the record itself stays
}

TEST_F(AnswerRecordWriterTest, EachRecordKeepsThePreviousLatestAnswerAsItsBackup) {
    const fs::path quest = root / "data" / "UpPath" / "A123" / "Quest.qtx";
    const fs::path bak = root / "data" / "UpPath" / "A123" / "Quest.qtx.bak";
    TAnswerRecordWriter w(session, io);
    TRecordContent c = Content();
    auto first = w.WriteRecord(c, Group());
    ASSERT_TRUE(first.ok()) << first.error;
    EXPECT_FALSE(fs::exists(bak));  // nothing to keep yet
    // A different letter makes the two records differ in their bytes. Otherwise the comparisons
    // below could not tell the latest answer from its backup.
    c.shownLetters = "B";
    // Times are counted in days, so 1/86400 is one second.
    c.now += 1.0 / 86400;
    auto second = w.WriteRecord(c, Group());
    ASSERT_TRUE(second.ok()) << second.error;
    std::string firstBytes, secondBytes, latest, kept;
    ASSERT_TRUE(ReadFileBytes(first.recordFile, firstBytes));
    ASSERT_TRUE(ReadFileBytes(second.recordFile, secondBytes));
    ASSERT_TRUE(ReadFileBytes(quest.string(), latest));
    ASSERT_TRUE(ReadFileBytes(bak.string(), kept));
    // After two saves the latest file equals the second record and the backup the first. The old
    // latest therefore has to be copied aside before the new record overwrites it.
    EXPECT_EQ(latest, secondBytes);
    EXPECT_EQ(kept, firstBytes);

    // A backup that cannot be made is reported; the new record still becomes the latest.
    auto real = io.copy;
    // Fails only targets ending in ".bak". The length check comes first because size() - 4 would
    // wrap round on a shorter string.
    io.copy = [&](const std::string& from, const std::string& to) {
        return to.size() > 4 && to.compare(to.size() - 4, 4, ".bak") == 0 ? false : real(from, to);
    };
    logs.clear();
    c.now += 1.0 / 86400;
    // The writer is built anew so that it works with the failing copy set just above.
    auto third = TAnswerRecordWriter(session, io).WriteRecord(c, Group());
    EXPECT_EQ(third.status, TRecordStatus::Written);
    EXPECT_EQ(third.failedCopies, std::vector<std::string>{bak.string()});
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs[0], " QUEST文件备份复制失败 from:" + quest.string() + " to:" + bak.string());
    ASSERT_TRUE(ReadFileBytes(quest.string(), latest));
    // The buffer is reused and now holds the third record, not the second.
    ASSERT_TRUE(ReadFileBytes(third.recordFile, secondBytes));
    EXPECT_EQ(latest, secondBytes);
    ASSERT_TRUE(ReadFileBytes(bak.string(), kept));
    EXPECT_EQ(kept, firstBytes);  // the earlier backup is left as it was
}

TEST_F(AnswerRecordWriterTest, SnapshotNeedsThePaperFile) {
    TAnswerRecordWriter w(session, io);
    const TDateTime t = Content().now;
    // Without a paper file there is no snapshot, and the question's folder is not created either.
    EXPECT_EQ(w.WriteSnapshot(false, "", "62,1,x", "Q001", "", t, Group()).status, TRecordStatus::NoPaper);
    EXPECT_FALSE(fs::exists(root / "data" / "UpPath" / "A123" / "Q001"));

    // The snapshots further down succeed with this file alone, so the paper is found in a
    // subfolder and with its name in capitals.
    fs::create_directories(root / "data" / "UpPath" / "A123" / "sub");
    ASSERT_TRUE(WriteFileDurable((root / "data" / "UpPath" / "A123" / "sub" / "PAPER.qtx").string(), "p"));
    EXPECT_EQ(w.WriteSnapshot(false, "", "", "", "", t, Group()).status, TRecordStatus::NoPaper);

    struct Case {
        bool bSave;
        int operation;
        const char* logList;
    };
    // The flag picks both the log and the operation: false takes the fetched log and gives 66,
    // true takes the given log and gives 69. Both logs are passed each time, so a wrong choice
    // would show.
    for (const Case& c : {Case{false, 66, "62,1,fetched"}, Case{true, 69, "64,2,given"}}) {
        auto r = w.WriteSnapshot(c.bSave, "64,2,given", "62,1,fetched", "Q001", "A=090807", t, Group());
        ASSERT_EQ(r.status, TRecordStatus::Written) << r.error;
        TAnswerResult back;
        ASSERT_TRUE(back.LoadFromFile(r.recordFile));
        EXPECT_EQ(back.FOperation, c.operation);
        EXPECT_EQ(back.FLogList, c.logList);
        // A snapshot carries the log and the remark but no answer, even though it names a
        // question.
        EXPECT_EQ(back.FCurRandomAnswer, "");
        EXPECT_EQ(back.FRemark, "A=090807");
    }
}

TEST_F(AnswerRecordWriterTest, AnswerTextFileAndTimedCopies) {
    const TDateTime t = EncodeDateTime(2026, 12, 14, 9, 8, 7);
    TAnswerRecordWriter w(session, io);
    auto r = w.WriteAnswerText("Q009", "line1\nline2", t, true);
    ASSERT_TRUE(r.ok()) << r.error;
    const fs::path q = root / "data" / "UpPath" / "A123" / "Q009";
    std::string text;
    ASSERT_TRUE(ReadFileBytes((q / "Q009.qtxd").string(), text));
    // Line feeds become carriage return and line feed, and the last line gets an ending it did not
    // have in the input.
    EXPECT_EQ(text, "line1\r\nline2\r\n");
    // With the last argument true, the text and a timed version of it each exist in all three
    // folders.
    for (const fs::path& p :
         {root / "ans" / "Q009.qtxd", root / "bak" / "Q009.qtxd", q / "Q009_20261214090807.qtxd2",
          root / "ans" / "Q009_20261214090807.qtxd2", root / "bak" / "Q009_20261214090807.qtxd2"})
        EXPECT_TRUE(fs::exists(p)) << p;

    // A cleared answer overwrites the old text with nothing, so a resume does not bring it back.
    r = w.WriteAnswerText("Q009", "", t, false);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(ReadFileBytes((q / "Q009.qtxd").string(), text));
    // The empty text stays at zero bytes: the line ending added to the last line above is not
    // added here.
    EXPECT_EQ(text, "");
    // The copy has to be emptied as well, or the old text would survive in the answer folder.
    ASSERT_TRUE(ReadFileBytes((root / "ans" / "Q009.qtxd").string(), text));
    EXPECT_EQ(text, "");
}

// Puts a saver on top of the real writer, so these tests check saving decisions by the files that
// result. The hooks stand in for the group state, the event log and the clock.
class AnswerSaverTest : public AnswerRecordWriterTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the writer is built from the session and hooks
        // it fills in.
        AnswerRecordWriterTest::SetUp();
        writer = std::make_unique<TAnswerRecordWriter>(session, io);
        TSaverHooks hooks;
        hooks.groupState = [this] { return Group(); };
        // Hands the log over once and leaves it empty, so the same events cannot reach two
        // records.
        hooks.fetchEventLog = [this] { return std::exchange(eventLog, std::string()); };
        // Each reading moves the clock on by one second and starts at 09:00:01, so successive
        // readings give different times.
        hooks.now = [this] { return clock += 1.0 / 86400; };
        saver = std::make_unique<TAnswerSaver>(*writer, hooks);
    }
    int Operation(const TRecordResult& r) {
        TAnswerResult back;
        // A fatal assertion cannot be used in a function that returns a value, so a failed load is
        // noted and the test goes on.
        EXPECT_TRUE(back.LoadFromFile(r.recordFile));
        return back.FOperation;
    }

    // Declared before the saver that is built on it, so it is destroyed after it.
    std::unique_ptr<TAnswerRecordWriter> writer;
    std::unique_ptr<TAnswerSaver> saver;
    std::string eventLog;
    TDateTime clock = EncodeDateTime(2026, 12, 14, 9, 0, 0);
    // Passed to each save, which updates it for editor questions. It holds the answer text last
    // kept.
    std::string stored;
};

TEST_F(AnswerSaverTest, SingleChoiceWrittenOnceUnlessRequested) {
    TSaveRequest req;
    req.questionId = "Q1";
    req.value = "A";
    // Shown option A is the first one, and the first letter of "CAB" is C, so the record holds C
    // as the bank answer.
    req.optionOrders = "CAB";
    saver->answerLog = "A=090000";
    auto r = saver->Save(req, {}, stored);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(Operation(r[0]), 60);
    // The log has moved into the record's remark. Left in place, it would be attached to the next
    // record again.
    EXPECT_EQ(saver->answerLog, "");
    TAnswerResult back;
    ASSERT_TRUE(back.LoadFromFile(r[0].recordFile));
    EXPECT_EQ(back.FCurQuestionAnswer, "C");
    EXPECT_EQ(back.FRemark, "A=090000");

    // The same answer saved again gives no result at all. With the request flag set, the next call
    // writes it anyway and marks it 69 instead of 60.
    EXPECT_TRUE(saver->Save(req, {}, stored).empty());
    r = saver->Save(req, {true, 0}, stored);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(Operation(r[0]), 69);
}

TEST_F(AnswerSaverTest, PartEntryLogGoesToASnapshotBeforeAnUnchangedSave) {
    fs::create_directories(root / "data" / "UpPath" / "A123");
    // The snapshot expected below needs a paper file in the examinee's folder, otherwise it would
    // end as NoPaper.
    ASSERT_TRUE(WriteFileDurable((root / "data" / "UpPath" / "A123" / "paper.qtx").string(), "p"));
    TSaveRequest req;
    req.questionId = "Q1";
    req.kind = 2;
    req.value = "AC";
    // Saves the answer once with an empty event log, so that the save under test finds it
    // unchanged.
    saver->Save(req, {}, stored);
    eventLog = "62,46000.5,in";
    auto r = saver->Save(req, {true, 0}, stored);
    // The snapshot comes first and takes the log. The record after it has an empty log, so the
    // events are kept once.
    ASSERT_EQ(r.size(), 2u);
    TAnswerResult snap, rec;
    ASSERT_TRUE(snap.LoadFromFile(r[0].recordFile));
    ASSERT_TRUE(rec.LoadFromFile(r[1].recordFile));
    EXPECT_EQ(snap.FOperation, 69);
    EXPECT_EQ(snap.FLogList, "62,46000.5,in");
    EXPECT_EQ(rec.FOperation, 69);
    EXPECT_EQ(rec.FLogList, "");
}

TEST_F(AnswerSaverTest, ClearedWrittenAnswerIsSavedEmpty) {
    TSaveRequest req;
    req.questionId = "Q9";
    req.kind = 9;
    req.flowId = 4;
    // An editor's answer is taken from the saver's current fields and not from the request, whose
    // value stays empty here. The kind and the id match the request, which ties the text to this
    // question.
    saver->currentQuesType = 9;
    saver->currentQuesId = 4;
    saver->currentAns = "enc";
    ASSERT_EQ(saver->Save(req, {}, stored).size(), 2u);
    EXPECT_EQ(stored, "enc");
    saver->currentAns = "";
    // No save was requested, yet going from "enc" to empty counts as a change and is written.
    // Treating empty as nothing to save would leave the old answer on disk.
    auto r = saver->Save(req, {}, stored);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[1].ok());
    EXPECT_EQ(stored, "");
    // Starts as "x" so that the empty result below has to come from the file.
    std::string text = "x";
    ASSERT_TRUE(ReadFileBytes((root / "data" / "UpPath" / "A123" / "Q9" / "Q9.qtxd").string(), text));
    EXPECT_EQ(text, "");
    TAnswerResult back;
    ASSERT_TRUE(back.LoadFromFile(r[0].recordFile));
    EXPECT_EQ(back.FCurRandomAnswer, "");
}

// Every question kind's save: choices (kinds 0, 1 and every code above 10 are single choice) and
// judges write a record, editors a record and the answer text, operation, subjective, composite
// and worked-example questions nothing (their answers stay with the session).
TEST_F(AnswerSaverTest, WhatIsWrittenPerKind) {
    struct Case {
        const char* name;
        int kind;
        const char* value;
        // The number of results returned by the save: one for a record alone, two for a record and
        // its answer text.
        size_t files;
        const char* shown;  // nullptr: not checked
    };
    const Case cases[] = {
        {"single choice 0", 0, "B", 1, "B"},
        {"single choice 1", 1, "C", 1, "C"},
        {"multiple choice", 2, "AC", 1, "AC"},
        {"judge right", 3, "1", 1, "A"},
        {"judge wrong", 3, "0", 1, "B"},
        {"fill-in", 4, "甲", 2, nullptr},
        {"operation", 5, "", 0, ""},
        {"subjective", 6, "", 0, ""},
        {"composite", 7, "", 0, ""},
        {"worked example", 8, "", 0, ""},
        {"written answer", 9, "乙", 2, nullptr},
        {"kind 10", 10, "丙", 2, nullptr},
        {"kind 11 as single choice", 11, "D", 1, "D"},
        {"unknown kind 40 as single choice", 40, "A", 1, "A"},
    };
    int n = 0;
    for (const auto& c : cases) {
        TSaveRequest req;
        // A new id per row keeps the rows apart, so no row is skipped as an answer already saved.
        req.questionId = "K" + std::to_string(n);
        req.kind = c.kind;
        req.flowId = n;
        req.value = c.value;
        // An editor answer is the view's last one, of this question.
        saver->currentAns = c.value;
        saver->currentQuesType = c.kind;
        // The counter moves on only after the id, the flow id and this field have used it, so all
        // three agree within a row.
        saver->currentQuesId = n++;
        stored.clear();
        auto r = saver->Save(req, {}, stored);
        ASSERT_EQ(r.size(), c.files) << c.name;
        if (c.files) {
            TAnswerResult back;
            // The record comes first in the results and the answer text second, so only the first
            // can be loaded as a record.
            ASSERT_TRUE(back.LoadFromFile(r[0].recordFile));
            if (c.shown) {
                EXPECT_EQ(back.FCurRandomAnswer, c.shown) << c.name;
            }
        }
    }
}

TEST_F(AnswerSaverTest, NothingChangesWhileRecordsCannotBeWritten) {
    TRecordSession s = session;
    s.rules.Settle(TRunWay::Practice, false);
    TAnswerRecordWriter practice(s, io);
    // The hooks are filled in by position: group state, event log, clock. The log is not empty
    // here, so pending events alone do not cause a write in the practice path.
    TSaverHooks hooks{[this] { return Group(); }, [] { return std::string("62,1,x"); },
                      [this] { return clock; }};
    TAnswerSaver p(practice, hooks);
    TSaveRequest req;
    req.questionId = "Q1";
    req.value = "A";
    EXPECT_TRUE(p.Save(req, {}, stored).empty());
    EXPECT_TRUE(p.dicAns.empty());

    // Going back to default rules leaves the missing backup folder as the one thing that stops
    // this saver.
    s.rules = TRunRules();
    s.backupFolder = (root / "none").string();
    TAnswerRecordWriter missing(s, io);
    TAnswerSaver m(missing, hooks);
    m.answerLog = "A=090000";
    auto r = m.Save(req, {}, stored);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].status, TRecordStatus::BackupFolderMissing);
    // A failed save changes neither the saved answers nor the log, while a successful one empties
    // the log into the remark. The entries are thus still there for a later try.
    EXPECT_TRUE(m.dicAns.empty());
    EXPECT_EQ(m.answerLog, "A=090000");
    EXPECT_FALSE(fs::exists(root / "data"));
}

}  // namespace
}  // namespace qx
