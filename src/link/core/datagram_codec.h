#pragma once
// One exam-room datagram: the frame text as UTF-16LE, as a zlib stream (RFC 1950, default
// level) when compression is on. Both ends must use the same setting.
#include <cstddef>
#include <string>
#include <string_view>

namespace qx {

// Inflated bytes beyond this are refused while inflating, before any text is built: a small
// datagram must not become a huge frame. The largest frame of the protocol, reply 104 of an
// examinee with two subjects, is about 300 characters (600 bytes of UTF-16LE); an uncompressed
// datagram holds at most 8192 bytes (the client's receive buffer). Twice that leaves room for an
// invigilator's long notice and keeps a frame's decoding well below a millisecond.
inline constexpr std::size_t CN_Datagram_MaxInflated = 16u * 1024u;

std::string EncodeDatagram(std::string_view text, bool compress);
// False when the bytes are not a complete zlib stream (compression on) or inflate beyond
// maxInflated; text is then empty. An odd final byte is dropped.
bool DecodeDatagram(std::string_view bytes, bool compress, std::string& text,
                    std::size_t maxInflated = CN_Datagram_MaxInflated);

// The "info" of the transports' log and monitor lines: the datagram's bytes in hexadecimal
// (compression on) or the text (off), always with secrets masked (see MaskFrameSecrets). When
// masking changes nothing and the bytes are known, they are rendered as they are.
std::string DatagramLogInfo(std::string_view text, bool compress, std::string_view bytes = {});

}  // namespace qx
