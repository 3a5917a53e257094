#pragma once
// The cipher and digest service. Declared here so that the model (protected INI files) can use
// it; implemented by TEncryptFactory in the files library and handed in from above.
#include "platform/system/lockdown.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qx {

// Algorithm codes (parameter algo). 3 is the XOR form; 4..251 do nothing; 252 and above are invalid.
inline constexpr uint8_t CN_Encrypt_None = 0;
inline constexpr uint8_t CN_Encrypt_DES = 1;
inline constexpr uint8_t CN_Encrypt_AES = 2;
inline constexpr uint8_t CN_Encrypt_XOR = 3;
inline constexpr uint8_t CN_Encrypt_FirstInvalid = 252;

// Check-code kinds (parameter validateType). 253 and above are invalid.
inline constexpr uint8_t CN_Validate_CRC32 = 1;
inline constexpr uint8_t CN_Validate_MD5 = 2;
inline constexpr uint8_t CN_Validate_FirstInvalid = 253;

// Error codes; GetErrorCodeInfo gives their texts.
inline constexpr int32_t CN_Err_None = 0;
inline constexpr int32_t CN_Err_ReadFile = 10001;
inline constexpr int32_t CN_Err_DeleteFile = 10002;
inline constexpr int32_t CN_Err_RenameFile = 10003;
inline constexpr int32_t CN_Err_FileAttr = 10004;
inline constexpr int32_t CN_Err_FileNotExist = 10005;
inline constexpr int32_t CN_Err_EmptySource = 10006;
inline constexpr int32_t CN_Err_InvalidAlgo = 10007;
inline constexpr int32_t CN_Err_InvalidValidateType = 10008;
inline constexpr int32_t CN_Err_EmptyKey = 10009;
inline constexpr int32_t CN_Err_Exception = 10010;
inline constexpr int32_t CN_Err_StreamHex = 10011;

// Texts are UTF-8; every cipher and digest works on their bytes in the system ANSI code page.
// Every operation with an ErrCode sets it to 0 first and never throws.
class IEncryptFactory {
public:
    virtual ~IEncryptFactory() = default;

    virtual std::string Decrypt(uint8_t algo, const std::string& source, const std::string& key,
                                int32_t& ErrCode, bool needCompress = false) = 0;
    // In place. cryptType is accepted and has no effect (callers pass 1).
    virtual bool DecryptFile(uint8_t algo, const std::string& aFileName, const std::string& key,
                             uint8_t cryptType, int32_t& ErrCode) = 0;
    // needCompress has no effect: the compressed variant is only ever deciphered.
    virtual std::string Encrypt(uint8_t algo, const std::string& dest, const std::string& key,
                                int32_t& ErrCode, bool needCompress = false) = 0;
    virtual bool EncryptFile(uint8_t algo, const std::string& aFileName, const std::string& key,
                             uint8_t cryptType, int32_t& ErrCode) = 0;
    virtual std::string GetFileValidateCode(uint8_t validateType, const std::string& source,
                                            int32_t& ErrCode) = 0;
    virtual std::string GetValidateCode(uint8_t validateType, const std::string& source,
                                        int32_t& ErrCode) = 0;
    virtual std::string GetErrorCodeInfo(int32_t errorCode) = 0;

    // RSA: key-size codes 0..4 (128, 256, 512, 768, 1024 bits); status 0 on success.
    virtual int32_t rsa_key_create(int32_t key_bytes, std::string& public_key, std::string& private_key) = 0;
    virtual int32_t rsa_str_encode(int32_t key_bytes, const std::string& public_key,
                                   const std::string& input_str, std::string& output_str) = 0;
    virtual int32_t rsa_str_decode(int32_t key_bytes, const std::string& private_key,
                                   const std::string& input_str, std::string& output_str) = 0;

    // Desktop lock-down, forwarded to the platform.
    virtual void start_usb_lock() = 0;
    virtual void stop_usb_lock() = 0;
    // Confines the pointer to the screen rectangle of a window's client area; nullopt releases it.
    virtual void MouseMoveConect(const std::optional<platform::ScreenRect>& frm) = 0;
    virtual void NoViewOnDrives(bool AHide, char ADrive) = 0;
    // iType 1 switches the IP lock to ASerIP on, 0 switches it off.
    virtual void CloseClientMsg(int32_t iType, const std::string& ASerIP) = 0;
};

}  // namespace qx
