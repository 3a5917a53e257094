// The DES block routines of OpenSSL 3 are deprecated but remain the library's single-DES code
// (the legacy provider wraps the same routines); using them directly needs no provider.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "files/crypto/cipher_common.h"

#include "base/durable_file.h"

#include <fcntl.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace qx {
namespace {

// Single DES over whole 8-byte blocks, in place; the direction is fixed at construction. Bytes
// after the last whole block stay as they are, so callers pad first, as ProcessEcb does.
class TDesCipher : public TBlockCipher {
public:
    TDesCipher(std::string_view key, bool encipher) : m_enc(encipher ? DES_ENCRYPT : DES_DECRYPT) {
        DES_cblock k{};
        // A short key keeps the zeros behind it and a long one is cut: 3 bytes are followed by
        // five zeros, and of 10 bytes the first 8 count.
        std::memcpy(k, key.data(), key.size() < 8 ? key.size() : 8);
        // The unchecked form takes any 8 bytes, without testing parity or weak keys, so
        // zero-padded text keys are accepted.
        DES_set_key_unchecked(&k, &m_schedule);
        OPENSSL_cleanse(k, sizeof k);
    }
    ~TDesCipher() override { OPENSSL_cleanse(&m_schedule, sizeof m_schedule); }
    size_t BlockSize() const override { return 8; }
    void Process(uint8_t* data, size_t len) override {
        for (size_t i = 0; i + 8 <= len; i += 8) {
            auto* block = reinterpret_cast<DES_cblock*>(data + i);
            DES_ecb_encrypt(block, block, &m_schedule, m_enc);
        }
    }

private:
    DES_key_schedule m_schedule{};
    int m_enc;
};

// A failed fetch leaves a null pointer, which the TAesCipher constructor tests before use.
const EVP_CIPHER* aesCipher(TKeyBit keyBit) {
    // Fetched once; the library keeps them for the life of the process.
    static EVP_CIPHER* c128 = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    static EVP_CIPHER* c192 = EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr);
    static EVP_CIPHER* c256 = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
    switch (keyBit) {
    case TKeyBit::kb192: return c192;
    case TKeyBit::kb256: return c256;
    default: return c128;
    }
}

// Must agree with the choice in aesCipher: there too, any value other than kb192 and kb256 means
// 128 bits.
size_t aesKeyLen(TKeyBit keyBit) {
    return keyBit == TKeyBit::kb256 ? 32 : keyBit == TKeyBit::kb192 ? 24 : 16;
}

// AES over whole 16-byte blocks, in place. ECB carries nothing from one block to the next, so one
// object can process a file chunk by chunk with the same result as in one call.
class TAesCipher : public TBlockCipher {
public:
    TAesCipher(std::string_view key, TKeyBit keyBit, bool encipher) : m_ctx(EVP_CIPHER_CTX_new()) {
        const EVP_CIPHER* cipher = aesCipher(keyBit);
        // Sized for the longest key and zeroed, so a short key is padded: a 20-byte key is cut to
        // 16 for kb128 but gets four zeros for kb192.
        uint8_t k[32] = {};
        size_t n = aesKeyLen(keyBit);
        std::memcpy(k, key.data(), key.size() < n ? key.size() : n);
        // Padding is turned off because the zero fill and the stored length do its work; with it
        // on, deciphering would hold back the last block and the outl test in Process would fail.
        bool ok = m_ctx && cipher &&
                  EVP_CipherInit_ex2(m_ctx, cipher, k, nullptr, encipher ? 1 : 0, nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_padding(m_ctx, 0) == 1;
        OPENSSL_cleanse(k, sizeof k);
        if (!ok) {
            // The destructor doesn't run when a constructor throws, so the context is freed here;
            // freeing null is allowed.
            EVP_CIPHER_CTX_free(m_ctx);
            throw ECipherError("AES is not available");
        }
    }
    ~TAesCipher() override { EVP_CIPHER_CTX_free(m_ctx); }
    size_t BlockSize() const override { return 16; }
    void Process(uint8_t* data, size_t len) override {
        while (len > 0) {
            // EVP takes an int length, so large buffers go in pieces of 2^30 bytes, itself a
            // multiple of 16.
            int n = static_cast<int>(len > (1u << 30) ? (1u << 30) : len);
            int outl = 0;
            // A length that isn't whole blocks ends here too: 20 bytes yield only 16, so outl
            // differs from n and the call throws.
            if (EVP_CipherUpdate(m_ctx, data, &outl, data, n) != 1 || outl != n)
                throw ECipherError("AES failed");
            data += n;
            len -= static_cast<size_t>(n);
        }
    }

private:
    EVP_CIPHER_CTX* m_ctx;
};

// This keeps zero fill to the last chunk; padding in the middle of a file would shift all that
// follows.
constexpr size_t kChunk = 1 << 20;  // a multiple of every block size

void setError(std::string* error, const std::string& what) {
    if (error) *error = what;
}

// Reads up to n bytes; fewer only at the end of the file. -1 on error.
ssize_t readFull(int fd, uint8_t* p, size_t n) {
    // One read may return less than asked, so it repeats until n bytes or the end of the file; a
    // call interrupted by a signal is retried.
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// Continues after partial writes and interrupted calls; false means that some of the bytes may
// already be written.
bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Both files open for one transform; the destination is removed again when the transform fails.
class TFilePair {
public:
    // Opens the source first, so a missing one fails before the destination is created or
    // truncated. Descriptors opened before a failure are left to the destructor.
    bool Open(const std::string& src, const std::string& dst, std::string* error) {
        m_dstName = dst;
        if (src.empty() || dst.empty()) return fail(error, "Stream read error");
        m_src = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_src < 0) return fail(error, "Stream read error");
        struct stat ss {};
        struct stat ds {};
        if (::fstat(m_src, &ss) != 0) return fail(error, "Stream read error");
        // Compares device and inode, so links and other spellings of the path are caught as well.
        // It must come before the open with O_TRUNC, which would empty the source.
        if (::stat(dst.c_str(), &ds) == 0 && ds.st_dev == ss.st_dev && ds.st_ino == ss.st_ino)
            return fail(error, "Source and destination are the same file");
        m_size = static_cast<uint64_t>(ss.st_size);
        m_dst = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (m_dst < 0) return fail(error, "Stream write error");
        // From here until Finish succeeds, the destructor removes the destination, even if a file
        // of that name existed before.
        m_created = true;
        return true;
    }
    // Must be the last step of a successful transform. The close is checked because a write error
    // may show up only there; m_created then stays set and the destination is removed.
    bool Finish(std::string* error) {
        bool ok = ::close(m_dst) == 0;
        // Cleared before the result is looked at, so the destructor doesn't close the descriptor a
        // second time.
        m_dst = -1;
        if (!ok) return fail(error, "Stream write error");
        m_created = false;  // keep it
        return true;
    }
    bool fail(std::string* error, const std::string& what) {
        setError(error, what);
        return false;
    }
    ~TFilePair() {
        if (m_src >= 0) ::close(m_src);
        if (m_dst >= 0) ::close(m_dst);
        if (m_created) ::unlink(m_dstName.c_str());
    }
    int m_src = -1, m_dst = -1;
    uint64_t m_size = 0;

private:
    std::string m_dstName;
    bool m_created = false;
};

}  // namespace

std::unique_ptr<TBlockCipher> MakeDesCipher(std::string_view key, bool encipher) {
    return std::make_unique<TDesCipher>(key, encipher);
}

std::unique_ptr<TBlockCipher> MakeAesCipher(std::string_view key, TKeyBit keyBit, bool encipher) {
    return std::make_unique<TAesCipher>(key, keyBit, encipher);
}

// Works on a copy filled with zeros to whole blocks: with 8-byte blocks, 5 bytes become 8, 16 stay
// 16 and none stay none. The fill can't be told from data afterwards, so callers that need the
// exact length store it.
std::string ProcessEcb(TBlockCipher& cipher, std::string_view data) {
    size_t bs = cipher.BlockSize();
    std::string out(data);
    out.resize((data.size() + bs - 1) / bs * bs, '\0');
    cipher.Process(reinterpret_cast<uint8_t*>(out.data()), out.size());
    return out;
}

// Shifts instead of copying memory, so the bytes don't depend on the machine's order: 300 gives 2C
// 01 and six zeros.
std::string Int64LE(int64_t v) {
    std::string s(8, '\0');
    uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    return s;
}

// The reverse of Int64LE; p must point to at least 8 bytes. A top bit set in the last byte gives a
// negative number, which the callers reject as a length.
int64_t ReadInt64LE(const uint8_t* p) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
    return static_cast<int64_t>(u);
}

namespace {

// The transforms over an open source of a known size; put receives the output in order.
template <typename Put>
bool encipherStream(int src, uint64_t size, TBlockCipher& cipher, const Put& put, std::string* error) {
    // Written before the loop, so an empty source still gives an 8-byte output.
    std::string len = Int64LE(static_cast<int64_t>(size));
    if (!put(reinterpret_cast<const uint8_t*>(len.data()), 8))
        return setError(error, "Stream write error"), false;
    const size_t bs = cipher.BlockSize();
    // A small file takes a buffer of its own size: zeroing a whole chunk costs more than the work.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(kChunk, (size + bs - 1) / bs * bs)));
    uint64_t left = size;
    while (left > 0) {
        size_t want = left < kChunk ? static_cast<size_t>(left) : kChunk;
        ssize_t got = readFull(src, buf.data(), want);
        // The prefix already promises size bytes, so a source that has shrunk since it was opened
        // is an error; bytes added after that are not read.
        if (got != static_cast<ssize_t>(want)) return setError(error, "Stream read error"), false;
        size_t padded = (want + bs - 1) / bs * bs;
        // Clears what the previous chunk left behind the last bytes. A 20-byte file with 16-byte
        // blocks has want 20 and padded 32, so 12 bytes are zeroed; for a full chunk the count is
        // zero.
        std::memset(buf.data() + want, 0, padded - want);
        cipher.Process(buf.data(), padded);
        if (!put(buf.data(), padded)) return setError(error, "Stream write error"), false;
        left -= want;
    }
    return true;
}

template <typename Put>
bool decipherStream(int src, uint64_t size, TBlockCipher& cipher, const Put& put, std::string* error) {
    // An empty source counts as an empty plain text, though encipherStream itself writes at least
    // the prefix.
    if (size == 0) return true;
    uint8_t head[8];
    // A source of 1 to 7 bytes fails here, before size - 8 could wrap around.
    if (readFull(src, head, 8) != 8) return setError(error, "Stream read error"), false;
    const size_t bs = cipher.BlockSize();
    const uint64_t rest = size - 8;
    if (rest % bs != 0) return setError(error, "Invalid buffer size for decryption"), false;
    const int64_t plain = ReadInt64LE(head);
    // The length comes from the file: it must fit the blocks that follow.
    if (plain < 0 || static_cast<uint64_t>(plain) > rest)
        return setError(error, "Invalid buffer size for decryption"), false;
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(kChunk, rest)));
    // Two counts run side by side: left covers the blocks still to read, toWrite the plain bytes
    // still to put out. With 32 bytes of blocks and a stored length of 20, all 32 are deciphered
    // and 20 written.
    uint64_t left = rest, toWrite = static_cast<uint64_t>(plain);
    while (left > 0) {
        size_t want = left < kChunk ? static_cast<size_t>(left) : kChunk;
        if (readFull(src, buf.data(), want) != static_cast<ssize_t>(want))
            return setError(error, "Stream read error"), false;
        cipher.Process(buf.data(), want);
        size_t put_ = toWrite < want ? static_cast<size_t>(toWrite) : want;
        // Once toWrite reaches zero, the remaining blocks are still read and deciphered but
        // nothing more is put out.
        if (put_ > 0 && !put(buf.data(), put_)) return setError(error, "Stream write error"), false;
        toWrite -= put_;
        left -= want;
    }
    return true;
}

// The source opened for reading, closed on scope exit.
struct TSource {
    int fd = -1;
    uint64_t size = 0;
    bool Open(const std::string& name, std::string* error) {
        fd = name.empty() ? -1 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // Only a regular file has a size that tells how many bytes to read, which both transforms
        // rely on. A descriptor already open is closed by the destructor.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return setError(error, "Stream read error"), false;
        size = static_cast<uint64_t>(st.st_size);
        return true;
    }
    ~TSource() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Any return before Finish, and any exception such as one from the cipher, destroys files and so
// removes the destination. The pair lives inside the try block, so this has happened by the time
// the handler sets the error.
bool EncipherFileForm(const std::string& sourceFile, const std::string& destFile, TBlockCipher& cipher,
                      std::string* error) {
    try {
        TFilePair files;
        if (!files.Open(sourceFile, destFile, error)) return false;
        auto put = [&](const uint8_t* p, size_t n) { return writeAll(files.m_dst, p, n); };
        if (!encipherStream(files.m_src, files.m_size, cipher, put, error)) return false;
        return files.Finish(error);
    } catch (const std::exception& e) {
        setError(error, e.what());
        return false;
    }
}

// Same path and cleanup as EncipherFileForm, but the cipher must have been made for deciphering.
// An empty source succeeds and leaves an empty destination.
bool DecipherFileForm(const std::string& sourceFile, const std::string& destFile, TBlockCipher& cipher,
                      std::string* error) {
    try {
        TFilePair files;
        if (!files.Open(sourceFile, destFile, error)) return false;
        auto put = [&](const uint8_t* p, size_t n) { return writeAll(files.m_dst, p, n); };
        if (!decipherStream(files.m_src, files.m_size, cipher, put, error)) return false;
        return files.Finish(error);
    } catch (const std::exception& e) {
        setError(error, e.what());
        return false;
    }
}

// The same transforms written into a file the caller has opened. Only Write is called on out, so
// completing or dropping it stays with the caller, and after false it may hold part of the output.
// The encipher flag picks the layout only; it must match the direction the cipher was made with.
bool CipherFileFormInto(bool encipher, const std::string& sourceFile, DurableFile& out, TBlockCipher& cipher,
                        std::string* error) {
    try {
        TSource src;
        if (!src.Open(sourceFile, error)) return false;
        auto put = [&](const uint8_t* p, size_t n) { return out.Write(p, n); };
        return encipher ? encipherStream(src.fd, src.size, cipher, put, error)
                        : decipherStream(src.fd, src.size, cipher, put, error);
    } catch (const std::exception& e) {
        setError(error, e.what());
        return false;
    }
}

}  // namespace qx
