// Reader of the packed format. Every check that can fail before a byte is written runs first:
// the header checks in the routine's order, then the whole list (its bounds, line syntax, record
// bounds, entry names), so a refused archive leaves the target folder untouched.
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
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace qx {

using namespace qxzip_detail;

namespace {

enum class Check { Sign, Password, Verify };

struct QxEntry {
    bool isDir = false;
    int64_t o = 0, z = 0;
    std::string upperPath;  // full path, "\" separated, ASCII upper case: what masks are matched on
    std::string rel;        // "/" separated, empty for the base folder itself
};

class QxArchive {
public:
    ~QxArchive() {
        if (m_fd >= 0) ::close(m_fd);
    }

    int32_t open(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) return cst_qx_error_source;
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) return cst_qx_error_source;
        m_size = static_cast<uint64_t>(st.st_size);
        uint8_t hb[cst_qx_head_size];
        if (m_size >= cst_qx_head_size && readAt(0, hb, sizeof hb)) {
            m_head = DecodeHead(hb);
            m_headOk = true;
        }
        return cst_qx_ok;
    }

    int32_t check(Check c, const std::string& password) {
        switch (c) {
        case Check::Sign: return m_headOk && m_head.fsign == cst_qx_sign ? cst_qx_ok : cst_qx_error_code;
        case Check::Password: {
            std::string stored(16, '\0');
            // A head whose sizes do not fit the file is damage, not a wrong password.
            if (!m_headOk || m_head.fsize < 0 || dataEnd() + 16 > m_size ||
                !readAt(dataEnd(), stored.data(), stored.size()))
                return cst_qx_error_data;
            return stored == PasswordDigest(password) ? cst_qx_ok : cst_qx_error_password;
        }
        case Check::Verify: return m_headOk && checksum() == m_head.fchek ? cst_qx_ok : cst_qx_error_verify;
        }
        return cst_qx_error_code;
    }

    // Inflates the list a chunk at a time and checks each line as soon as it is whole, so a list
    // is refused at the first line past a bound, whatever it inflates to. 9 for damage or a list
    // past its bounds (FailReason says which), 8 for an unsafe name.
    int32_t readList() {
        if (!m_headOk || m_head.fsize < 0 || m_head.flist <= 0 || m_head.flist > cst_max_memf_size)
            return cst_qx_error_data;
        const uint64_t listAt = dataEnd() + 16;
        if (listAt + static_cast<uint64_t>(m_head.flist) > m_size) return cst_qx_error_data;
        TListLines lines(*this);
        if (!inflateList(listAt, static_cast<uint64_t>(m_head.flist), lines)) return cst_qx_error_data;
        if (!lines.Finish()) return cst_qx_error_data;
        return lines.FirstError();
    }

    // Writes one file entry to target; 9 for damaged data, 10 when the target cannot be written.
    int32_t extract(const QxEntry& e, const std::string& target, const std::function<void()>& afterChunk) {
        uint8_t rec[kTimeRecordSize];
        if (!readAt(kDataStart + static_cast<uint64_t>(e.o), rec, sizeof rec)) return cst_qx_error_data;
        DurableFile out;
        if (!out.Open(target)) return cst_qx_error_write;
        if (e.z > 0) {
            // Deflate cannot expand more than about 1032 to 1; anything beyond is not a stream
            // the writer made. The whole archive is held to its expansion cap, and writing stops
            // before the target's file system is full.
            uint64_t cap = std::min<uint64_t>(static_cast<uint64_t>(e.z) * 1040 + 4096, kArchiveMaxEntrySize);
            const uint64_t total = ArchiveExpansionCap(m_size);
            cap = std::min(cap, total - std::min(total, m_inflated));
            if (m_free == 0) m_free = FreeBytes(ExtractFilePath(target));
            const uint64_t space = m_free - std::min(m_free, m_inflated);
            int32_t rc = inflateRecord(e, out, cap, space, afterChunk);
            if (rc != cst_qx_ok) return rc;
        }
        timespec at{}, mt{};
        bool hasAt = FileTimeToUnix(readTime(rec + 8), at);
        bool hasMt = FileTimeToUnix(readTime(rec + 16), mt);
        if (!out.Commit(hasAt ? &at : nullptr, hasMt ? &mt : nullptr, false)) return cst_qx_error_write;
        return cst_qx_ok;
    }

    const std::vector<QxEntry>& entries() const { return m_entries; }
    size_t lineCount() const { return m_lineCount; }

private:
    static std::string winSeparators(std::string s) {
        std::replace(s.begin(), s.end(), '/', '\\');
        return s;
    }
    static int64_t readTime(const uint8_t* p) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
        return static_cast<int64_t>(v);
    }
    static bool parseCount(const std::string& s, int64_t& out) {
        if (s.empty() || s.size() > 10) return false;
        out = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return out <= std::numeric_limits<int32_t>::max();
    }
    // The list's lines, each taken as it completes: line 0 is the base folder, every further
    // non-blank line an entry. Counting stops the read at the first line past a bound; a line
    // that is wrong is remembered (the first one decides the result) and the rest only counted.
    class TListLines {
    public:
        explicit TListLines(QxArchive& a) : m_a(a) {}
        bool Add(const char* p, size_t n) {
            m_bytes += n;
            if (m_bytes > kQxListMaxBytes)
                return refuse("its file list inflates to more than " + std::to_string(kQxListMaxBytes >> 20) +
                              " MB");
            while (n > 0) {
                const char* nl = static_cast<const char*>(std::memchr(p, '\n', n));
                const size_t take = nl ? static_cast<size_t>(nl - p) : n;
                if (m_line.size() + take > kQxListMaxLineBytes)
                    return refuse("line " + std::to_string(m_a.m_lineCount + 1) +
                                  " of its file list is longer than " + std::to_string(kQxListMaxLineBytes) +
                                  " bytes");
                m_line.append(p, take);
                if (!nl) break;
                if (!line()) return false;
                p = nl + 1;
                n -= take + 1;
            }
            return true;
        }
        // The last line needs no line end.
        bool Finish() {
            if (!m_line.empty() && !line()) return false;
            return m_a.m_lineCount > 0;
        }
        int32_t FirstError() const { return m_error; }

    private:
        bool refuse(const std::string& why) {
            FailReason() = why;
            return false;
        }
        bool line() {
            if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
            if (++m_a.m_lineCount > kArchiveMaxEntries + 1)
                return refuse("its file list has more than " + std::to_string(kArchiveMaxEntries) +
                              " entries");
            if (m_a.m_lineCount == 1) {
                m_base = winSeparators(fromAnsi(m_line));
            } else if (m_error == cst_qx_ok && !m_line.empty()) {  // a stray blank line carries nothing
                m_error = m_a.entry(m_line, m_base, m_claimed);
            }
            m_line.clear();
            return true;
        }

        QxArchive& m_a;
        std::string m_line, m_base;
        uint64_t m_bytes = 0;
        int64_t m_claimed = 0;
        int32_t m_error = cst_qx_ok;
    };

    // One entry line into the list: 9 for a malformed line or a record outside the data, 8 for an
    // unsafe name.
    int32_t entry(const std::string& line, const std::string& base, int64_t& claimed) {
        QxEntry e;
        size_t c1 = line.find(',');
        size_t c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
        if (c2 == std::string::npos || c2 + 1 >= line.size()) return cst_qx_error_data;
        if (!parseCount(line.substr(0, c1), e.o) || !parseCount(line.substr(c1 + 1, c2 - c1 - 1), e.z))
            return cst_qx_error_data;
        char sign = line[c2 + 1];
        if (sign != '+' && sign != '-') return cst_qx_error_data;
        e.isDir = sign == '-';
        std::string path = winSeparators(fromAnsi(line.substr(c2 + 2)));
        if (!e.isDir) {
            // Each record must lie inside the data region, and together they cannot claim
            // more than it holds: a record is not inflated twice.
            if (e.o + kTimeRecordSize + e.z > m_head.fsize) return cst_qx_error_data;
            claimed += kTimeRecordSize + e.z;
            if (claimed > m_head.fsize) return cst_qx_error_data;
        }
        if (!StartsText(base, path)) return cst_qx_error_entry;
        std::string rest = path.substr(base.size());
        if (!rest.empty() && rest[0] != '\\' && !base.empty() && base.back() != '\\')
            return cst_qx_error_entry;
        while (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
        if (!rest.empty()) {
            auto safe = SafeEntryPath(rest);
            if (!safe) return cst_qx_error_entry;
            e.rel = *safe;
        } else if (!e.isDir) {
            return cst_qx_error_entry;
        }
        e.upperPath = UpperCase(path);
        m_entries.push_back(std::move(e));
        return cst_qx_ok;
    }

    // Reads the packed list at `at` in chunks and inflates it into lines; false when the stream
    // is damaged or the lines refuse it.
    bool inflateList(uint64_t at, uint64_t size, TListLines& lines) const {
        const auto add = [&](const uint8_t* data, size_t n) {
            return lines.Add(reinterpret_cast<const char*>(data), n);
        };
        return inflateAt(at, size, false, add, {}) != TInflated::Damaged;
    }

    int32_t inflateRecord(const QxEntry& e, DurableFile& out, uint64_t cap, uint64_t space,
                          const std::function<void()>& afterChunk) {
        uint64_t written = 0;
        int32_t result = cst_qx_error_data;
        const auto write = [&](const uint8_t* data, size_t n) {
            written += n;
            if (written > cap) return false;  // more than the entry claims: damaged
            if (written > space || !out.Write(data, n)) {
                result = cst_qx_error_write;
                return false;
            }
            return true;
        };
        const TInflated end = inflateAt(kDataStart + static_cast<uint64_t>(e.o) + kTimeRecordSize,
                                        static_cast<uint64_t>(e.z), true, write, afterChunk);
        m_inflated += written;
        // The stream must end exactly where the record does.
        return end == TInflated::EndedWithTheBytes ? cst_qx_ok : result;
    }

    enum class TInflated { Damaged, Ended, EndedWithTheBytes };

    // Inflates the zlib stream in the `size` bytes at `at`, read a chunk at a time (each byte
    // mapped through cst_qx_raw_bytes first when masked): each piece of output goes to sink, which
    // stops the stream by returning false, and afterChunk runs after each chunk inflated. Damaged
    // when the stream is, stops or does not end within the bytes.
    TInflated inflateAt(uint64_t at, uint64_t size, bool masked,
                        const std::function<bool(const uint8_t*, size_t)>& sink,
                        const std::function<void()>& afterChunk) const {
        z_stream zs{};
        if (inflateInit(&zs) != Z_OK) return TInflated::Damaged;
        std::vector<uint8_t> inBuf(cst_qx_chunk_size), outBuf(1 << 16);
        int rc = Z_OK;
        while (size > 0 && rc == Z_OK) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(size, inBuf.size()));
            if (!readAt(at, inBuf.data(), n)) {
                rc = Z_ERRNO;
                break;
            }
            at += n;
            size -= n;
            if (masked)
                for (size_t i = 0; i < n; ++i) inBuf[i] = cst_qx_raw_bytes[inBuf[i]];
            zs.next_in = inBuf.data();
            zs.avail_in = static_cast<uInt>(n);
            do {
                zs.next_out = outBuf.data();
                zs.avail_out = static_cast<uInt>(outBuf.size());
                rc = inflate(&zs, Z_NO_FLUSH);
                if (rc == Z_BUF_ERROR) {  // no progress without more input
                    rc = Z_OK;
                    break;
                }
                if (rc != Z_OK && rc != Z_STREAM_END) break;
                const size_t have = outBuf.size() - zs.avail_out;
                if (have > 0 && !sink(outBuf.data(), have)) {
                    rc = Z_ERRNO;
                    break;
                }
            } while (rc == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0));
            if (rc != Z_OK && rc != Z_STREAM_END) break;
            if (afterChunk) afterChunk();
        }
        const bool withTheBytes = size == 0 && zs.avail_in == 0;
        inflateEnd(&zs);
        if (rc != Z_STREAM_END) return TInflated::Damaged;
        return withTheBytes ? TInflated::EndedWithTheBytes : TInflated::Ended;
    }

    uint64_t m_free = 0;  // free bytes of the target, read before the first entry is written

    uint64_t dataEnd() const {
        return kDataStart + static_cast<uint64_t>(std::max<int32_t>(m_head.fsize, 0));
    }

    bool readAt(uint64_t off, void* buf, size_t n) const {
        auto* p = static_cast<char*>(buf);
        while (n > 0) {
            ssize_t r = ::pread(m_fd, p, n, static_cast<off_t>(off));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            p += r;
            off += static_cast<uint64_t>(r);
            n -= static_cast<size_t>(r);
        }
        return true;
    }

    uint32_t checksum() const {
        std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(m_size, 1 << 20)));
        uint32_t sum = 0;
        uint64_t off = 16;
        while (off < m_size) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), m_size - off));
            if (!readAt(off, buf.data(), n)) return ~m_head.fchek;  // unreadable: never matches
            sum = ChecksumAdd(sum, buf.data(), n);
            off += n;
        }
        return sum;
    }

    int m_fd = -1;
    uint64_t m_size = 0;
    TQX_File_Head m_head;
    bool m_headOk = false;
    std::vector<QxEntry> m_entries;
    size_t m_lineCount = 0;
    uint64_t m_inflated = 0;
};

void report(const TProgressFunc& cb, int pos) {
    if (!cb) return;
    bool cancle = false;  // never consulted
    cb(kUnpackText, pos, 100, cancle);
}

int lineProgress(size_t i, size_t n) {
    return n == 0 ? 100
                  : static_cast<int>(std::lround(100.0 * static_cast<double>(i) / static_cast<double>(n)));
}

// Opens the archive and runs the checks in the routine's order, then reads the list.
int32_t openChecked(QxArchive& a, const std::string& qx_fname, const std::string& password,
                    std::initializer_list<Check> order) {
    int32_t rc = a.open(qx_fname);
    if (rc != cst_qx_ok) return rc;
    for (Check c : order) {
        rc = a.check(c, password);
        if (rc != cst_qx_ok) return rc;
    }
    return a.readList();
}

bool makeFolder(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return !ec && std::filesystem::is_directory(dir, ec);
}

std::string matchText(const std::string& s) {
    std::string r = UpperCase(s);
    std::replace(r.begin(), r.end(), '/', '\\');
    return r;
}

// Folder entries are made, file entries written, in list order.
int32_t extractTree(QxArchive& a, const std::string& target, const std::function<bool(const QxEntry&)>& take,
                    const TProgressFunc& Callback) {
    const auto& entries = a.entries();
    const size_t n = a.lineCount();
    for (size_t i = 0; i < entries.size(); ++i) {
        const QxEntry& e = entries[i];
        if (take(e)) {
            std::string dest = e.rel.empty() ? target : target + "/" + e.rel;
            if (!e.rel.empty() && LinkInsideTarget(target, e.rel)) return cst_qx_error_entry;
            if (e.isDir) {
                if (!makeFolder(dest)) return cst_qx_error_write;
            } else {
                if (!makeFolder(ExcludeTrailingPathDelimiter(ExtractFilePath(dest))))
                    return cst_qx_error_write;
                int32_t rc = a.extract(e, dest, nullptr);
                if (rc != cst_qx_ok) return rc;
            }
        }
        report(Callback, lineProgress(i + 1, n));
    }
    return cst_qx_ok;
}

template <typename F>
int32_t guarded(F&& f) {
    FailReason().clear();
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return cst_qx_error_data;
    } catch (const std::system_error&) {  // the file system refused (filesystem_error included)
        return cst_qx_error_write;
    } catch (const std::exception&) {  // anything else comes from what the archive holds
        return cst_qx_error_data;
    }
}

}  // namespace

int32_t qx_decompress_all(const std::string& qx_fname, const std::string& password,
                          const std::string& out_path, const TProgressFunc& Callback) {
    return guarded([&]() -> int32_t {
        QxArchive a;
        int32_t rc = openChecked(a, qx_fname, password, {Check::Verify, Check::Password});
        if (rc != cst_qx_ok) return rc;
        report(Callback, 0);
        std::string target = NormaliseTargetFolder(out_path);
        if (!makeFolder(target)) return cst_qx_error_write;
        return extractTree(
            a, target, [](const QxEntry&) { return true; }, Callback);
    });
}

int32_t qx_decompress_directory(const std::string& qx_fname, const std::string& password,
                                const std::string& out_path, const std::string& out_directory,
                                const TProgressFunc& Callback) {
    return guarded([&]() -> int32_t {
        QxArchive a;
        int32_t rc = openChecked(a, qx_fname, password, {Check::Sign, Check::Password, Check::Verify});
        if (rc != cst_qx_ok) return rc;
        report(Callback, 0);
        std::string target = NormaliseTargetFolder(out_path);
        if (!makeFolder(target)) return cst_qx_error_write;
        const std::string dir = matchText(out_directory);
        const std::string dirSep = dir + "\\";
        bool found = false;
        for (const QxEntry& e : a.entries())
            if (e.upperPath.find(dir) != std::string::npos) found = true;
        rc = extractTree(
            a, target,
            [&](const QxEntry& e) {
                return e.isDir ? (e.upperPath + "\\").find(dirSep) != std::string::npos
                               : e.upperPath.find(dirSep) != std::string::npos;
            },
            Callback);
        if (rc != cst_qx_ok) return rc;
        return found ? cst_qx_ok : cst_qx_error_directory;
    });
}

int32_t qx_decompress_file(const std::string& qx_fname, const std::string& password,
                           const std::string& out_path, const std::string& out_fname,
                           const TProgressFunc& Callback) {
    return guarded([&]() -> int32_t {
        QxArchive a;
        int32_t rc = openChecked(a, qx_fname, password, {Check::Verify, Check::Password});
        if (rc != cst_qx_ok) return rc;
        report(Callback, 0);
        std::string target = NormaliseTargetFolder(out_path);
        if (!makeFolder(target)) return cst_qx_error_write;
        const std::string name = matchText(out_fname);
        bool found = false;
        int chunkPos = 0;
        auto afterChunk = [&] {
            chunkPos += 10;
            if (chunkPos > 100) chunkPos = 0;
            report(Callback, chunkPos);
        };
        for (const QxEntry& e : a.entries()) {
            if (e.isDir || e.upperPath.find(name) == std::string::npos) continue;
            found = true;
            rc = a.extract(e, target + "/" + ExtractFileName(e.rel), afterChunk);
            if (rc != cst_qx_ok) return rc;
        }
        return found ? cst_qx_ok : cst_qx_error_file;
    });
}

int32_t qx_list_entries(const std::string& qx_fname, std::vector<QxListEntry>& entries) {
    return guarded([&]() -> int32_t {
        QxArchive a;
        int32_t rc = openChecked(a, qx_fname, "", {Check::Sign, Check::Verify});
        if (rc != cst_qx_ok) return rc;
        for (const QxEntry& e : a.entries())
            if (!e.rel.empty()) entries.push_back({e.isDir, e.rel, e.z});
        return cst_qx_ok;
    });
}

}  // namespace qx
