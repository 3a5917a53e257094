#pragma once
// Upper-case hexadecimal text of bytes, as every hex text of the system is written.
#include <string>
#include <string_view>

namespace qx {

std::string toHex(std::string_view bytes);
// False on odd length or a non-hex digit (either case accepted); out is then empty.
bool fromHex(std::string_view hex, std::string& out);

}  // namespace qx
