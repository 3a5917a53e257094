// Answer events of the question views: every kind through OnDoCurrentQuestion, the fill-in "$"
// rule, composite marks, redo, opened operation questions, the paper's answer and mark strings,
// the state lists and the calculator's notepad file.
#include <gmock/gmock.h>

#include <filesystem>

#include "base/clock.h"
#include "base/strings.h"
#include "model/exam/paper_answer.h"
#include "model/material/common_math.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "session/support/main_ctrl_fixture.h"

namespace {

namespace fs = std::filesystem;
using qxtest::PartSpec;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Flows: Q1 0, Q2 1, Q3 2, Q4 3, C1 subs 4 and 5, Q5 6, Q8 7, Q9 8, Q10 9.
std::vector<PartSpec> EveryKind() {
    // The values are the id, the type, the number of sub-questions and the shown order of the
    // options. C1 (type 7) takes a flow number for each sub-question, while Q10 (type 10) also has
    // two but takes one number, which gives ten flows.
    return {{"G1", "一", {{"Q1", 1, 0, "BCAD"}, {"Q2", 2, 0, "CADB"}, {"Q3", 3}, {"Q4", 4}}},
            {"G2", "二", {{"C1", 7, 2}, {"Q5", 5}, {"Q8", 8}, {"Q9", 9}, {"Q10", 10, 2}}}};
}

// Turns each notification into a short string in order of arrival, so a test can check with one
// ElementsAre what was reported, in what order and that nothing else came.
struct RecordingObserver : qx::IMainCtrlObserver {
    void AnswerStateChanged(int flowId, bool answered) override {
        events.push_back("answer " + std::to_string(flowId) + (answered ? " yes" : " no"));
    }
    void MarkChanged(int flowId, bool marked) override {
        events.push_back("mark " + std::to_string(flowId) + (marked ? " on" : " off"));
    }
    void CurrentQuestionChanged(int flowId) override {
        events.push_back("current " + std::to_string(flowId));
    }
    void QuestionTypeChanged(const std::string& id, const std::string&) override {
        events.push_back("type " + id);
    }
    void ExpandRequested() override { events.push_back("expand"); }
    void GroupListVisibleChanged(bool visible) override {
        events.push_back(visible ? "list shown" : "list hidden");
    }
    std::vector<std::string> events;
};

class AnswerEventsTest : public qxtest::MainCtrlTest {
protected:
    qx::TMainCtrl& Ready() {
        // The paper must be installed before the controller is shown, since the controller reads
        // it then. The observer is set last, so events of the opening are not recorded.
        Install(qxtest::MakePaper(EveryKind()));
        auto& c = Shown();
        c.SetObserver(&observer);
        return c;
    }
    // Finds the stored record through the question's key rather than by position, so it also works
    // for the sub-questions of a composite.
    qx::TQuestionAnswer* A(int flow) {
        return stuPaper->PaperAnswer()->FindAnswer(Q(flow)->Get_QuestionKey());
    }
    const qx::TQuestTile& Tile(int flow) {
        for (const auto& g : ctrl->Groups())
            for (const auto& t : g.tiles)
                if (t.questNum == flow) return t;
        // Throwing makes the test fail here; there is no tile that a reference could be returned
        // to.
        throw std::runtime_error("no tile");
    }
    RecordingObserver observer;
};

TEST_F(AnswerEventsTest, EveryKindStoresItsAnswerAndFinishedState) {
    struct Case {
        int flow;
        uint8_t cmd;
        std::string value, stored;
        bool finished;
    };
    // The rows run in order on one controller and build on each other: the "" for flow 0 clears
    // the "A" stored just before, and the last row of each flow decides the final count.
    const std::vector<Case> cases = {
        {0, qx::CmdType_Result, "A", "A", true},
        {0, qx::CmdType_Result, "", "", false},
        {1, qx::CmdType_Result, "AC", "AC", true},
        {2, qx::CmdType_Result, "0", "0", true},
        {3, qx::CmdType_Result, "$$", "$$", false},  // two empty blanks
        {3, qx::CmdType_Result, "$x$", "$x$", true},
        {3, qx::CmdType_Result, "ab$", "ab$", true},
        {4, qx::CmdType_Result, "B", "B", true},            // a sub-question of a composite
        {6, qx::CmdType_MarkFinish, "true", "True", true},  // the done box ticked,
        {6, qx::CmdType_MarkFinish, "false", "", false},    // unticked: the examinee's choice holds
        {6, qx::CmdType_MarkFinish, "TRUE", "True", true},
        {7, qx::CmdType_Result, "{\\rtf1 x}", "{\\rtf1 x}", true},
        {8, qx::CmdType_Result, "text", "text", true},
        {9, qx::CmdType_Result, "$", "$", false},
        {9, qx::CmdType_Result, "C$", "C$", true},
    };
    auto& c = Ready();
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.flow) + " " + k.value);
        observer.events.clear();
        c.OnDoCurrentQuestion(Q(k.flow)->Get_QuestionKey(), k.cmd, k.value);
        EXPECT_EQ(A(k.flow)->StuAnswer, k.stored);
        EXPECT_EQ(Q(k.flow)->QFinish, k.finished);
        EXPECT_EQ(Tile(k.flow).doMark, k.finished);
        // Answered and finished are different things. "$$" is stored text, so the flow is
        // answered, yet its blanks are empty and it is not finished.
        EXPECT_EQ(c.IsAnswered(k.flow), !k.stored.empty());
        // Saving an answer also makes its question the current one, although no view was moved
        // here.
        EXPECT_EQ(c.CurrentQuest().questIndex, k.flow);
        EXPECT_EQ(c.CurrentQuest().QuestAnswer, A(k.flow));
        // Exactly one event for each save, and it carries the finished state, not the answered
        // one: "$$" reports "no".
        EXPECT_THAT(observer.events,
                    ElementsAre("answer " + std::to_string(k.flow) + (k.finished ? " yes" : " no")));
    }
    // Counts of answered and unanswered entries.
    EXPECT_EQ(session.g_LocalParam.QuestFinishCnt() + session.g_LocalParam.QuestNotFinishCnt(),
              c.MaxQFlowID());
    // Ten flows less two: Q1 was emptied again by its second row, and flow 5, the second
    // sub-question of C1, was never answered.
    EXPECT_EQ(session.g_LocalParam.QuestFinishCnt(), 8);
}

TEST_F(AnswerEventsTest, UnknownKeysAndOtherActionsChangeNothing) {
    auto& c = Ready();
    EXPECT_FALSE(c.SaveOneQuest("1-nope", "A"));
    // The casts give the list a single element type, without which the loop would not compile. The
    // actions 6 and 255 must be ignored like CmdType_Collect, even with a valid key and a value.
    for (uint8_t cmd : {qx::CmdType_Collect, uint8_t(6), uint8_t(255)})
        c.OnDoCurrentQuestion(Q(0)->Get_QuestionKey(), cmd, "A");
    // With an unknown key even a known action must raise no event.
    c.OnDoCurrentQuestion("3-nope", qx::CmdType_Mark, "");
    EXPECT_EQ(A(0)->StuAnswer, "");
    EXPECT_THAT(observer.events, IsEmpty());
}

TEST_F(AnswerEventsTest, MarksOfSubQuestionsMarkTheirComposite) {
    auto& c = Ready();
    // The composite has an answer record of its own under type and id, although only its
    // sub-questions have flow numbers.
    qx::TQuestionAnswer* composite = stuPaper->PaperAnswer()->FindAnswer("7-C1");
    ASSERT_TRUE(composite);
    const std::string s1 = Q(4)->Get_QuestionKey(), s2 = Q(5)->Get_QuestionKey();
    struct Step {
        std::string key;
        int compositeMark;
    };
    // Each mark action switches the mark over. After the third step s1 is off but s2 is still on,
    // so the composite stays marked; it is cleared when the last marked sub-question goes off.
    for (const auto& [key, mark] : std::vector<Step>{{s1, 1}, {s2, 1}, {s1, 1}, {s2, 0}}) {
        c.OnDoCurrentQuestion(key, qx::CmdType_Mark, "");
        EXPECT_EQ(composite->Mark, mark) << key;
    }
    // Events are raised for the sub-questions; the composite's own change is not reported.
    EXPECT_THAT(observer.events, ElementsAre("mark 4 on", "mark 5 on", "mark 4 off", "mark 5 off"));
    EXPECT_FALSE(Tile(4).tagMark);
    c.Mark(Q(0)->Get_QuestionKey());
    EXPECT_TRUE(Tile(0).tagMark);
    EXPECT_TRUE(c.IsMarked(0));
    EXPECT_EQ(composite->Mark, 0);
}

TEST_F(AnswerEventsTest, RedoAsksThenEmptiesTheAnswerAndProvidesTheMaterialAgain) {
    auto& c = Ready();
    // With this disk setting the answer folders lie below the client data path set on the next
    // line, inside the test's own folder.
    config.SetStuDirectoryDisk("virtual");
    config.SetClientDataPath(dir.file("stu"));
    qx::TCommonMathEnv env;
    env.config = &config;
    env.session = &session;
    env.presenter = &presenter;
    env.tempFiles = &qx::platform::TempFiles();
    env.clock = &qx::Clock();
    env.processes = &qx::platform::Processes();
    env.fileSystem = &qx::platform::FileSystem();
    const qx::TMaterialCompressors archivers;  // none: the material comes from the answer folder only
    env.compressors = &archivers;
    // The environment is static and holds pointers to objects of this test, such as the local
    // archivers. It has to be cleared before they go, which the last line does.
    qx::TQXCommonMath::SetEnvironment(env);
    const std::string folder = dir.file("stu") + "/S01/S01/Q5";
    fs::create_directories(folder);
    // Stands for the examinee's work; whether it still exists shows if a redo really emptied the
    // folder.
    ASSERT_TRUE(qx::WriteFileDurable(folder + "/work.docx", "x"));
    c.OnDoCurrentQuestion(Q(6)->Get_QuestionKey(), qx::CmdType_MarkFinish, "true");

    // First the examinee says no: both the answer and the file must stay as they are.
    presenter.answers = {false};
    c.OnDoCurrentQuestion(Q(6)->Get_QuestionKey(), qx::CmdType_Redo, "");
    EXPECT_EQ(A(6)->StuAnswer, "True");
    EXPECT_TRUE(fs::exists(folder + "/work.docx"));

    // Drops the refused question, so that the box list checked below holds the second redo alone.
    presenter.calls.clear();
    presenter.answers = {true};
    c.OnDoCurrentQuestion(Q(6)->Get_QuestionKey(), qx::CmdType_Redo, "");
    EXPECT_EQ(A(6)->StuAnswer, "");
    EXPECT_TRUE(Q(6)->QFinish);  // the board is left as it was
    // The folder itself remains, or is made again, while the old work in it is gone.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(folder + "/work.docx"));
    // No material package in this run: the examinee is told.
    EXPECT_THAT(Boxes(), ElementsAre("ShowBooleanMsg:确定重做本题吗？", "ShowMessageBox:获取素材失败！"));
    EXPECT_EQ(presenter.calls[1].caption, "提示");
    qx::TQXCommonMath::ClearEnvironment();
}

TEST_F(AnswerEventsTest, OpenedOperationQuestionIsFinishedAndHinted) {
    std::vector<std::string> hints;
    Install(qxtest::MakePaper(EveryKind()));
    MakeCtrl();
    ctrl.reset();
    // Rebuilt with the hint window wired.
    qx::TMainCtrlDeps d;
    d.integrityFactor = &integrityFactor;
    d.resultChecker = &resultChecker;
    d.clock = &clock;
    d.session = &session;
    d.way = session.Run();
    d.presenter = &presenter;
    d.showOpeHint = [&](const std::string& id) { hints.push_back(id); };
    std::vector<std::string> started;
    d.startOpeApp = [&](qx::TQuestion* q) { started.push_back(q->QuestionID); };
    // Comes after the test's own hooks are set. It leaves those in place, as the filled hints and
    // started lists show.
    qxtest::FillNoOps(d);
    ctrl = std::make_unique<qx::TMainCtrl>(d, settings);
    ASSERT_TRUE(ctrl->ShowPage());
    ctrl->OnDoCurrentQuestion(Q(6)->Get_QuestionKey(), qx::CmdType_Open, "");
    // Opening the question is enough to store "True"; no separate save or done tick is needed.
    EXPECT_EQ(A(6)->StuAnswer, "True");
    EXPECT_EQ(session.g_LocalParam.CurOpeQuestID(), "Q5");
    // A key of no top-level question still shows the hint of the last one, and starts nothing.
    ctrl->OnDoCurrentQuestion("5-nope", qx::CmdType_Open, "");
    EXPECT_THAT(hints, ElementsAre("Q5", "Q5"));
    EXPECT_THAT(started, ElementsAre("Q5"));
}

TEST_F(AnswerEventsTest, AnswerAndMarkStringsOfThePaper) {
    struct MapCase {
        std::string answer, order, out;
    };
    // Each letter is a position in the order string, and the letter at that position is the
    // result. With CADB, B is position 1 and gives A, D is position 3 and gives B, so "BD" becomes
    // "AB". Small letters count as capitals, a letter past the end gives nothing, and without an
    // order the answer is kept.
    for (const auto& [answer, order, out] : std::vector<MapCase>{{"A", "BCAD", "B"},
                                                                 {"D", "BCAD", "D"},
                                                                 {"E", "BCAD", ""},
                                                                 {"ad", "BCAD", "BD"},
                                                                 {"BD", "CADB", "AB"},
                                                                 {"AB", "", "AB"}})
        EXPECT_EQ(qx::RandomAnswerToAnswer(answer, order), out) << answer << " " << order;

    Install(qxtest::MakePaper({{"G1", "一", {{"Q1"}, {"Q2"}, {"Q3"}}}}));
    auto& e = Shown();
    std::string marks;
    // Entries are joined, not ended, by "#": three empty answers give two signs.
    EXPECT_EQ(e.GetPaperAnser(marks), "##");
    EXPECT_EQ(marks, "0#0#0");

    auto& c = Ready();
    c.SaveOneQuest(Q(0)->Get_QuestionKey(), "A");   // shown order BCAD
    c.SaveOneQuest(Q(1)->Get_QuestionKey(), "bd");  // shown order CADB
    c.SaveOneQuest(Q(2)->Get_QuestionKey(), "1");
    c.SaveOneQuest(Q(3)->Get_QuestionKey(), "x$y");
    c.SaveOneQuest(Q(7)->Get_QuestionKey(), "essay");
    c.SaveOneQuest(Q(8)->Get_QuestionKey(), "B");
    c.Mark(Q(2)->Get_QuestionKey());
    // One entry for each flow, ten in all. Q3's "1" becomes A and the filled-in "x$y" is reduced
    // to A, while the essay text is kept. Flows 4, 5 and 6 are empty, and so is the last. marks
    // still held the first paper's string and must be replaced, not added to.
    EXPECT_EQ(c.GetPaperAnser(marks), "B#AB#A#A####essay#B#");
    EXPECT_EQ(marks, "0#0#1#0#0#0#0#0#0#0");
}

TEST_F(AnswerEventsTest, InterpretationPaperMapsEveryKind) {
    tk->PaperType = 1;
    auto& c = Ready();
    c.SaveOneQuest(Q(7)->Get_QuestionKey(), "rec_0001.mp3");
    std::string marks;
    const auto entries = qx::SplitStrict(c.GetPaperAnser(marks), '#');
    ASSERT_EQ(entries.size(), 10u);
    // On this paper type the recording's file name is reduced to A, where the ordinary paper above
    // kept the text of the same flow.
    EXPECT_EQ(entries[7], "A");
}

TEST_F(AnswerEventsTest, StateListsForReports) {
    auto& c = Ready();
    c.Groups();
    c.SaveOneQuest(Q(0)->Get_QuestionKey(), "A");
    session.g_StuExamInfo->Set_LeftTime(4321);
    std::string gid, left, sample, marks, all, cur, ip, whole, lock;
    c.fnGetGroupID(gid, left, sample, marks, all, cur, ip, whole, lock);
    EXPECT_EQ(gid, "G1#G2");
    EXPECT_EQ(left, "0#0");
    EXPECT_EQ(lock, "0#0");
    // No part has been entered yet, so the current part is "-1". After GpOnClick(1) the same field
    // holds the part's id, G2, not its index.
    EXPECT_EQ(cur, "-1");
    EXPECT_EQ(ip, "127.0.0.1");
    EXPECT_EQ(whole, "4321");
    // The answer A was given in the shown order BCAD, so the report holds B.
    EXPECT_EQ(all.substr(0, 2), "B#");
    ASSERT_TRUE(c.GpOnClick(1));
    c.SetGpLocked(0, true);
    c.fnGetGroupID(gid, left, sample, marks, all, cur, ip, whole, lock);
    EXPECT_EQ(cur, "G2");
    EXPECT_EQ(lock, "1#0");

    const auto params = c.fnGetSaveAnswerParams();
    EXPECT_EQ(params.at("StudentNo"), "S01");
    EXPECT_EQ(params.at("StuPermitcardId"), "2026010001");
    EXPECT_EQ(params.at("SvrChCID"), "0");
    std::string code;
    c.fnGetValidateCode("abc", code);
    // The MD5 digest of "abc" in capital hex digits; a change to small letters would fail here.
    EXPECT_EQ(code, "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(c.fnGetAnsValidateCodeDic()->size(), 10u);
    bool isDd = false;
    // A pointer that is not null and must never be followed. It lets the last check prove that the
    // call itself set it to null.
    qx::TStringDictionary* dic = reinterpret_cast<qx::TStringDictionary*>(1);
    c.pdfnGetAllAuthCode(isDd, dic);
    EXPECT_TRUE(isDd);
    EXPECT_EQ(dic, nullptr);
}

TEST_F(AnswerEventsTest, ViewMovesAndTheBoardColumn) {
    auto& c = Ready();
    auto* group = dynamic_cast<qx::TCompagesQuestion*>(Q(9));
    ASSERT_TRUE(group);
    // Both sub-questions of Q10 share flow 9, so a view standing on the second one must still lead
    // to that number.
    show->currentQuestion = group->SubQuestionList[1].get();  // a worked-example sub-question
    c.OnDoSetImageBackColor();
    EXPECT_EQ(c.CurrentQuest().questIndex, 9);
    EXPECT_THAT(observer.events, ElementsAre("type T10", "current 9", "expand"));
    EXPECT_TRUE(c.ExpandTimerEnabled());
    // The timer's handler is called directly instead of waiting. It runs once, switches itself off
    // and leaves the second part as the current one.
    c.OnExpandTimer();
    EXPECT_FALSE(c.ExpandTimerEnabled());
    EXPECT_EQ(c.CurrGroupIndex(), 1);
    observer.events.clear();
    c.OnDoSetGroupListVisible();
    // The getter and the observer's flag run opposite ways: after the first switch the getter
    // returns true while the observer is told the list is hidden.
    EXPECT_TRUE(c.fnGetGroupListVisible());
    c.OnDoSetGroupListVisible();
    EXPECT_FALSE(c.fnGetGroupListVisible());
    EXPECT_THAT(observer.events, ElementsAre("list hidden", "list shown"));
}

TEST_F(AnswerEventsTest, QuitDialogOnlyWithShift) {
    bool shift = false;
    std::vector<std::string> opened;
    Install(qxtest::MakePaper(EveryKind()));
    session.g_StuExamInfo->jkypwd = "pw";
    qx::TMainCtrlDeps d;
    d.integrityFactor = &integrityFactor;
    d.resultChecker = &resultChecker;
    d.session = &session;
    d.way = session.Run();
    // Read at the moment of each call, so changing the local variable is enough to press or
    // release Shift. The call without it must open nothing, which leaves one entry.
    d.shiftDown = [&] { return shift; };
    d.callQuitStuExam = [&](const std::string& p) { opened.push_back(p); };
    qxtest::FillNoOps(d);
    qx::TMainCtrl c(d, settings);
    c.AloneHand();
    shift = true;
    c.AloneHand();
    EXPECT_THAT(opened, ElementsAre("pw"));
}

TEST_F(AnswerEventsTest, CalculatorNotepadKeptEncipheredAndNoClearCopyLeft) {
    qx::platform::FakeTempFiles temps(dir.file("scratch") + "/");
    fs::create_directories(dir.file("scratch"));
    std::vector<std::vector<std::string>> shown;
    std::function<void(const std::vector<std::string>&)> close;
    Install(qxtest::MakePaper(EveryKind()));
    qx::TMainCtrlDeps d;
    d.integrityFactor = &integrityFactor;
    d.resultChecker = &resultChecker;
    d.session = &session;
    d.way = session.Run();
    d.clock = &clock;
    d.tempFiles = &temps;
    d.openCalculator = [&](const std::vector<std::string>& lines,
                           std::function<void(const std::vector<std::string>&)> onClose) {
        shown.push_back(lines);
        // The callback is kept so the test can close the calculator itself and choose the lines it
        // hands back.
        close = std::move(onClose);
    };
    // The final 42 names a folder in the path of the notepad's second copy, checked below.
    session.g_LocalParam.SetSvrKsInfo("KD", "KCH", 0, 0, 0, 42);
    qxtest::FillNoOps(d);
    qx::TMainCtrl c(d, settings);
    session.qx_bNeedRestartCalc = true;
    c.pdShowC();
    EXPECT_FALSE(session.qx_bNeedRestartCalc);
    ASSERT_EQ(shown.size(), 1u);
    // No notepad file exists yet, so the first calculator opens with no lines instead of failing.
    EXPECT_THAT(shown[0], IsEmpty());
    // Closing is what writes the notepad, to both places at once.
    close({"1+1=2", "记下 3.14"});
    EXPECT_EQ(c.NoteFile(), dir.file("data") + "/UpPath/2026010001/note.qtx");
    EXPECT_EQ(c.NoteCopyFile(), dir.file("app") + "/UpPath/42/2026010001/note.qtx");
    for (const auto& f : {c.NoteFile(), c.NoteCopyFile()}) {
        std::string raw;
        ASSERT_TRUE(qx::ReadFileBytes(f, raw)) << f;
        // Searched in the raw bytes: neither file may contain a line as it was typed.
        EXPECT_EQ(raw.find("1+1=2"), std::string::npos) << f;
    }
    c.QX_pdShowC();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_THAT(shown[1], ElementsAre("1+1=2", "记下 3.14"));
    // Every deciphered or plain temporary copy is gone.
    EXPECT_GE(temps.calls.size(), 2u);
    EXPECT_TRUE(fs::is_empty(dir.file("scratch")));
}

TEST_F(AnswerEventsTest, AnOpenCalculatorKeepsItsNotepadBeforeTheNextOneReadsIt) {
    qx::platform::FakeTempFiles temps(dir.file("scratch") + "/");
    fs::create_directories(dir.file("scratch"));
    std::vector<std::vector<std::string>> shown;
    std::function<void(const std::vector<std::string>&)> close;
    bool open = false;
    Install(qxtest::MakePaper(EveryKind()));
    qx::TMainCtrlDeps d;
    d.integrityFactor = &integrityFactor;
    d.resultChecker = &resultChecker;
    d.session = &session;
    d.way = session.Run();
    d.clock = &clock;
    d.tempFiles = &temps;
    d.openCalculator = [&](const std::vector<std::string>& lines,
                           std::function<void(const std::vector<std::string>&)> onClose) {
        shown.push_back(lines);
        close = std::move(onClose);
        open = true;
    };
    // The open window hands its notepad back as it closes.
    d.closeCalculator = [&] {
        // The hook may be called with no calculator open, and close is still empty before the
        // first one opens.
        if (!open) return;
        open = false;
        close({"2 + 3 = 5"});
    };
    d.presenter = &presenter;
    qxtest::FillNoOps(d);
    qx::TMainCtrl c(d, settings);
    c.pdShowC();
    // The first calculator has to be closed, and its lines stored, before the second reads the
    // file. In the other order the second would open without them.
    c.pdShowC();  // the button again while the first calculator is open
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_THAT(shown[1], ElementsAre("2 + 3 = 5"));
    // Without a data folder the notepad lies in the program's folder, never in the working folder
    // of the moment.
    qx::TMainCtrlSettings noData = settings;
    noData.clientDataPath.clear();
    EXPECT_EQ(qx::TMainCtrl(d, noData).NoteFile(), dir.file("app") + "/UpPath/2026010001/note.qtx");
}

}  // namespace
