#pragma once
// Installs the hand-in services into the service locator: the saving and hand-in service (on the
// run's answer log, integrity factor, way and clock, all outliving the locator), and the paper show over the
// views that viewFactory makes (none given: no paper show is installed, as long as the question views are not
// there). The program calls it once at start-up.
#include "model/locator/qx_publib.h"

namespace qx {

class IClock;
class IQuestShowFactory;
class TIntegrityFactor;
class TRunRules;
struct TAnswerLogState;

void RegisterHandInServices(TQXPubLib& lib, TAnswerLogState& runLog, const TIntegrityFactor& factor,
                            const TRunRules& run, IClock& clock, IQuestShowFactory* viewFactory = nullptr);

}  // namespace qx
