/*
 * Holds two independent XOR transformations. The text form is chained: each source byte is added
 * to the previous output value, reduced and XORed with a key byte, and the first hexadecimal pair
 * carries the value that starts the chain. The file form depends only on a byte's position, so
 * applying it twice restores the file.
 */
#include "files/crypto/cipher_xor.h"

#include "base/hex.h"
#include "files/crypto/cipher_common.h"
#include "model/config/cipher_constants.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

namespace qx {
namespace {
// Reads s[i] and s[i + 1] without a bounds check; the caller makes sure both exist.
unsigned hexPair(std::string_view s, size_t i) {
    const int hi = hexDigitValue(s[i]), lo = hexDigitValue(s[i + 1]);
    if (hi < 0 || lo < 0) throw ECipherError("Error: not a Hex String");
    return static_cast<unsigned>((hi << 4) | lo);
}
}  // namespace

std::string XorEncryptText(std::string_view source, std::string_view key, uint8_t offset) {
    if (key.empty()) throw ECipherError("empty key");
    std::string out;
    out.reserve(2 + 2 * source.size());
    unsigned o = offset;
    appendHex(out, o);
    for (size_t i = 0; i < source.size(); ++i) {
        unsigned b = static_cast<uint8_t>(source[i]);
        unsigned k = static_cast<uint8_t>(key[i % key.size()]);
        unsigned v = ((o + b) % CN_XorModulus) ^ k;
        appendHex(out, v);
        // The enciphered value, not the source byte, feeds the next step, so the decoder can
        // follow the chain from the text alone.
        o = v;
    }
    return out;
}

std::string XorEncryptText(std::string_view source, std::string_view key) {
    // A local generator: the offset only has to vary, and the shared one stays untouched.
    thread_local std::mt19937 gen{std::random_device{}()};
    return XorEncryptText(source, key, static_cast<uint8_t>(gen() & 0xFF));
}

std::string XorDecryptText(std::string_view hex, std::string_view key) {
    if (key.empty()) throw ECipherError("empty key");
    if (hex.size() < 4) throw ECipherError("Error: not a Hex String");
    unsigned o = hexPair(hex, 0);
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t pos = 2, i = 0; pos + 1 < hex.size(); pos += 2, ++i) {
        unsigned v = hexPair(hex, pos);
        unsigned t = v ^ static_cast<uint8_t>(key[i % key.size()]);
        // Undoes the modular addition without going below zero. When t equals o the result is
        // CN_XorModulus, not 0.
        unsigned plain = t > o ? t - o : t + CN_XorModulus - o;
        out += static_cast<char>(plain & 0xFF);
        o = v;
    }
    return out;
}

bool XorFileSpan(const std::string& fileName, std::u16string_view key, std::string* error) {
    auto fail = [&](const char* what) {
        if (error) *error = what;
        return false;
    };
    if (key.empty()) return fail("empty key");
    int fd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return fail("cannot open the file");
    std::vector<uint8_t> buf(CN_XorFileSpan);
    ssize_t got;
    do got = ::pread(fd, buf.data(), buf.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        ::close(fd);
        return fail("cannot read the file");
    }
    // Only the bytes that exist are touched: a short file keeps its length.
    const size_t n = key.size();
    for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
        // For the key ABCD the stream is 00 41 42 43, repeated; the last code unit sets the period
        // but is not itself used.
        size_t p = i % n;
        buf[i] ^= p == 0 ? 0 : static_cast<uint8_t>(key[p - 1] & 0xFF);
    }
    ssize_t put;
    do put = ::pwrite(fd, buf.data(), static_cast<size_t>(got), 0);
    while (put < 0 && errno == EINTR);
    // A short write counts as a failure.
    bool ok = put == got;
    // close stands first so that it runs even when the write has failed.
    ok = (::close(fd) == 0) && ok;
    return ok ? true : fail("cannot write the file");
}

}  // namespace qx
