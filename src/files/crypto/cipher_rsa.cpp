/*
 * Creates RSA key pairs and enciphers and deciphers strings, using OpenSSL's big numbers for the
 * arithmetic and doing the padding here. The three public operations run their work inside
 * guarded, so the helpers simply throw and the caller sees a status. Enciphering splits the text
 * into pieces, pads each to the modulus size, raises it to the public exponent and joins the
 * fixed-width blocks before the text encodings. Deciphering undoes these steps in reverse order,
 * and both check that the modulus has the bit length the caller named.
 */
#include "files/crypto/cipher_rsa.h"

#include "base/base64.h"
#include "base/exception_text.h"
#include "base/hex.h"
#include "files/crypto/cipher_common.h"
#include "platform/platform_log.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <functional>
#include <memory>
#include <vector>

namespace qx {
namespace {

// BN_clear_free overwrites the number before releasing it; the primes and the private exponent are
// held this way.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, CtxFree>;

Bn newBn() {
    Bn b(BN_new());
    if (!b) throw ECipherError("out of memory");
    return b;
}

// Despite the name key_bytes used by the callers, the argument is a code from 0 to 4 that indexes
// this table.
int keyBits(int32_t code) {
    static const int bits[] = {128, 256, 512, 768, 1024};
    if (code < 0 || code > 4) throw ECipherError("invalid key size");
    return bits[code];
}

// The text belongs to OpenSSL and must be released with OPENSSL_free once copied. Digits come in
// whole bytes, so 65537 gives 010001, six digits.
std::string bnHex(const BIGNUM* b) {
    char* s = BN_bn2hex(b);
    if (!s) throw ECipherError("out of memory");
    std::string r(s);
    OPENSSL_free(s);
    return r;
}

Bn hexBn(const std::string& s) {
    // Checked first: BN_hex2bn stops quietly at the first non-digit.
    bool ok = !s.empty() && s.size() <= 4096;
    for (char c : s) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
    BIGNUM* b = nullptr;
    // BN_hex2bn returns how many digits it used, so equality with the size proves that the whole
    // text was taken.
    if (!ok || BN_hex2bn(&b, s.c_str()) != static_cast<int>(s.size())) {
        BN_free(b);
        throw ECipherError("Error: not a Hex ansiString");
    }
    return Bn(b);
}

// Splits W(len) + first + second.
void splitKey(const std::string& key, std::string& first, std::string& second) {
    uint64_t len = 0;
    // The length word counts hexadecimal digits, not bytes: 0006 makes the next six characters the
    // first number. A length reaching exactly to the end passes here with an empty second part,
    // which hexBn then refuses.
    if (key.size() < 4 || !HexToInt(key.substr(0, 4), len) || len == 0 || len > key.size() - 4)
        throw ECipherError("invalid key text");
    first = key.substr(4, len);
    second = key.substr(4 + len);
}

std::string base64DecodeOrThrow(const std::string& in) {
    std::string out;
    if (!base64Decode(in, out)) throw ECipherError("invalid Base64 text");
    return out;
}

// Pads on the left with zeros to exactly k bytes. A result with a zero top byte would otherwise
// come out shorter and shift every block after it, and the decoder cuts the blocks by position.
std::string bnToFixed(const BIGNUM* b, size_t k) {
    std::string out(k, '\0');
    if (BN_bn2binpad(b, reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(k)) < 0)
        throw ECipherError("RSA block overflow");
    return out;
}

Bn modExp(const BIGNUM* x, const BIGNUM* exp, const BIGNUM* n, BN_CTX* ctx) {
    Bn r = newBn();
    if (BN_mod_exp(r.get(), x, exp, n, ctx) != 1) throw ECipherError("RSA failed");
    return r;
}

// Runs body at once, so the lambdas may capture the caller's locals by reference. Every exception
// ends here as a log entry and CN_Rsa_Failed.
int32_t guarded(const std::function<void()>& body) {
    try {
        body();
        return CN_Rsa_Ok;
    } catch (...) {
        platform::log(lt_Error, "TRsa", CurrentExceptionText());
        return CN_Rsa_Failed;
    }
}

}  // namespace

std::string word_to_hex(uint16_t w) {
    std::string out;
    appendHex(out, static_cast<unsigned char>(w >> 8));
    appendHex(out, static_cast<unsigned char>(w & 0xFF));
    return out;
}

bool HexToInt(const std::string& s, uint64_t& value) {
    value = 0;
    // Sixteen digits fill 64 bits, so the shift below cannot lose any.
    if (s.empty() || s.size() > 16) return false;
    for (char c : s) {
        const int v = hexDigitValue(c);
        // value keeps the digits read so far, so callers must test the result before using it.
        if (v < 0) return false;
        value = (value << 4) | static_cast<uint64_t>(v);
    }
    return true;
}

int32_t rsa_key_create(int32_t key_bytes, std::string& public_key, std::string& private_key) {
    return guarded([&] {
        const int bits = keyBits(key_bytes);
        BnCtx ctx(BN_CTX_new());
        if (!ctx) throw ECipherError("out of memory");
        Bn p = newBn(), q = newBn(), n = newBn(), phi = newBn(), d = newBn(), e = newBn(), p1 = newBn(),
           q1 = newBn(), g = newBn();
        BN_set_word(e.get(), 65537);
        for (int tries = 0;; ++tries) {
            if (tries > 100) throw ECipherError("no key found");
            // Both primes have their top two bits set, so the modulus has exactly `bits` bits.
            if (BN_generate_prime_ex(p.get(), bits / 2, 0, nullptr, nullptr, nullptr) != 1 ||
                BN_generate_prime_ex(q.get(), bits / 2, 0, nullptr, nullptr, nullptr) != 1)
                throw ECipherError("prime generation failed");
            // Equal primes would make (p-1)(q-1) the wrong phi for n.
            if (BN_cmp(p.get(), q.get()) == 0) continue;
            BN_mul(n.get(), p.get(), q.get(), ctx.get());
            if (BN_num_bits(n.get()) != bits) continue;
            BN_sub(p1.get(), p.get(), BN_value_one());
            BN_sub(q1.get(), q.get(), BN_value_one());
            BN_mul(phi.get(), p1.get(), q1.get(), ctx.get());
            BN_gcd(g.get(), e.get(), phi.get(), ctx.get());
            // e has an inverse modulo phi only when they share no factor; otherwise a new pair of
            // primes is drawn.
            if (!BN_is_one(g.get())) continue;
            if (!BN_mod_inverse(d.get(), e.get(), phi.get(), ctx.get())) continue;
            break;
        }
        std::string E = bnHex(e.get()), N = bnHex(n.get()), D = bnHex(d.get());
        // The length word belongs to the first number, which is E in the public text but N in the
        // private one. For 1024 bits N has 256 digits, so its word is 0100.
        public_key = word_to_hex(static_cast<uint16_t>(E.size())) + E + N;
        private_key = word_to_hex(static_cast<uint16_t>(N.size())) + N + D;
    });
}

int32_t rsa_str_encode(int32_t key_bytes, const std::string& public_key, const std::string& input_str,
                       std::string& output_str) {
    output_str.clear();
    return guarded([&] {
        const int bits = keyBits(key_bytes);
        std::string E, N;
        splitKey(public_key, E, N);
        Bn e = hexBn(E), n = hexBn(N);
        if (BN_num_bits(n.get()) != bits) throw ECipherError("key size does not match the key");
        const size_t k = static_cast<size_t>(BN_num_bytes(n.get()));
        // A 1024-bit key takes 128 - 11 = 117 bytes a block, a 128-bit key 16 - 11 = 5. The check
        // of the bit length above keeps k at 16 or more, so this cannot wrap.
        const size_t room = k - 11;  // PKCS#1 v1.5: 00 02, at least 8 padding bytes, 00
        BnCtx ctx(BN_CTX_new());
        if (!ctx) throw ECipherError("out of memory");
        std::string blocks;
        for (size_t off = 0; off < input_str.size(); off += room) {
            std::string m = input_str.substr(off, room);
            // The zero fill already supplies the leading 00, which keeps the block's number below
            // the modulus, and the 00 that ends the padding.
            std::string em(k, '\0');
            em[1] = 2;
            // A full piece leaves 8 padding bytes; with k = 128, a last piece of 10 bytes leaves
            // 115.
            const size_t ps = k - 3 - m.size();
            for (size_t i = 0; i < ps; ++i) {
                unsigned char b = 0;
                // Zero bytes are drawn again, because the decoder takes the first zero after the
                // type byte as the end of the padding.
                while (b == 0)
                    if (RAND_bytes(&b, 1) != 1) throw ECipherError("no random bytes");
                em[2 + i] = static_cast<char>(b);
            }
            // The data starts one past the separator at 2 + ps and ends exactly at k, so em keeps
            // its size.
            em.replace(3 + ps, m.size(), m);
            Bn x(BN_bin2bn(reinterpret_cast<const unsigned char*>(em.data()), static_cast<int>(k), nullptr));
            if (!x) throw ECipherError("out of memory");
            blocks += bnToFixed(modExp(x.get(), e.get(), n.get(), ctx.get()).get(), k);
        }
        output_str = toHex(base64Encode(blocks));
    });
}

int32_t rsa_str_decode(int32_t key_bytes, const std::string& private_key, const std::string& input_str,
                       std::string& output_str) {
    output_str.clear();
    // Collects the blocks apart from output_str, so a failure in a later block leaves the output
    // empty, not partly filled.
    std::string result;
    int32_t status = guarded([&] {
        const int bits = keyBits(key_bytes);
        std::string N, D;
        splitKey(private_key, N, D);
        Bn n = hexBn(N), d = hexBn(D);
        if (BN_num_bits(n.get()) != bits) throw ECipherError("key size does not match the key");
        const size_t k = static_cast<size_t>(BN_num_bytes(n.get()));
        std::string text;
        // A last odd character is dropped before the conversion.
        if (!fromHex(std::string_view(input_str).substr(0, input_str.size() / 2 * 2), text))
            throw ECipherError("Error: not a Hex ansiString");
        std::string blocks = base64DecodeOrThrow(text);
        if (blocks.size() % k != 0) throw ECipherError("invalid RSA text");
        BnCtx ctx(BN_CTX_new());
        if (!ctx) throw ECipherError("out of memory");
        for (size_t off = 0; off < blocks.size(); off += k) {
            Bn c(BN_bin2bn(reinterpret_cast<const unsigned char*>(blocks.data() + off), static_cast<int>(k),
                           nullptr));
            if (!c) throw ECipherError("out of memory");
            // Enciphered blocks are remainders modulo n, so a number this large cannot have come
            // from rsa_str_encode.
            if (BN_cmp(c.get(), n.get()) >= 0) throw ECipherError("invalid RSA block");
            std::string em = bnToFixed(modExp(c.get(), d.get(), n.get(), ctx.get()).get(), k);
            if (em[0] != 0 || em[1] != 2) throw ECipherError("invalid RSA block");
            size_t zero = em.find('\0', 2);
            // Padding starts at index 2 and has at least 8 bytes, so the separator cannot stand
            // before index 10.
            if (zero == std::string::npos || zero < 10) throw ECipherError("invalid RSA block");
            result += em.substr(zero + 1);
        }
    });
    if (status == CN_Rsa_Ok) output_str = std::move(result);
    return status;
}

}  // namespace qx
