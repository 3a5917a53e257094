#pragma once
// One exam session put together on the sample practice paper: fake clock, recording paper show
// and message presenter, a loaded configuration, the offline exam-pack e-paper path.
#include "base/clock.h"
#include "files/answers/answer_log.h"
#include "files/results/integrity_factor.h"
#include "files/results/stu_rlt_file_verify.h"
#include "model/exam/stu_exam_info.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "platform/system/lockdown.h"
#include "session/assembly/exam_session.h"
#include "session/assembly/main_form_adapter.h"
#include "session/handin/save_answer.h"
#include "session/support/handin_support.h"
#include "session/support/main_ctrl_fixture.h"
#include "session/support/no_op_deps.h"

#include <QApplication>

#include <fstream>

namespace qxtest {

// The fixture is the run around the session too: the data module's values, read when shown (every
// subject the last unless a test names one, no mock exam), and the rules viewer as calls.
class ExamSessionTest : public ::testing::Test, public qx::IExamSessionLink, public qx::IRulesViewer {
public:
    std::string MachineNo() override { return machineNo; }
    std::string ExamProject() override { return examProject; }
    uint32_t ExamProjectColor() override { return 0; }
    bool IsLastStuOrderID(const std::string& id, int order) override {
        return lastSubject ? lastSubject(id, order) : true;
    }
    bool MockExam() override { return false; }
    void ProtocolExecute(bool show) override { calls.push_back(show ? "rules shown" : "rules made"); }
    void ProtocolClose() override { calls.push_back("rules closed"); }

protected:
    void SetUp() override {
        qx::test::HandinApp();
        integrityFactor.Set("factor-1");
        qx::platform::SetTempFiles(&temps);
        session.qx_AddToLogRecList = [this](uint16_t op, const std::string& remark, qx::TDateTime) {
            recs.push_back({op, remark});
        };
        auto stu = std::make_shared<qx::TStuExamInfo>();
        FillStu(*stu);
        session.g_StuExamInfo = stu;
        session.SettleRun(way, byLauncher);
        session.G_LocalIP = "127.0.0.1";
        tk = std::make_shared<qx::TTkConfigInfo>(enc.get());
        tk->sPaperCode = "PC1";
        session.g_LocalParam.SetTkConfigInfo(tk);

        const std::string ini = dir.file("Config.ini");
        std::ofstream(ini) << "[SYS]\r\n[comm]\r\nClientDataPath=" << dir.file("data")
                           << "\r\nPFClassify=None\r\nAnswerFileVerifyType=MD5\r\n";
        ASSERT_TRUE(config.Load(ini)) << config.LastError();

        stuPaper = std::make_shared<qx::TStuPaper>();
        stuPaper->Set_Paper(BuildSamplePaper(dir.path(), session, enc));
        auto bundleInfo = std::make_unique<qx::TStuExamInfo>();
        FillStu(*bundleInfo);
        stuPaper->Set_StuInfo(std::move(bundleInfo));
        ASSERT_TRUE(stuPaper->CreatePaperAnswerWithPaperInfo());
        session.g_LocalParam.SetStuPaper(stuPaper);

        settings.clientDataPath = dir.file("data");
        settings.sysTempPath = dir.file("tmp");
        settings.appPath = dir.file("app");
        qx::TExamSessionParts parts;
        parts.clock = &clock;
        parts.session = &session;
        parts.way = session.Run();
        parts.presenter = &presenter;
        parts.config = &config;
        parts.encrypt = enc;
        parts.paperShow = show;
        parts.log = log;
        parts.wait = [this](int ms) {
            clock.Advance(static_cast<uint64_t>(ms));
            QApplication::processEvents();
        };
        parts.link = this;
        parts.rules = this;
        parts.answerLog = &answerLog;
        parts.integrityFactor = &integrityFactor;
        parts.resultChecker = &resultChecker;
        parts.processes = &qx::platform::Processes();
        parts.tempFiles = &temps;
        parts.lockDown = &qx::platform::LockDown();
        parts.openWebLink = [this] { calls.push_back("web link"); };
        parts.showMsg = [this](const std::string& text) { calls.push_back("message window " + text); };
        parts.guardHandle = [] { return std::string("guard-handle"); };
        parts.hasClientTest = [] { return false; };
        parts.postRefresh = [this](int type, const std::string& hint) {
            calls.push_back("refresh " + std::to_string(type) + " " + hint);
        };
        qx::TMainCtrlDeps hooks;
        hooks.quitStuExam = [this] { calls.push_back("quit"); };
        hooks.callAloneHand = [this](const std::string& psw, const std::string& permitCardId) {
            calls.push_back("alone hand " + psw + " " + permitCardId);
        };
        FillApplicationNoOps(hooks);
        Arrange(parts);
        exam = std::make_unique<qx::TExamSession>(std::move(parts), settings, std::move(hooks));
        auto& t = exam->SaveService().Worker().timings;
        t.copyRetryMs = 10;
        t.queueWaitMs = 10;
        t.queueWaitTimes = 3;
        exam->SaveService().Worker().replySocketFolder = dir.path();
    }
    // A test's own services, set before the session is made.
    virtual void Arrange(qx::TExamSessionParts&) {}
    // The session's way is settled once: another way means everything made again on a fresh
    // session, as a run of that way makes it.
    void Remake(qx::TRunWay newWay, bool newByLauncher) {
        TearDown();
        session = qx::TSessionState{};
        way = newWay;
        byLauncher = newByLauncher;
        SetUp();
    }
    void TearDown() override {
        exam.reset();
        qx::platform::SetTempFiles(nullptr);
    }
    static void FillStu(qx::TStuExamInfo& s) {
        s.PermitCardID = "2026010001";
        s.StundentNo = "S01";
        s.StuName = "张三";
        s.PaperID = "101";
        s.OrderID = 1;
        s.KcID = 7;
        s.ExamLength = 90;
        s.ExamLength2 = 90;
        s.serverstarttime = "2026-01-01 08:00:00";
        s.Set_LeftTime0(5400);
    }
    // The first question of that kind in flow order, and its flow number.
    std::pair<int, qx::TQuestion*> FirstOfKind(int kind) {
        for (int f = 0; f <= exam->Ctrl().MaxQFlowID(); ++f)
            if (qx::TQuestion* q = exam->Ctrl().GetQuestByQFlowID(f); q && q->QuestionType == kind)
                return {f, q};
        return {-1, nullptr};
    }

    ScratchDir dir;
    qx::platform::FakeTempFiles temps{dir.path() + "/"};
    qx::test::TAutoClock clock{5};  // each reading moves 5 ms on, so the hand-in pauses end
    qx::TSessionState session;
    // The way SetUp settles: the offline exam pack (state file and hand-in service).
    qx::TRunWay way = qx::TRunWay::OfflinePack;
    bool byLauncher = true;
    qx::TRecordingMessagePresenter presenter;
    std::shared_ptr<qx::TRecordingPaperShow> show = std::make_shared<qx::TRecordingPaperShow>();
    std::shared_ptr<qx::TEncryptFactory> enc = std::make_shared<qx::TEncryptFactory>();
    qx::TAnswerLogState answerLog;  // the run's
    qx::TIntegrityFactor integrityFactor;
    const qx::TStuRltFileVerifyExt resultChecker{*enc, qx::platform::TempFiles(), {}};  // the run's
    std::shared_ptr<qx::test::TLockedLog> log = std::make_shared<qx::test::TLockedLog>();
    std::shared_ptr<qx::TTkConfigInfo> tk;
    qx::TQXConfig config{nullptr, dir.path(), qx::platform::FileSystem(), qx::Clock()};
    std::shared_ptr<qx::TStuPaper> stuPaper;
    qx::TMainCtrlSettings settings;
    std::unique_ptr<qx::TExamSession> exam;
    std::vector<Rec> recs;
    std::vector<std::string> calls;
    std::string machineNo, examProject;
    std::function<bool(const std::string& permitCardId, int orderId)> lastSubject;
};

}  // namespace qxtest
