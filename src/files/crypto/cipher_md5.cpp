/*
 * Computes MD5 digests of texts and files by two routes that give the same result: a block
 * function of its own for texts up to 64 KB, and OpenSSL for longer texts and for non-empty files.
 * Both digesters take any number of Update calls and then one Final. Files below 2 GB are mapped
 * and digested in one step, while larger ones are read in chunks, and only there can progress be
 * reported or a cancel be asked for.
 */
#include "files/crypto/cipher_md5.h"

#include "base/codepage.h"
#include "base/hex.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace qx {
namespace {
constexpr uint64_t kMapLimit = uint64_t(1) << 31;  // files below 2 GB are mapped
constexpr size_t kChunk = 4194304;
constexpr size_t kOwnDigestLimit = 65536;  // texts up to this many bytes are digested without the library

struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The OpenSSL route. The first failed step clears m_ok, later updates are then skipped, and Final
// returns sixteen zero bytes instead of raising.
class TMd5 {
public:
    TMd5() : m_ctx(EVP_MD_CTX_new()) {
        if (!m_ctx || EVP_DigestInit_ex2(m_ctx.get(), EVP_md5(), nullptr) != 1) m_ok = false;
    }
    void Update(const void* p, size_t n) {
        if (m_ok && n > 0 && EVP_DigestUpdate(m_ctx.get(), p, n) != 1) m_ok = false;
    }
    TMD5Digest Final() {
        TMD5Digest d{};
        unsigned len = 0;
        if (m_ok) EVP_DigestFinal_ex(m_ctx.get(), d.data(), &len);
        return d;
    }

private:
    std::unique_ptr<EVP_MD_CTX, CtxFree> m_ctx;
    bool m_ok = true;
};

// The digest computed here, without the cipher library: short texts are digested before the
// first window (the session code) while the library may still be loading beside the GUI thread,
// and a thread that asks for the library then waits for that loading.
class TMd5Own {
public:
    // Collects input into m_block and runs block() each time 64 bytes are complete, so m_used is
    // below 64 on return. With an empty buffer, 100 bytes run one block and leave 36 waiting.
    void Update(const uint8_t* p, size_t n) {
        m_bytes += n;
        while (n > 0) {
            const size_t take = std::min(n, size_t(64) - m_used);
            std::memcpy(m_block + m_used, p, take);
            m_used += take;
            p += take;
            n -= take;
            if (m_used == 64) {
                block(m_block);
                m_used = 0;
            }
        }
    }
    TMD5Digest Final() {
        // Taken before the padding, because Update counts the padding bytes in m_bytes too.
        const uint64_t bits = m_bytes * 8;
        const uint8_t pad = 0x80;
        // One 0x80 byte, zeros up to position 56 and the 8-byte length end exactly on a block. A
        // 3-byte text gets 52 zeros and fills one block; a 60-byte text has no room left for the
        // length, so its zeros run on into a second block.
        Update(&pad, 1);
        const uint8_t zero = 0;
        while (m_used != 56) Update(&zero, 1);
        uint8_t length[8];
        // The length goes in low byte first, as do the state words in the digest below.
        for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
        Update(length, 8);
        TMD5Digest d{};
        for (size_t i = 0; i < 4; ++i)
            for (size_t k = 0; k < 4; ++k) d[4 * i + k] = static_cast<uint8_t>(m_state[i] >> (8 * k));
        return d;
    }

private:
    // c comes from S and lies between 4 and 23, so neither shift reaches 32, which would be
    // undefined.
    static uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
    void block(const uint8_t* b) {
        static constexpr uint32_t K[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        static constexpr int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        uint32_t m[16];
        // Words are built from single bytes, low byte first, so the result does not depend on the
        // byte order of the machine or the alignment of b.
        for (int i = 0; i < 16; ++i)
            m[i] = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
                   uint32_t(b[4 * i + 3]) << 24;
        uint32_t a = m_state[0], bb = m_state[1], c = m_state[2], d = m_state[3];
        // Each group of 16 steps has its own mixing function f and its own order g of reading the
        // message words: step 17, for example, takes word (5 * 17 + 1) % 16 = 6.
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (bb & c) | (~bb & d);
                g = i;
            } else if (i < 32) {
                f = (d & bb) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = bb ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (bb | ~d);
                g = (7 * i) % 16;
            }
            // Computed before the variables shift along, since it needs the old a and bb. Unsigned
            // overflow wraps modulo 2^32, as MD5 requires.
            const uint32_t next = bb + rotl(a + f + K[i] + m[g], S[i]);
            a = d;
            d = c;
            c = bb;
            bb = next;
        }
        // Adding to the previous state, not replacing it, chains each block to those before it.
        m_state[0] += a;
        m_state[1] += bb;
        m_state[2] += c;
        m_state[3] += d;
    }

    uint32_t m_state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    uint8_t m_block[64] = {};
    size_t m_used = 0;
    uint64_t m_bytes = 0;
};

// What MD5File returns when it has no content to digest or is cancelled.
TMD5Digest empty() { return MD5StringA({}); }

// Closes the descriptor on every return path of MD5File; a failed open leaves -1, which is not
// closed.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

TMD5Digest MD5StringA(std::string_view bytes) {
    if (bytes.size() > kOwnDigestLimit) {  // the library's digest is faster on long texts
        TMd5 md;
        md.Update(bytes.data(), bytes.size());
        return md.Final();
    }
    TMd5Own md;
    md.Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return md.Final();
}

TMD5Digest MD5String(std::string_view text) { return MD5StringA(toAnsi(text)); }

TMD5Digest MD5File(const std::string& fileName, const TMD5CalcProgressFunc& progress, bool* cancelled) {
    if (cancelled) *cancelled = false;
    Fd f{::open(fileName.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return empty();
    struct stat st {};
    // A zero size must be caught before the mapping, because mmap refuses a length of 0.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return empty();
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    TMd5 md;
    if (size < kMapLimit) {
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, f.fd, 0);
        if (p == MAP_FAILED) return empty();
        ::madvise(p, size, MADV_SEQUENTIAL);
        md.Update(p, size);
        ::munmap(p, size);
        return md.Final();
    }
    std::vector<uint8_t> buf(kChunk);
    uint64_t done = 0;
    while (done < size) {
        ssize_t r = ::read(f.fd, buf.data(), buf.size());
        // A read interrupted by a signal is repeated without advancing done.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        md.Update(buf.data(), static_cast<size_t>(r));
        done += static_cast<uint64_t>(r);
        if (progress) {
            // Starts as false for each call, so the callback only has to write it to stop. The
            // call comes after the chunk is digested, so done includes that chunk.
            bool cancel = false;
            progress(done, size, cancel);
            if (cancel) {
                if (cancelled) *cancelled = true;
                return empty();
            }
        }
    }
    return md.Final();
}

std::string MD5Print(const TMD5Digest& digest) {
    return toHex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

bool MD5Match(const TMD5Digest& a, const TMD5Digest& b) { return a == b; }

}  // namespace qx
