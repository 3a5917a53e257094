#pragma once
// Installs this library's services into the service locator: the cipher and digest service and
// the archiver factory. The program calls it once at start-up, before the first getter.
#include "model/locator/qx_publib.h"

namespace qx {

namespace platform {
class ILockDown;
}  // namespace platform

// lockDown: what the cipher service's lock-down operations act on (not owned).
void RegisterFilesServices(TQXPubLib& lib, platform::ILockDown& lockDown);

}  // namespace qx
