// Writer of the packed format. Files are streamed through zlib in chunks, so a file of any size
// needs neither memory for its whole content nor scratch files; the archive itself is written
// under a temporary name and appears only when complete.
#include "base/codepage.h"
#include "base/durable_file.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/archive/archive_util.h"
#include "files/archive/qxzip.h"
#include "files/archive/qxzip_format.h"
#include "files/archive/qxzip_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace qx {

using namespace qxzip_detail;

namespace {

// Buffered output that keeps the checksum of everything from offset 16 on.
class ChecksumWriter {
public:
    explicit ChecksumWriter(DurableFile& f) : m_file(f) { m_buf.reserve(kBufSize); }
    // Adds the bytes to the checksum when they are handed in, not when they reach the file, so
    // sum() also covers what is still buffered. A false return may have lost buffered bytes, so
    // the archive must then be given up.
    bool put(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        // Bytes 0 to 15 stay out of the sum because the checksum itself is stored at 12 to 15 and
        // is filled in last. The 32-byte header put at position 0 gives skip = 16 and adds only
        // its second half.
        if (m_pos < 16) {
            size_t skip = static_cast<size_t>(std::min<uint64_t>(16 - m_pos, n));
            m_sum = ChecksumAdd(m_sum, p + skip, n - skip);
        } else {
            m_sum = ChecksumAdd(m_sum, p, n);
        }
        m_pos += n;
        // Older buffered bytes go out first, so a large block written directly cannot overtake
        // them.
        if (m_buf.size() + n > kBufSize && !flush()) return false;
        if (n >= kBufSize) return m_file.Write(p, n);
        m_buf.insert(m_buf.end(), p, p + n);
        return true;
    }
    bool flush() {
        if (m_buf.empty()) return true;
        bool ok = m_file.Write(m_buf.data(), m_buf.size());
        m_buf.clear();
        return ok;
    }
    uint32_t sum() const { return m_sum; }
    uint64_t pos() const { return m_pos; }

private:
    static constexpr size_t kBufSize = 1 << 20;
    DurableFile& m_file;
    std::vector<uint8_t> m_buf;
    uint64_t m_pos = 0;
    uint32_t m_sum = 0;
};

std::string winSeparators(std::string s) {
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

void putTime(uint8_t* p, int64_t ft) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(static_cast<uint64_t>(ft) >> (8 * i));
}

void report(const TProgressFunc& cb, int pos) {
    if (!cb) return;
    bool cancle = false;  // never consulted
    cb(kPackText, pos, 100, cancle);
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Writes the time record and the disguised zlib stream of one file; z receives the stream size.
bool writeFileRecord(ChecksumWriter& out, const std::string& path, bool chunkProgress,
                     const TProgressFunc& cb, int& chunkPos, int64_t& z, std::string* error) {
    // Taken before the content is read, so that reading it cannot alter the access time being
    // recorded.
    FileTimes times;
    if (!ReadFileTimes(path, times)) {
        if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    FdCloser in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t rec[kTimeRecordSize];
    putTime(rec, UnixToFileTime(times.created));
    putTime(rec + 8, UnixToFileTime(times.accessed));
    putTime(rec + 16, UnixToFileTime(times.modified));
    if (!out.put(rec, sizeof rec)) return false;

    z = 0;
    std::vector<uint8_t> inBuf(cst_qx_chunk_size), outBuf(cst_qx_chunk_size);
    z_stream zs{};
    bool started = false;
    bool ok = true;
    auto readErr = [&] {
        if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    };
    // Emits one chunk of compressed bytes through the substitution table.
    auto emit = [&](size_t n) {
        // Mapping in place is possible because each deflate call starts again at the front of
        // outBuf. z counts compressed bytes, the figure the list needs.
        for (size_t i = 0; i < n; ++i) outBuf[i] = cst_qx_check_bytes[outBuf[i]];
        z += static_cast<int64_t>(n);
        if (!out.put(outBuf.data(), n)) return false;
        if (chunkProgress) {
            chunkPos += 10;
            if (chunkPos > 100) chunkPos = 0;
            report(cb, chunkPos);
        }
        return true;
    };
    for (;;) {
        ssize_t r = ::read(in.fd, inBuf.data(), inBuf.size());
        if (r < 0) {
            if (errno == EINTR) continue;
            ok = readErr();
            break;
        }
        // z stays 0, and on that value the reader creates the file without inflating anything.
        if (r == 0 && !started) break;  // empty file: no stream at all
        if (!started) {
            if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
                if (error) *error = "zlib initialisation failed";
                return false;
            }
            started = true;
        }
        zs.next_in = inBuf.data();
        zs.avail_in = static_cast<uInt>(r);
        int flush = r == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        // A full output buffer means deflate may have more to give, so it is called again. Room
        // left over means the input chunk is used up and inBuf can be refilled.
        do {
            zs.next_out = outBuf.data();
            zs.avail_out = static_cast<uInt>(outBuf.size());
            rc = deflate(&zs, flush);
            size_t have = outBuf.size() - zs.avail_out;
            if (have > 0 && !emit(have)) {
                ok = false;
                break;
            }
        } while (zs.avail_out == 0 && rc != Z_STREAM_END);
        if (!ok || r == 0) break;
    }
    if (started) deflateEnd(&zs);
    // The compressed size is known only after the whole file has been streamed. The reader's
    // parseCount refuses larger numbers, so such a record could not be read back.
    if (ok && z > std::numeric_limits<int32_t>::max()) {
        if (error) *error = path + " is too large for the packed format";
        ok = false;
    }
    return ok;
}

}  // namespace

// Writes the header, one record per file, the 16-byte password digest and the compressed list,
// then the header again with its real sizes. a_list[0] is the base folder; every later item is a
// full path marked '-' for a folder or '+' for a file. The target is committed only after all of
// that.
bool zip_file_list(const std::string& zip_fname, const std::string& password,
                   const std::vector<std::string>& a_list, const TProgressFunc& Callback,
                   std::string* error) {
    if (a_list.empty()) {
        if (error) *error = "nothing to pack";
        return false;
    }
    try {
        DurableFile file;
        if (!file.Open(zip_fname, error)) return false;
        ChecksumWriter out(file);
        auto writeFail = [&] {
            if (error && error->empty()) *error = "cannot write " + zip_fname + ": " + std::strerror(errno);
            return false;
        };

        // Holds the place until the sizes and checksum are known. k1 to k3 must already have their
        // final values, because bytes 16 to 31 enter the sum here and are not summed again when
        // the header is rewritten.
        TQX_File_Head head;
        head.fsign = cst_qx_sign;
        uint8_t hb[cst_qx_head_size];
        EncodeHead(head, hb);
        if (!out.put(hb, sizeof hb)) return writeFail();

        std::string listText;
        auto addLine = [&](const std::string& utf8Line) {
            std::string ansi;
            if (!tryToAnsi(utf8Line, ansi)) {
                if (error) *error = "name cannot be written in the ANSI code page: " + utf8Line;
                return false;
            }
            listText += ansi;
            listText += "\r\n";
            return true;
        };
        // The base line carries no offset or size. The reader strips this text from the front of
        // each later path, so those paths must begin with it.
        if (!addLine(winSeparators(a_list[0]))) return false;

        const size_t n = a_list.size();
        // Offset of the next record from the start of the data region. A first file packing to z =
        // 100 gets offset 0, and the next one starts at 100 + 24 = 124.
        int64_t A = 0;
        int chunkPos = 0;
        for (size_t i = 1; i < n; ++i) {
            report(Callback, n < 3 ? 10 : static_cast<int>(std::lround(100.0 * static_cast<double>(i) / n)));
            const std::string& entry = a_list[i];
            if (entry.size() < 2 || (entry[0] != '-' && entry[0] != '+')) {
                if (error) *error = "malformed entry: " + entry;
                return false;
            }
            std::string path = entry.substr(1);
            if (entry[0] == '-') {
                if (!addLine("0,0,-" + winSeparators(path))) return false;
                continue;
            }
            int64_t z = 0;
            // With a single entry this loop reports just once, so further progress then comes from
            // the chunks.
            if (!writeFileRecord(out, path, n == 2, Callback, chunkPos, z, error)) {
                if (error && error->empty()) writeFail();
                return false;
            }
            // The line follows the record because z is not known earlier, and A must still be the
            // record's own start.
            if (!addLine(std::to_string(A) + "," + std::to_string(z) + ",+" + winSeparators(path)))
                return false;
            A += z + kTimeRecordSize;
            // The header stores the region's size as int32_t, so checking here keeps the cast to
            // fsize below lossless.
            if (A > std::numeric_limits<int32_t>::max()) {
                if (error) *error = "the files are too large for one archive of the packed format";
                return false;
            }
        }

        // The digest is not counted in A; the reader looks for it at 32 + fsize, and for the list
        // 16 bytes after that.
        std::string digest = PasswordDigest(password);
        if (digest.size() != 16) {
            if (error) *error = "the password digest cannot be computed";
            return false;
        }
        if (!out.put(digest.data(), digest.size())) return writeFail();

        uLongf packed = compressBound(static_cast<uLong>(listText.size()));
        std::vector<uint8_t> listBuf(packed);
        if (compress2(listBuf.data(), &packed, reinterpret_cast<const Bytef*>(listText.data()),
                      static_cast<uLong>(listText.size()), Z_BEST_SPEED) != Z_OK ||
            packed > static_cast<uLongf>(std::numeric_limits<int32_t>::max())) {
            if (error) *error = "the file list cannot be compressed";
            return false;
        }
        // The flush must come before WriteAt: in a small archive the placeholder header is still
        // buffered and would otherwise be written after the final one.
        if (!out.put(listBuf.data(), packed) || !out.flush()) return writeFail();

        head.fsize = static_cast<int32_t>(A);
        head.flist = static_cast<int32_t>(packed);
        head.fchek = out.sum();
        EncodeHead(head, hb);
        if (!file.WriteAt(0, hb, sizeof hb)) return writeFail();
        if (!file.Commit(nullptr, nullptr, false)) return writeFail();
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

// Appends to flist, so a base folder the caller has put there stays first. For "/data/" and a file
// a/b.txt the new item is "+/data/a/b.txt".
bool qx_get_dir_list(const std::string& f_dir, std::vector<std::string>& flist, std::string* error) {
    std::string dir = f_dir;
    if (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    std::vector<TreeItem> items;
    if (!WalkTreeSorted(dir, items, error)) return false;
    const std::string prefix = dir == "/" ? "" : dir;
    for (const TreeItem& it : items) flist.push_back((it.isDir ? "-" : "+") + prefix + "/" + it.rel);
    return true;
}

bool qx_compress_directory(const std::string& st_directory, const std::string& qx_fname,
                           const std::string& password, const TProgressFunc& Callback, std::string* error) {
    struct stat st {};
    if (st_directory.empty() || ::stat(st_directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = "no such folder: " + st_directory;
        return false;
    }
    std::vector<std::string> list{st_directory};
    if (!qx_get_dir_list(st_directory, list, error)) return false;
    return zip_file_list(qx_fname, password, list, Callback, error);
}

bool qx_compress_one_file(const std::string& st_fname, const std::string& qx_fname,
                          const std::string& password, const TProgressFunc& Callback, std::string* error) {
    struct stat st {};
    if (::stat(st_fname.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = "no such file: " + st_fname;
        return false;
    }
    // The containing folder serves as the base, so the entry unpacks under its bare file name. The
    // list has two items, which turns on progress by chunk.
    return zip_file_list(qx_fname, password, {ExtractFilePath(st_fname), "+" + st_fname}, Callback, error);
}

}  // namespace qx
