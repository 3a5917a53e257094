#pragma once
// The growing recording: the audio thread appends while the window draws from it and the
// auto-save worker copies segments out of it. Storage is a list of fixed-size chunks, so an
// append never moves bytes already written; every access takes the lock and readers get copies.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qx::platform {

class CaptureBuffer {
public:
    explicit CaptureBuffer(size_t chunkBytes = 64 * 1024);
    CaptureBuffer(const CaptureBuffer&) = delete;
    CaptureBuffer& operator=(const CaptureBuffer&) = delete;

    void Append(const char* data, size_t bytes);
    void Append(const std::string& bytes) { Append(bytes.data(), bytes.size()); }
    // Writes over bytes already held (a header being completed); false when out of range.
    bool Overwrite(size_t offset, const char* data, size_t bytes);
    // Up to `bytes` bytes from `offset` (fewer at the end, none past it).
    std::string Read(size_t offset, size_t bytes) const;
    // Everything held.
    std::string Snapshot() const;
    size_t Size() const;
    bool Empty() const { return Size() == 0; }
    void Clear();
    // Replaces everything with these bytes.
    void Assign(const std::string& bytes);

private:
    void appendLocked(const char* data, size_t bytes);

    const size_t m_chunk;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<char[]>> m_chunks;
    size_t m_size = 0;
};

}  // namespace qx::platform
