/*
 * Checks the interpretation view's dependencies once, up front, and returns a function that builds
 * a new view from them on each call.
 */
#include "interpretation/view/ky_quest_show_factory.h"

#include "base/required.h"
#include "interpretation/ky_exam.h"
#include "interpretation/view/ky_quest_show.h"
#include "model/services/session_state.h"

#include <stdexcept>

namespace qx {

std::function<TfrmQuestShowBase*(QWidget* parent)> QX_KYQuestShowCreator(TKYQuestShowDeps deps) {
    if (!deps.facade) throw std::logic_error("the interpretation view's facade is not bound");
    TSessionState& session = Required(deps.parts.session, "the interpretation view's session state");
    IClock& clock = Required(deps.parts.clock, "the interpretation view's clock");
    IMessagePresenter& messages = Required(deps.parts.messages, "the interpretation view's message boxes");
    const TRunRules& way = Required(deps.parts.way, "the interpretation view's run way");
    // These three are only checked here; the view receives them through the copied parts.
    Required(deps.parts.answerLog, "the interpretation view's answer log");
    Required(deps.parts.integrityFactor, "the interpretation view's integrity factor");
    Required(deps.parts.resultChecker, "the interpretation view's result checker");
    // Session, clock, messages and way are captured by reference, so they must outlive the
    // returned function.
    return [facade = std::move(deps.facade), parts = deps.parts, examPack = deps.examPack, &session, &clock,
            &messages, &way](QWidget* parent) -> TfrmQuestShowBase* {
        // The facade is asked for per view, not at binding; an empty result or another type casts
        // to null, which the view then receives.
        auto* ky = dynamic_cast<TKYExam*>(facade().get());
        return new TfrmKYQuestShow(ky, KYSessionHooks(session, clock, way, messages, parts.quit, examPack),
                                   parent, parts);
    };
}

}  // namespace qx
