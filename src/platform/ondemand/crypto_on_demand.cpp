// The cipher library's functions, opened on the first call (see on_demand_library.h). It is the
// largest library a run loads (and libzip's own dependency); the start-up's read-ahead worker is
// the first to call it, so it loads beside the first windows instead of before main.
//
// When it cannot be opened nothing is made (constructors give nothing), every check fails, no
// random bytes are given and memory to be wiped is still wiped.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/ondemand/on_demand_library.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string.h>

// Fixes the library, so that an entry below names just the function: result type, name, parameter
// list, the same parameters as call arguments, and the value that stands for failure. The argument
// list has to repeat the parameter names in the order of the declaration. Name and types must be
// those of the OpenSSL headers included above, because callers compile against those declarations.
#define QX_CRYPTO(ret, name, params, args, failed) QX_ON_DEMAND(CryptoLibrary, ret, name, params, args, failed)

// The failure value follows each function's own convention, so that a caller's usual check also
// notices a missing library: nullptr where an object is returned, 0 where 1 means success, as in
// RAND_bytes, whose buffer must not be used then. BN_bn2binpad has -1 because its good result is
// the number of bytes written. Functions without a result have void() in that place. CRYPTO_free
// is listed since OPENSSL_free is a macro that expands to it with file and line; text from
// BN_bn2hex comes from the library's allocator and has to go back that way.
QX_CRYPTO(BN_CTX*, BN_CTX_new, (void), (), nullptr)
QX_CRYPTO(void, BN_CTX_free, (BN_CTX * c), (c), void())
QX_CRYPTO(BIGNUM*, BN_new, (void), (), nullptr)
QX_CRYPTO(void, BN_free, (BIGNUM * a), (a), void())
QX_CRYPTO(void, BN_clear_free, (BIGNUM * a), (a), void())
QX_CRYPTO(BIGNUM*, BN_bin2bn, (const unsigned char* s, int len, BIGNUM* ret), (s, len, ret), nullptr)
QX_CRYPTO(int, BN_bn2binpad, (const BIGNUM* a, unsigned char* to, int tolen), (a, to, tolen), -1)
QX_CRYPTO(char*, BN_bn2hex, (const BIGNUM* a), (a), nullptr)
QX_CRYPTO(int, BN_hex2bn, (BIGNUM * *a, const char* str), (a, str), 0)
QX_CRYPTO(int, BN_cmp, (const BIGNUM* a, const BIGNUM* b), (a, b), 0)
QX_CRYPTO(int, BN_is_one, (const BIGNUM* a), (a), 0)
QX_CRYPTO(int, BN_num_bits, (const BIGNUM* a), (a), 0)
QX_CRYPTO(int, BN_set_word, (BIGNUM * a, BN_ULONG w), (a, w), 0)
QX_CRYPTO(const BIGNUM*, BN_value_one, (void), (), nullptr)
QX_CRYPTO(int, BN_gcd, (BIGNUM * r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx), (r, a, b, ctx), 0)
QX_CRYPTO(int, BN_mul, (BIGNUM * r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx), (r, a, b, ctx), 0)
QX_CRYPTO(int, BN_sub, (BIGNUM * r, const BIGNUM* a, const BIGNUM* b), (r, a, b), 0)
QX_CRYPTO(int, BN_mod_exp, (BIGNUM * r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx),
          (r, a, p, m, ctx), 0)
QX_CRYPTO(BIGNUM*, BN_mod_inverse, (BIGNUM * ret, const BIGNUM* a, const BIGNUM* n, BN_CTX* ctx), (ret, a, n, ctx),
          nullptr)
QX_CRYPTO(int, BN_generate_prime_ex,
          (BIGNUM * ret, int bits, int safe, const BIGNUM* add, const BIGNUM* rem, BN_GENCB* cb),
          (ret, bits, safe, add, rem, cb), 0)
QX_CRYPTO(void, CRYPTO_free, (void* ptr, const char* file, int line), (ptr, file, line), void())
QX_CRYPTO(void, DES_set_key_unchecked, (const_DES_cblock * key, DES_key_schedule* schedule), (key, schedule),
          void())
QX_CRYPTO(void, DES_ecb_encrypt, (const_DES_cblock * input, DES_cblock* output, DES_key_schedule* ks, int enc),
          (input, output, ks, enc), void())
QX_CRYPTO(EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (void), (), nullptr)
QX_CRYPTO(void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * c), (c), void())
QX_CRYPTO(int, EVP_CIPHER_CTX_set_padding, (EVP_CIPHER_CTX * c, int pad), (c, pad), 0)
QX_CRYPTO(EVP_CIPHER*, EVP_CIPHER_fetch, (OSSL_LIB_CTX * ctx, const char* algorithm, const char* properties),
          (ctx, algorithm, properties), nullptr)
QX_CRYPTO(int, EVP_CipherInit_ex2,
          (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv, int enc,
           const OSSL_PARAM params[]),
          (ctx, cipher, key, iv, enc, params), 0)
QX_CRYPTO(int, EVP_CipherUpdate, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),
          (ctx, out, outl, in, inl), 0)
QX_CRYPTO(EVP_MD_CTX*, EVP_MD_CTX_new, (void), (), nullptr)
QX_CRYPTO(void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx), void())
QX_CRYPTO(const EVP_MD*, EVP_md5, (void), (), nullptr)
QX_CRYPTO(int, EVP_DigestInit_ex2, (EVP_MD_CTX * ctx, const EVP_MD* type, const OSSL_PARAM params[]),
          (ctx, type, params), 0)
QX_CRYPTO(int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void* d, size_t cnt), (ctx, d, cnt), 0)
QX_CRYPTO(int, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* s), (ctx, md, s), 0)
QX_CRYPTO(int, EVP_Digest,
          (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type, ENGINE* impl),
          (data, count, md, size, type, impl), 0)
QX_CRYPTO(int, RAND_bytes, (unsigned char* buf, int num), (buf, num), 0)

// Wiping must not depend on the library being there.
extern "C" void OPENSSL_cleanse(void* ptr, size_t len) {
    using Fn = void (*)(void*, size_t);
    // Looked up by hand, since the macro's last argument is a value to give back, while here the
    // fallback has to do work. The static is set once, even with several threads calling, and a
    // null result is kept as well: after a failed first lookup every later call uses the fallback.
    // The cast must match OpenSSL's signature, as nothing checks it.
    static const Fn fn = reinterpret_cast<Fn>(::qx::platform::CryptoLibrary().Symbol("OPENSSL_cleanse"));
    // explicit_bzero is used because a compiler may drop a plain memset on memory that is not read
    // again, which is the usual case just before it is freed.
    if (fn) fn(ptr, len);
    else explicit_bzero(ptr, len);
}
