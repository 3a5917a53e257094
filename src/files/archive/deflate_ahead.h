#pragma once
// Files of a zip archive compressed ahead of the writer on worker threads. Compression is nearly
// all the time packing takes, and libzip compresses one entry after the other on the thread that
// closes the archive; here up to four files are compressed at once (each in memory, so only files
// up to kMaxBytes) while the archive takes them, in its order, as raw deflate data. A file that
// cannot be read or compressed fails its entry, and so the archive, as libzip's own reading would.
#include <zip.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qx {

class DeflateAhead {
public:
    // Larger files are left to libzip, which streams them.
    static constexpr uint64_t kMaxBytes = 4u << 20;

    struct File {
        std::string path;
        uint64_t size = 0;  // as the walk saw it
        time_t mtime = 0;
    };

    // Compresses the files at the zlib level given, in the order given, which must be the order in
    // which the archive writes them.
    DeflateAhead(std::vector<File> files, int level);
    ~DeflateAhead();  // stops the workers and waits for them
    DeflateAhead(const DeflateAhead&) = delete;
    DeflateAhead& operator=(const DeflateAhead&) = delete;

    // A source for file i (its index in the constructor's list) that reads as deflate data; the
    // archive must not outlive this object. nullptr when libzip cannot make one.
    zip_source_t* Source(zip_t* archive, size_t i);

private:
    struct Job {
        bool done = false;
        std::string packed;  // raw deflate data, dropped once the archive has copied it
        uint64_t size = 0;
        uint32_t crc = 0;
        uint64_t packedSize = 0;
        int error = 0;  // a libzip code (with errnoValue) when the file could not be compressed
        int errnoValue = 0;
    };
    struct Reader;
    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd);

    void work();
    Job compress(const File& f) const;
    Job compressFile(const File& f) const;
    // Waits until job i is done; its result (the bytes stay until release).
    const Job& wait(size_t i);
    void release(size_t i);

    std::vector<File> m_files;
    int m_level;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Job> m_jobs;
    size_t m_next = 0;      // the next file a worker takes
    size_t m_released = 0;  // how many jobs' bytes the archive has let go
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

}  // namespace qx
