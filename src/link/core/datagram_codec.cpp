#include "link/core/datagram_codec.h"

#include <zlib.h>

#include "link/core/frame_secrets.h"
#include "link/core/wire_text.h"
#include "model/contracts/communicate_intf.h"

namespace qx {

std::string EncodeDatagram(std::string_view text, bool compress) {
    std::string raw = Utf8ToUtf16LE(text);
    if (!compress) return raw;
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

bool DecodeDatagram(std::string_view bytes, bool compress, std::string& text, std::size_t maxInflated) {
    text.clear();
    if (!compress) {
        text = Utf16LEToUtf8(bytes);
        return true;
    }
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    std::string raw;
    char buf[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        raw.append(buf, sizeof buf - zs.avail_out);
        if (raw.size() > maxInflated) {
            rc = Z_MEM_ERROR;
            break;
        }
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            rc = Z_BUF_ERROR;  // the stream ends before its end mark
            break;
        }
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return false;
    text = Utf16LEToUtf8(raw);
    return true;
}

std::string DatagramLogInfo(std::string_view text, bool compress, std::string_view bytes) {
    const std::string masked = MaskFrameSecrets(text);
    if (!compress) return masked;
    if (masked == text && !bytes.empty()) return TBytesToHexStr(bytes);
    return TBytesToHexStr(EncodeDatagram(masked, true));
}

}  // namespace qx
