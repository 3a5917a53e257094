/*
 * Decides from the format, result code and target folder whether a failed unpack was the disk's
 * fault and whether a second try could help; for zip, the recorded reason is asked before the
 * folder is probed.
 */
#include "files/archive/unpack_cause.h"

#include "base/disk_cause.h"
#include "base/strings.h"
#include "files/archive/qxzip.h"
#include "files/archive/zip_archive.h"

#include <zip.h>

namespace qx {

std::string UnpackDiskCause(const std::string& compressType, int32_t rc, const std::string& folder) {
    if (rc == 0) return {};
    const bool zip = SameText(compressType, "zip");
    // Zip extraction uses ZIP_ER_OPEN for a target file or folder it cannot create, so that code
    // counts as a failed write here.
    const bool writeFailed = zip ? (rc == ZIP_ER_WRITE || rc == ZIP_ER_OPEN) : rc == cst_qx_error_write;
    if (!writeFailed) return {};
    if (zip) {
        const std::string reason = ZipResultText(rc);
        // The archiver refuses up front when the inflated size exceeds the free space.
        if (reason.find("not enough free space") != std::string::npos) return kDiskFullText;
        if (std::string cause = DiskCauseOfText(reason); !cause.empty()) return cause;
    }
    return DiskCauseOfFolder(folder);
}

bool UnpackMayClear(const std::string& compressType, int32_t rc) {
    if (rc == 0) return false;
    if (!SameText(compressType, "zip")) return rc == cst_qx_error_source || rc == cst_qx_error_write;
    switch (rc) {
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_MEMORY: return true;
    default: return false;
    }
}

}  // namespace qx
