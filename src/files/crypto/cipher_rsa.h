#pragma once
// RSA key pairs and string encipherment in the system's key-text layout.
//
// Key texts: public = W(len E) + E + N, private = W(len N) + N + D, where E, N, D are upper-case
// hexadecimal numbers and W(x) is x as four upper-case hexadecimal digits. Enciphered strings:
// PKCS#1 v1.5 blocks of the modulus size, Base64, each Base64 character as two hexadecimal digits.
#include <cstdint>
#include <string>

namespace qx {

inline constexpr int32_t CN_Rsa_Ok = 0;
inline constexpr int32_t CN_Rsa_Failed = 10010;  // the factory's "程序异常报错"

// key_bytes: 0 = 128, 1 = 256, 2 = 512, 3 = 768, 4 = 1024 bits. Status 0 or CN_Rsa_Failed;
// nothing raised inside reaches the caller.
int32_t rsa_key_create(int32_t key_bytes, std::string& public_key, std::string& private_key);
int32_t rsa_str_encode(int32_t key_bytes, const std::string& public_key, const std::string& input_str,
                       std::string& output_str);
int32_t rsa_str_decode(int32_t key_bytes, const std::string& private_key, const std::string& input_str,
                       std::string& output_str);

// Helpers of the key-text layout.
std::string word_to_hex(uint16_t w);  // four upper-case digits, high byte first
// Value of a hexadecimal text (either case); false on any other character or an empty text.
bool HexToInt(const std::string& s, uint64_t& value);

}  // namespace qx
