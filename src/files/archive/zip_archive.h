#pragma once
// The zip archiver on libzip: a per-archive password (traditional PKWARE encryption when writing;
// traditional and AES read), compression level normal, entry names in UTF-8 with the UTF-8 flag.
// Names without that flag are read in the ANSI code page, as the exam packages store them,
// except valid UTF-8 names from Unix zip tools (which store UTF-8 without setting the flag).
// Modification times are kept in the extended-timestamp field as well as the DOS time.
//
// Result codes of unpacking: 0, 401 (an entry does not open with the password: wrong, missing,
// or the data did not check out under it), 402 (a part of a multi-volume archive), 403 (an
// entry name would land outside the target folder), 404 (an entry is larger than allowed),
// 405 (the archive lists more entries than allowed; told before libzip reads its directory),
// 406 (its directory spans more bytes, or its entries' extra fields more bytes or records, than
// allowed; told before libzip reads them),
// otherwise libzip's error number (ZIP_ER_*: 9 archive missing, 19 not a zip archive, 7 CRC
// error, 11 a target cannot be created, 6 write error, 32 cancelled ...).
#include "model/contracts/compress_intf.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

constexpr int32_t cst_zip_error_password = 401;
constexpr int32_t cst_zip_error_volume = 402;
constexpr int32_t cst_zip_error_entry = 403;
constexpr int32_t cst_zip_error_size = 404;
constexpr int32_t cst_zip_error_count = 405;
constexpr int32_t cst_zip_error_directory = 406;

std::string ZipResultText(int32_t code);

[[nodiscard]] bool zipforge_compress_directory(const std::string& st_directory, const std::string& qx_fname,
                                               const std::string& password, const TProgressFunc& Callback);
[[nodiscard]] bool zipforge_compress_one_file(const std::string& st_fname, const std::string& qx_fname,
                                              const std::string& password, const TProgressFunc& Callback);
int32_t zipforge_decompress_all(const std::string& qx_fname, const std::string& password,
                                const std::string& out_path, const TProgressFunc& Callback);
int32_t zipforge_decompress_file(const std::string& qx_fname, const std::string& password,
                                 const std::string& out_path, const std::string& out_fname,
                                 const TProgressFunc& Callback);
int32_t zipforge_decompress_directory(const std::string& qx_fname, const std::string& password,
                                      const std::string& out_path, const std::string& out_directory,
                                      const TProgressFunc& Callback);

struct ZipListEntry {
    bool isDir = false;
    std::string path;  // as decoded, "/" separated
    uint64_t size = 0;
    bool encrypted = false;
};
int32_t zipforge_list_entries(const std::string& qx_fname, std::vector<ZipListEntry>& entries);

class TzipforgeCompress : public IFileCompress {
public:
    [[nodiscard]] bool qx_compress_directory(const std::string& st_directory, const std::string& qx_fname,
                                             const std::string& password,
                                             const TProgressFunc& Callback) override {
        return zipforge_compress_directory(st_directory, qx_fname, password, Callback);
    }
    [[nodiscard]] bool qx_compress_one_file(const std::string& st_fname, const std::string& qx_fname,
                                            const std::string& password,
                                            const TProgressFunc& Callback) override {
        return zipforge_compress_one_file(st_fname, qx_fname, password, Callback);
    }
    [[nodiscard]] int32_t qx_decompress_all(const std::string& qx_fname, const std::string& password,
                                            const std::string& out_path,
                                            const TProgressFunc& Callback) override {
        return zipforge_decompress_all(qx_fname, password, out_path, Callback);
    }
    [[nodiscard]] int32_t qx_decompress_file(const std::string& qx_fname, const std::string& password,
                                             const std::string& out_path, const std::string& out_fname,
                                             const TProgressFunc& Callback) override {
        return zipforge_decompress_file(qx_fname, password, out_path, out_fname, Callback);
    }
    [[nodiscard]] int32_t qx_decompress_directory(const std::string& qx_fname, const std::string& password,
                                                  const std::string& out_path,
                                                  const std::string& out_directory,
                                                  const TProgressFunc& Callback) override {
        return zipforge_decompress_directory(qx_fname, password, out_path, out_directory, Callback);
    }
};

}  // namespace qx
