#include "platform/storage/private_files.h"

#include <sys/stat.h>

namespace qx::platform {

unsigned KeepNewFilesPrivate() { return static_cast<unsigned>(::umask(S_IRWXG | S_IRWXO)); }

}  // namespace qx::platform
