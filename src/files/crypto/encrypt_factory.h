#pragma once
// TEncryptFactory: the cipher and digest service behind IEncryptFactory.
#include "model/contracts/encrypt_factory_intf.h"

namespace qx {

namespace platform {
class ILockDown;
}  // namespace platform

class TEncryptFactory : public IEncryptFactory {
public:
    // A cipher and digest service only: its lock-down operations are refused by name.
    TEncryptFactory() = default;
    // Also passes the lock-down operations on to lockDown (not owned; it outlives the factory).
    explicit TEncryptFactory(platform::ILockDown& lockDown) : m_lockDown(&lockDown) {}

    std::string Decrypt(uint8_t algo, const std::string& source, const std::string& key, int32_t& ErrCode,
                        bool needCompress = false) override;
    [[nodiscard]] bool DecryptFile(uint8_t algo, const std::string& aFileName, const std::string& key,
                                   uint8_t cryptType, int32_t& ErrCode) override;
    std::string Encrypt(uint8_t algo, const std::string& dest, const std::string& key, int32_t& ErrCode,
                        bool needCompress = false) override;
    [[nodiscard]] bool EncryptFile(uint8_t algo, const std::string& aFileName, const std::string& key,
                                   uint8_t cryptType, int32_t& ErrCode) override;
    std::string GetFileValidateCode(uint8_t validateType, const std::string& source,
                                    int32_t& ErrCode) override;
    std::string GetValidateCode(uint8_t validateType, const std::string& source, int32_t& ErrCode) override;
    std::string GetErrorCodeInfo(int32_t errorCode) override;

    int32_t rsa_key_create(int32_t key_bytes, std::string& public_key, std::string& private_key) override;
    int32_t rsa_str_encode(int32_t key_bytes, const std::string& public_key, const std::string& input_str,
                           std::string& output_str) override;
    int32_t rsa_str_decode(int32_t key_bytes, const std::string& private_key, const std::string& input_str,
                           std::string& output_str) override;

    void start_usb_lock() override;
    void stop_usb_lock() override;
    void MouseMoveConect(const std::optional<platform::ScreenRect>& frm) override;
    void NoViewOnDrives(bool AHide, char ADrive) override;
    void CloseClientMsg(int32_t iType, const std::string& ASerIP) override;

    // The DES (1) or AES (2) file form of src written to dst in one streamed pass; dst is replaced
    // only once complete and flushed (src may be dst). Codes as EncryptFile and DecryptFile give.
    [[nodiscard]] bool CryptFileTo(bool encipher, uint8_t algo, const std::string& src,
                                   const std::string& dst, const std::string& key, int32_t& ErrCode);

private:
    platform::ILockDown& lockDown();

    platform::ILockDown* m_lockDown = nullptr;

    bool cryptFile(bool encipher, uint8_t algo, const std::string& aFileName, const std::string& key,
                   int32_t& ErrCode);
};

// The compressed variant of the AES text form (deciphering only): hex of the AES stream form whose
// plain bytes are a 4-byte little-endian length N and a zlib stream of N bytes. Returns the error
// code (0, 10010 or 10011) and the ANSI bytes in plain.
int32_t DecryptCompressedAes(const std::string& hexText, const std::string& ansiKey, std::string& plain);

}  // namespace qx
