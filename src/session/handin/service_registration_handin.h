#pragma once
// Installs the hand-in services into the service locator: the saving and hand-in service (on the
// run's way and clock, both outliving the locator), and the paper show over the views that
// viewFactory makes (none given: no paper show is installed, as long as the question views are
// not there). The program calls it once at start-up.
#include "model/locator/qx_publib.h"

namespace qx {

class IClock;
class IQuestShowFactory;
class TRunRules;

void RegisterHandInServices(TQXPubLib& lib, const TRunRules& run, IClock& clock,
                            IQuestShowFactory* viewFactory = nullptr);

}  // namespace qx
