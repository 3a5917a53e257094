// Crash and resume in one process: the sample practice paper is drawn, its structure file written
// as the session writes it, questions answered through the answer-record writer, state files
// rotated; then the run is dropped mid-save (a half-written state file, a damaged first copy, a
// damaged latest record whose predecessor the writer kept) and the waiting controller's local
// restore brings the same paper back with every answer, mark, done flag, the resume question and
// the left time.
#include "support/waitexam_fixture.h"

#include "base/datetime.h"
#include "base/durable_file.h"
#include "base/strings.h"
#include "files/answers/answer_log.h"
#include "files/answers/answer_result.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/config/ini_reader_writer.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_paper.h"
#include "model/services/random_source.h"
#include "paperbank/builder_paper.h"
#include "platform/storage/temp_files.h"
#include "records/answer_record_routes.h"
#include "records/answer_record_writer.h"
#include "records/answer_values.h"
#include "session/ctrl/main_ctrl.h"
#include "session/ctrl/paper_numbering.h"
#include "startup/restore/restore_work.h"
#include "startup/waitexam/wait_exam_ctrl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using qxtest::TWaitExamWorld;

constexpr const char* kRoundTripSpare = "6688";

// A question's place in the flow with its option order (a sub-question's key is not compared:
// drawing and restoring number its small id differently).
std::string Identity(const qx::TQuestion& q) {
    const auto* e = dynamic_cast<const qx::TExternalQuestion*>(&q);
    return std::to_string(q.QuestionType) + "-" + q.QuestionID + "-" + q.subquestionid + "/" +
           (e ? e->OptionOrders : "");
}

struct TGiven {
    std::string key, stuAnswer;
    bool marked = false;
};

class CrashAndResume : public ::testing::Test {
protected:
    void SetUp() override {
        tempRoot = w.dir + "privtmp/";
        fs::create_directories(tempRoot);
        temp = std::make_unique<qx::platform::FakeTempFiles>(tempRoot);
        qx::platform::SetTempFiles(temp.get());
        random.emplace(20261214);
        qx::SetRandomSource(&*random);
    }
    void TearDown() override {
        qx::platform::SetTempFiles(nullptr);
        qx::SetRandomSource(nullptr);
    }
    qx::TStuPaper& bundle() { return *w.session.g_LocalParam.StuPaper(); }
    std::string upload() { return w.dir + "data/UpPath/" + w.stu().PermitCardID + "/"; }

    // The session's "#"-joined answer and mark lists in flow order.
    std::pair<std::string, std::string> AnswerLists() {
        std::vector<std::string> all, marks;
        for (qx::TQuestion* q : qx::PaperFlowQuestions(*bundle().Paper())) {
            const qx::TQuestionAnswer* a = bundle().PaperAnswer()->FindAnswer(q->QuestionKey());
            const auto* e = dynamic_cast<const qx::TExternalQuestion*>(q);
            all.push_back(qx::qx_getAnswer(e ? e->OptionOrders : "", a ? a->StuAnswer : "", q->QuestionType));
            marks.push_back(a && a->Mark ? "1" : "0");
        }
        return {qx::JoinStrings(all, "#"), qx::JoinStrings(marks, "#")};
    }
    qx::TRecordGroupState Group() {
        auto [answers, marks] = AnswerLists();
        qx::TRecordGroupState g;
        g.groupIds = "G1";
        g.groupLeftTimes = "1200";
        g.groupLocks = "0";
        g.wholeTimeLeft = std::to_string(w.stu().LeftTime());
        g.currentGroupId = bundle().Paper()->ClassifyList.front()->ID;
        g.answers = answers;
        g.marks = marks;
        g.groupSampleLeftTimes = "0";
        return g;
    }
    // A state snapshot as the session's state file holds it, rotated into .bak and .bak2.
    std::string Snapshot() {
        auto [answers, marks] = AnswerLists();
        qx::TAnswerResult r(w.answerLog, kRoundTripSpare);
        r.FPermitcardId = w.stu().PermitCardID;
        r.FCmdType = 511;
        r.FWholeTimeLeft = static_cast<uint16_t>(w.stu().LeftTime());
        r.SetGroupLeftTime("1200");
        r.FGroupLock = "0";
        r.FCurGroupId = bundle().Paper()->ClassifyList.front()->ID;
        r.SetAnswert(answers);
        r.FQuestionMark = marks;
        r.FOperation = 55;
        std::string bytes;
        EXPECT_TRUE(r.BuildFileBytes(bytes)) << r.QX_LastErrMsg;
        const std::string status = upload() + "status.qtx";
        std::error_code ec;
        if (fs::exists(status)) {
            fs::copy_file(status, status + ".bak2", fs::copy_options::overwrite_existing, ec);
            fs::rename(status, status + ".bak", ec);
        }
        EXPECT_TRUE(qx::WriteFileDurable(status, bytes));
        return bytes;
    }

    // The first run: a draw with question and option confusion, and the structure file as the
    // session writes it for a new paper. Gives the drawn flow order.
    std::vector<std::string> DrawAndWriteStructure() {
        w.config.UpdateTKConfigParam("", "", "1", "1", "1", "");
        w.session.epaper_questconfuse = 1;
        w.stu().ExamLength = 60;
        {
            qx::TWaitExamCtrl ctrl(w.env);
            EXPECT_TRUE(ctrl.JudgeKsType()) << ctrl.m_errMessage;
        }
        std::vector<std::string> order;
        if (!w.session.g_LocalParam.StuPaper()) return order;
        qx::TPaper& drawn = *bundle().Paper();
        for (qx::TQuestion* q : qx::PaperFlowQuestions(drawn)) order.push_back(Identity(*q));
        fs::create_directories(upload());
        qx::TPaperQtxValues v;
        v.Permitcardid = w.stu().PermitCardID;
        v.PaperID = drawn.PaperID;
        v.Paraid = "0";
        v.questnum = static_cast<int>(drawn.QuestionList.size());
        v.LeftTime = 3600;
        v.integrityFactor = w.integrityFactor.Get();  // as the draw reported it
        const qx::TPaperEntryLists lists = qx::NumberPaper(drawn, 0);
        v.QuestOrder = qx::CalQuestOrder(qx::JoinStrings(lists.orderSource, "#"));
        qx::TMemIniFile ini(upload() + "Paper.qtx");
        qx::BuildPaperQtx(ini, v, lists);
        ini.UpdateFile();
        EXPECT_TRUE(w.resultChecker.EncryQuestFile(upload() + "Paper.qtx"));
        return order;
    }
    // The views' record writer for this examinee.
    qx::TAnswerRecordWriter Writer() {
        fs::create_directories(w.dir + "ans/");
        fs::create_directories(w.dir + "bak/");
        qx::TRecordSession rs;
        rs.clientDataPath = w.dir + "data/";
        rs.admissionNumber = w.stu().PermitCardID;
        rs.sessionId = "1";
        rs.integrityFactor = kRoundTripSpare;
        rs.answerLog = &w.answerLog;
        rs.answerFolder = w.dir + "ans/";
        rs.backupFolder = w.dir + "bak/";
        return qx::TAnswerRecordWriter(rs);
    }
    // Everything in memory is gone; the next run asks for the local answer files.
    void DropTheRun() {
        const std::string adm = w.stu().PermitCardID;
        w.session.g_LocalParam.SetStuPaper(nullptr);
        w.session.g_StuExamInfo = std::make_shared<qx::TStuExamInfo>();
        w.stu().PermitCardID = w.stu().StundentNo = adm;
        w.stu().ExamLength = 60;
        w.stu().bLocalRestore = true;
        w.session.G_LastGroupIdOnBreak = "-1";
        w.answerLog.Reset();
        w.integrityFactor.Set("");
    }
    // The second run: the waiting controller's local restore.
    bool RestoreLocally(std::vector<std::string>* progress = nullptr, std::string* error = nullptr) {
        links.emplace();
        links->tempFiles = temp.get();
        w.env.restore = qx::MakeWaitRestoreHooks(*links);
        w.Resettle(qx::TRunWay::ExamRoom, false);  // the local restore is the exam-room client's
        qx::TWaitExamCtrl ctrl(w.env);
        if (progress)
            ctrl.onProgress = [progress](const std::string& t, int, int, bool&) { progress->push_back(t); };
        const bool ok = ctrl.JudgeKsType();
        if (error) *error = ctrl.m_errMessage;
        return ok;
    }

    TWaitExamWorld w;
    std::string tempRoot;
    std::unique_ptr<qx::platform::FakeTempFiles> temp;
    std::optional<qx::TRandomSource> random;
    std::optional<qx::TRestoreLinks> links;
};

TEST_F(CrashAndResume, EveryCompletedSaveComesBack) {
    const std::vector<std::string> drawnOrder = DrawAndWriteStructure();
    ASSERT_FALSE(drawnOrder.empty());
    qx::TPaper& drawn = *bundle().Paper();

    // ---- answering through the record writer ----
    qx::TAnswerRecordWriter writer = Writer();
    qx::FakeClock answerClock(qx::EncodeDateTime(2026, 12, 14, 9, 0, 0));

    std::vector<TGiven> given;
    int singles = 0, judges = 0, fills = 0, multis = 0;
    w.stu().Set_LeftTime(1500);
    for (qx::TQuestion* q : qx::PaperFlowQuestions(drawn)) {
        if (!q->subquestionid.empty()) continue;  // composites stay unanswered
        auto* e = dynamic_cast<qx::TExternalQuestion*>(q);
        qx::TQuestionAnswer* a = bundle().PaperAnswer()->FindAnswer(q->QuestionKey());
        ASSERT_NE(a, nullptr);
        const std::string qid = q->QuestionID;
        qx::TRecordContent c;
        c.questionId = qid;
        c.now = answerClock.Now();
        answerClock.Advance(1500);
        std::string text;  // the editor's text file, kinds 4, 9, 10
        if (q->QuestionType == 1 && e && singles++ < 2) {
            a->StuAnswer = singles == 1 ? "A" : "B";
            c.shownLetters = a->StuAnswer;
            c.bankLetters = qx::SingleChoiceBankLetters(a->StuAnswer, e->OptionOrders);
        } else if (q->QuestionType == 2 && e && multis++ < 1) {
            a->StuAnswer = "AC";
            c.shownLetters = "AC";
            c.bankLetters = qx::MultiChoiceBankLetters("AC", e->OptionOrders);
        } else if (q->QuestionType == 3 && judges++ < 2) {
            a->StuAnswer = judges == 1 ? "1" : "0";  // right, then wrong
            c.shownLetters = c.bankLetters = qx::JudgeShownLetters(a->StuAnswer);
        } else if (q->QuestionType == 4 && fills++ < 1) {
            text = qx::FillCurrentAnswer({"甲", "乙"});
            a->StuAnswer = text;
            c.shownLetters = c.bankLetters = "A";
        } else {
            continue;
        }
        q->QFinish = true;
        if (given.size() == 1) {
            a->Mark = 1;
            q->QMark = 1;
        }
        given.push_back({q->QuestionKey(), a->StuAnswer, a->Mark == 1});
        const qx::TRecordResult r = writer.WriteRecord(c, Group());
        ASSERT_TRUE(r.ok()) << r.error;
        if (!text.empty()) {
            ASSERT_TRUE(writer.WriteAnswerText(qid, text, c.now, true).ok());
        }
        if (given.size() == 2) Snapshot();
    }
    ASSERT_EQ(singles >= 2 && judges >= 2 && fills >= 1 && multis >= 1, true);
    Snapshot();                           // S2: every answer
    const std::string last = Snapshot();  // S3: S2 moves to .bak and .bak2
    ASSERT_TRUE(fs::exists(upload() + "Quest.qtx"));

    // ---- the crash: S3 cut off, its first copy damaged on disk, the latest record damaged too
    // (the writer kept the one before it as ".bak") ----
    const std::string status = upload() + "status.qtx";
    ASSERT_TRUE(qx::WriteFileDurable(status, last.substr(0, last.size() / 3)));
    std::string bak;
    ASSERT_TRUE(qx::ReadFileBytes(status + ".bak", bak));
    ASSERT_TRUE(qx::WriteFileDurable(status + ".bak", bak.substr(0, bak.size() / 2)));
    std::string latest, previous;
    ASSERT_TRUE(qx::ReadFileBytes(upload() + "Quest.qtx", latest));
    ASSERT_TRUE(qx::ReadFileBytes(upload() + "Quest.qtx.bak", previous));
    ASSERT_NE(latest, previous);
    ASSERT_TRUE(qx::WriteFileDurable(upload() + "Quest.qtx", latest.substr(0, latest.size() / 2)));

    DropTheRun();
    std::vector<std::string> progress;
    std::string error;
    ASSERT_TRUE(RestoreLocally(&progress, &error)) << error;
    EXPECT_EQ(w.stu().KSMode, qx::ksResume);
    EXPECT_THAT(progress, ::testing::Contains(std::string(qx::kRestoreDone)));

    qx::TPaper& restored = *bundle().Paper();
    std::vector<std::string> restoredOrder;
    for (qx::TQuestion* q : qx::PaperFlowQuestions(restored)) {
        restoredOrder.push_back(Identity(*q));
    }
    EXPECT_EQ(restoredOrder, drawnOrder);

    for (qx::TQuestion* q : qx::PaperFlowQuestions(restored)) {
        const qx::TQuestionAnswer* a = bundle().PaperAnswer()->FindAnswer(q->QuestionKey());
        ASSERT_NE(a, nullptr) << q->QuestionKey();
        const auto it = std::find_if(given.begin(), given.end(),
                                     [&](const TGiven& g) { return g.key == q->QuestionKey(); });
        const std::string expected = it == given.end() ? "" : it->stuAnswer;
        EXPECT_EQ(a->StuAnswer, expected) << q->QuestionKey();
        EXPECT_EQ(q->QFinish, !expected.empty()) << q->QuestionKey();
        EXPECT_EQ(a->Mark == 1, it != given.end() && it->marked) << q->QuestionKey();
    }
    EXPECT_EQ(w.stu().LeftTime(), 1500);
    EXPECT_EQ(w.session.G_LastGroupIdOnBreak, restored.ClassifyList.front()->ID);
    // The chain was walked: the cut-off state and its damaged copy gave way to the second copy,
    // which is back in place; the cut-off file is kept under a time stamp.
    std::string now, second;
    ASSERT_TRUE(qx::ReadFileBytes(status, now));
    ASSERT_TRUE(qx::ReadFileBytes(status + ".bak2", second));
    EXPECT_EQ(now, second);
    int kept = 0;
    for (const auto& e : fs::directory_iterator(upload()))
        if (e.path().filename().string().rfind("status2", 0) == 0) ++kept;
    EXPECT_EQ(kept, 1);
    // The damaged latest record gave way to its backup, which is back in its place.
    std::string questNow;
    ASSERT_TRUE(qx::ReadFileBytes(upload() + "Quest.qtx", questNow));
    EXPECT_EQ(questNow, previous);
    // No deciphered copy of the paper file is left anywhere in the temporary folder.
    EXPECT_TRUE(fs::is_empty(tempRoot));
    EXPECT_THAT(temp->calls, ::testing::Contains("MakeTempDir(qxrestore)"));
}

TEST_F(CrashAndResume, ADamagedLatestRecordIsTakenFromTheBackupItsWriterKept) {
    ASSERT_FALSE(DrawAndWriteStructure().empty());
    qx::TPaper& drawn = *bundle().Paper();
    Snapshot();  // the state as the session saves it when the paper is first shown
    // Then two single-choice answers, each saved as the views save it.
    qx::TAnswerRecordWriter writer = Writer();
    qx::FakeClock answerClock(qx::EncodeDateTime(2026, 12, 14, 9, 0, 0));
    std::vector<std::string> keys;
    w.stu().Set_LeftTime(1500);
    for (qx::TQuestion* q : qx::PaperFlowQuestions(drawn)) {
        auto* e = dynamic_cast<qx::TExternalQuestion*>(q);
        if (q->QuestionType != 1 || !e || !q->subquestionid.empty() || keys.size() == 2) continue;
        qx::TQuestionAnswer* a = bundle().PaperAnswer()->FindAnswer(q->QuestionKey());
        ASSERT_NE(a, nullptr);
        a->StuAnswer = "B";
        q->QFinish = true;
        keys.push_back(q->QuestionKey());
        qx::TRecordContent c;
        c.questionId = q->QuestionID;
        c.shownLetters = "B";
        c.bankLetters = qx::SingleChoiceBankLetters("B", e->OptionOrders);
        c.now = answerClock.Now();
        answerClock.Advance(1500);
        const qx::TRecordResult r = writer.WriteRecord(c, Group());
        ASSERT_TRUE(r.ok()) << r.error;
    }
    ASSERT_EQ(keys.size(), 2u);
    // The power goes while the latest record is being replaced: it is left damaged.
    std::string latest;
    ASSERT_TRUE(qx::ReadFileBytes(upload() + "Quest.qtx", latest));
    ASSERT_TRUE(qx::WriteFileDurable(upload() + "Quest.qtx", latest.substr(0, latest.size() / 2)));

    DropTheRun();
    std::string error;
    ASSERT_TRUE(RestoreLocally(nullptr, &error)) << error;
    // The backup is newer than the state file and holds the paper as it stood after the first
    // answer: that answer comes back, the second (only in the damaged record) is lost.
    for (qx::TQuestion* q : qx::PaperFlowQuestions(*bundle().Paper())) {
        const qx::TQuestionAnswer* a = bundle().PaperAnswer()->FindAnswer(q->QuestionKey());
        ASSERT_NE(a, nullptr) << q->QuestionKey();
        const bool first = q->QuestionKey() == keys[0];
        EXPECT_EQ(a->StuAnswer, first ? "B" : "") << q->QuestionKey();
        EXPECT_EQ(q->QFinish, first) << q->QuestionKey();
    }
    std::string questNow, kept;
    ASSERT_TRUE(qx::ReadFileBytes(upload() + "Quest.qtx", questNow));
    ASSERT_TRUE(qx::ReadFileBytes(upload() + "Quest.qtx.bak", kept));
    EXPECT_EQ(questNow, kept);
}

}  // namespace
