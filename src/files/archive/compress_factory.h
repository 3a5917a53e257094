#pragma once
// The archiver factory: "ZIP" and "QXZIP" in any case; every other name gives nothing.
#include "model/contracts/compress_intf.h"

#include <string>

namespace qx {

class TFileCompressFactory : public IFileCompressFactory {
public:
    std::shared_ptr<IFileCompress> CreateIFileCompress(const std::string& compresstype) override;
};

// "ZIP" or "QXZIP" from the first bytes of an archive file, empty when neither (or unreadable).
std::string ArchiveFormatOfFile(const std::string& path);

// Text for an unpacking result of the archiver of the format name.
std::string ArchiveResultText(const std::string& compresstype, int32_t code);

}  // namespace qx
