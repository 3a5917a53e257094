#pragma once
// The interpretation view as the paper host makes it: bound to the run's audio facade, session
// state and clock.
#include <QWidget>

#include <functional>

#include "model/contracts/neighbour_intf.h"
#include "views/base/quest_show_parts.h"

namespace qx {

class IClock;
class TfrmQuestShowBase;
class TSessionState;
struct TExamPackRecord;

struct TKYQuestShowDeps {
    TKYExamFactory facade;  // required: the run's facade (none: the view plays nothing)
    // Session, way, clock and message boxes required: the paper, the examinee, the hooks.
    TQuestShowParts parts;
    // The run's offline-pack record (the rollback panel's); none outside that way.
    TExamPackRecord* examPack = nullptr;
};

// The paper host's maker of interpretation views (each owned by its parent; none: the caller
// owns it). std::logic_error when a part of deps is missing.
std::function<TfrmQuestShowBase*(QWidget* parent)> QX_KYQuestShowCreator(TKYQuestShowDeps deps);

}  // namespace qx
