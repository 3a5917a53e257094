/*
 * Registers three window kinds with the factory, each as a function that builds its dialog on
 * request. The environment function is called at that moment and not at registration, so a window
 * sees the session as it then stands. The dialogs are handed to the factory's caller, which owns
 * them.
 */
#include "startup/waitexam/register_windows.h"

#include "model/config/tk_config_info.h"
#include "model/services/session_state.h"
#include "startup/select/frm_select_module.h"
#include "startup/select/frm_select_paper.h"
#include "startup/waitexam/frm_wait_exam.h"
#include "startup/waitexam/wait_exam_env.h"
#include "views/frame/window_factory.h"

namespace qx {

void QX_RegisterWaitExamWindows(TWindowFactory& factory, std::function<TWaitExamEnv&()> environment,
                                std::function<void(TfrmWaitExam&)> made) {
    factory.Register("waitexam", [environment, made](QWidget* parent) -> std::unique_ptr<QDialog> {
        // The caller's environment itself: the paper worker and the restore read it too.
        auto w = std::make_unique<TfrmWaitExam>(environment(), parent);
        // Runs while w is still owned here, so the receiver gets a plain reference and must drop
        // it when the window goes.
        if (made) made(*w);
        return w;
    });
    factory.Register("selectpaper", [environment](QWidget* parent) -> std::unique_ptr<QDialog> {
        const TWaitExamEnv& env = environment();
        return std::make_unique<TfrmSelectPaper>(env.P(), env.S(), parent);
    });
    factory.Register("selectmodule", [environment](QWidget* parent) -> std::unique_ptr<QDialog> {
        const TWaitExamEnv& env = environment();
        TSessionState& s = env.S();
        TSelectModuleEnv m;
        // The bank is captured by reference and must outlive the module window.
        m.getTKBal = [&bank = env.Bank()](const TProgressFunc& p) { return bank.TKBal(false, p); };
        m.encrypt = env.encrypt;
        if (const auto& tk = s.g_LocalParam.TkConfigInfo()) {
            m.questionEncrypt = tk->QuestionEncrypt;
            m.questionBaseKey = tk->QuestionBaseKey;
        }
        m.chcId = s.g_LocalParam.SvrChCID();
        // A pointer to the session's own tactic, not a copy.
        m.tactic = &s.g_LocalParam.StuPaperTactic();
        m.presenter = env.presenter;
        m.randomBelow = env.randomBelow;
        return std::make_unique<TfrmSelectModule>(std::move(m), parent);
    });
}

}  // namespace qx
