// The interpretation view: its question list from the parts' order lists, the rest message and
// the replay check drawn on the GUI thread, and its step thread stopped and joined when it goes.
#include <QTextCursor>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "appcore/wait_until.h"
#include "base/clock.h"
#include "base/datetime.h"
#include "common/process_session.h"
#include "files/answers/answer_result.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/integrity_factor.h"
#include "files/results/stu_rlt_file_verify.h"
#include "interpretation/ky_exam.h"
#include "interpretation/listen/ky_listen_panel.h"
#include "interpretation/support/engine_fixture.h"
#include "interpretation/view/ky_quest_show.h"
#include "interpretation/view/ky_quest_show_factory.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/qx_config.h"
#include "model/exam/classify.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/storage/temp_files.h"
#include "records/answer_record_routes.h"
#include "records/answer_record_writer.h"
#include "session/papershow/answer_saving.h"
#include "theme/theme.h"
#include "views/base/answer_writes.h"
#include "views/frame/screenshot.h"

namespace qx::test {
namespace {

// Drives the interpretation view through whole scenarios on a paper built in memory, with real
// recordings encoded by the fixture's engine where a replay is needed. A test adds its questions,
// binds the hooks it wants to observe, and then makes the view with pointers to the fixture's
// clock, messages, answer log and checker. ShowPaper sets off a step thread that moves through the
// questions while the GUI thread draws, so progress is awaited with bounded waits before it is
// checked. Outcomes are read from the runner's state, the paper's finished marks, the widgets and
// the values the hooks captured. The last test leaves the fixture aside and checks how the hooks
// are built from a session.
class KYQuestShow : public EngineFixture {
protected:
    // Question, answer and order entry are made together, so the three lists cannot drift apart.
    // The answer is keyed by QuestionKey(), which is read after type and ID are set: type 8 with
    // ID 20143 gives "8-20143". The returned pointer stays valid when more questions are added,
    // because the list holds owning pointers and growth moves those, not the questions.
    TQuestion* Add(int kind, int exam, const std::string& id, const std::string& label) {
        auto q = std::make_unique<TQuestion>();
        q->QuestionType = 8;
        q->QTypeKY = kind;
        q->QExamTime = exam;
        q->QuestionID = id;
        q->QLabel = label;
        auto a = std::make_unique<TQuestionAnswer>(q->QuestionKey());
        a->Question = q.get();
        answers.AddAnswer(std::move(a));
        // The size is taken before the push, so it is the index the question is about to get:
        // three calls enter 0, 1, 2. Swapping this line with the next would make the entries point
        // one place too far.
        paper.OrderList["1"].push_back(static_cast<int>(paper.QuestionList.size()));
        paper.QuestionList.push_back(std::move(q));
        return paper.QuestionList.back().get();
    }
    void SetUp() override {
        EngineFixture::SetUp();
        auto part = std::make_unique<TClassify>();
        part->ID = "1";
        paper.ClassifyList.push_back(std::move(part));
        session.record.clientDataPath = "";
        // Admission number and session ID reappear in the folder the replay tests fill,
        // UpPath/7/A1/ below the program folder. Changing one of them here means changing those
        // paths too.
        session.record.admissionNumber = "A1";
        session.record.sessionId = "7";
        session.record.rules.Settle(TRunWay::Practice, false);
        // The same log object is given to the view in kyViewParts(), so session record and view
        // share one state.
        session.record.answerLog = &kyAnswerLog;
        session.programFolder = dir.path();
        session.signFactor = "F";
        hooks.quit = [this](const std::string& t, int) { quitText = t; };
    }
    TKYViewHooks hooks;
    TKYAnswerSession session;
    TRecordingMessagePresenter kyViewMessages;
    // What the fixture's views are made with: the process's session state (as installed when
    // made) and clock, the exam room's way, the fixture's messages.
    TQuestShowParts kyViewParts() {
        // The entries are positional and follow the member order of TQuestShowParts. They are
        // plain pointers into the fixture, which outlives a view made inside a test body.
        return {&Session(), &kyViewWay, &Clock(),     &kyViewMessages, nullptr,
                {},         nullptr,    &kyAnswerLog, &kyFactor,       &kyChecker};
    }
    TAnswerLogState kyAnswerLog;  // the run's
    TIntegrityFactor kyFactor;
    // Must stay declared before kyChecker, which is constructed from it; members are initialised
    // in declaration order.
    TEncryptFactory kyCipher;
    const TStuRltFileVerifyExt kyChecker{kyCipher, platform::TempFiles(), {}};
    // Settle changes the object, so the constant is prepared in a lambda that runs at once. The
    // way differs from the Practice rules that SetUp puts into the session record.
    const TRunRules kyViewWay = [] {
        TRunRules w;
        w.Settle(TRunWay::ExamRoom, false);
        return w;
    }();
    TPaper paper;
    TPaperAnswer answers;
    TKYExam facade{engines};
    std::string quitText;
};

TEST_F(KYQuestShow, DestroyingTheViewStopsAndJoinsItsStepThread) {
    // A rest of a day: a join that waited it out would never return within the test's life.
    Add(3, 86400, "401", "休息");
    // Made on the heap so that the test decides when the destructor runs and can look at the
    // thread count on both sides of it.
    auto* view = new TfrmKYQuestShow(&facade, hooks, nullptr, kyViewParts());
    ASSERT_TRUE(view->ShowPaper(&paper, &answers, nullptr, 1, session, {}, {}));
    // The view is never shown here, so isVisible() would stay false; isVisibleTo(view) asks
    // whether the label would show if its parent did.
    ASSERT_TRUE(waitFor([&] { return view->RestMessage()->isVisibleTo(view); }, 5000));
    EXPECT_TRUE(view->RestMessage()->text().startsWith("休息时间86400秒【剩余"));
    // Shows that a thread really is running, without which the zero after the delete would prove
    // nothing.
    EXPECT_EQ(TKYExamThread::Running(), 1);
    delete view;
    EXPECT_EQ(TKYExamThread::Running(), 0);
    // Events the step thread posted before it ended may still be queued; they are run here with
    // the view already gone.
    QCoreApplication::processEvents();
}

TEST_F(KYQuestShow, AnOrderListBeyondThePaperStopsTheSetUp) {
    Add(1, 0, "401", "1");
    // The list now reads 0, 7 while the paper holds one question, so index 7 has nothing behind
    // it. The first entry is valid, which shows that one bad entry is enough to refuse the whole
    // paper.
    paper.OrderList["1"].push_back(7);
    std::string shown;
    hooks.showMessage = [&](const std::string& t, int) { shown = t; };
    TfrmKYQuestShow view(&facade, hooks, nullptr, kyViewParts());
    EXPECT_FALSE(view.ShowPaper(&paper, &answers, nullptr, 1, session, {}, {}));
    EXPECT_EQ(shown, "试卷分类数据有误");
    // The refusal comes before the runner starts, so no tick is left working on half a question
    // list.
    EXPECT_FALSE(view.Runner().TickRunning());
}

TEST_F(KYQuestShow, ReplayCheckShowsTheRecordedQuestionsAndEndsOnConfirmation) {
    TQuestion* recorded = Add(2, 30, "20143", "第1题");
    // A finished question is passed over, so the run goes on to the replay question while this one
    // still supplies the recording to check.
    recorded->QFinish2 = true;
    Add(4, 60, "20150", "回放");
    const std::string folder = dir / "UpPath/7/A1/";
    std::filesystem::create_directories(folder);
    // The file must exist under this name before ShowPaper, since the panel's record list is built
    // from what was recorded. The 6 given to tonePcm comes back below as m_RecordLength 6.
    ASSERT_TRUE(
        engine->QX_RC_Encode(tonePcm(6, 300, 12000), folder + "20143_0001_20190924101530123_12345678.mp3"));
    // The answer stores the file name with a leading "#", which is not part of the name on disk.
    answers.FindAnswer(recorded->QuestionKey())->StuAnswerFile = "#20143_0001_20190924101530123_12345678.mp3";
    std::vector<std::pair<int, std::string>> events;
    // Collects the events in call order; the comparison at the end covers the whole list, so a
    // missing, extra or swapped event fails.
    hooks.addToLogRecList = [&](int op, const std::string& r) { events.emplace_back(op, r); };
    bool clockStopped = false;
    hooks.stopExamClock = [&](bool s) { clockStopped = s; };
    TfrmKYQuestShow view(&facade, hooks, nullptr, kyViewParts());
    view.resize(1024, 694);
    ASSERT_TRUE(view.ShowPaper(&paper, &answers, nullptr, 1, session, {}, {}));
    view.show();
    // The panel pointer is tested first because the panel may not exist yet on the early polls.
    // ReplayArea() is checked with isVisible(), which works because the view itself has been
    // shown.
    ASSERT_TRUE(waitFor([&] { return view.ListenPanel() && view.ReplayArea()->isVisible(); }, 5000));
    ASSERT_EQ(view.ListenPanel()->QuestRecordList.size(), 1u);
    EXPECT_EQ(view.ListenPanel()->QuestRecordList[0]->m_RecordLength, 6);
    EXPECT_TRUE(clockStopped);
    // Playback is stopped by hand after the selection, and the flag of the replay window is
    // awaited, so that the click on the strip falls inside the window.
    view.ListenPanel()->QuestRecordList[0]->Select();
    facade.QX_RC_Replay_Stop();
    ASSERT_TRUE(waitFor([&] { return view.Runner().State().qx_bReplaying2.load(); }, 5000));
    // a click into the record strip during the window replays from there
    view.lblRecordMessageClick(view.RecordStrip()->width() / 2);
    EXPECT_TRUE(facade.QX_RC_IsReplaying());
    facade.QX_RC_Replay_Stop();
    // The callback gets a screen size, fits the view to it and returns the widgets to capture. Two
    // files are expected back.
    const QStringList saved = QX_SaveScreenshots(QStringLiteral(QX_BINARY_DIR "/screenshots"),
                                                 "ky_quest_show_replay", [&](QSize screen) {
                                                     view.resize(screen);
                                                     view.move(0, 0);
                                                     return QList<QWidget*>{&view};
                                                 });
    EXPECT_EQ(saved.size(), 2);
    EXPECT_GT(view.ListenPanel()->QuestRecordList[0]->imgRecord()->width(), 400);
    EXPECT_TRUE(view.ListenPanel()->QuestRecordList[0]->imgRecord()->isVisibleTo(view.ListenPanel()));

    // The view's share of a 1366x768 and a 1920x1080 exam window (below its header, right of the
    // board): every part of the view and the panel's time, confirmation and report stay inside it.
    auto* panel = view.ListenPanel();
    for (const QSize size : {QSize(1150, 575), QSize(1704, 887)}) {
        view.resize(size);
        QCoreApplication::processEvents();
        // Direct children have their geometry in the view's own coordinates, so it can be compared
        // with view.rect() as it is. Hidden ones are skipped because they take no room on screen.
        for (QWidget* w : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!w->isVisibleTo(&view)) continue;
            EXPECT_TRUE(view.rect().contains(w->geometry()))
                << w->metaObject()->className() << " at " << w->x() << "," << w->y() << " " << w->width()
                << "x" << w->height() << " in " << size.width() << "x" << size.height();
        }
        // These three sit deeper in the widget tree, where geometry() is relative to their own
        // parent. Mapping their corner to the view first makes the comparison with view.rect()
        // meaningful.
        for (QWidget* w :
             std::initializer_list<QWidget*>{panel->lblHTLeftTime, panel->btnReplayOK, panel->btnReplayFail})
            EXPECT_TRUE(view.rect().contains(QRect(w->mapTo(&view, QPoint(0, 0)), w->size())))
                << w->objectName().toStdString() << " " << size.width() << "x" << size.height();
    }
    view.resize(1024, 694);

    // a fault opens the test: record, then listen again (practice path: no password needed yet)
    panel->btnReplayFail->click();
    EXPECT_EQ(panel->btnReplayFail->text(), "重新回听");
    EXPECT_TRUE(panel->btnReplayRecordTestRecord->isVisibleTo(panel));
    panel->btnReplayRecordTestRecord->click();
    EXPECT_TRUE(facade.QX_RC_IsRecording()) << quitText << facade.LastErrMsg2() << facade.LastErrMsg();
    // Confirmation is locked while the test recording runs. It comes back some time after the
    // stop, hence the wait instead of an immediate check.
    EXPECT_FALSE(panel->btnReplayOK->isEnabled());
    facade.QX_RC_Stop();
    ASSERT_TRUE(waitFor([&] { return panel->btnReplayOK->isEnabled(); }, 3000));
    panel->btnReplayFail->click();
    EXPECT_EQ(panel->btnReplayFail->text(), "录音不正常");
    // Calls the handler directly, so the result does not depend on mouse delivery. It must come
    // after the button is enabled again.
    view.btnReplayOKClick();
    // Index 2 on a paper of two questions is one past the last, which means the run has reached
    // the end. The clock flag, true during the check, must have gone back to false by then.
    ASSERT_TRUE(waitFor([&] { return view.Runner().State().m_questIndex.load() == 2; }, 5000));
    EXPECT_FALSE(view.ReplayArea()->isVisible());
    EXPECT_FALSE(clockStopped);
    EXPECT_EQ(events,
              (std::vector<std::pair<int, std::string>>{{6030, "2"}, {6030, "3"}, {6030, "5"}, {6030, "1"}}));
    EXPECT_EQ(quitText, "");
}

TEST_F(KYQuestShow, InvigilatorRollbackStopsTheThreadAndSetsThePaperBack) {
    // Already finished, so the run starts at the second question, whose 600 second rest keeps the
    // thread alive while the rollback is asked for.
    Add(1, 0, "401", "1")->QFinish2 = true;
    Add(3, 600, "402", "2");
    Add(3, 600, "403", "3");
    std::vector<std::pair<int, std::string>> events;
    hooks.addToLogRecList = [&](int op, const std::string& r) { events.emplace_back(op, r); };
    // Starts at a value no rollback can give, so a hook that was never called cannot pass for a
    // left time of 0.
    int left = -1;
    hooks.setLeftTime = [&](int s) { left = s; };
    // Thirty minutes set the ceiling for the left time: 30 * 60 = 1800 seconds.
    hooks.examLengthMinutes = [] { return 30; };
    TfrmKYQuestShow view(&facade, hooks, nullptr, kyViewParts());
    ASSERT_TRUE(view.ShowPaper(&paper, &answers, nullptr, 1, session, {}, {}));
    // The rest message proves that the thread has reached the second question; a rollback before
    // that would test a different state.
    ASSERT_TRUE(waitFor([&] { return view.RestMessage()->isVisibleTo(&view); }, 5000));
    // an unknown question stops nothing
    EXPECT_FALSE(view.ExamRollback("999", "休息时间", 100, 0));
    EXPECT_EQ(TKYExamThread::Running(), 1);
    // The host passes the rollback seconds first, then the added seconds (0 from the invigilator's
    // command); the seconds are limited to the exam length.
    EXPECT_TRUE(view.ExamRollback("401", "指导语", 99999, 0));
    // The thread has ended by the time the call returns, so the paper's marks can be read below
    // without racing it.
    EXPECT_EQ(TKYExamThread::Running(), 0);
    EXPECT_EQ(view.Runner().State().m_questIndex.load(), 0);
    EXPECT_FALSE(paper.QuestionList[0]->QFinish2);
    EXPECT_EQ(left, 1800);
    // A second rollback works although the thread has already stopped. 600 is below 1800 and
    // passes unchanged, and the added 30 enters neither the left time nor the event "2+600".
    EXPECT_TRUE(view.ExamRollback("402", "第1段", 600, 30));
    EXPECT_EQ(view.Runner().State().m_questIndex.load(), 1);
    EXPECT_EQ(left, 600) << "the left time is the rollback seconds, not the added seconds";
    EXPECT_EQ(events, (std::vector<std::pair<int, std::string>>{{6040, "1+1800"}, {6040, "2+600"}}));
}

TEST_F(KYQuestShow, StemToolsMarkTheSelectionAndZoom) {
    // No paper is shown: the stem tools work on the pane's document alone, without a runner or a
    // question.
    TfrmKYQuestShow view(&facade, hooks, nullptr, kyViewParts());
    QTextBrowser* rv = view.StemPane();
    rv->setPlainText("Good morning, ladies and gentlemen.");
    // An explicit point size is merged into the text because fontPointSize() returns 0 for
    // characters that carry none, which would leave the zoom checks with nothing to compare.
    QTextCharFormat twelve;
    twelve.setFontPointSize(12);
    QTextCursor all(rv->document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(twelve);
    QTextCursor c(rv->document());
    // The first call sets the anchor, the second moves the cursor and keeps it, so characters 0 to
    // 3, "Good", are selected.
    c.setPosition(0);
    c.setPosition(4, QTextCursor::KeepAnchor);
    rv->setTextCursor(c);
    // charFormat() describes the character before the cursor. Position 2 therefore reads the first
    // "o" of the selected "Good", and position 8 reads a letter of "morning", outside the
    // selection.
    auto background = [&](int at) {
        QTextCursor probe(rv->document());
        probe.setPosition(at);
        return probe.charFormat().background().color();
    };
    view.StemHighlight(true);
    EXPECT_EQ(background(2), TColorToQColor(0x00FFFF));
    EXPECT_NE(background(8), TColorToQColor(0x00FFFF));
    view.StemHighlight(false);
    EXPECT_EQ(background(2), TColorToQColor(14613229));  // the pane's own colour

    auto size = [&] {
        QTextCursor probe(rv->document());
        probe.setPosition(2);
        return probe.charFormat().fontPointSize();
    };
    const double before = size();
    // Argument 2 enlarges and 1 undoes it by the same step. The size is read from the characters,
    // since that is where the zoom has to act; the small tolerance allows for floating-point
    // rounding on the way back.
    view.StemZoom(2);
    EXPECT_GT(size(), before);
    view.StemZoom(1);
    EXPECT_NEAR(size(), before, 0.01);
}

TEST_F(KYQuestShow, RelistenSuffixIsASettingOfLocalIni) {
    struct Case {
        const char* ini;  // nullptr: no file
        const char* suffix;
    } cases[] = {
        {nullptr, "_KD,5837"},
        {"[epaper]\nQuitHotKey=1\n", "_KD,5837"},
        {"[epaper]\nRelistenPasswordSuffix=_X9\n", "_X9"},
    };
    // A new scratch folder per case keeps one case's file from being read by the next.
    for (const auto& c : cases) {
        ScratchDir prog;
        if (c.ini) prog.write("config/local.ini", c.ini);
        std::string error;
        EXPECT_EQ(KYReadReplaySettings(prog.path(), &error).relistenPasswordSuffix, c.suffix)
            << (c.ini ? c.ini : "none");
        // Neither a missing file nor a missing key counts as an error; both fall back to the
        // built-in suffix in silence.
        EXPECT_EQ(error, "");
    }
    // A file the reader refuses (larger than an INI file may be): the built-in value, and why.
    ScratchDir prog;
    const std::string file = prog.write("config/local.ini", "[epaper]\nRelistenPasswordSuffix=_X9\n");
    // Growing the file keeps its text, so a valid _X9 is still at the start. Getting the built-in
    // suffix back therefore shows that the file was refused as a whole because of one byte over
    // the limit.
    std::filesystem::resize_file(file, qx::kMaxIniFileBytes + 1);
    std::string error;
    EXPECT_EQ(KYReadReplaySettings(prog.path(), &error).relistenPasswordSuffix, "_KD,5837");
    EXPECT_NE(error.find("local.ini"), std::string::npos) << error;
}

TEST_F(KYQuestShow, ExamPackRollbackWaitsForTheAdministratorCodeOnThePanel) {
    // Three questions: two recorded and finished, then the replay question at index 2. The
    // rollback chosen on the panel takes the paper from there back to index 1.
    TQuestion* a = Add(2, 30, "20143", "第1题");
    TQuestion* b = Add(2, 30, "20144", "第2题");
    Add(4, 60, "20150", "回放");
    a->QFinish2 = b->QFinish2 = true;
    const std::string folder = dir / "UpPath/7/A1/";
    std::filesystem::create_directories(folder);
    for (const char* id : {"20143", "20144"}) {
        const std::string name = std::string(id) + "_0001_20190924101530123_12345678.mp3";
        ASSERT_TRUE(engine->QX_RC_Encode(tonePcm(3, 300, 12000), folder + name));
        // The lookup key is written out by hand as type and ID, matching what QuestionKey() gives
        // for questions made by Add.
        answers.FindAnswer("8-" + std::string(id))->StuAnswerFile = "#" + name;
    }
    // The hooks keep a pointer to this record and the rollback writes its code, reason and new
    // random code into it, so it is declared before the view and outlives it.
    TKYExamPack pack;
    pack.adminpwd = "2468";
    pack.RollbackRandomCode = "1357";
    hooks.rules.Settle(TRunWay::OfflinePack, true);
    hooks.examPack = &pack;
    // The value handed out here must replace the pack's random code once the rollback is accepted,
    // so the code shown on the panel is not used twice.
    hooks.randomCode = [] { return std::string("9999"); };
    hooks.examLengthMinutes = [] { return 30; };
    hooks.examineeAddTime = [] { return 120; };
    int left = -1;
    hooks.setLeftTime = [&](int s) { left = s; };
    std::vector<std::string> shown;
    hooks.showMessage = [&](const std::string& t, int) { shown.push_back(t); };
    std::vector<std::pair<int, std::string>> events;
    hooks.addToLogRecList = [&](int op, const std::string& r) { events.emplace_back(op, r); };
    TfrmKYQuestShow view(&facade, hooks, nullptr, kyViewParts());
    view.resize(1024, 694);
    view.show();
    ASSERT_TRUE(view.ShowPaper(&paper, &answers, nullptr, 1, session, {}, {}));
    // The examinee works on the panel while the rollback waits.
    QTimer driver;
    int stage = 0;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* panel = view.ListenPanel();
        // Ticks come before the panel exists, before its rollback part is visible and before both
        // records are listed; those are let pass until all three hold.
        if (!panel || !panel->pnlRollBack->isVisible() || panel->QuestRecordList.size() != 2) return;
        // The timer keeps firing every 20 ms, so the stage makes sure a group of clicks is done in
        // a single tick and not repeated. The three clicks of the first stage give one message
        // each, in the order compared below.
        if (stage == 0) {
            EXPECT_EQ(panel->lblRandomCode->text(), "1357");
            panel->lblRollBack->click();  // no question chosen
            panel->QuestRecordList[1]->Select();
            facade.QX_RC_Replay_Stop();
            panel->lblRollBack->click();  // no code
            panel->edtCode->setText("1111");
            panel->lblRollBack->click();  // a wrong one
            stage = 1;
        } else if (stage == 1) {
            panel->edtCode->setText("2468");
            panel->lblRollBack->click();
            stage = 2;
        }
    });
    driver.start(20);
    // Empty ID and label with zero seconds leave the choice to the panel: the question comes from
    // the selected record and the time from the added time.
    EXPECT_TRUE(view.ExamRollback("", "", 0, 0));
    driver.stop();
    EXPECT_EQ(shown,
              (std::vector<std::string>{"请先选择要回滚的试题", "请输入管理员密码", "管理员密码不正确"}));
    EXPECT_EQ(pack.RollbackAuthCode, "2468");
    EXPECT_EQ(pack.RollbackRandomCode, "9999");
    EXPECT_EQ(pack.RollbackReason, "第2题录音异常");
    // The rollback clears marks from the chosen question onward, so the one before it keeps its
    // recording as finished.
    EXPECT_TRUE(a->QFinish2);
    EXPECT_FALSE(b->QFinish2);
    // without a readable paper structure only the added time is left
    EXPECT_EQ(left, 120);
    // Earlier events of the replay check are in the list as well, so the last one is compared.
    // Question number 2 and 120 added seconds give "2+120".
    EXPECT_EQ(events.back(), (std::pair<int, std::string>{6040, "2+120"}));
    // the paper goes on at the rolled-back question
    EXPECT_EQ(view.Runner().State().m_questIndex.load(), 1);
    // Unlike the invigilator's rollback, which leaves the thread stopped, this one starts the
    // runner again before it returns.
    EXPECT_TRUE(view.Runner().TickRunning());
    EXPECT_FALSE(view.Runner().State().qx_bSingleExamRollbacking.load());
}

// A rollback asked for while other waits are nested as deep as they may go cannot wait for the
// examinee: it gives up at once and leaves the paper running, instead of spinning for ever.
TEST_F(KYQuestShow, ExamPackRollbackTooDeepInOtherWaitsGivesUp) {
    Add(2, 30, "20143", "第1题");
    Add(4, 60, "20150", "回放");
    TKYExamPack pack;
    // The rules have to say exam pack, otherwise the rollback would not take the path that waits
    // on the panel.
    hooks.rules.Settle(TRunWay::OfflinePack, true);
    hooks.examPack = &pack;
    TfrmKYQuestShow view(&facade, hooks, nullptr, kyViewParts());
    ASSERT_TRUE(view.ShowPaper(&paper, &answers, nullptr, 1, session, {}, {}));
    // Stays empty if the deepest level is never reached, so a test that failed to nest cannot be
    // mistaken for a refused rollback.
    std::optional<bool> result;
    // A std::function, because the lambda has to call itself by name and is captured by reference.
    std::function<void()> nest = [&] {
        if (waitDepth() == kMaxWaitDepth) {
            result = view.ExamRollback("", "", 0, 0);
            return;
        }
        bool entered = false;
        // The first poll answers false and sets the flag, so the wait has really begun. The second
        // poll runs nest() from inside it, one level deeper, and then ends the wait with true.
        waitUntil([&] { return std::exchange(entered, true) ? (nest(), true) : false; }, 5000);
    };
    nest();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    // Both flags must be down again after giving up; one left set would make the running paper
    // look as if a rollback were still in progress.
    EXPECT_FALSE(view.Runner().State().qx_bSingleExamRollbacking.load());
    EXPECT_FALSE(view.Runner().State().qx_bRollbacking.load());
}

TEST_F(KYQuestShow, TheHostDrivesTheViewThroughTheViewBase) {
    Add(3, 600, "401", "休息");
    Add(4, 60, "402", "回放");
    TSessionState state;
    state.SettleRun(qx::TRunWay::Practice, false);
    // Points the process at a local object, which is why it is set back to nullptr further down,
    // after the view that uses it has been deleted.
    SetSession(&state);
    auto keep = std::make_shared<TKYExam>(engines);
    auto event = std::make_shared<TScriptedPaperEvent>();
    event->saveAnswerParams = {{"StudentNo", "S1"}, {"SvrChCID", "7"}, {"StuPermitcardId", "A1"}};
    TQXConfig config;
    // Counts how often the maker asks for the facade; one view made means one request.
    int asked = 0;
    const TQuestShowParts parts{&state, &state.Run(), &Clock(),     &kyViewMessages, nullptr,
                                {},     nullptr,      &kyAnswerLog, &kyFactor,       &kyChecker};
    const auto create = QX_KYQuestShowCreator({[&]() -> IKYExamPtr {
                                                   ++asked;
                                                   return keep;
                                               },
                                               parts});
    // From here on the test uses the base class pointer, as the host does, including for the
    // delete that must stop the thread.
    TfrmQuestShowBase* view = create(nullptr);
    EXPECT_EQ(asked, 1);
    // Asserted before use, so that the checks on the base interface are known to reach the
    // interpretation view.
    ASSERT_NE(dynamic_cast<TfrmKYQuestShow*>(view), nullptr);
    view->ShowPaper(&paper, &answers, &config, event);
    ASSERT_TRUE(waitFor([&] { return TKYExamThread::Running() == 1; }, 5000));
    view->SaveAnsFileFirst(false, {});
    EXPECT_EQ(view->fnGetCurrentQuestion(), paper.QuestionList[0].get());
    // Orders count from 0 here, while the event texts of a rollback count from 1.
    EXPECT_EQ(view->GetCurQuestOrderID(), 0);
    // a hand-in during the rest must wait for the replay check after it
    EXPECT_EQ(view->CanAutoHandPaper(), KYAuto_ReplayPending);
    delete view;
    EXPECT_EQ(TKYExamThread::Running(), 0);
    SetSession(nullptr);

    // A maker without one of its parts is refused when it is made, not when a view is.
    const TKYExamFactory facadeOf = [&]() -> IKYExamPtr { return keep; };
    // Eight complete copies, from each of which one part is then removed, so a refusal can be put
    // down to that part. The size must match the number of lines below. The two entries left null
    // in parts are optional, as the view made above shows.
    std::vector<TKYQuestShowDeps> missing(8, {facadeOf, parts});
    missing[0].facade = nullptr;
    missing[1].parts.session = nullptr;
    missing[2].parts.way = nullptr;
    missing[3].parts.clock = nullptr;
    missing[4].parts.messages = nullptr;
    missing[5].parts.answerLog = nullptr;
    missing[6].parts.integrityFactor = nullptr;
    missing[7].parts.resultChecker = nullptr;
    for (const TKYQuestShowDeps& deps : missing) EXPECT_THROW(QX_KYQuestShowCreator(deps), std::logic_error);
}

// The store writes the examinee's latest answer at once, while the view's own records wait on the
// program's ordered writer: an older record still queued must not land after the store's newer one.
TEST_F(KYQuestShow, AStoreRecordLandsAfterTheRecordsTheViewQueuedBeforeIt) {
    TQuestion* q = Add(3, 600, "401", "休息");
    // Here the session gets a real data folder, because this test reads back the files the store
    // writes. Folder, admission number, question ID and extension must agree with the arguments of
    // MakeAnswerRecordRoutes below, or the test would look in the wrong place.
    session.record.clientDataPath = dir / "data";
    session.record.ext = ".qtx";
    session.record.integrityFactor = "F";
    session.record.answerLog = &kyAnswerLog;
    session.record.answerFolder = dir / "prog/UpPath/7/A1/";
    session.record.backupFolder = dir / "prog/AnsPath/7/S1/";
    session.record.rules = TRunRules();
    std::filesystem::create_directories(session.record.answerFolder);
    std::filesystem::create_directories(session.record.backupFolder);
    dir.write("data/UpPath/A1/Paper.qtx", "paper");
    const auto routes = MakeAnswerRecordRoutes(session.record.clientDataPath, "A1", "401", ".qtx");
    ASSERT_TRUE(routes);

    TfrmKYQuestShow view(&facade, hooks, nullptr, kyViewParts());
    // One queue shared by the view's saving and the test, which lets the test put a slow job in
    // front of the store's write.
    auto writes = std::make_shared<TAnswerWrites>();
    view.SetAnswerSaving(std::make_shared<TSessionAnswerSaving>(
        view.State(), view.AnswerLog(), view.IntegrityFactor(), view.RunRules(), Clock(), writes, nullptr));
    ASSERT_TRUE(view.ShowPaper(&paper, &answers, nullptr, 1, session, {}, {}));
    // An older record of the view side, its write still under way when the store saves.
    auto older = std::make_shared<TAnswerRecordWriter>(session.record);
    writes->Queue().Enqueue(
        [older] {
            // Keeps the older write open long enough for the save below to meet it. A store that
            // did not wait would write first, and this record would then land on top of the newer
            // one.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            TRecordContent c;
            c.questionId = "401";
            c.bankLetters = c.shownLetters = "B";
            c.now = EncodeDateTime(2019, 9, 24, 10, 0, 0, 0);
            TAnswerWriteOutcome o;
            o.results.push_back(older->WriteRecord(c, {}));
            return o;
        },
        {});
    ASSERT_TRUE(view.Store()->DoSaveAns(q).ok());
    // Read straight after the save and before Flush(), which would empty the queue itself and hide
    // a store that had not waited.
    EXPECT_EQ(writes->Queue().Pending(), 0u) << "the store waited for the queued record";
    ASSERT_TRUE(writes->Flush());

    // The readers are given the same factor "F" that the session record used for writing.
    TAnswerResult latest("F"), before("F");
    ASSERT_TRUE(latest.LoadFromFile(routes->latestAnswer));
    EXPECT_EQ(latest.FCurQuestionAnswer, "A");
    // A write moves the record it replaces to ".bak". "A" in the file and "B" in the backup
    // therefore prove both that the two writes happened and in which order.
    ASSERT_TRUE(before.LoadFromFile(routes->latestAnswer + ".bak"));
    EXPECT_EQ(before.FCurQuestionAnswer, "B");
}

TEST_F(KYQuestShow, RestScreenshots) {
    Add(3, 90, "401", "中场休息");
    TfrmKYQuestShow view(&facade, hooks, nullptr, kyViewParts());
    ASSERT_TRUE(view.ShowPaper(&paper, &answers, nullptr, 1, session, {}, {}));
    // Shown before the wait, because the check below uses isVisible(), which stays false as long
    // as the window is hidden.
    view.show();
    ASSERT_TRUE(waitFor([&] { return view.RestMessage()->isVisible(); }, 5000));
    const QStringList saved = QX_SaveScreenshots(QStringLiteral(QX_BINARY_DIR "/screenshots"),
                                                 "ky_quest_show_rest", [&](QSize screen) {
                                                     view.resize(screen);
                                                     view.move(0, 0);
                                                     return QList<QWidget*>{&view};
                                                 });
    EXPECT_EQ(saved.size(), 2);
}

// The running client builds the view's hooks from the session: every seam is bound there, and the
// event records waiting in the data module go into the next answer record of the view's store.
TEST(KYSessionHooks, BindEverySeamAndHandThePendingEventsToTheNextRecord) {
    TSessionState state;
    int taken = 0;
    // Counts the calls, because reading the list hands the waiting events over; taking it at the
    // wrong moment would lose them for the next record.
    state.QX_GetCurrentLogList = [&] {
        ++taken;
        return std::string("62,45000.5,x");
    };
    FakeClock hooksClock(EncodeDateTime(2026, 3, 4, 9, 30, 0));
    TRecordingMessagePresenter hooksMessages;
    int quits = 0;
    TKYExamPack hooksPack;  // the run's record
    const TKYViewHooks h = KYSessionHooks(
        state, hooksClock, TRunRules(), hooksMessages, [&] { ++quits; }, &hooksPack);
    EXPECT_EQ(h.examPack, &hooksPack);
    // A std::function converts to true when it holds a target. The names serve the failure
    // message, and a hook added later has to be entered here by hand to be covered.
    const std::vector<std::pair<const char*, bool>> bound = {
        {"addToLogRecList", bool(h.addToLogRecList)},
        {"currentLogList", bool(h.currentLogList)},
        {"sendStuState2", bool(h.sendStuState2)},
        {"sendStuState", bool(h.sendStuState)},
        {"stopExamClock", bool(h.stopExamClock)},
        {"quit", bool(h.quit)},
        {"showMessage", bool(h.showMessage)},
        {"examineeLeftTime", bool(h.examineeLeftTime)},
        {"examineeAddTime", bool(h.examineeAddTime)},
        {"examLengthMinutes", bool(h.examLengthMinutes)},
        {"addLeftTimeCredit", bool(h.addLeftTimeCredit)},
        {"setLeftTime", bool(h.setLeftTime)},
        {"verifyInvigilatorPassword", bool(h.verifyInvigilatorPassword)},
        {"rollbackQuestLabel", bool(h.rollbackQuestLabel)},
        {"randomCode", bool(h.randomCode)},
    };
    for (const auto& [name, isBound] : bound) EXPECT_TRUE(isBound) << name;
    EXPECT_EQ(h.currentLogList(), "62,45000.5,x");
    // Still one after the table above: making the hooks and testing whether they are bound takes
    // no events, calling the hook does.
    EXPECT_EQ(taken, 1);
    // An event record before the examinee's clock runs takes the time of the clock it was handed.
    std::vector<std::pair<uint16_t, TDateTime>> recorded;
    // Assigned after the hooks were made, yet reached by them, so the hooks must look the callback
    // up in the session at the time of the call.
    state.qx_AddToLogRecList = [&](uint16_t op, const std::string&, TDateTime at) {
        recorded.emplace_back(op, at);
    };
    h.addToLogRecList(22, "r");
    // Once the examinee's clock has a value it wins: the first event carries 9:30 from the handed
    // clock, the second 10:00 from the session.
    state.QX_Now = EncodeDateTime(2026, 3, 4, 10, 0, 0);
    h.addToLogRecList(23, "r");
    // Asserted, since the two lines below index into the list.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].second, hooksClock.Now());
    EXPECT_EQ(recorded[1].second, state.QX_Now);

    // The view's messages and its quit go to what the hooks were handed.
    h.showMessage("m", 0);
    h.quit("bye", 3);
    EXPECT_EQ(quits, 1);
    ASSERT_EQ(hooksMessages.calls.size(), 2u);
    EXPECT_EQ(hooksMessages.calls[0].delay, 6);
    EXPECT_EQ(hooksMessages.calls[1].text, "bye");
    EXPECT_EQ(hooksMessages.calls[1].delay, 3);
    // The re-listen and rollback rules follow the way the hooks were made for, not the state's.
    for (const TRunWay way : {TRunWay::Practice, TRunWay::OfflinePack}) {
        TRunRules rules;
        rules.Settle(way, way == TRunWay::OfflinePack);
        const TKYViewHooks w = KYSessionHooks(
            state, hooksClock, rules, hooksMessages, [] {}, nullptr);
        EXPECT_EQ(w.rules.PracticePasswords(), way == TRunWay::Practice);
        EXPECT_EQ(w.rules.FromExamPack(), way == TRunWay::OfflinePack);
    }
}

}  // namespace
}  // namespace qx::test
