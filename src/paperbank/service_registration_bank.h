#pragma once
// Installs this library's services into the service locator, together with those of the
// libraries below it: the database access objects made by CreateDBAccess.
#include "model/locator/qx_publib.h"

namespace qx {

void RegisterBankServices(TQXPubLib& lib);

}  // namespace qx
