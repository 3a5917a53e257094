#pragma once
// Installs this library's services into the service locator, together with those of the
// libraries below it: the database access objects made by CreateDBAccess.
#include "base/clock.h"
#include "model/locator/qx_publib.h"

namespace qx {

// The business access objects stamp times with clock (not owned; outlives the locator's services).
void RegisterBankServices(TQXPubLib& lib, IClock& clock);

}  // namespace qx
