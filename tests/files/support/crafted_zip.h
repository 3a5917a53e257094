#pragma once
// Crafted zip archives for the tests of the bounds on zip directories: the archiver's, the
// tool's and the client's.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace qxtest {

// A zip archive written byte by byte, as a crafted package could be: empty stored entries
// "e0", "e1" ..., an end record that may declare another count than the directory holds, and
// empty extra-field records on the central or local headers.
struct CraftedZip {
    uint64_t entries;
    uint64_t declared;  // the count the end record gives
    bool zip64 = false;
    uint64_t centralRecords = 0;  // empty extra-field records on each central header
    uint64_t localRecords = 0;    // and on each local header
};

inline void writeCraftedZip(const std::string& path, const CraftedZip& c) {
    auto put = [](std::string& out, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto records = [&](uint64_t n) {
        std::string extra;
        for (uint64_t i = 0; i < n; ++i) {
            put(extra, 0x6666, 2);
            put(extra, 0, 2);
        }
        return extra;
    };
    const std::string centralExtra = records(c.centralRecords), localExtra = records(c.localRecords);
    std::string bytes;
    std::vector<uint64_t> localAt;
    // Every local header when they carry records, else only the first (the file starts as a zip
    // does, and the other entries point at it: nothing here is extracted).
    {
        for (uint64_t i = 0; i < (c.localRecords > 0 ? c.entries : 1); ++i) {
            const std::string name = "e" + std::to_string(i);
            localAt.push_back(bytes.size());
            put(bytes, 0x04034b50, 4);
            put(bytes, 20, 2);       // needed
            bytes.append(4, '\0');   // flags, method (stored)
            bytes.append(4, '\0');   // time, date
            bytes.append(12, '\0');  // crc, sizes: empty
            put(bytes, name.size(), 2);
            put(bytes, localExtra.size(), 2);
            bytes += name + localExtra;
        }
    }
    const uint64_t cdAt = bytes.size();
    for (uint64_t i = 0; i < c.entries; ++i) {
        const std::string name = "e" + std::to_string(i);
        put(bytes, 0x02014b50, 4);
        put(bytes, 20, 2);       // made by
        put(bytes, 20, 2);       // needed
        bytes.append(4, '\0');   // flags, method
        bytes.append(4, '\0');   // time, date
        bytes.append(12, '\0');  // crc, sizes
        put(bytes, name.size(), 2);
        put(bytes, centralExtra.size(), 2);
        bytes.append(6, '\0');  // comment, disk, internal attributes
        put(bytes, 0, 4);       // external attributes
        put(bytes, i < localAt.size() ? localAt[i] : 0, 4);
        bytes += name + centralExtra;
    }
    const uint64_t cdSize = bytes.size() - cdAt;
    if (c.zip64) {
        const uint64_t recordAt = bytes.size();
        put(bytes, 0x06064b50, 4);
        put(bytes, 44, 8);
        put(bytes, 45, 2);
        put(bytes, 45, 2);
        put(bytes, 0, 8);  // disks
        put(bytes, c.declared, 8);
        put(bytes, c.declared, 8);
        put(bytes, cdSize, 8);
        put(bytes, cdAt, 8);
        put(bytes, 0x07064b50, 4);
        put(bytes, 0, 4);
        put(bytes, recordAt, 8);
        put(bytes, 1, 4);
    }
    put(bytes, 0x06054b50, 4);
    put(bytes, 0, 4);
    put(bytes, c.zip64 ? 0xFFFF : c.declared & 0xFFFF, 2);
    put(bytes, c.zip64 ? 0xFFFF : c.declared & 0xFFFF, 2);
    put(bytes, c.zip64 ? 0xFFFFFFFFu : cdSize, 4);
    put(bytes, c.zip64 ? 0xFFFFFFFFu : cdAt, 4);
    put(bytes, 0, 2);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A zip archive whose last 64 KB is packed with end records, each naming a directory of
// directoryBytes at an offset of its own in the zeros that fill the archive (none holds an entry).
// 2,979 records of 16 MB directories make the 16.9 MB archive of the field report.
inline constexpr uint64_t kEndRecordsInTail = 2979;
inline void writeZipOfEndRecords(const std::string& path, uint64_t records, uint64_t directoryBytes) {
    auto put = [](std::string& out, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string bytes(directoryBytes + records * 8 + 4096, '\0');
    bytes[0] = 'P', bytes[1] = 'K', bytes[2] = 3, bytes[3] = 4;  // starts as a zip does
    for (uint64_t i = 0; i < records; ++i) {
        put(bytes, 0x06054b50, 4);
        put(bytes, 0, 4);  // disks
        put(bytes, 1, 2);
        put(bytes, 1, 2);
        put(bytes, directoryBytes, 4);
        put(bytes, 4096 + i * 8, 4);
        put(bytes, 0, 2);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qxtest
