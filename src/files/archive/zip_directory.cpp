#include "files/archive/zip_directory.h"

#include "files/archive/archive_util.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <tuple>
#include <vector>

namespace qx {

namespace {

constexpr uint64_t kEndSignature = 0x06054b50, kLocatorSignature = 0x07064b50,
                   kZip64EndSignature = 0x06064b50, kCentralSignature = 0x02014b50,
                   kLocalSignature = 0x04034b50;
constexpr uint64_t kEndRecord = 22, kMaxComment = 0xFFFF, kCentralFixed = 46, kLocalFixed = 30;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint64_t kNoValue32 = 0xFFFFFFFF;
// libzip reads the directory of each end record it finds; past this many entries over all of
// them the archive is refused too.
constexpr uint64_t kMaxEntriesOverAllDirectories = 4 * kArchiveMaxEntries;

uint64_t littleEndian(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

class TArchiveBytes {
public:
    explicit TArchiveBytes(const std::string& path) : m_in(path, std::ios::binary) {
        if (!m_in) return;
        m_in.seekg(0, std::ios::end);
        m_size = static_cast<uint64_t>(std::max<std::streamoff>(m_in.tellg(), 0));
    }
    bool ok() const { return static_cast<bool>(m_in) || m_size > 0; }
    uint64_t size() const { return m_size; }
    bool readAt(uint64_t at, unsigned char* out, uint64_t bytes) {
        if (at > m_size || bytes > m_size - at) return false;
        m_in.clear();
        m_in.seekg(static_cast<std::streamoff>(at));
        return static_cast<bool>(
            m_in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(bytes)));
    }

private:
    std::ifstream m_in;
    uint64_t m_size = 0;
};

struct TDirectory {
    uint64_t offset = 0, size = 0, declared = 0;
    bool zip64 = false;  // libzip stops at the declared count only in a zip64 directory
    bool operator<(const TDirectory& o) const {
        return std::tie(offset, size, declared, zip64) < std::tie(o.offset, o.size, o.declared, o.zip64);
    }
};

class TWalk {
public:
    explicit TWalk(TArchiveBytes& file, std::string* reason) : m_file(file), m_reason(reason) {}

    TZipDirectoryVerdict Directory(const TDirectory& d) {
        if (d.declared > kArchiveMaxEntries) return TZipDirectoryVerdict::TooMany;
        if (d.size > kArchiveMaxDirectoryBytes)
            return tooLarge("its directory spans " + std::to_string(d.size) + " bytes, more than " +
                            std::to_string(kArchiveMaxDirectoryBytes >> 20) + " MB");
        std::vector<unsigned char> bytes(static_cast<size_t>(d.size));
        if (!m_file.readAt(d.offset, bytes.data(), d.size)) return TZipDirectoryVerdict::Within;
        size_t at = 0;
        uint64_t entries = 0;
        // As libzip reads: entry after entry while a whole one is left, up to the declared count
        // only in a zip64 directory; a damaged entry ends its reading (and the archive's opening).
        while (bytes.size() - at >= kCentralFixed) {
            if (d.zip64 && entries == d.declared) break;
            const unsigned char* e = bytes.data() + at;
            if (littleEndian(e, 4) != kCentralSignature) break;
            const uint64_t nameLength = littleEndian(e + 28, 2), extraLength = littleEndian(e + 30, 2),
                           commentLength = littleEndian(e + 32, 2);
            const uint64_t whole = kCentralFixed + nameLength + extraLength + commentLength;
            if (whole > bytes.size() - at) break;
            if (++entries > kArchiveMaxEntries || ++m_entriesRead > kMaxEntriesOverAllDirectories)
                return TZipDirectoryVerdict::TooMany;
            const unsigned char* extra = e + kCentralFixed + nameLength;
            if (!countExtra(extra, extraLength)) return extraTooLarge();
            m_locals.insert(localOffset(e, extra, extraLength));
            at += static_cast<size_t>(whole);
        }
        return TZipDirectoryVerdict::Within;
    }

    // The local headers' extra fields, which libzip reads when asked for a field the central
    // header lacks.
    TZipDirectoryVerdict Locals() {
        std::vector<unsigned char> extra;
        for (const uint64_t at : m_locals) {
            unsigned char header[kLocalFixed];
            if (!m_file.readAt(at, header, kLocalFixed) || littleEndian(header, 4) != kLocalSignature)
                continue;
            const uint64_t nameLength = littleEndian(header + 26, 2),
                           extraLength = littleEndian(header + 28, 2);
            extra.resize(static_cast<size_t>(extraLength));
            if (!m_file.readAt(at + kLocalFixed + nameLength, extra.data(), extraLength)) continue;
            if (!countExtra(extra.data(), extraLength)) return extraTooLarge();
        }
        return TZipDirectoryVerdict::Within;
    }

private:
    bool countExtra(const unsigned char* p, uint64_t bytes) {
        m_extraBytes += bytes;
        for (uint64_t at = 0; at + 4 <= bytes; at += 4 + littleEndian(p + at + 2, 2)) ++m_extraRecords;
        return m_extraBytes <= kArchiveMaxExtraBytes && m_extraRecords <= kArchiveMaxExtraRecords;
    }

    // The entry's local header: the 32-bit offset, or the zip64 field's where that says "see there".
    static uint64_t localOffset(const unsigned char* entry, const unsigned char* extra, uint64_t bytes) {
        const uint64_t offset = littleEndian(entry + 42, 4);
        if (offset != kNoValue32) return offset;
        for (uint64_t at = 0; at + 4 <= bytes;) {
            const uint64_t id = littleEndian(extra + at, 2), length = littleEndian(extra + at + 2, 2);
            if (at + 4 + length > bytes) break;
            if (id == kZip64ExtraId) {
                // Its values come in this order, each only where the fixed field says "see there".
                uint64_t skip = 0;
                if (littleEndian(entry + 24, 4) == kNoValue32) skip += 8;  // uncompressed size
                if (littleEndian(entry + 20, 4) == kNoValue32) skip += 8;  // compressed size
                if (skip + 8 <= length) return littleEndian(extra + at + 4 + skip, 8);
                break;
            }
            at += 4 + length;
        }
        return offset;
    }

    TZipDirectoryVerdict tooLarge(const std::string& why) {
        if (m_reason) *m_reason = "the archive is refused: " + why;
        return TZipDirectoryVerdict::TooLarge;
    }
    TZipDirectoryVerdict extraTooLarge() {
        return tooLarge("the extra fields of its entries take more than " +
                        std::to_string(kArchiveMaxExtraBytes >> 20) + " MB or " +
                        std::to_string(kArchiveMaxExtraRecords) + " records");
    }

    TArchiveBytes& m_file;
    std::string* m_reason;
    uint64_t m_entriesRead = 0;
    uint64_t m_extraBytes = 0, m_extraRecords = 0;
    std::set<uint64_t> m_locals;
};

// The directory each end record of the last 64 KB names, as libzip may read any of them: the
// classic record's and, where a zip64 locator precedes it, the zip64 record's. False with the
// number of end records when there are more than kArchiveMaxEndRecords.
bool directoriesOf(TArchiveBytes& file, std::set<TDirectory>& found, uint64_t& endRecords) {
    endRecords = 0;
    const uint64_t end = file.size();
    if (end < kEndRecord) return true;
    const uint64_t tailAt = end - std::min(end, kEndRecord + kMaxComment);
    std::vector<unsigned char> tail(static_cast<size_t>(end - tailAt));
    if (!file.readAt(tailAt, tail.data(), tail.size())) return true;
    std::vector<uint64_t> records;
    for (size_t at = 0; at + kEndRecord <= tail.size(); ++at)
        if (littleEndian(tail.data() + at, 4) == kEndSignature) records.push_back(at);
    endRecords = records.size();
    if (endRecords > kArchiveMaxEndRecords) return false;
    for (const size_t at : records) {
        const unsigned char* r = tail.data() + at;
        const uint64_t recordAt = tailAt + at;
        // Where a zip64 locator precedes the record, libzip takes the zip64 record's values alone.
        unsigned char locator[20], zip64[56];
        if (recordAt >= sizeof locator && file.readAt(recordAt - sizeof locator, locator, sizeof locator) &&
            littleEndian(locator, 4) == kLocatorSignature &&
            file.readAt(littleEndian(locator + 8, 8), zip64, sizeof zip64) &&
            littleEndian(zip64, 4) == kZip64EndSignature) {
            TDirectory d{littleEndian(zip64 + 48, 8), littleEndian(zip64 + 40, 8),
                         littleEndian(zip64 + 32, 8), true};
            if (d.offset > end || d.size > end - d.offset) d.size = 0;  // unreadable: only its count says
            found.insert(d);
            continue;
        }
        TDirectory classic{littleEndian(r + 16, 4), littleEndian(r + 12, 4), littleEndian(r + 10, 2), false};
        // A directory that would overlap its end record is refused by libzip unread.
        if (classic.offset > recordAt || classic.size > recordAt - classic.offset) classic.size = 0;
        found.insert(classic);
    }
    return true;
}

TZipDirectoryVerdict refused(std::string* reason, const std::string& why) {
    if (reason) *reason = "the archive is refused: " + why;
    return TZipDirectoryVerdict::TooLarge;
}

}  // namespace

TZipDirectoryVerdict CheckZipDirectories(const std::string& path, std::string* reason) {
    TArchiveBytes file(path);
    if (!file.ok()) return TZipDirectoryVerdict::Within;
    std::set<TDirectory> directories;
    uint64_t endRecords = 0;
    if (!directoriesOf(file, directories, endRecords))
        return refused(reason, "its last 64 KB holds " + std::to_string(endRecords) +
                                   " end records, more than " + std::to_string(kArchiveMaxEndRecords));
    // Declared counts first: a million names are refused before any of them is read.
    for (const TDirectory& d : directories)
        if (d.declared > kArchiveMaxEntries) return TZipDirectoryVerdict::TooMany;
    // Then the bytes every directory would cost to read, ours and libzip's, before any is read.
    uint64_t total = 0;
    for (const TDirectory& d : directories) total += std::min(d.size, kArchiveMaxDirectoryBytes + 1);
    if (total > kArchiveMaxDirectoryBytesTotal)
        return refused(reason, "its " + std::to_string(directories.size()) + " directories span " +
                                   std::to_string(total) + " bytes together, more than " +
                                   std::to_string(kArchiveMaxDirectoryBytesTotal >> 20) + " MB");
    TWalk walk(file, reason);
    for (const TDirectory& d : directories)
        if (const auto v = walk.Directory(d); v != TZipDirectoryVerdict::Within) return v;
    return walk.Locals();
}

}  // namespace qx
