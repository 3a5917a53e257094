// One whole exam on the offline exam-pack e-paper path through the assembled session: the paper
// is shown, answers arrive as the question views send them, the clocks tick, the state file is
// written, the paper is handed in through the real saving service on its worker thread, and
// the handed-in answer file holds the answers given.
#include "session/support/exam_session_fixture.h"

#include "files/answers/answer_result.h"
#include "files/archive/compress_factory.h"
#include "model/contracts/client_intf.h"
#include "session/handin/hand_paper_ctrl.h"
#include "session/handin/hand_paper_view_ctrl.h"
#include "session/handin/save_answer.h"
#include "session/mock/mock_auto_exam.h"
#include "session/state/state_reporter.h"

#include <QElapsedTimer>

#include <filesystem>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

class AssemblyExam : public ExamSessionTest {};

TEST_F(AssemblyExam, AnswersGivenInTheViewsComeBackFromTheHandedInFile) {
    ASSERT_TRUE(exam->Start());
    qx::TMainCtrl& c = exam->Ctrl();
    ASSERT_GT(c.GroupCount(), 0);
    EXPECT_TRUE(exam->StateTimerRunning());
    c.ShowSpecQuestion();  // the examinee starts answering
    c.ShowSpecQuestion2();
    EXPECT_TRUE(exam->ExamClockRunning());

    // Answers as the question views send them: a judge and a fill-in question.
    struct Given {
        int kind;
        std::string answer;
    };
    const std::vector<Given> given = {{3, "1"}, {4, "北京$上海"}};
    std::vector<std::string> keys;
    for (const Given& g : given) {
        auto [flow, q] = FirstOfKind(g.kind);
        ASSERT_NE(q, nullptr) << "the sample paper has kind " << g.kind;
        c.OnDoCurrentQuestion(q->Get_QuestionKey(), qx::CmdType_Result, g.answer);
        EXPECT_TRUE(c.IsAnswered(flow)) << g.kind;
        keys.push_back(q->Get_QuestionKey());
    }
    c.OnDoCurrentQuestion(keys[0], qx::CmdType_Mark, "");

    // One second of the exam on the fake clock.
    const int before = session.g_StuExamInfo->LeftTime();
    clock.Advance(1000);
    exam->OnSecond();
    EXPECT_LT(session.g_StuExamInfo->LeftTime(), before);
    EXPECT_EQ(exam->HandPaper().HandPaperResult(), 0);  // time is left: no automatic hand-in

    // The state file of the offline pack holds the answers and the mark.
    ASSERT_TRUE(exam->State().SendStuState());
    const fs::path status = fs::path(dir.file("data")) / "UpPath" / "2026010001" / "status.qtx";
    ASSERT_TRUE(fs::exists(status));
    {
        qx::TAnswerResult st("factor-1");
        ASSERT_TRUE(st.LoadFromFile(status.string())) << st.QX_LastErrMsg;
        EXPECT_EQ(st.AnsweredCount(), 2) << st.GetAnswertStr();
        EXPECT_NE(st.FQuestionMark.find('1'), std::string::npos) << st.FQuestionMark;
    }

    // Hand-in without confirmation, through the real service on its worker.
    qx::test::TRecordingHandPaperView view;
    exam->SetHandPaperView(&view);
    EXPECT_TRUE(exam->HandPaper().HandPaper_epaper(false));
    EXPECT_EQ(exam->HandPaper().HandPaperResult(), 4) << exam->SaveService().Get_ErrorMessage();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"Ok"}));
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs.back().code, 71);

    // The offline pack hands in the queue copy of the answer file, in the admission number's queue.
    const fs::path answer = fs::path(dir.file("app")) / "UpPath" / "7" / "2026010001" / "7_S01_answer.qtx";
    if (!fs::exists(answer))
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) ADD_FAILURE() << e.path();
    ASSERT_TRUE(fs::exists(answer));
    qx::TAnswerResult rec("factor-1");
    ASSERT_TRUE(rec.LoadFromFile(answer.string())) << rec.QX_LastErrMsg;
    EXPECT_EQ(rec.AnsweredCount(), 2);
    std::vector<std::string> answers;
    for (int i = 0; i < rec.AnswerCount(); ++i)
        if (!rec.GetAnswer(i).empty()) answers.push_back(rec.GetAnswer(i));
    // The hand-in file records a judge "1" and a filled-in blank as "A" (answered), per QX_HandInAnswerText.
    EXPECT_EQ(answers, (std::vector<std::string>{qx::QX_HandInAnswerText(3, "1", ""),
                                                 qx::QX_HandInAnswerText(4, "北京$上海", "")}));
    EXPECT_EQ(answers, (std::vector<std::string>{"A", "A"}));
}

// The question view moved on into the next part by its own next button: the board opens that
// part shortly after, as it does for a tile click.
TEST_F(AssemblyExam, BoardOpensThePartOfTheQuestionTheViewMovedTo) {
    ASSERT_TRUE(exam->Start());
    qx::TMainCtrl& c = exam->Ctrl();
    ASSERT_GE(c.GroupCount(), 2) << "the sample paper has two parts";
    c.ShowSpecQuestion();
    ASSERT_EQ(c.CurrGroupIndex(), 0);
    qx::TQuestion* second = nullptr;
    for (int f = 0; f <= c.MaxQFlowID() && !second; ++f)
        if (qx::TQuestion* q = c.GetQuestByQFlowID(f); q && q->QPartID == 1) second = q;
    ASSERT_NE(second, nullptr);

    show->currentQuestion = second;
    c.OnDoSetImageBackColor();
    EXPECT_TRUE(c.ExpandTimerEnabled());
    QElapsedTimer waited;
    waited.start();
    while (c.CurrGroupIndex() != 1 && waited.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(c.CurrGroupIndex(), 1);
    EXPECT_FALSE(c.ExpandTimerEnabled());
    EXPECT_EQ(c.Groups()[1].sign, "-");
    EXPECT_EQ(exam->FormModel().CurrentPartIndex(), 1);
}

TEST_F(AssemblyExam, TheWindowHidesTheBoardOfAnInterpretationPaper) {
    for (const int type : {0, 1, 2, 3}) {
        tk->PaperType = type;
        EXPECT_EQ(exam->FormModel().Flags().interpretationPaper, type == 1 || type == 2) << type;
    }
}

// The package's show way reaches the window as it stands, compared exactly; none means "Single".
TEST_F(AssemblyExam, TheWindowGetsThePackagesShowWay) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Whole", "Whole"}, {"Single", "Single"}, {"ab", "ab"}, {"whole", "whole"}, {"", "Single"}};
    for (const auto& [package, shown] : cases) {
        tk->PaperShowWay = package;
        EXPECT_EQ(exam->FormModel().Flags().packageShowWay, shown) << package;
    }
}

TEST_F(AssemblyExam, HostsReadTheControllersBoard) {
    ASSERT_TRUE(exam->Start());
    qx::THandPaperBoardState b = exam->HandPaperHost().BoardState();
    EXPECT_EQ(b.groupLocked.size(), static_cast<size_t>(exam->Ctrl().GroupCount()));
    EXPECT_EQ(b.currentGroupIndex, exam->Ctrl().CurrGroupIndex());
    EXPECT_EQ(exam->HandPaperHost().ClientDataPath(), dir.file("data") + "/");
    EXPECT_EQ(exam->StateContext().SvrCHCID(), "7");
    // The e-paper path has no invigilator link: the default data module answers nothing.
    EXPECT_EQ(exam->HandPaperHost().GetPack(113), nullptr);
    EXPECT_EQ(exam->HandPaperHost().ProtocolClient(), nullptr);
    EXPECT_FALSE(exam->HandPaperHost().IsMockExam());
}

// A controller's line reaches the session's log at the level the controller gave it: a state file
// that cannot be written is an error, not a debug line a "NORMAL" log level would drop.
TEST_F(AssemblyExam, ControllersLinesKeepTheirLevel) {
    ASSERT_TRUE(exam->Start());
    session.g_StuExamInfo->PermitCardID = "../outside";  // no folder can be made for it
    EXPECT_FALSE(exam->State().SendStuState());
    EXPECT_TRUE(log->Has("Error|TExamSession| 状态文件保存失败：准考证号或场次号不正确"))
        << ::testing::PrintToString(log->Texts());

    const std::pair<qx::TLogType, const char*> levels[] = {
        {qx::lt_Error, "Error"}, {qx::lt_Warn, "Warn"}, {qx::lt_Debug, "Debug"}};
    for (const auto& [level, type] : levels) {
        exam->ExamClockHost().Log(level, "clock");
        exam->MockContext().Log(level, "mock");
        exam->CommandContext().Log(level, "command");
        for (const char* text : {"clock", "mock", "command"})
            EXPECT_TRUE(log->Has(std::string(type) + "|TExamSession|" + text)) << type << " " << text;
    }
}

// The hand-in's scoring collaborators and the data module's give-up reply and subject list reach
// the saving service and the hand-in view's host.
TEST_F(AssemblyExam, ScoringPartsAndTheGiveUpReplyAreBound) {
    struct TNoScore : qx::IDoScore {
        bool DoScore(const qx::TPFObject&, int&, qx::TCallBackFunc) override { return false; }
    };
    qx::TExamSessionParts parts;
    parts.clock = &clock;
    parts.session = &session;
    parts.way = session.Run();
    parts.presenter = &presenter;
    parts.config = &config;
    parts.encrypt = enc;
    qx::TRecordingDataModule dm;
    parts.dataModule = &dm;
    parts.doScore = std::make_shared<TNoScore>();
    parts.compress = qx::TFileCompressFactory().CreateIFileCompress("ZIP");
    parts.tkData.TKName = "tk01.qx";
    parts.tkData.CompressFileName = "tk01.qx.zip";
    lastSubject = [](const std::string& id, int order) { return id == "2026010001" && order >= 2; };
    parts.link = this;
    parts.answerLog = &answerLog;
    parts.integrityFactor = &integrityFactor;
    parts.resultChecker = &resultChecker;
    parts.processes = &qx::platform::Processes();
    parts.tempFiles = &qx::platform::TempFiles();
    parts.lockDown = &qx::platform::LockDown();
    const auto score = parts.doScore;
    const auto compress = parts.compress;
    qx::TMainCtrlDeps hooks;
    FillApplicationNoOps(hooks);
    qx::TExamSession bound(std::move(parts), settings, std::move(hooks));
    qx::TSaveOrHandPaper& w = bound.SaveService().Worker();
    EXPECT_EQ(w.Score, score);
    EXPECT_EQ(w.Compress, compress);
    EXPECT_EQ(w.TK_DataInfo.CompressFileName, "tk01.qx.zip");
    qx::IHandPaperViewHost& host = bound.HandPaperViewHost();
    std::vector<std::string> states;
    host.OnGiveupReply([&](const std::string& state) { states.push_back(state); });
    dm.Reply(125, {{"state", " 1 "}});  // reply 125 as the data module hands it on
    EXPECT_EQ(states, std::vector<std::string>{"1"});
    EXPECT_FALSE(host.IsLastStuOrderID("2026010001", 1));
    EXPECT_TRUE(host.IsLastStuOrderID("2026010001", 2));
}

// Everything in a session is wired for one way: without the way the run settled, it is refused
// when made.
TEST_F(AssemblyExam, ASessionWithoutTheRunsWayIsRefused) {
    qx::TExamSessionParts parts;
    parts.clock = &clock;
    parts.session = &session;
    parts.presenter = &presenter;
    parts.encrypt = enc;
    parts.answerLog = &answerLog;
    parts.integrityFactor = &integrityFactor;
    parts.resultChecker = &resultChecker;
    parts.processes = &qx::platform::Processes();
    parts.tempFiles = &qx::platform::TempFiles();
    parts.lockDown = &qx::platform::LockDown();
    EXPECT_THROW(qx::TExamSession(std::move(parts), settings), std::invalid_argument);
}

// Ending a practice or a preview asks first: declined, the run goes on; confirmed, the run's
// leftovers in the program folder go and the quit sequence runs. Outside e-paper mode nothing ends.
TEST_F(AssemblyExam, EndingThePracticeAsksFirst) {
    fs::create_directories(settings.appPath);
    struct Case {
        bool practice;
        bool answer;
        const char* asked;
    };
    for (const Case& k : {Case{true, false, "确定要结束练习？"}, Case{true, true, "确定要结束练习？"},
                          Case{false, true, "确定要结束预览？"}}) {
        Remake(qx::TRunWay::Practice, k.practice);
        for (const char* name : {"ksdstep.ini", "sample.mht"})
            std::ofstream(fs::path(settings.appPath) / name) << "x";
        presenter.calls.clear();
        presenter.answers = {k.answer};
        calls.clear();
        exam->FormModel().EndPreview();
        ASSERT_EQ(presenter.calls.size(), 1u);
        EXPECT_EQ(presenter.calls[0].kind, "ShowBooleanMsg");
        EXPECT_EQ(presenter.calls[0].text, k.asked);
        EXPECT_EQ(presenter.calls[0].type, 1);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "quit"), k.answer ? 1 : 0) << k.asked;
        EXPECT_EQ(fs::exists(fs::path(settings.appPath) / "ksdstep.ini"), !k.answer);
        EXPECT_EQ(fs::exists(fs::path(settings.appPath) / "sample.mht"), !k.answer);
    }
    Remake(qx::TRunWay::ExamRoom, false);
    presenter.calls.clear();
    calls.clear();
    exam->FormModel().EndPreview();
    EXPECT_TRUE(presenter.calls.empty());
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace qxtest
