/*
 * Stores a growing run of bytes in chunks of equal size, so that appending never moves what is
 * already there. Byte p lies in chunk p / m_chunk at p % m_chunk, and appending, overwriting and
 * reading all walk this layout piece by piece. One mutex guards chunks and size together, so one
 * thread can append while another reads.
 */
#include "platform/audio/capture_buffer.h"

#include <algorithm>
#include <cstring>

namespace qx::platform {

// At least 1, since every offset is divided by it.
CaptureBuffer::CaptureBuffer(size_t chunkBytes) : m_chunk(std::max<size_t>(chunkBytes, 1)) {}

// The caller holds m_mutex. With chunks of 4 and 3 bytes stored, 6 more go in as pieces of 1, 4
// and 1.
void CaptureBuffer::appendLocked(const char* data, size_t bytes) {
    while (bytes > 0) {
        const size_t inChunk = m_size % m_chunk;
        // True when the stored bytes fill all the chunks exactly, and at the very start.
        if (inChunk == 0 && m_size / m_chunk == m_chunks.size())
            m_chunks.push_back(std::make_unique<char[]>(m_chunk));
        const size_t n = std::min(bytes, m_chunk - inChunk);
        std::memcpy(m_chunks[m_size / m_chunk].get() + inChunk, data, n);
        m_size += n;
        data += n;
        bytes -= n;
    }
}

void CaptureBuffer::Append(const char* data, size_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    appendLocked(data, bytes);
}

bool CaptureBuffer::Overwrite(size_t offset, const char* data, size_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Written as a subtraction because offset + bytes could wrap around. A range past the end is
    // refused whole, before anything is written.
    if (offset > m_size || bytes > m_size - offset) return false;
    while (bytes > 0) {
        const size_t inChunk = offset % m_chunk;
        const size_t n = std::min(bytes, m_chunk - inChunk);
        std::memcpy(m_chunks[offset / m_chunk].get() + inChunk, data, n);
        offset += n;
        data += n;
        bytes -= n;
    }
    return true;
}

std::string CaptureBuffer::Read(size_t offset, size_t bytes) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    if (offset >= m_size) return out;
    bytes = std::min(bytes, m_size - offset);
    out.resize(bytes);
    size_t done = 0;
    while (done < bytes) {
        const size_t inChunk = offset % m_chunk;
        const size_t n = std::min(bytes - done, m_chunk - inChunk);
        std::memcpy(out.data() + done, m_chunks[offset / m_chunk].get() + inChunk, n);
        offset += n;
        done += n;
    }
    return out;
}

// Locks twice, in turn: bytes appended in between are left out, and after a Clear in between Read
// returns what is left.
std::string CaptureBuffer::Snapshot() const { return Read(0, Size()); }

size_t CaptureBuffer::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_size;
}

void CaptureBuffer::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chunks.clear();
    m_size = 0;
}

void CaptureBuffer::Assign(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chunks.clear();
    m_size = 0;
    // Uses appendLocked because the mutex is already held, so readers see the old content or the
    // new, not a mix.
    appendLocked(bytes.data(), bytes.size());
}

}  // namespace qx::platform
