#pragma once
// The archiver service: one interface for zip archives and the packed format, chosen by
// format name through the factory. Texts are UTF-8; paths are this system's paths.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/contracts/progress.h"

namespace qx {

// Packing gives true on success; unpacking gives a result code, 0 on success
// (the packed format's codes are in qxzip.h, the zip archiver's in zip_archive.h).
class IFileCompress {
public:
    static constexpr const char* IID = "{14B1F8F8-C8AB-45DC-A688-49E0F82E27DF}";
    virtual ~IFileCompress() = default;

    [[nodiscard]] virtual bool qx_compress_directory(const std::string& st_directory,
                                                     const std::string& qx_fname, const std::string& password,
                                                     const TProgressFunc& Callback) = 0;
    [[nodiscard]] virtual bool qx_compress_one_file(const std::string& st_fname, const std::string& qx_fname,
                                                    const std::string& password,
                                                    const TProgressFunc& Callback) = 0;
    [[nodiscard]] virtual int32_t qx_decompress_all(const std::string& qx_fname, const std::string& password,
                                                    const std::string& out_path,
                                                    const TProgressFunc& Callback) = 0;
    [[nodiscard]] virtual int32_t qx_decompress_file(const std::string& qx_fname, const std::string& password,
                                                     const std::string& out_path,
                                                     const std::string& out_fname,
                                                     const TProgressFunc& Callback) = 0;
    [[nodiscard]] virtual int32_t qx_decompress_directory(const std::string& qx_fname,
                                                          const std::string& password,
                                                          const std::string& out_path,
                                                          const std::string& out_directory,
                                                          const TProgressFunc& Callback) = 0;
};

class IFileCompressFactory {
public:
    static constexpr const char* IID = "{915893BC-BE6A-4534-9500-4317AA6F6B58}";
    virtual ~IFileCompressFactory() = default;
    // "ZIP" or "QXZIP" in any case; any other name gives nullptr.
    virtual std::shared_ptr<IFileCompress> CreateIFileCompress(const std::string& compresstype) = 0;
};

}  // namespace qx
