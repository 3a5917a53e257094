/*
 * Worker threads take files in list order, deflate each in memory and leave the results in m_jobs;
 * the archive's thread waits for them in the source callback, copies the bytes out and releases
 * them. m_mutex guards the jobs, both counters and the stop flag, and m_changed wakes either side
 * after a change. Releases move the window that holds the workers back, so entries must be opened
 * and closed in list order: with eight unreleased jobs ahead of it, a later one would not be
 * started and the archive would wait for ever.
 */
#include "files/archive/deflate_ahead.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

namespace qx {

namespace {

// Jobs done or under way whose bytes the archive has not yet taken: with kMaxBytes, at most this
// many times 4 MB of packed data waits in memory, besides each worker's file being compressed.
constexpr size_t kAhead = 8;
constexpr unsigned kMostWorkers = 4;

}  // namespace

// State of one libzip source. It belongs to libzip once the source is made and is deleted by the
// free command. The released flag keeps a source from counting its release twice.
struct DeflateAhead::Reader {
    DeflateAhead* owner = nullptr;
    size_t index = 0;
    const Job* job = nullptr;  // while open
    Job again;                 // a second reading, after the shared bytes were let go
    uint64_t pos = 0;
    bool released = false;
    zip_error_t error{};
};

DeflateAhead::DeflateAhead(std::vector<File> files, int level)
    : m_files(std::move(files)), m_level(level), m_jobs(m_files.size()) {
    // hardware_concurrency may return 0 when the number is unknown. An empty file list still gives
    // no workers.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min<size_t>({cores, kMostWorkers, m_files.size()});
    try {
        // Workers may start before the constructor ends, so the files and the job list are already
        // in place and m_jobs is not resized afterwards.
        for (size_t i = 0; i < workers; ++i) m_workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for, or none: wait() then compresses on the archive's thread.
    }
}

DeflateAhead::~DeflateAhead() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock, so a worker that has just tested the condition cannot miss the
        // wake-up and sleep on. A file being compressed is finished before its worker sees the
        // flag.
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& t : m_workers) t.join();
}

void DeflateAhead::work() {
    for (;;) {
        size_t i;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // With nothing released, files 0 to 7 may be taken; the first release admits file 8.
            // The other two conditions let a worker wake to leave.
            m_changed.wait(
                lock, [&] { return m_stop || m_next >= m_files.size() || m_next < m_released + kAhead; });
            if (m_stop || m_next >= m_files.size()) return;
            i = m_next++;
        }
        // Done without the lock, so workers run side by side. Index i belongs to this worker alone
        // because m_next was advanced under the lock.
        Job job = compress(m_files[i]);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            job.done = true;
            m_jobs[i] = std::move(job);
        }
        // All are woken because the archive's thread and idle workers wait on the same condition.
        m_changed.notify_all();
    }
}

DeflateAhead::Job DeflateAhead::compress(const File& f) const {
    // No exception may leave a worker or libzip's callback: want of memory is the entry's failure.
    try {
        return compressFile(f);
    } catch (const std::bad_alloc&) {
        Job job;
        job.error = ZIP_ER_MEMORY;
        return job;
    }
}

DeflateAhead::Job DeflateAhead::compressFile(const File& f) const {
    Job job;
    auto fail = [&](int code) {
        job.error = code;
        // errno is read here, so each caller must have it set to the right value first, and
        // restore it if close may have changed it.
        job.errnoValue = errno;
        job.packed.clear();
        return std::move(job);
    };
    const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(ZIP_ER_OPEN);
    // The whole file: it may have grown since the walk, so read to its end.
    std::string plain;
    // The extra byte lets the end be seen without growing: a file of 100 bytes gets room for 101,
    // the first read usually takes 100 and the next returns 0.
    plain.resize(static_cast<size_t>(f.size) + 1);
    size_t have = 0;
    for (;;) {
        if (have == plain.size()) {
            // Stops a file that keeps growing. From 4 MB plus one byte the buffer doubles once,
            // and filling that too gives EFBIG. The bound also keeps the sizes within zlib's
            // 32-bit counters.
            if (plain.size() > kMaxBytes * 2) {
                ::close(fd);
                errno = EFBIG;
                return fail(ZIP_ER_READ);
            }
            plain.resize(plain.size() * 2);
        }
        const ssize_t n = ::read(fd, plain.data() + have, plain.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return fail(ZIP_ER_READ);
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    plain.resize(have);
    // The size and checksum come from the bytes read, not from the walk, so they agree with the
    // packed data if the file has changed since.
    job.size = have;
    job.crc = static_cast<uint32_t>(crc32_z(0L, reinterpret_cast<const Bytef*>(plain.data()), plain.size()));

    z_stream z{};
    // Raw deflate (no zlib header), as a zip entry holds it; the usual window and memory level.
    if (deflateInit2(&z, m_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        errno = ENOMEM;
        return fail(ZIP_ER_MEMORY);
    }
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete;
    // any result but Z_STREAM_END is an error.
    job.packed.resize(deflateBound(&z, static_cast<uLong>(plain.size())));
    z.next_in = reinterpret_cast<Bytef*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(job.packed.data());
    z.avail_out = static_cast<uInt>(job.packed.size());
    const int rc = deflate(&z, Z_FINISH);
    const uLong packed = z.total_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) {
        errno = 0;
        return fail(ZIP_ER_ZLIB);
    }
    job.packed.resize(packed);
    job.packedSize = packed;
    return job;
}

// The reference stays good after the lock is gone: the list keeps its size, and a finished job is
// changed only by release.
const DeflateAhead::Job& DeflateAhead::wait(size_t i) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Without workers nobody else would do the job, so it is compressed here. Holding the lock
    // then delays no one.
    if (m_workers.empty() && !m_jobs[i].done) {
        m_jobs[i] = compress(m_files[i]);
        m_jobs[i].done = true;
    }
    m_changed.wait(lock, [&] { return m_jobs[i].done; });
    return m_jobs[i];
}

void DeflateAhead::release(size_t i) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping with an empty string gives the memory back, which clear() need not do. Size,
        // checksum and packed size stay for later stat calls.
        std::string().swap(m_jobs[i].packed);
        ++m_released;
    }
    m_changed.notify_all();
}

zip_source_t* DeflateAhead::Source(zip_t* archive, size_t i) {
    auto* r = new Reader;
    r->owner = this;
    r->index = i;
    zip_error_init(&r->error);
    zip_source_t* s = zip_source_function(archive, callback, r);
    if (!s) {
        // libzip has not taken the reader when no source was made, so it is freed here.
        zip_error_fini(&r->error);
        delete r;
    }
    return s;
}

zip_int64_t DeflateAhead::callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* r = static_cast<Reader*>(state);
    DeflateAhead& owner = *r->owner;
    switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_OPEN: {
        // libzip reads an entry once; should it read one again, compress it again here.
        if (r->released) r->again = owner.compress(owner.m_files[r->index]);
        // A first reading uses the shared job and may block until a worker finishes it. A later
        // one uses the reader's own copy, since the shared bytes are gone.
        const Job& job = r->released ? r->again : owner.wait(r->index);
        if (job.error != 0) {
            zip_error_set(&r->error, job.error, job.errnoValue);
            return -1;
        }
        r->job = &job;
        r->pos = 0;
        return 0;
    }
    case ZIP_SOURCE_READ: {
        if (!r->job) {
            zip_error_set(&r->error, ZIP_ER_INTERNAL, 0);
            return -1;
        }
        // At the end the remainder is 0, and returning 0 tells libzip that the data is complete.
        const uint64_t n = std::min<uint64_t>(len, r->job->packed.size() - r->pos);
        std::memcpy(data, r->job->packed.data() + r->pos, static_cast<size_t>(n));
        r->pos += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
        r->job = nullptr;
        // Drops the bytes of a repeated reading; on a first reading this is already empty.
        std::string().swap(r->again.packed);
        if (!r->released) {
            r->released = true;
            owner.release(r->index);
        }
        return 0;
    case ZIP_SOURCE_STAT: {
        if (len < sizeof(zip_stat_t)) return -1;
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        const File& f = owner.m_files[r->index];
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
        st->size = f.size;
        // Naming deflate as the method marks the data as already compressed, so libzip can copy it
        // into the entry without deflating it again.
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->mtime = f.mtime;
        {
            // Once compressed, the sizes and checksum are those of what was read.
            std::lock_guard<std::mutex> lock(owner.m_mutex);
            const Job& job = owner.m_jobs[r->index];
            // Before the job is done the walk's size stands and no checksum or packed size is
            // claimed. The lock is needed because a worker may be storing this job at the same
            // moment.
            if (job.done && job.error == 0) {
                st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
                st->size = job.size;
                st->crc = job.crc;
                st->comp_size = job.packedSize;
            }
        }
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&r->error, data, len);
    case ZIP_SOURCE_FREE:
        // A source freed without ever being closed still has to count as released, or the window
        // would stay one place short for the remaining files.
        if (!r->released) {
            r->released = true;
            owner.release(r->index);
        }
        zip_error_fini(&r->error);
        delete r;
        return 0;
    default: zip_error_set(&r->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

}  // namespace qx
