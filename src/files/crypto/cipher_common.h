#pragma once
// Shared pieces of the cipher routines: the error they raise, ECB block ciphers over whole
// buffers, and the length-prefixed file form that DES and AES share.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qx {

// Raised by the text and stream routines; the message is the routine's failure text.
class ECipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// AES key sizes (16, 24 or 32 bytes). Every caller of the system uses kb128.
enum class TKeyBit { kb128, kb192, kb256 };

// An ECB cipher in one direction, working in place on whole blocks.
class TBlockCipher {
public:
    virtual ~TBlockCipher() = default;
    virtual size_t BlockSize() const = 0;
    // len must be a multiple of BlockSize().
    virtual void Process(uint8_t* data, size_t len) = 0;
};

// DES: the key bytes NUL-padded (or cut) to 8. AES: to 16/24/32.
std::unique_ptr<TBlockCipher> MakeDesCipher(std::string_view key, bool encipher);
std::unique_ptr<TBlockCipher> MakeAesCipher(std::string_view key, TKeyBit keyBit, bool encipher);

// ECB over a whole text: the text is zero-filled to whole blocks first.
std::string ProcessEcb(TBlockCipher& cipher, std::string_view data);

// The file form: the source's length as an 8-byte little-endian signed integer, then the source
// in blocks, each enciphered on its own, the last one zero-filled. False on any failure
// (with the reason in *error); source and destination must be different files.
[[nodiscard]] bool EncipherFileForm(const std::string& sourceFile, const std::string& destFile,
                                    TBlockCipher& cipher, std::string* error = nullptr);
// Reverses it. An empty source gives an empty destination; a stored length that does not fit the
// blocks that follow is refused.
[[nodiscard]] bool DecipherFileForm(const std::string& sourceFile, const std::string& destFile,
                                    TBlockCipher& cipher, std::string* error = nullptr);

class DurableFile;

// The file form of sourceFile (enciphered, or deciphered when encipher is false) streamed into
// out, which the caller opened and commits: one pass, no copy of the whole file in memory.
[[nodiscard]] bool CipherFileFormInto(bool encipher, const std::string& sourceFile, DurableFile& out,
                                      TBlockCipher& cipher, std::string* error = nullptr);

// 8-byte little-endian signed length prefix.
std::string Int64LE(int64_t v);
int64_t ReadInt64LE(const uint8_t* p);

}  // namespace qx
