/*
 * Turns the fixed header into bytes and back, and supplies the checksum, password digest and
 * result texts. The header goes through putLe and getLe, so the stored bytes do not depend on the
 * host's byte order or struct padding. The caller carries the checksum from block to block, while
 * the reason for a refusal is kept per thread.
 */
#include "files/archive/qxzip_format.h"

#include "base/codepage.h"
#include "files/archive/qxzip.h"
#include "files/archive/qxzip_table.h"

#include <openssl/evp.h>
#include <cstring>
#include <type_traits>

namespace qx {

namespace qxzip_detail {

namespace {
template <typename T>
void putLe(uint8_t* p, T v) {
    auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
template <typename T>
T getLe(const uint8_t* p) {
    std::make_unsigned_t<T> u = 0;
    // The byte is widened before the shift, since a plain int could not be shifted by the 32 bits
    // and more that k3 needs. Bytes 02 01 00 00 give 2 + 1 * 256 = 258.
    for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::make_unsigned_t<T>>(p[i]) << (8 * i);
    return static_cast<T>(u);
}
}  // namespace

// DecodeHead must use the same offsets. fchek sits at bytes 12 to 15, just ahead of offset 16
// where summing starts, so it is not part of its own sum.
void EncodeHead(const TQX_File_Head& h, uint8_t out[32]) {
    putLe(out + 0, h.fsign);
    putLe(out + 4, h.fsize);
    putLe(out + 8, h.flist);
    putLe(out + 12, h.fchek);
    putLe(out + 16, h.k1);
    putLe(out + 20, h.k2);
    putLe(out + 24, h.k3);
}

TQX_File_Head DecodeHead(const uint8_t in[32]) {
    TQX_File_Head h;
    h.fsign = getLe<int32_t>(in + 0);
    h.fsize = getLe<int32_t>(in + 4);
    h.flist = getLe<int32_t>(in + 8);
    h.fchek = getLe<uint32_t>(in + 12);
    h.k1 = getLe<int32_t>(in + 16);
    h.k2 = getLe<int32_t>(in + 20);
    h.k3 = getLe<int64_t>(in + 24);
    return h;
}

uint32_t ChecksumAdd(uint32_t sum, const uint8_t* p, size_t n) {
    const uint8_t* t = cst_qx_check_bytes.data();
    // Four running sums keep the table look-ups independent of each other.
    uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += t[p[i]];
        s1 += t[p[i + 1]];
        s2 += t[p[i + 2]];
        s3 += t[p[i + 3]];
    }
    // With n = 6 the loop above takes four bytes and this one two. Addition ignores order, so a
    // stream may be cut into blocks anywhere.
    for (; i < n; ++i) s0 += t[p[i]];
    return sum + s0 + s1 + s2 + s3;
}

std::string PasswordDigest(const std::string& password) {
    std::string ansi = toAnsi(password);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(ansi.data(), ansi.size(), md, &len, EVP_md5(), nullptr) != 1 || len != 16) return {};
    return std::string(reinterpret_cast<const char*>(md), 16);
}

std::string& FailReason() {
    thread_local std::string reason;
    return reason;
}

}  // namespace qxzip_detail

std::string QxZipResultText(int32_t code) {
    switch (code) {
    case cst_qx_ok: return "success";
    case cst_qx_error_source: return "archive file missing or unreadable";
    case cst_qx_error_size: return "size error";
    case cst_qx_error_code: return "not an archive of the packed format";
    case cst_qx_error_password: return "wrong password";
    case cst_qx_error_verify: return "checksum wrong: the archive is damaged or truncated";
    case cst_qx_error_directory: return "folder not in the archive";
    case cst_qx_error_file: return "file not in the archive";
    case cst_qx_error_entry: return "unsafe entry name: it would land outside the target folder";
    case cst_qx_error_data: {
        // guarded clears the reason at the start of each read, so ask for the text on the same
        // thread before reading again.
        const std::string& why = qxzip_detail::FailReason();
        return why.empty() ? "archive data damaged or larger than allowed" : "archive refused: " + why;
    }
    case cst_qx_error_write: return "target folder or file cannot be written";
    default: return "error " + std::to_string(code);
    }
}

}  // namespace qx
