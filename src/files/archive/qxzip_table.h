#pragma once
// The packed format's byte substitution: every compressed byte is written through
// cst_qx_check_bytes and read back through its inverse cst_qx_raw_bytes. The archive checksum
// also sums bytes through cst_qx_check_bytes, so the table is part of the format: never change it.
#include <array>
#include <cstdint>

namespace qx {

extern const std::array<uint8_t, 256> cst_qx_check_bytes;
extern const std::array<uint8_t, 256> cst_qx_raw_bytes;

}  // namespace qx
