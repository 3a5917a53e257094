/*
 * Puts the cipher, digest and RSA routines behind one class that picks the algorithm by number and
 * reports problems as error codes. Cipher texts and keys are converted to ANSI before most
 * routines, and deciphered text is converted back. The text, file and check-code methods first
 * reset ErrCode, then test their arguments, and turn any exception into a log entry and
 * CN_Err_Exception. Whole-file work runs from cryptFile into CryptFileTo, which builds the result
 * separately and commits it last. The RSA and lock-down methods only pass their calls on.
 */
#include "files/crypto/encrypt_factory.h"

#include "base/codepage.h"
#include "base/durable_file.h"
#include "base/exception_text.h"
#include "base/hex.h"
#include "base/required.h"
#include "base/strings.h"
#include "files/crypto/cipher_aes.h"
#include "files/crypto/cipher_common.h"
#include "files/crypto/cipher_crc32.h"
#include "files/crypto/cipher_des.h"
#include "files/crypto/cipher_md5.h"
#include "files/crypto/cipher_rsa.h"
#include "files/crypto/cipher_xor.h"
#include "model/config/cipher_constants.h"
#include "platform/platform_log.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>

namespace qx {
namespace {

// The error_code overload does not raise for a path it cannot examine, so such a path counts as
// missing, as does a directory.
bool fileExists(const std::string& name) {
    std::error_code ec;
    return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// A key that Trim reduces to nothing counts as no key.
bool keyBlank(const std::string& key) { return Trim(key).empty(); }

// Bound for the length stored inside the compressed variant: zlib cannot expand by more than
// about 1032:1, and no text of the system comes near the absolute cap.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kMaxInflated = 256ull << 20;

// Inflates z into exactly n bytes and fails if the stream ends or breaks before that. For n = 0 it
// succeeds without looking at z.
bool inflateExactly(const std::string& z, size_t n, std::string& out) {
    out.assign(n, '\0');
    if (n == 0) return true;
    // Zeroed fields make zlib use its default allocator.
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return false;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
    s.avail_in = static_cast<uInt>(z.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(n);
    int rc = Z_OK;
    while (s.avail_out > 0 && rc == Z_OK) rc = inflate(&s, Z_NO_FLUSH);
    inflateEnd(&s);
    // Z_OK is accepted beside Z_STREAM_END because the loop stops as soon as the output is full,
    // which can be before zlib has consumed the end of the stream.
    return s.avail_out == 0 && (rc == Z_OK || rc == Z_STREAM_END);
}

}  // namespace

// Undoes the layers from the outside in: hexadecimal, the AES stream, a 4-byte little-endian
// length, then zlib data that must inflate to that length. Text that is not hexadecimal gives
// CN_Err_StreamHex, any later failure CN_Err_Exception, and on every failure plain is empty.
int32_t DecryptCompressedAes(const std::string& hexText, const std::string& ansiKey, std::string& plain) {
    plain.clear();
    std::string bytes;
    if (!fromHex(hexText, bytes)) return CN_Err_StreamHex;
    std::string stream;
    try {
        if (!DecryptStream(bytes, ansiKey, &stream)) return CN_Err_Exception;
    } catch (const std::exception&) {
        return CN_Err_Exception;
    }
    if (stream.size() < 4) return CN_Err_Exception;
    const auto* p = reinterpret_cast<const uint8_t*>(stream.data());
    // Bytes 05 01 00 00 give 261. A value with its top bit set becomes negative and is refused
    // below.
    const int32_t n = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                           uint32_t(p[3]) << 24);
    // The size of the zlib data sets the ceiling for n: 10 bytes allow 10 * 1032 + 64 = 10384, and
    // kMaxInflated caps the result for large inputs.
    const uint64_t packed = stream.size() - 4;
    // The length comes from deciphered data: check it before allocating.
    if (n < 0 || static_cast<uint64_t>(n) > std::min(kMaxInflated, packed * kMaxInflateRatio + 64))
        return CN_Err_Exception;
    if (!inflateExactly(stream.substr(4), static_cast<size_t>(n), plain)) {
        // After a failure plain may hold part of the text followed by zero bytes.
        plain.clear();
        return CN_Err_Exception;
    }
    return CN_Err_None;
}

// The algorithm, the source and the key are tested in that order, and the first problem sets
// ErrCode. The key is required even for CN_Encrypt_None, which returns the text unchanged. An
// empty result therefore has to be read together with ErrCode.
std::string TEncryptFactory::Encrypt(uint8_t algo, const std::string& dest, const std::string& key,
                                     int32_t& ErrCode, bool /*needCompress*/) {
    ErrCode = CN_Err_None;
    try {
        if (algo >= CN_Encrypt_FirstInvalid) {
            ErrCode = CN_Err_InvalidAlgo;
            return {};
        }
        if (dest.empty()) {
            ErrCode = CN_Err_EmptySource;
            return {};
        }
        if (keyBlank(key)) {
            ErrCode = CN_Err_EmptyKey;
            return {};
        }
        switch (algo) {
        case CN_Encrypt_None: return dest;
        case CN_Encrypt_DES: return Trim(DESEncryptStrToHex(toAnsi(dest), toAnsi(key)));
        case CN_Encrypt_AES: return Trim(EncryptString(toAnsi(dest), toAnsi(key), TKeyBit::kb128));
        // The two-argument form draws a new offset, so the same text and key normally give
        // different results from call to call.
        case CN_Encrypt_XOR: return XorEncryptText(toAnsi(dest), toAnsi(key));
        // A number below CN_Encrypt_FirstInvalid that has no case gives an empty text with ErrCode
        // left at CN_Err_None.
        default: return {};
        }
    } catch (...) {
        platform::log(lt_Error, "TEncryptFactory.Encrypt", CurrentExceptionText());
        ErrCode = CN_Err_Exception;
        return {};
    }
}

// Reverses Encrypt. Here CN_Encrypt_None needs no key, and for the others only an empty key is
// refused up front. needCompress matters for AES alone, where it selects the layout with the
// stored length and zlib data.
std::string TEncryptFactory::Decrypt(uint8_t algo, const std::string& source, const std::string& key,
                                     int32_t& ErrCode, bool needCompress) {
    ErrCode = CN_Err_None;
    try {
        if (algo >= CN_Encrypt_FirstInvalid) {
            ErrCode = CN_Err_InvalidAlgo;
            return {};
        }
        if (source.empty()) {
            ErrCode = CN_Err_EmptySource;
            return {};
        }
        if (key.empty() && algo != CN_Encrypt_None) {
            ErrCode = CN_Err_EmptyKey;
            return {};
        }
        switch (algo) {
        case CN_Encrypt_None: return source;
        case CN_Encrypt_DES:
            // Only whole 8-byte blocks are a DES text; a cut one is damage, as it is for AES.
            if (source.size() % 16 != 0) {
                // A block of 8 bytes is 16 hexadecimal digits, so 40 digits, two and a half
                // blocks, are refused here; DESDecryptStr would drop the half block without a
                // word.
                ErrCode = CN_Err_Exception;
                return {};
            }
            return Trim(fromAnsi(DESDecryptStrFromHex(source, toAnsi(key))));
        case CN_Encrypt_AES:
            if (needCompress) {
                std::string plain;
                ErrCode = DecryptCompressedAes(source, toAnsi(key), plain);
                return ErrCode == CN_Err_None ? Trim(fromAnsi(plain)) : std::string();
            }
            return Trim(fromAnsi(DecryptString(source, toAnsi(key), TKeyBit::kb128)));
        // Not passed through Trim, unlike the DES and AES results.
        case CN_Encrypt_XOR: return fromAnsi(XorDecryptText(source, toAnsi(key)));
        default: return {};
        }
    } catch (...) {
        platform::log(lt_Error, "TEncryptFactory.Decrypt", CurrentExceptionText());
        ErrCode = CN_Err_Exception;
        return {};
    }
}

// Transforms a file under its own name in either direction. The file is tested first, then the
// key, then the algorithm, so a missing file is reported even when the key is blank too.
bool TEncryptFactory::cryptFile(bool encipher, uint8_t algo, const std::string& aFileName,
                                const std::string& key, int32_t& ErrCode) {
    ErrCode = CN_Err_None;
    try {
        if (!fileExists(aFileName)) {
            ErrCode = CN_Err_FileNotExist;
            return false;
        }
        if (keyBlank(key)) {
            ErrCode = CN_Err_EmptyKey;
            return false;
        }
        if (algo >= CN_Encrypt_FirstInvalid) {
            ErrCode = CN_Err_InvalidAlgo;
            return false;
        }
        if (algo == CN_Encrypt_XOR) {
            // Same operation both ways; rewrites only the leading span in place.
            if (!XorFileSpan(aFileName, toUtf16(key))) {
                ErrCode = CN_Err_Exception;
                return false;
            }
            return true;
        }
        // An accepted number without a file transformation leaves the file as it is and counts as
        // success, but only after the file and key tests have passed.
        if (algo != CN_Encrypt_DES && algo != CN_Encrypt_AES) return true;

        // The transformed copy replaces the file atomically: the original survives any failure.
        return CryptFileTo(encipher, algo, aFileName, aFileName, key, ErrCode);
    } catch (...) {
        platform::log(lt_Error, "TEncryptFactory.cryptFile", CurrentExceptionText());
        ErrCode = CN_Err_Exception;
        return false;
    }
}

// Writes the transformed src to dst, which may be the same path because the output stays in a
// temporary file until Commit. The key and the existence of src are not tested beforehand. Success
// must be read from the return value: a failed DES pass returns false while ErrCode stays
// CN_Err_None.
bool TEncryptFactory::CryptFileTo(bool encipher, uint8_t algo, const std::string& src, const std::string& dst,
                                  const std::string& key, int32_t& ErrCode) {
    ErrCode = CN_Err_None;
    try {
        if (algo != CN_Encrypt_DES && algo != CN_Encrypt_AES) {
            ErrCode = CN_Err_InvalidAlgo;
            return false;
        }
        const std::string ansiKey = toAnsi(key);
        // The direction goes both into the cipher here and into CipherFileFormInto below. The two
        // must agree, since the second decides whether the length prefix is written or read.
        auto cipher = algo == CN_Encrypt_AES ? MakeAesCipher(ansiKey, TKeyBit::kb128, encipher)
                                             : MakeDesCipher(ansiKey, encipher);
        // One pass into a temporary file beside the target, its fsync, the rename, the folder's
        // fsync: nothing more is needed for the target to hold either the old or the new whole.
        DurableFile out;
        std::string error;
        // The cipher pass starts only if the output could be opened; either failure ends in Abort,
        // so an incomplete result is not committed.
        if (!out.Open(dst, &error, true) || !CipherFileFormInto(encipher, src, out, *cipher, &error)) {
            out.Abort();
            // A failed DES step reports no code of its own.
            if (algo == CN_Encrypt_AES) ErrCode = CN_Err_ReadFile;
            return false;
        }
        // Only this step puts the new content under dst, hence the separate error code.
        if (!out.Commit(nullptr, nullptr, true, &error)) {
            ErrCode = CN_Err_RenameFile;
            return false;
        }
        return true;
    } catch (...) {
        platform::log(lt_Error, "TEncryptFactory.CryptFileTo", CurrentExceptionText());
        ErrCode = CN_Err_Exception;
        return false;
    }
}

// cryptType is accepted but has no effect, here and in DecryptFile.
bool TEncryptFactory::EncryptFile(uint8_t algo, const std::string& aFileName, const std::string& key,
                                  uint8_t /*cryptType*/, int32_t& ErrCode) {
    return cryptFile(true, algo, aFileName, key, ErrCode);
}

bool TEncryptFactory::DecryptFile(uint8_t algo, const std::string& aFileName, const std::string& key,
                                  uint8_t /*cryptType*/, int32_t& ErrCode) {
    return cryptFile(false, algo, aFileName, key, ErrCode);
}

// Gives the check code of a text: CRC-32 as 8 hexadecimal digits or MD5 as 32. The MD5 is taken
// over the ANSI form of the text, the CRC over the low bytes of its UTF-16 units, so for text
// beyond ASCII the two may work on different bytes.
std::string TEncryptFactory::GetValidateCode(uint8_t validateType, const std::string& source,
                                             int32_t& ErrCode) {
    ErrCode = CN_Err_None;
    try {
        if (source.empty()) {
            ErrCode = CN_Err_EmptySource;
            return {};
        }
        if (validateType >= CN_Validate_FirstInvalid) {
            ErrCode = CN_Err_InvalidValidateType;
            return {};
        }
        switch (validateType) {
        case CN_Validate_CRC32: return GetCrc32Str(source, CN_Crc32TextSeed);
        case CN_Validate_MD5: return MD5Print(MD5String(source));
        default: return {};
        }
    } catch (...) {
        platform::log(lt_Error, "TEncryptFactory.GetValidateCode", CurrentExceptionText());
        ErrCode = CN_Err_Exception;
        return {};
    }
}

// Here source is a path, and the code is taken over the file's raw bytes. The CRC comes back as a
// decimal number, not in the hexadecimal form that GetValidateCode uses, so the two texts cannot
// be compared directly.
std::string TEncryptFactory::GetFileValidateCode(uint8_t validateType, const std::string& source,
                                                 int32_t& ErrCode) {
    ErrCode = CN_Err_None;
    try {
        if (!fileExists(source)) {
            ErrCode = CN_Err_FileNotExist;
            return {};
        }
        if (validateType >= CN_Validate_FirstInvalid) {
            ErrCode = CN_Err_InvalidValidateType;
            return {};
        }
        switch (validateType) {
        case CN_Validate_CRC32: {
            uint32_t crc = 0;
            GetCRC32File(source, crc);
            // 0 can mean a failed open or read as well as a true result, so it earns one more
            // attempt. An empty file is read twice and still gives 0.
            if (crc == 0) GetCRC32File(source, crc);
            return std::to_string(crc);
        }
        case CN_Validate_MD5: return MD5Print(MD5File(source));
        default: return {};
        }
    } catch (...) {
        platform::log(lt_Error, "TEncryptFactory.GetFileValidateCode", CurrentExceptionText());
        ErrCode = CN_Err_Exception;
        return {};
    }
}

// Turns an ErrCode into text for display. An unlisted code gets the word for unknown with its
// number appended, so it can still be identified.
std::string TEncryptFactory::GetErrorCodeInfo(int32_t errorCode) {
    switch (errorCode) {
    case CN_Err_None: return "";
    case CN_Err_ReadFile: return "读取文件失败";
    case CN_Err_DeleteFile: return "删除文件失败";
    case CN_Err_RenameFile: return "文件重命名失败";
    case CN_Err_FileAttr: return "修改文件属性失败";
    case CN_Err_FileNotExist: return "文件不存在";
    case CN_Err_EmptySource: return "字符为空";
    case CN_Err_InvalidAlgo: return "加密类型无效";
    case CN_Err_InvalidValidateType: return "获取校验码类型无效";
    case CN_Err_EmptyKey: return "加密密码为空";
    case CN_Err_Exception: return "程序异常报错";
    case CN_Err_StreamHex: return "流加密现现错误";
    default: return "未知" + std::to_string(errorCode);
    }
}

int32_t TEncryptFactory::rsa_key_create(int32_t key_bytes, std::string& public_key,
                                        std::string& private_key) {
    // The qx:: prefix is needed: without it the name would find this member and call itself
    // without end. The status comes from the free function, which already turns exceptions into
    // CN_Rsa_Failed, so no try block is needed here or in the next two methods.
    return qx::rsa_key_create(key_bytes, public_key, private_key);
}

int32_t TEncryptFactory::rsa_str_encode(int32_t key_bytes, const std::string& public_key,
                                        const std::string& input_str, std::string& output_str) {
    return qx::rsa_str_encode(key_bytes, public_key, input_str, output_str);
}

int32_t TEncryptFactory::rsa_str_decode(int32_t key_bytes, const std::string& private_key,
                                        const std::string& input_str, std::string& output_str) {
    return qx::rsa_str_decode(key_bytes, private_key, input_str, output_str);
}

// The lock-down methods all reach m_lockDown through this one accessor, which hands Required the
// name of what is needed.
platform::ILockDown& TEncryptFactory::lockDown() {
    return Required(m_lockDown, "the cipher service's lock-down");
}

void TEncryptFactory::start_usb_lock() { lockDown().StartUsbLock(); }

void TEncryptFactory::stop_usb_lock() { lockDown().StopUsbLock(); }

void TEncryptFactory::MouseMoveConect(const std::optional<platform::ScreenRect>& frm) {
    lockDown().ConfinePointer(frm);
}

void TEncryptFactory::NoViewOnDrives(bool AHide, char ADrive) { lockDown().HideDrives(AHide, ADrive); }

void TEncryptFactory::CloseClientMsg(int32_t iType, const std::string& ASerIP) {
    // Only 1 switches the lock on. Any other value switches it off, and for that the address may
    // be empty.
    const bool on = iType == 1;
    if (on && ASerIP.empty()) return;  // nothing to allow: the lock is not switched on
    lockDown().SetIpLock(on, ASerIP);
}

}  // namespace qx
