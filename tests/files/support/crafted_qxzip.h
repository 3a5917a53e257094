#pragma once
// A packed-format archive written byte by byte for the tests of the bounds on its file list: the
// archiver's, the tool's and the client's. It holds no file; its list is the base folder's line
// followed by blank lines, compressed at the best level (a million of them take about 1 KB).
#include "files/archive/qxzip.h"
#include "files/archive/qxzip_format.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace qxtest {

inline void writeQxListOfBlankLines(const std::string& path, uint64_t blankLines,
                                    const std::string& password) {
    namespace d = qx::qxzip_detail;
    std::string list;
    z_stream zs{};
    deflateInit(&zs, Z_BEST_COMPRESSION);
    std::string head = "C:\\pack\r\n";
    const std::string blanks(1 << 20, '\n');
    std::vector<char> out(1 << 16);
    auto feed = [&](const char* p, size_t n, int flush) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
        zs.avail_in = static_cast<uInt>(n);
        do {
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = static_cast<uInt>(out.size());
            deflate(&zs, flush);
            list.append(out.data(), out.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    };
    feed(head.data(), head.size(), Z_NO_FLUSH);
    for (uint64_t left = blankLines; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, blanks.size()));
        feed(blanks.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&zs);

    d::TQX_File_Head h;
    h.fsign = qx::cst_qx_sign;
    h.fsize = 0;
    h.flist = static_cast<int32_t>(list.size());
    std::string bytes(qx::cst_qx_head_size, '\0');
    bytes += d::PasswordDigest(password) + list;
    d::EncodeHead(h, reinterpret_cast<uint8_t*>(bytes.data()));
    h.fchek = d::ChecksumAdd(0, reinterpret_cast<const uint8_t*>(bytes.data()) + 16, bytes.size() - 16);
    d::EncodeHead(h, reinterpret_cast<uint8_t*>(bytes.data()));
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The list the field report names: 40,959,990 blank lines, just inside the size the format handles
// in memory, in an archive of about 40 KB.
inline constexpr uint64_t kInflatedQxListLines = 40959990;

}  // namespace qxtest
