#pragma once
// Internal pieces of the packed format shared by its writer and reader.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::qxzip_detail {

struct TQX_File_Head {
    int32_t fsign = 0;
    int32_t fsize = 0;  // size of the data region after the header
    int32_t flist = 0;  // size of the compressed list at the end
    uint32_t fchek = 0;
    int32_t k1 = 1;
    int32_t k2 = 2;
    int64_t k3 = 3;
};

void EncodeHead(const TQX_File_Head& h, uint8_t out[32]);
TQX_File_Head DecodeHead(const uint8_t in[32]);

// Adds cst_qx_check_bytes[b] for every byte to the running checksum (modulo 2^32).
uint32_t ChecksumAdd(uint32_t sum, const uint8_t* p, size_t n);

// MD5 of the password's ANSI bytes: 16 raw bytes.
// Empty when the digest cannot be computed.
std::string PasswordDigest(const std::string& password);

// Which bound the last read of this thread refused (empty when none did); QxZipResultText adds it.
std::string& FailReason();

// Size of the time record in front of every file's data.
constexpr int64_t kTimeRecordSize = 24;
// Offset of the data region.
constexpr int64_t kDataStart = 32;

// The text shown while packing and unpacking.
inline constexpr const char* kPackText = "正在压缩文件...";
inline constexpr const char* kUnpackText = "正在解压文件...";

}  // namespace qx::qxzip_detail
