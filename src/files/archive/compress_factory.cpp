/*
 * Picks an archiver by format name, recognises a format from a file's first four bytes, and words
 * result codes. The names that recognition returns are the ones the other two functions accept.
 */
#include "files/archive/compress_factory.h"

#include "base/strings.h"
#include "files/archive/qxzip.h"
#include "files/archive/qxzip_compress.h"
#include "files/archive/zip_archive.h"

#include <fstream>

namespace qx {

// Each call makes a new archiver. Callers must check for nullptr, the answer to an unknown name.
std::shared_ptr<IFileCompress> TFileCompressFactory::CreateIFileCompress(const std::string& compresstype) {
    const std::string name = UpperCase(compresstype);
    if (name == "ZIP") return std::make_shared<TzipforgeCompress>();
    if (name == "QXZIP") return std::make_shared<TzipxlxCompress>();
    return nullptr;
}

std::string ArchiveFormatOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char b[4] = {};
    // A file shorter than four bytes fails here and is reported as neither format.
    if (!in.read(reinterpret_cast<char*>(b), 4)) return {};
    // Lowest byte first, so cst_qx_sign is 07 12 11 20 in the file. The last byte is widened to
    // unsigned before its shift, which could otherwise reach the sign bit of int.
    uint32_t sign = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    if (sign == static_cast<uint32_t>(cst_qx_sign)) return "QXZIP";
    // Local header, empty archive, or the spanning mark of a split archive.
    if (b[0] == 'P' && b[1] == 'K' &&
        ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8)))
        return "ZIP";
    return {};
}

std::string ArchiveResultText(const std::string& compresstype, int32_t code) {
    // Every name other than QXZIP gets the zip texts, unknown names included.
    return UpperCase(compresstype) == "QXZIP" ? QxZipResultText(code) : ZipResultText(code);
}

}  // namespace qx
