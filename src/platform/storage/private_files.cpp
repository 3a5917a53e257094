#include "platform/storage/private_files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace qx::platform {

unsigned KeepNewFilesPrivate() { return static_cast<unsigned>(::umask(S_IRWXG | S_IRWXO)); }

unsigned CurrentFileCreationMask() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    return S_IRWXG | S_IRWXO;
}

}  // namespace qx::platform
