#pragma once
// Installs this library's services into the service locator: the cipher and digest service and
// the archiver factory. The program calls it once at start-up, before the first getter.
#include "model/locator/qx_publib.h"

namespace qx {

void RegisterFilesServices(TQXPubLib& lib);

}  // namespace qx
