#include "startup/waitexam/wait_exam_env.h"

#include "model/services/message_presenter.h"
#include "model/services/session_state.h"

namespace qx {

TSessionState& TWaitExamEnv::S() const { return session ? *session : Session(); }
IClock& TWaitExamEnv::C() const { return clock ? *clock : Clock(); }
IMessagePresenter& TWaitExamEnv::P() const { return presenter ? *presenter : MessagePresenter(); }

}  // namespace qx
