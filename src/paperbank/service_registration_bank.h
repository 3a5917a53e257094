#pragma once
// Installs this library's services into the service locator, together with those of the
// libraries below it: the database access objects made by CreateDBAccess.
#include "base/clock.h"
#include "model/locator/qx_publib.h"

#include <functional>
#include <memory>

namespace qx {

class TDB_TableInfo;
namespace platform {
class ILockDown;
}  // namespace platform

// The business access objects stamp times with clock (not owned; outlives the locator's services)
// and name tables by the map tableNames gives (required; the caller's own map, the same for every
// object). A map that cannot be read is no start failure: that object refuses its statements
// with the reason. lockDown goes to the cipher service (RegisterFilesServices).
void RegisterBankServices(TQXPubLib& lib, IClock& clock, platform::ILockDown& lockDown,
                          std::function<std::shared_ptr<TDB_TableInfo>()> tableNames);

}  // namespace qx
