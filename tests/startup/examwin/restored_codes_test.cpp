// A paper resumed after a break (exam mode 1): the codes of the answers the data module restored
// reach the session controller of the exam window as the client assembles it.
#include "common/process_session.h"
#include "link/datamodule/dm_main.h"
#include "link/datamodule/support/dm_required_parts.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"
#include "platform/input/hot_keys.h"
#include "platform/process/processes.h"
#include "platform/system/lockdown.h"
#include "startup/examwin/support/exam_window_fixture.h"

namespace qxtest {
namespace {

// A paper resumed after a break (exam mode 1): the codes of the answers the data module restored
// reach the controller's code list, by question.
TEST_F(ExamWindowSeams, RestoredVerificationCodesReachTheController) {
    qx::platform::FakeHotKeys hotKeys;
    qx::platform::FakeLockDown lockDown;
    qx::platform::FakeProcesses processes;
    DmServices services;
    qx::TdmMainDeps deps =
        RequiredDmDeps({dir.path() + "/", qx::test::Session(), qx::Clock(), hotKeys, lockDown, processes,
                        run.State().answerLog, services.presenter, services.config, *enc});
    deps.sleep = [](int) {};
    deps.quit = [] {};
    deps.showBox = [](const qx::TMsgBoxRequest&) { return 1; };
    deps.listenForCommands = false;
    run.SetDataModule(std::make_unique<qx::TdmMain>(std::move(deps)));
    qx::TdmMain* dm = run.DataModule();
    ASSERT_NE(dm, nullptr);
    qx::test::Session().g_StuExamInfo->KSMode = 1;
    qx::TfrmExamWindow& w = Shown(TWay::Practice);
    EXPECT_EQ(w.Exam().Ctrl().Deps().restoredCodes, &dm->m_dicfordd);
    window.reset();
    // Again, with the codes the data module restored for two questions of the paper.
    const auto& questions = qx::test::Session().g_LocalParam.StuPaper()->Paper()->QuestionList;
    ASSERT_GE(questions.size(), 2u);
    const qx::TQuestion& q1 = *questions[0];
    const qx::TQuestion& q2 = *questions[1];
    dm->m_dicfordd[q1.QuestionID] = "CODE-1";
    dm->m_dicfordd[q2.QuestionID] = "CODE-2";
    qx::TfrmExamWindow& again = Shown(TWay::Practice);
    const auto& codes = again.Exam().Ctrl().AnsValidateCodes();
    const auto& shown = qx::test::Session().g_LocalParam.StuPaper()->Paper()->QuestionList;
    EXPECT_EQ(codes.at(std::to_string(shown[0]->QFlowID)), "CODE-1");
    EXPECT_EQ(codes.at(std::to_string(shown[1]->QFlowID)), "CODE-2");
    window.reset();
    run.ReleaseDataModule();
}

}  // namespace
}  // namespace qxtest
