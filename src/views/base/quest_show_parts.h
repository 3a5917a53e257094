#pragma once
// What a question view is made with: its owner's session state, the way the run settled, clock,
// message boxes, keyboard state, worked example, the run's answer log, integrity factor and result
// checker (none owned; each outlives the view) and quit sequence.
#include <functional>

namespace qx {

class IClock;
class IMessagePresenter;
class TRunRules;
class TSessionState;
class TIntegrityFactor;
class TStuRltFileVerifyExt;
struct TAnswerLogState;
struct TWorkedExample;
namespace platform {
class IKeyboardState;
}

struct TQuestShowParts {
    TSessionState* session = nullptr;
    // The way the run settled, read when each view is made (the views are registered before).
    const TRunRules* way = nullptr;
    IClock* clock = nullptr;
    IMessagePresenter* messages = nullptr;
    // The Caps Lock state and key; required by the views that show the key's state.
    platform::IKeyboardState* keyboard = nullptr;
    // The quit sequence, for the views that end the program (none: they cannot).
    std::function<void()> quit = {};
    // The run's worked example, for the views that offer one (none: they have no folder for it).
    TWorkedExample* workedExample = nullptr;
    // The run's answer log (the paper's values are set when it is shown; the records carry it)
    // and the integrity factor its answer records are keyed with.
    TAnswerLogState* answerLog = nullptr;
    const TIntegrityFactor* integrityFactor = nullptr;
    // The run's result checker, for the views that read the paper structure file (required by the
    // interpretation view, which reads the left times from it).
    const TStuRltFileVerifyExt* resultChecker = nullptr;
};

}  // namespace qx
