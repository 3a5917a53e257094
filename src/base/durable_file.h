#pragma once
// Durable writes: a temporary name in the same folder, fsync, rename over the target, fsync of
// the folder. Until the rename the target keeps its old content; a failure after it is reported
// as such (the new content is in place but may not survive a power cut).
//
// Temporary names are ".<name>.<pid>.<random>.qxtmp". A process killed while writing leaves
// one behind; the first write of a later process into that folder removes those whose process
// no longer runs.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>

namespace qx {

// A file written under a temporary name beside its target and renamed over it on Commit, so a
// failed or interrupted write never leaves a short file under the real name.
class DurableFile {
public:
    DurableFile() = default;
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;
    ~DurableFile();  // aborts an uncommitted file

    // keepMode: the temporary file takes the target's permission bits when the target exists.
    [[nodiscard]] bool Open(const std::string& target, std::string* error = nullptr, bool keepMode = false);
    [[nodiscard]] bool Write(const void* data, size_t size, std::string* error = nullptr);
    [[nodiscard]] bool Write(std::string_view bytes, std::string* error = nullptr) {
        return Write(bytes.data(), bytes.size(), error);
    }
    [[nodiscard]] bool WriteAt(uint64_t offset, const void* data, size_t size, std::string* error = nullptr);
    // Sets the times given (nullptr leaves one as it is), flushes the data when durable, closes
    // and renames over the target, then flushes the folder when durable. On failure before the
    // rename the temporary file is removed and the target is untouched; Replaced() tells whether
    // the rename happened.
    [[nodiscard]] bool Commit(const timespec* accessed = nullptr, const timespec* modified = nullptr,
                              bool durable = true, std::string* error = nullptr);
    void Abort();

    bool IsOpen() const { return m_fd >= 0; }
    bool Replaced() const { return m_replaced; }
    const std::string& target() const { return m_target; }
    const std::string& tempName() const { return m_temp; }

private:
    std::string m_target, m_temp;
    int m_fd = -1;
    bool m_replaced = false;
};

// The whole of bytes through a DurableFile, keeping the target's permission bits. False with a
// reason in *error on any failure; the reason says whether the target already holds the new
// content.
[[nodiscard]] bool WriteFileDurable(const std::string& path, std::string_view bytes,
                                    std::string* error = nullptr);
// Renames src over dst and fsyncs dst's folder (src and dst on one file system).
[[nodiscard]] bool RenameDurable(const std::string& src, const std::string& dst,
                                 std::string* error = nullptr);
[[nodiscard]] bool FsyncDirectory(const std::string& dir);
[[nodiscard]] bool FsyncFile(const std::string& path);

constexpr uint64_t kReadUnbounded = std::numeric_limits<uint64_t>::max();

// Whole file into memory. False with a reason when it cannot be opened, is a folder, holds more than
// maxBytes, or a read fails part-way (out is then empty).
[[nodiscard]] bool ReadFileBytes(const std::string& path, std::string& out, std::string* error = nullptr,
                                 uint64_t maxBytes = kReadUnbounded);

// Removes the temporary files of the pattern above left in dir by processes that no longer run.
// Called by Open once per folder and process; exposed for tests.
void RemoveStaleTemporaries(const std::string& dir);

}  // namespace qx
