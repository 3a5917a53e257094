// libcrypto's functions, opened on the first call (see on_demand_library.h). When libcrypto cannot
// be opened every call fails the way OpenSSL reports a failure: no object, 0 (-1 where a function
// reports failures so).
#define OPENSSL_SUPPRESS_DEPRECATED  // the DES block functions the paper cipher uses
#include "platform/ondemand/on_demand_library.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#define QX_CRYPTO(ret, name, params, args, failed) \
    QX_ON_DEMAND(CryptoLibrary, ret, name, params, args, failed)

QX_CRYPTO(void, BN_CTX_free, (BN_CTX * a0), (a0), void())
QX_CRYPTO(BN_CTX*, BN_CTX_new, (), (), nullptr)
QX_CRYPTO(BIGNUM*, BN_bin2bn, (const unsigned char* a0, int a1, BIGNUM* a2), (a0, a1, a2), nullptr)
QX_CRYPTO(int, BN_bn2binpad, (const BIGNUM* a0, unsigned char* a1, int a2), (a0, a1, a2), -1)
QX_CRYPTO(char*, BN_bn2hex, (const BIGNUM* a0), (a0), nullptr)
QX_CRYPTO(void, BN_clear_free, (BIGNUM * a0), (a0), void())
QX_CRYPTO(int, BN_cmp, (const BIGNUM* a0, const BIGNUM* a1), (a0, a1), 0)
QX_CRYPTO(void, BN_free, (BIGNUM * a0), (a0), void())
QX_CRYPTO(int, BN_gcd, (BIGNUM * a0, const BIGNUM* a1, const BIGNUM* a2, BN_CTX* a3), (a0, a1, a2, a3), 0)
QX_CRYPTO(int, BN_generate_prime_ex,
          (BIGNUM * a0, int a1, int a2, const BIGNUM* a3, const BIGNUM* a4, BN_GENCB* a5),
          (a0, a1, a2, a3, a4, a5), 0)
QX_CRYPTO(int, BN_hex2bn, (BIGNUM * *a0, const char* a1), (a0, a1), 0)
QX_CRYPTO(int, BN_is_one, (const BIGNUM* a0), (a0), 0)
QX_CRYPTO(int, BN_mod_exp, (BIGNUM * a0, const BIGNUM* a1, const BIGNUM* a2, const BIGNUM* a3, BN_CTX* a4),
          (a0, a1, a2, a3, a4), 0)
QX_CRYPTO(BIGNUM*, BN_mod_inverse, (BIGNUM * a0, const BIGNUM* a1, const BIGNUM* a2, BN_CTX* a3),
          (a0, a1, a2, a3), nullptr)
QX_CRYPTO(int, BN_mul, (BIGNUM * a0, const BIGNUM* a1, const BIGNUM* a2, BN_CTX* a3), (a0, a1, a2, a3), 0)
QX_CRYPTO(BIGNUM*, BN_new, (), (), nullptr)
QX_CRYPTO(int, BN_num_bits, (const BIGNUM* a0), (a0), 0)
QX_CRYPTO(int, BN_set_word, (BIGNUM * a0, long unsigned int a1), (a0, a1), 0)
QX_CRYPTO(int, BN_sub, (BIGNUM * a0, const BIGNUM* a1, const BIGNUM* a2), (a0, a1, a2), 0)
QX_CRYPTO(const BIGNUM*, BN_value_one, (), (), nullptr)
QX_CRYPTO(void, CRYPTO_free, (void* a0, const char* a1, int a2), (a0, a1, a2), void())
QX_CRYPTO(void, DES_ecb_encrypt, (const_DES_cblock(*a0), DES_cblock(*a1), DES_key_schedule* a2, int a3),
          (a0, a1, a2, a3), void())
QX_CRYPTO(void, DES_set_key_unchecked, (const_DES_cblock(*a0), DES_key_schedule* a1), (a0, a1), void())
QX_CRYPTO(void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * a0), (a0), void())
QX_CRYPTO(EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (), (), nullptr)
QX_CRYPTO(int, EVP_CIPHER_CTX_set_padding, (EVP_CIPHER_CTX * a0, int a1), (a0, a1), 0)
QX_CRYPTO(EVP_CIPHER*, EVP_CIPHER_fetch, (OSSL_LIB_CTX * a0, const char* a1, const char* a2), (a0, a1, a2),
          nullptr)
QX_CRYPTO(int, EVP_CipherInit_ex2,
          (EVP_CIPHER_CTX * a0, const EVP_CIPHER* a1, const unsigned char* a2, const unsigned char* a3,
           int a4, const OSSL_PARAM* a5),
          (a0, a1, a2, a3, a4, a5), 0)
QX_CRYPTO(int, EVP_CipherUpdate,
          (EVP_CIPHER_CTX * a0, unsigned char* a1, int* a2, const unsigned char* a3, int a4),
          (a0, a1, a2, a3, a4), 0)
QX_CRYPTO(int, EVP_Digest,
          (const void* a0, size_t a1, unsigned char* a2, unsigned int* a3, const EVP_MD* a4, ENGINE* a5),
          (a0, a1, a2, a3, a4, a5), 0)
QX_CRYPTO(int, EVP_DigestFinal_ex, (EVP_MD_CTX * a0, unsigned char* a1, unsigned int* a2), (a0, a1, a2), 0)
QX_CRYPTO(int, EVP_DigestInit_ex2, (EVP_MD_CTX * a0, const EVP_MD* a1, const OSSL_PARAM* a2), (a0, a1, a2), 0)
QX_CRYPTO(int, EVP_DigestUpdate, (EVP_MD_CTX * a0, const void* a1, size_t a2), (a0, a1, a2), 0)
QX_CRYPTO(void, EVP_MD_CTX_free, (EVP_MD_CTX * a0), (a0), void())
QX_CRYPTO(EVP_MD_CTX*, EVP_MD_CTX_new, (), (), nullptr)
QX_CRYPTO(const EVP_MD*, EVP_md5, (), (), nullptr)
QX_CRYPTO(void, OPENSSL_cleanse, (void* a0, size_t a1), (a0, a1), void())
QX_CRYPTO(int, RAND_bytes, (unsigned char* a0, int a1), (a0, a1), 0)
