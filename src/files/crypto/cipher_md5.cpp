#include "files/crypto/cipher_md5.h"

#include "base/codepage.h"
#include "base/hex.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

namespace qx {
namespace {
constexpr uint64_t kMapLimit = uint64_t(1) << 31;  // files below 2 GB are mapped
constexpr size_t kChunk = 4194304;

struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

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

TMD5Digest empty() { return MD5StringA({}); }

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

TMD5Digest MD5StringA(std::string_view bytes) {
    TMd5 md;
    md.Update(bytes.data(), bytes.size());
    return md.Final();
}

void MD5SetUp() {
    // Once: a second caller waits for the first instead of building the library's tables beside
    // it (the two would take turns on the library's locks).
    static std::once_flag once;
    std::call_once(once, [] { (void)MD5StringA("set-up"); });  // not empty: the update is looked up too
}

TMD5Digest MD5String(std::string_view text) { return MD5StringA(toAnsi(text)); }

TMD5Digest MD5File(const std::string& fileName, const TMD5CalcProgressFunc& progress, bool* cancelled) {
    if (cancelled) *cancelled = false;
    Fd f{::open(fileName.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return empty();
    struct stat st {};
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
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        md.Update(buf.data(), static_cast<size_t>(r));
        done += static_cast<uint64_t>(r);
        if (progress) {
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
