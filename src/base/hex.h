#pragma once
// Upper-case hexadecimal text of bytes, as every hex text of the system is written; either case
// is read.
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

std::string toHex(std::string_view bytes);
// Appends the two digits of one byte.
void appendHex(std::string& out, unsigned char byte);
// The value of one hexadecimal digit, or -1.
int hexDigitValue(char c);
// False on odd length or a non-hex digit; out is then empty.
bool fromHex(std::string_view hex, std::string& out);

}  // namespace qx
