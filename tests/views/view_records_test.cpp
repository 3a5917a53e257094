// Answers saved by the views as per-question records: written outside the practice path into
// the examinee's folder, nothing in the practice path, and an emptied answer saved as empty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "appcore/wait_until.h"
#include "files/answers/answer_log.h"
#include "files/answers/answer_result.h"
#include "model/exam/question.h"
#include "model/support/recording_log.h"
#include "records/answer_record_routes.h"
#include "views/base/answer_writes.h"
#include "views/base/question_controls.h"
#include "views/editors/rich_editor.h"
#include "views/pen/pen_pad.h"
#include "views/support/tablet_pen.h"
#include "views/support/view_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace qxtest;

class ViewRecordTest : public ViewFixture {
protected:
    // The view made again in the exam room and shown; ownSaving: the view's saving instead of
    // the session's.
    void ExamRoom(std::shared_ptr<qx::IAnswerSaving> ownSaving = nullptr) {
        session = qx::TSessionState{};  // a fresh session for another way
        session.SettleRun(qx::TRunWay::ExamRoom, false);
        RemakeView();
        if (ownSaving) view->SetAnswerSaving(std::move(ownSaving));
        view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
        fs::create_directories(view->AnsRec.m_answerpath);
        fs::create_directories(view->AnsRec.m_backuppahth);
        ClearCalls();
    }
    int Files(const std::string& dir) const {
        if (!fs::exists(dir)) return 0;
        int n = 0;
        for (auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) ++n;
        return n;
    }
    std::string Examinee() const { return dataDir + "/data/UpPath/A1001"; }
};

// Records what a view hands to the session's saving.
struct RecordingSaving : qx::IAnswerSaving {
    void Open(qx::TQXConfig*, qx::TPaperAnswer*, qx::IPaperEventPtr, const std::string& e) override {
        opened = true;
        ext = e;
    }
    bool IsOpen() const override { return opened; }
    void AnswerChanged(const qx::TAnswerChange& change) override { changes.push_back(change); }
    void SaveAnswer(const qx::TSaveOrder& order, qx::TSaveDone) override { orders.push_back(order); }
    void LeaveEditorAnswer() override {}
    void SaveSnapshot(bool, const std::string&, const std::string&, qx::TSaveDone) override {}
    void SaveRecord(const std::string&, qx::TSaveDone) override {}
    void WaitQueued() override {}

    bool opened = false;
    std::string ext;
    std::vector<qx::TAnswerChange> changes;
    std::vector<qx::TSaveOrder> orders;
};

// A clicked answer leaves the view once, as the change the widget holds (the option's letter by
// its place, not a text of the widget); a save names the question and the widget, no value; the
// view writes nothing itself.
TEST_F(ViewRecordTest, AClickedAnswerGoesToTheSessionsSavingOnce) {
    auto recording = std::make_shared<RecordingSaving>();
    ExamRoom(recording);
    ASSERT_TRUE(recording->opened);
    EXPECT_EQ(recording->ext, ".qtx");
    qx::TQuestion* q = sample->OfKind(1);
    Show(q);
    auto* c = view->ControlsOf(q->Get_QuestionKey());
    c->options[1]->setToolTip("not the answer");
    c->options[1]->click();
    ASSERT_EQ(recording->changes.size(), 1u);
    EXPECT_EQ(recording->changes[0].question, q);
    EXPECT_EQ(recording->changes[0].value, "B");
    EXPECT_TRUE(recording->changes[0].kept && recording->changes[0].logged);
    EXPECT_EQ(recording->changes[0].optionIndex, 1);
    EXPECT_TRUE(event->calls.empty() || event->calls.back().op != "OnDoCurrentQuestion")
        << "the view told the session's event itself";
    view->DoSaveAns();
    view->DoSaveAns();  // nothing current any more
    ASSERT_EQ(recording->orders.size(), 1u);
    EXPECT_EQ(recording->orders[0].question, q);
    EXPECT_EQ(recording->orders[0].optionIndex, 1);
    EXPECT_EQ(recording->changes.size(), 1u);
    EXPECT_EQ(Files(dataDir + "/data"), 0);
    EXPECT_EQ(Files(dataDir + "/prog"), 0);
}

// Each kind's answer reaches the session's saving once per change, with the value its widgets
// then hold (what the automatic answerers read from them too); only the answers the records keep
// wait for a save, and only the choices are logged.
TEST_F(ViewRecordTest, EachKindsChangeReachesTheSavingOnceWithTheWidgetsValue) {
    struct Case {
        int kind;
        std::function<void(qx::TQuestionControls&)> act;
        bool kept, logged;
        uint8_t action = qx::CmdType_Result;
    } cases[] = {
        {1, [](qx::TQuestionControls& c) { c.options[2]->click(); }, true, true},
        {2, [](qx::TQuestionControls& c) { c.options[3]->click(); }, true, true},
        {3, [](qx::TQuestionControls& c) { c.options[1]->click(); }, true, false},
        {4, [](qx::TQuestionControls& c) { c.blanks[1]->TypeText("1024"); }, true, false},
        {9, [](qx::TQuestionControls& c) { c.editors[0]->TypeText("五大部件"); }, true, false},
        {5, [](qx::TQuestionControls& c) { c.doneBox->click(); }, false, false, qx::CmdType_MarkFinish},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        auto recording = std::make_shared<RecordingSaving>();
        ExamRoom(recording);
        qx::TQuestion* q = sample->OfKind(k.kind);
        ASSERT_NE(q, nullptr);
        Show(q);
        auto* c = view->ControlsOf(q->Get_QuestionKey());
        ASSERT_NE(c, nullptr);
        c->EnsureEditors();
        k.act(*c);
        ASSERT_EQ(recording->changes.size(), 1u);
        const qx::TAnswerChange& change = recording->changes[0];
        EXPECT_EQ(change.question, q);
        EXPECT_EQ(change.action, k.action);
        EXPECT_EQ(change.value, c->CurrentAnswer());
        EXPECT_FALSE(change.value.empty());
        EXPECT_EQ(change.kept, k.kept);
        EXPECT_EQ(change.logged, k.logged);
        for (const auto& call : event->calls) EXPECT_NE(call.op, "OnDoCurrentQuestion") << "told twice";
    }
}

TEST_F(ViewRecordTest, PracticePathWritesNothing) {
    qx::TQuestion* q = sample->OfKind(1);
    Show(q);
    view->ControlsOf(q->Get_QuestionKey())->options[0]->click();
    view->DoSaveAns();
    EXPECT_EQ(Files(dataDir + "/data"), 0);
    EXPECT_TRUE(view->LastSaveResults().empty());
}

TEST_F(ViewRecordTest, ChoiceAnswerIsRecordedOnceUntilItChanges) {
    ExamRoom();
    // Copies go to the upload queue (admission number) and the backup folder (student number) in
    // the program folder.
    EXPECT_EQ(view->AnsRec.m_answerpath, dataDir + "/prog/UpPath/7/A1001/");
    EXPECT_EQ(view->AnsRec.m_backuppahth, dataDir + "/prog/AnsPath/7/S01/");
    qx::TQuestion* q = sample->OfKind(1);
    Show(q);
    auto* c = view->ControlsOf(q->Get_QuestionKey());
    c->options[1]->click();
    view->DoSaveAns();
    ASSERT_EQ(view->LastSaveResults().size(), 1u);
    EXPECT_TRUE(view->LastSaveResults()[0].ok()) << view->LastSaveResults()[0].error;
    const std::string folder = Examinee() + "/" + q->QuestionID;
    EXPECT_EQ(Files(folder), 1);
    EXPECT_TRUE(fs::exists(Examinee() + "/Quest.qtx"));
    EXPECT_TRUE(saving->AnswerLog().empty());  // the record took the answer log
    // The same answer again, no save request: nothing more.
    c->options[1]->click();
    view->DoSaveAns();
    EXPECT_EQ(Files(folder), 1);
}

// Every answer record carries the whole answer log; read back from disk, each entry names the
// question it was made for.
TEST_F(ViewRecordTest, AnswerLogEntriesReadBackWithTheirQuestionIds) {
    ExamRoom();
    std::vector<std::string> ids;
    for (int kind : {1, 3}) {
        qx::TQuestion* q = sample->OfKind(kind);
        Show(q);
        view->ControlsOf(q->Get_QuestionKey())->options[0]->click();
        view->DoSaveAns();
        ASSERT_FALSE(view->LastSaveResults().empty());
        ASSERT_TRUE(view->LastSaveResults()[0].ok()) << view->LastSaveResults()[0].error;
        ids.push_back(q->QuestionID);
    }
    qx::TAnswerResult latest(integrityFactor.Get());
    ASSERT_TRUE(latest.LoadFromFile(Examinee() + "/Quest.qtx")) << latest.QX_LastErrMsg;
    std::vector<std::string> logged;
    for (const auto& e : latest.LogList2()) logged.push_back(e.LogQuestionID);
    EXPECT_EQ(logged, ids);
}

TEST_F(ViewRecordTest, ClearedWrittenAnswerIsSavedAsEmpty) {
    ExamRoom();
    qx::TQuestion* q = sample->OfKind(9);
    Show(q);
    auto* c = view->ControlsOf(q->Get_QuestionKey());
    c->editors[0]->TypeText("五大部件");
    view->DoSaveAns();
    const std::string text = Examinee() + "/" + q->QuestionID + "/" + q->QuestionID + ".qtxd";
    ASSERT_TRUE(fs::exists(text));
    EXPECT_GT(fs::file_size(text), 0u);
    c->editors[0]->TypeText("");
    view->DoSaveAns();
    ASSERT_FALSE(view->LastSaveResults().empty());
    EXPECT_EQ(view->LastSaveResults()[0].status, qx::TRecordStatus::Written);
    EXPECT_EQ(fs::file_size(text), 0u);
    EXPECT_EQ(sample->AnswerOf(q)->StuAnswer2, "");
}

TEST_F(ViewRecordTest, MissingAnswerFolderWritesNothingAndSaysSo) {
    ExamRoom();
    fs::remove_all(view->AnsRec.m_answerpath);
    qx::TQuestion* q = sample->OfKind(3);
    Show(q);
    view->ControlsOf(q->Get_QuestionKey())->options[0]->click();
    view->DoSaveAns();
    ASSERT_EQ(view->LastSaveResults().size(), 1u);
    EXPECT_EQ(view->LastSaveResults()[0].status, qx::TRecordStatus::AnswerFolderMissing);
    EXPECT_EQ(Files(Examinee()), 0);
}

TEST_F(ViewRecordTest, UnsafeIdsNameNoFolder) {
    event->saveAnswerParams["StudentNo"] = "../x";
    event->saveAnswerParams["StuPermitcardId"] = "..";
    session = qx::TSessionState{};  // a fresh session for another way
    session.SettleRun(qx::TRunWay::ExamRoom, false);
    RemakeView();
    view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
    EXPECT_EQ(view->AnsRec.m_answerpath, "");
    qx::TQuestion* q = sample->OfKind(1);
    Show(q);
    view->ControlsOf(q->Get_QuestionKey())->options[0]->click();
    view->DoSaveAns();
    EXPECT_EQ(Files(dataDir), 0);
}

TEST_F(ViewRecordTest, AutoSaveTakesOnlyEditorAnswersAndKeepsTheOthersCurrent) {
    ExamRoom();
    qx::TQuestion* q = sample->OfKind(1);
    Show(q);
    view->ControlsOf(q->Get_QuestionKey())->options[0]->click();
    session.qx_bSave = true;
    session.qx_bAutoSave = true;
    view->DoSaveAns();
    EXPECT_FALSE(session.qx_bSave);
    EXPECT_FALSE(session.qx_bAutoSave);
    EXPECT_NE(view->m_CurrentAnsObj, nullptr);
    EXPECT_EQ(Files(Examinee()), 0);
    view->DoSaveAns();
    EXPECT_EQ(view->m_CurrentAnsObj, nullptr);
    EXPECT_GT(Files(Examinee()), 0);
}

// The records are read back (resume, hand-in check) with the session's integrity factor, so the
// views write them with it: the latest record, a snapshot and its predecessor all load with it.
TEST_F(ViewRecordTest, RecordsCarryTheSessionsIntegrityFactor) {
    integrityFactor.Set("6688");
    ExamRoom();
    qx::TQuestion* q = sample->OfKind(1);
    Show(q);
    view->ControlsOf(q->Get_QuestionKey())->options[1]->click();
    view->DoSaveAns();
    fs::create_directories(Examinee());
    std::ofstream(Examinee() + "/Paper.qtx") << "x";
    view->SaveAnsFileFirst(false, "");
    ASSERT_EQ(view->LastSaveResults().size(), 1u);
    ASSERT_EQ(view->LastSaveResults()[0].status, qx::TRecordStatus::Written);
    for (const std::string name : {"Quest.qtx", "Quest.qtx.bak"}) {
        qx::TAnswerResult withFactor("6688"), without("");
        EXPECT_TRUE(withFactor.LoadFromFile(Examinee() + "/" + name))
            << name << ": " << withFactor.QX_LastErrMsg;
        EXPECT_EQ(withFactor.FCurQuestionId, q->QuestionID) << name;
        EXPECT_FALSE(without.LoadFromFile(Examinee() + "/" + name)) << name;
    }
}

TEST_F(ViewRecordTest, StateSnapshotNeedsThePaperFile) {
    ExamRoom();
    Show(sample->OfKind(1));
    view->SaveAnsFileFirst(false, "");
    ASSERT_EQ(view->LastSaveResults().size(), 1u);
    EXPECT_EQ(view->LastSaveResults()[0].status, qx::TRecordStatus::NoPaper);
    fs::create_directories(Examinee());
    std::ofstream(Examinee() + "/PAPER.qtx") << "x";
    view->SaveAnsFileFirst(false, "");
    EXPECT_EQ(view->LastSaveResults()[0].status, qx::TRecordStatus::Written);
    EXPECT_EQ(Files(Examinee() + "/" + sample->OfKind(1)->QuestionID), 1);
}

TEST_F(ViewRecordTest, ACopyThatFailsTwiceIsReportedAndLogged) {
    auto log = std::make_shared<qx::test::RecordingLog>();
    int tries = 0;
    qx::TRecordCopyIo io = qx::DefaultRecordCopyIo();
    auto copy = io.copy;
    io.copy = [&, copy](const std::string& from, const std::string& to) {
        if (to.find("AnsPath") != std::string::npos) return ++tries, false;  // the backup copy fails
        return copy(from, to);
    };
    io.pause = [](int) {};
    GiveSaving(nullptr, log, io);
    ExamRoom();
    qx::TQuestion* q = sample->OfKind(3);
    Show(q);
    view->ControlsOf(q->Get_QuestionKey())->options[1]->click();
    view->DoSaveAns();
    ASSERT_EQ(view->LastSaveResults().size(), 1u);
    const qx::TRecordResult& r = view->LastSaveResults()[0];
    EXPECT_EQ(r.status, qx::TRecordStatus::Written);
    EXPECT_FALSE(r.ok());
    ASSERT_EQ(r.failedCopies.size(), 1u);
    EXPECT_EQ(tries, 2);
    bool logged = false;
    for (const auto& l : log->lines)
        logged |= l.type == "Error" && l.text.find("AnsPath") != std::string::npos;
    EXPECT_TRUE(logged);
    // The record itself stays in the question's folder.
    EXPECT_EQ(Files(Examinee() + "/" + q->QuestionID), 1);
}

// With the program's ordered writer the click returns before the disk is touched; the save is
// reported (to the view and the observer) only once its record is on disk.
TEST_F(ViewRecordTest, WithTheOrderedWriterAnAnswerIsReportedSavedOnlyOnceOnDisk) {
    auto writes = std::make_shared<qx::TAnswerWrites>();
    GiveSaving(writes);
    ExamRoom();
    std::vector<bool> onDiskWhenReported;
    qx::TSessionAnswerSaving::SetSaveObserver(
        {nullptr, [&](uint64_t, const std::vector<qx::TRecordResult>& results) {
             for (const auto& r : results) onDiskWhenReported.push_back(r.ok() && fs::exists(r.recordFile));
         }});
    std::vector<std::string> order;
    for (int kind : {1, 3}) {
        qx::TQuestion* q = sample->OfKind(kind);
        Show(q);
        view->ControlsOf(q->Get_QuestionKey())->options[1]->click();
        view->DoSaveAns();
        // The first save is reported only by its completion, which waits for the event loop.
        if (order.empty()) {
            EXPECT_TRUE(view->LastSaveResults().empty());
        }
        order.push_back(q->QuestionID);
    }
    EXPECT_TRUE(writes->Flush());
    qx::TSessionAnswerSaving::SetSaveObserver({});
    EXPECT_EQ(onDiskWhenReported, std::vector<bool>({true, true}));
    ASSERT_EQ(view->LastSaveResults().size(), 1u);
    EXPECT_TRUE(view->LastSaveResults()[0].ok());
    // Written in the order decided: the latest answer is the second question's.
    qx::TAnswerResult latest(integrityFactor.Get());
    ASSERT_TRUE(latest.LoadFromFile(Examinee() + "/Quest.qtx")) << latest.QX_LastErrMsg;
    EXPECT_EQ(latest.FCurQuestionId, order.back());
}

// A save's records hold the answers as the save was decided; the examinee may answer again before
// its writes end. The observer is told each save's number as it is decided and again with its
// results, so a driver knows what each written save holds: by the time the first save is written
// the session holds the second answer.
TEST_F(ViewRecordTest, TheObserverTellsEachSaveAsDecidedAndAgainOnceWritten) {
    auto writes = std::make_shared<qx::TAnswerWrites>();
    GiveSaving(writes);
    ExamRoom();
    qx::TQuestion* q = sample->OfKind(1);
    Show(q);
    const auto held = [&] { return sample->answers.FindAnswer(q->Get_QuestionKey())->StuAnswer; };
    std::vector<std::pair<uint64_t, std::string>> decided, written, recorded;
    qx::TSessionAnswerSaving::SetSaveObserver(
        {[&](uint64_t save) { decided.emplace_back(save, held()); },
         [&](uint64_t save, const std::vector<qx::TRecordResult>& results) {
             written.emplace_back(save, held());
             for (const auto& r : results) {
                 qx::TAnswerResult rec(integrityFactor.Get());
                 EXPECT_TRUE(rec.LoadFromFile(r.recordFile)) << rec.QX_LastErrMsg;
                 recorded.emplace_back(save, rec.FCurRandomAnswer);
             }
         }});
    for (int option : {0, 1}) {
        view->ControlsOf(q->Get_QuestionKey())->options[option]->click();
        view->DoSaveAns();
    }
    EXPECT_TRUE(writes->Flush());
    qx::TSessionAnswerSaving::SetSaveObserver({});
    ASSERT_EQ(decided.size(), 2u);
    ASSERT_EQ(written.size(), 2u);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_LT(decided[0].first, decided[1].first);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(written[i].first, decided[i].first);
        EXPECT_EQ(recorded[i].first, decided[i].first);
        // The record holds the answer held when its save was decided.
        EXPECT_EQ(recorded[i].second, decided[i].second);
        // The session, when the save is written, holds the last one.
        EXPECT_EQ(written[i].second, decided[1].second);
    }
    EXPECT_NE(decided[0].second, decided[1].second);
}

// The view closes while its write is still running: the completion that arrives later touches
// nothing of the view, and the failure is still logged and told, never dropped.
TEST_F(ViewRecordTest, ACompletionAfterTheViewClosedIsLoggedAndToldOnly) {
    auto writes = std::make_shared<qx::TAnswerWrites>();
    auto log = std::make_shared<qx::test::RecordingLog>();
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);  // the copy waits until the view is gone
    qx::TRecordCopyIo io = qx::DefaultRecordCopyIo();
    auto copy = io.copy;
    io.copy = [&gate, copy](const std::string& from, const std::string& to) {
        std::lock_guard<std::mutex> wait(gate);
        if (to.find("AnsPath") != std::string::npos) return false;  // the backup copy fails
        return copy(from, to);
    };
    io.pause = [](int) {};
    GiveSaving(writes, log, io);
    ExamRoom();
    qx::TQuestion* q = sample->OfKind(3);
    Show(q);
    view->ControlsOf(q->Get_QuestionKey())->options[0]->click();
    view->DoSaveAns();
    std::vector<qx::TRecordResult> told;
    qx::TSessionAnswerSaving::SetSaveObserver(
        {nullptr, [&](uint64_t, const std::vector<qx::TRecordResult>& r) { told = r; }});
    view.reset();
    held.unlock();
    EXPECT_FALSE(writes->Flush());
    qx::TSessionAnswerSaving::SetSaveObserver({});
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].status, qx::TRecordStatus::Written);
    ASSERT_EQ(told[0].failedCopies.size(), 1u);
    bool logged = false;
    for (const auto& l : log->lines)
        logged |= l.type == "Error" && l.text.find("AnsPath") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(Files(Examinee() + "/" + q->QuestionID), 1);
}

// A written answer by pen gets one pad, docked in its panel, writing the question's stroke file in
// the examinee's folder; showing the question again leaves one pad (the old one goes with its panel).
TEST_F(ViewRecordTest, PenAnswerGetsOnePadWritingInTheExamineesFolder) {
    ExamRoom();
    view->Package.SAQInWay = 1;
    qx::TQuestion* q = sample->OfKind(9);
    Show(q);
    auto pads = view->findChildren<qx::pen::TfrmPen_TStudy*>();
    ASSERT_EQ(pads.size(), 1);
    auto* panel = view->findChild<QWidget*>("penPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(pads[0]->parentWidget(), panel);
    const QString anspath = panel->property("qx_sAnspath").toString();
    EXPECT_TRUE(anspath.startsWith(QString::fromStdString(Examinee())));
    EXPECT_TRUE(fs::is_directory(anspath.toStdString()));
    Show(q);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->findChildren<qx::pen::TfrmPen_TStudy*>().size(), 1);
}

// Outside the practice path the saver writes a written answer's text to "<id>.qtxd" in the
// question's folder, the name of the pen's stroke file: a pen answer reaches the session, and no
// save (requested or not) ever overwrites the strokes with it.
TEST_F(ViewRecordTest, PenAnswerReachesTheSessionAndNoSaveOverwritesTheStrokes) {
    ExamRoom();
    view->Package.SAQInWay = 1;
    qx::pen::TfrmPen_TStudy::ResetLastPenPage();
    qx::TQuestion* q = sample->OfKind(9);
    Show(q);
    auto* pad = qobject_cast<qx::pen::TfrmPen_TStudy*>(view->ControlsOf(q->Get_QuestionKey())->penPad.data());
    ASSERT_NE(pad, nullptr);
    TabletStroke(pad->findChild<QWidget*>("Image1"), Zigzag(50, 50, 7, 20, 4));
    const std::string strokes = pad->Model().PenDataFile();
    ASSERT_TRUE(qx::waitUntil([&] { return !sample->AnswerOf(q)->StuAnswer.empty(); }, 5000));
    EXPECT_THAT(Calls(), ::testing::Contains("OnDoCurrentQuestion " + q->Get_QuestionKey() + " 0 " +
                                             q->QuestionID + ".qtxd"));
    EXPECT_EQ(strokes, Examinee() + "/" + q->QuestionID + "/" + q->QuestionID + ".qtxd");
    const auto before = fs::file_size(strokes);
    view->DoSaveAns();
    session.qx_bSave = true;
    view->DoSaveAns();
    EXPECT_EQ(fs::file_size(strokes), before);
    EXPECT_EQ(Files(Examinee() + "/" + q->QuestionID), 2)
        << "the stroke file and its journal, no answer record";
}

// Inside a composite each sub-question's answer waits for the next click elsewhere to be saved.
// Clicking the judge sub-question must save the answer still waiting of another sub-question
// first, or that answer never reaches its record (and the examinee's last choice is lost).
TEST_F(ViewRecordTest, JudgeClickInACompositeSavesTheOtherSubQuestionsWaitingAnswer) {
    struct Case {
        const char* name;
        size_t waiting;            // the sub-question answered first
        std::vector<int> options;  // its options clicked
        std::string letters;       // its recorded shown letters
    };
    const Case cases[] = {
        {"multiple choice", 2, {0, 3}, "AD"},
        {"single choice", 0, {1}, "B"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        TearDown();
        SetUp();
        ExamRoom();
        auto* comp = static_cast<qx::TCompagesQuestion*>(sample->OfKind(7));
        Show(comp);
        ASSERT_GE(comp->SubQuestionList.size(), 3u);
        qx::TQuestion* first = comp->SubQuestionList[t.waiting].get();
        qx::TQuestion* judge = comp->SubQuestionList[1].get();
        ASSERT_EQ(judge->QuestionType, 3);
        for (int i : t.options) view->ControlsOf(first->Get_QuestionKey())->options[i]->click();
        view->ControlsOf(judge->Get_QuestionKey())->options[0]->click();
        const std::string folder =
            Examinee() + "/" + qx::RecordQuestionId(first->QuestionID, first->subquestionid);
        ASSERT_EQ(Files(folder), 1) << "the waiting answer was not saved before the judge took its place";
        qx::TAnswerResult rec("");
        const fs::path file = fs::directory_iterator(folder)->path();
        ASSERT_TRUE(rec.LoadFromFile(file.string())) << rec.QX_LastErrMsg;
        EXPECT_EQ(rec.FCurRandomAnswer, t.letters);
        // The judge's own answer is saved by the next save, as before.
        view->DoSaveAns();
        EXPECT_EQ(Files(Examinee() + "/" + qx::RecordQuestionId(judge->QuestionID, judge->subquestionid)), 1);
    }
}

}  // namespace
