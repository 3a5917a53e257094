#pragma once
// The packed format ("QXZIP"): a 32-byte header, one record per file (three file times and the
// file's zlib stream passed through the substitution table), the MD5 digest of the password,
// and the zlib-compressed file list; everything after the first 16 bytes is covered by a checksum.
//
// File times: packing writes creation (statx birth time where the file system keeps one,
// otherwise the modification time), access and modification time. Unpacking restores access
// and modification time; Linux has no settable creation time, so that one is not restored.
//
// Paths in the list are written with "\" separators in the ANSI code page; reading accepts
// either separator. Entries that would land outside the target folder are refused as a whole.
#include "model/contracts/compress_intf.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

constexpr int32_t cst_qx_sign = 0x20111207;
constexpr int cst_qx_head_size = 32;
constexpr int64_t cst_max_memf_size = 40960000;
// Bounds of the file list, checked line by line while it is inflated: at most kArchiveMaxEntries
// lines after the base folder's, each of at most kQxListMaxLineBytes (a path of 32,767
// characters, two bytes each in the ANSI code page, and its two numbers), all together at most
// kQxListMaxBytes. Real lists hold hundreds of lines of a few hundred bytes.
constexpr uint64_t kQxListMaxBytes = 16ull << 20;
constexpr size_t kQxListMaxLineBytes = 64u << 10;
constexpr size_t cst_qx_chunk_size = 40960;

constexpr int32_t cst_qx_ok = 0;
constexpr int32_t cst_qx_error_source = 1;     // archive missing or unreadable
constexpr int32_t cst_qx_error_size = 2;       // not produced
constexpr int32_t cst_qx_error_code = 3;       // not an archive of the format
constexpr int32_t cst_qx_error_password = 4;   // password digest differs
constexpr int32_t cst_qx_error_verify = 5;     // checksum differs
constexpr int32_t cst_qx_error_directory = 6;  // folder not in the archive
constexpr int32_t cst_qx_error_file = 7;       // file not in the archive
constexpr int32_t cst_qx_error_entry = 8;      // an entry name would land outside the target folder
constexpr int32_t cst_qx_error_data = 9;       // list or data damaged, or larger than allowed
constexpr int32_t cst_qx_error_write = 10;     // a target folder or file cannot be written

// Text for a result code, for logs and the command line; for 9 it says which bound the last
// read of this thread refused, when one did.
std::string QxZipResultText(int32_t code);

// The entry list of the writer: line 0 is the base folder, every further line "-" + folder or
// "+" + file, full paths beginning with the base folder.
[[nodiscard]] bool zip_file_list(const std::string& zip_fname, const std::string& password,
                                 const std::vector<std::string>& a_list, const TProgressFunc& Callback,
                                 std::string* error = nullptr);
// Appends "-" folder and "+" file lines of f_dir, depth first, names in byte order.
[[nodiscard]] bool qx_get_dir_list(const std::string& f_dir, std::vector<std::string>& flist,
                                   std::string* error = nullptr);

[[nodiscard]] bool qx_compress_directory(const std::string& st_directory, const std::string& qx_fname,
                                         const std::string& password, const TProgressFunc& Callback,
                                         std::string* error = nullptr);
[[nodiscard]] bool qx_compress_one_file(const std::string& st_fname, const std::string& qx_fname,
                                        const std::string& password, const TProgressFunc& Callback,
                                        std::string* error = nullptr);

[[nodiscard]] int32_t qx_decompress_all(const std::string& qx_fname, const std::string& password,
                                        const std::string& out_path, const TProgressFunc& Callback);
[[nodiscard]] int32_t qx_decompress_directory(const std::string& qx_fname, const std::string& password,
                                              const std::string& out_path, const std::string& out_directory,
                                              const TProgressFunc& Callback);
[[nodiscard]] int32_t qx_decompress_file(const std::string& qx_fname, const std::string& password,
                                         const std::string& out_path, const std::string& out_fname,
                                         const TProgressFunc& Callback);

// The listing of an archive without unpacking it (signature and checksum checked, no password).
struct QxListEntry {
    bool isDir = false;
    std::string path;  // relative, "/" separated
    int64_t packedSize = 0;
};
int32_t qx_list_entries(const std::string& qx_fname, std::vector<QxListEntry>& entries);

}  // namespace qx
