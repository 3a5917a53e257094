#pragma once
// The central directories of a zip archive, walked in our own code before libzip opens it.
// libzip reads the directory of every end record in the archive's last 64 KB, keeps reading
// entries past the count an end record declares while its directory has bytes left (Info-ZIP
// stores the count modulo 65536), and keeps each extra-field record as an object of its own, so a
// crafted directory costs time and memory before any count is known. The walk reads each
// directory once, stops at the bounds below whatever the end record says, and holds no more than
// the directory's bytes.
#include <cstdint>
#include <string>

namespace qx {

// The most bytes one central directory may span: ten thousand entries with long names.
constexpr uint64_t kArchiveMaxDirectoryBytes = 16ull << 20;
// The end records in the archive's last 64 KB: libzip reads the directory each one names, so a
// tail packed with end records is refused before any is read. A real archive has one, two where
// it ends with a stored archive.
constexpr uint64_t kArchiveMaxEndRecords = 4;
// The directories of all end records together, each counted once: two of the largest.
constexpr uint64_t kArchiveMaxDirectoryBytesTotal = 2 * kArchiveMaxDirectoryBytes;
// The extra fields of all entries together, central and local headers counted: their bytes and
// their records (real packages carry one or two short records an entry).
constexpr uint64_t kArchiveMaxExtraBytes = 8ull << 20;
constexpr uint64_t kArchiveMaxExtraRecords = 160000;

enum class TZipDirectoryVerdict {
    Within,    // every directory within the bounds (or none found: libzip says what is wrong)
    TooMany,   // more entries than kArchiveMaxEntries, declared or read
    TooLarge,  // the end records, a directory, all directories or the extra fields past their
               // bounds; reason says which
};

TZipDirectoryVerdict CheckZipDirectories(const std::string& path, std::string* reason);

}  // namespace qx
