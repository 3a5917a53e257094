/*
 * Packs trees or single files into zip archives through libzip, and unpacks or lists them. Both
 * packing functions hand a list of items to packItems, where libzip writes the archive inside
 * zip_close. The three unpacking functions differ in mask and folder flag and meet in unpack,
 * which bounds the directory, vets the names, checks total size and free space, and then writes
 * entry by entry. Tzipforge_process owns the libzip handle and carries cancellation and the first
 * error. Failure reasons are kept per thread, so ZipResultText must be asked on the unpacking
 * thread before its next unpack.
 */
#include "files/archive/zip_archive.h"

#include "base/codepage.h"
#include "base/durable_file.h"
#include "base/paths.h"
#include "files/archive/archive_util.h"
#include "files/archive/deflate_ahead.h"
#include "files/archive/zip_directory.h"

#include <sys/stat.h>
#include <zip.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

namespace qx {

namespace {

constexpr zip_uint16_t kExtTimestampId = 0x5455;  // Info-ZIP extended timestamp
constexpr zip_uint16_t kUnicodePathId = 0x7075;   // Info-ZIP Unicode path
// Goes both to the workers and to zip_set_file_compression, so a file is deflated at the same
// level whichever route it takes.
constexpr zip_uint32_t kNormalLevel = 6;

// One zip operation in progress: its archive, its progress callback and its first failure.
class Tzipforge_process {
public:
    enum class Operation { poAdd, poExtract, poOther };

    Tzipforge_process(const std::string& archive, const TProgressFunc& callback)
        : m_zipfile(ExtractFileName(archive)), m_callback(callback) {}
    // An early return leaves the handle to this destructor, which drops it without writing. Code
    // that closes the archive itself has to null m_zip afterwards, as packItems does, or the
    // handle would be released twice.
    ~Tzipforge_process() {
        if (m_zip) zip_discard(m_zip);
    }
    Tzipforge_process(const Tzipforge_process&) = delete;
    Tzipforge_process& operator=(const Tzipforge_process&) = delete;

    // Progress 0..100; reports each whole position once. The callback may cancel.
    void zipforge_OverallProgress(double progress, Operation op) {
        if (!m_callback) return;
        // Clamped, then rounded: 42.4 gives 42 and 42.6 gives 43. A second 42 returns at the next
        // check, so a large file read in small pieces does not flood the callback.
        int pos = static_cast<int>(std::lround(std::clamp(progress, 0.0, 100.0)));
        if (pos == m_lastPos) return;
        m_lastPos = pos;
        std::string text = op == Operation::poAdd       ? "压缩: " + m_zipfile
                           : op == Operation::poExtract ? "解压: " + m_zipfile
                                                        : m_zipfile;
        bool cancle = false;
        m_callback(text, pos, 100, cancle);
        // Once set, the flag stays set; a later callback cannot take the cancellation back.
        // Packing reads it through onCancel, unpacking after each written piece.
        if (cancle) m_cancelled = true;
    }
    // The first failure stops the operation and is its result.
    void zipforge_ProcessFileFailure(int32_t errorNumber) {
        if (m_ErrorCode == 0) m_ErrorCode = errorNumber;
    }

    int32_t m_ErrorCode = 0;
    std::string m_zipfile;
    TProgressFunc m_callback;
    zip_t* m_zip = nullptr;
    bool m_cancelled = false;

private:
    // Starts below the range so that position 0 is reported too.
    int m_lastPos = -1;
};

bool isAscii(const std::string& s) {
    // The cast matters where char is signed: byte 0xE4 would be negative there and pass for ASCII.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Entry name as UTF-8: the Unicode path field or the UTF-8 flag when present, valid UTF-8 from a
// Unix zip tool, else the ANSI code page of the platform the packages come from.
std::string entryName(zip_t* z, zip_uint64_t i) {
    const char* raw = zip_get_name(z, i, ZIP_FL_ENC_RAW);
    if (!raw) return {};
    std::string r = raw;
    if (isAscii(r)) return r;
    const char* strict = zip_get_name(z, i, ZIP_FL_ENC_STRICT);
    if (!strict) return fromAnsi(r);
    // libzip reads an unflagged name as code page 437, which turns its high bytes into other UTF-8
    // bytes. Raw and strict text being equal therefore means the name was marked as UTF-8. With a
    // Unicode path field the two may differ, and the strict form is taken.
    if (r == strict || zip_file_extra_fields_count_by_id(z, i, kUnicodePathId, ZIP_FL_CENTRAL) > 0)
        return strict;
    // Unix zip tools store the file system's bytes, UTF-8 today, without setting the flag.
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Both conditions are needed: a short ANSI name can happen to be valid UTF-8, so the bytes
    // alone do not settle the encoding.
    if (zip_file_get_external_attributes(z, i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX &&
        isValidUtf8(r))
        return r;
    return fromAnsi(r);
}

// Maps libzip's password and multi-volume errors to 401 and 402 and passes other codes through. A
// failure that carries code 0 becomes ZIP_ER_INTERNAL, since callers read 0 as success.
int32_t libzipCode(zip_error_t* e) {
    int code = zip_error_code_zip(e);
    if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD) return cst_zip_error_password;
    if (code == ZIP_ER_MULTIDISK) return cst_zip_error_volume;
    return code == 0 ? ZIP_ER_INTERNAL : code;
}

// Writes the same five bytes to the local and the central header: the flag 0x01 for a modification
// time, then the seconds with the low byte first. 0x5F000000 is stored as 01 00 00 00 5F. A time
// outside the signed 32-bit range gets no field, which leaves the entry with its DOS time.
void setTimestampField(zip_t* z, zip_uint64_t idx, const FileTimes& t) {
    auto fits = [](time_t v) {
        return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
    };
    if (!fits(t.modified.tv_sec)) return;
    auto put32 = [](zip_uint8_t* p, time_t v) {
        // Going through int32_t keeps times before 1970: -1 is stored as FF FF FF FF, and
        // entryMtime casts it back to -1.
        auto u = static_cast<uint32_t>(static_cast<int32_t>(v));
        for (int k = 0; k < 4; ++k) p[k] = static_cast<zip_uint8_t>(u >> (8 * k));
    };
    // Modification time only: the access time changes as the packer walks the tree, and an
    // archive of the same tree must come out byte for byte the same.
    zip_uint8_t local[5] = {0x01};
    put32(local + 1, t.modified.tv_sec);
    zip_uint8_t central[5] = {0x01};
    put32(central + 1, t.modified.tv_sec);
    zip_file_extra_field_set(z, idx, kExtTimestampId, ZIP_EXTRA_FIELD_NEW, local, sizeof local, ZIP_FL_LOCAL);
    zip_file_extra_field_set(z, idx, kExtTimestampId, ZIP_EXTRA_FIELD_NEW, central, sizeof central,
                             ZIP_FL_CENTRAL);
}

// Modification time from the extended-timestamp field, else the DOS time.
bool entryMtime(zip_t* z, zip_uint64_t i, const zip_stat_t& st, timespec& out) {
    zip_uint16_t len = 0;
    const zip_uint8_t* ef = zip_file_extra_field_get_by_id(z, i, kExtTimestampId, 0, &len, ZIP_FL_CENTRAL);
    if (!ef) ef = zip_file_extra_field_get_by_id(z, i, kExtTimestampId, 0, &len, ZIP_FL_LOCAL);
    // The field comes from the archive, so its length and flag are checked before the four bytes
    // are read. One that is too short or has no modification time falls through to the DOS time.
    if (ef && len >= 5 && (ef[0] & 0x01)) {
        uint32_t u = 0;
        for (int k = 0; k < 4; ++k) u |= static_cast<uint32_t>(ef[1 + k]) << (8 * k);
        out.tv_sec = static_cast<int32_t>(u);
        out.tv_nsec = 0;
        return true;
    }
    if (st.valid & ZIP_STAT_MTIME) {
        out.tv_sec = st.mtime;
        out.tv_nsec = 0;
        return true;
    }
    return false;
}

void onProgress(zip_t*, double progress, void* ud) {
    static_cast<Tzipforge_process*>(ud)->zipforge_OverallProgress(progress * 100.0,
                                                                  Tzipforge_process::Operation::poAdd);
}
// libzip asks this while zip_close runs; a nonzero answer aborts the writing, and packItems then
// records ZIP_ER_CANCELLED.
int onCancel(zip_t*, void* ud) { return static_cast<Tzipforge_process*>(ud)->m_cancelled ? 1 : 0; }

// The loop only registers entries; the archive is written in zip_close, so a failure before that
// leaves no half-written archive. The caller learns just true or false.
bool packItems(const std::string& archive, const std::string& password, const std::vector<TreeItem>& items,
               const TProgressFunc& Callback) {
    // Files up to the size compressed in memory go to the workers, in the archive's order; the
    // workers outlive the archive, whose sources read from them.
    std::vector<DeflateAhead::File> ahead;
    // Holds each item's place in ahead, or SIZE_MAX for an item without one: a folder, an empty
    // file, a file above DeflateAhead::kMaxBytes, or one whose stat failed. A folder, a small file
    // and an oversized one give SIZE_MAX, 0, SIZE_MAX.
    std::vector<size_t> aheadIndex(items.size(), SIZE_MAX);
    for (size_t i = 0; i < items.size(); ++i) {
        struct stat st {};
        if (items[i].isDir || ::stat(items[i].full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto size = static_cast<uint64_t>(st.st_size);
        if (size == 0 || size > DeflateAhead::kMaxBytes) continue;
        aheadIndex[i] = ahead.size();
        ahead.push_back({items[i].full, size, st.st_mtime});
    }
    // Must stay declared before p: locals are destroyed in reverse order, so p discards the
    // archive and its sources while deflater still exists. ahead is moved from here and not usable
    // afterwards.
    DeflateAhead deflater(std::move(ahead), static_cast<int>(kNormalLevel));
    Tzipforge_process p(archive, Callback);
    int err = 0;
    p.m_zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!p.m_zip) return false;
    zip_t* z = p.m_zip;
    // unpack converts its password the same way. The two must agree, or an archive with a
    // non-ASCII password would not open again.
    const std::string pw = toAnsi(password);
    for (size_t n = 0; n < items.size(); ++n) {
        const TreeItem& it = items[n];
        // Names are stored with the UTF-8 flag, but a file system may hold arbitrary bytes in a
        // name. One such name fails the whole pack.
        if (!isValidUtf8(it.rel)) return false;
        FileTimes t;
        if (!ReadFileTimes(it.full, t)) return false;
        zip_int64_t idx;
        if (it.isDir) {
            idx = zip_dir_add(z, it.rel.c_str(), ZIP_FL_ENC_UTF_8);
            if (idx < 0) return false;
            // The high half is the Unix mode, octal 040755 or 0x41ED, and 0x10 is the DOS
            // directory bit, which together give 0x41ED0010.
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                             (static_cast<zip_uint32_t>(S_IFDIR | 0755) << 16) | 0x10);
        } else {
            zip_source_t* src = aheadIndex[n] != SIZE_MAX ? deflater.Source(z, aheadIndex[n])
                                                          : zip_source_file(z, it.full.c_str(), 0, 0);
            if (!src) return false;
            // On success the archive owns src; on failure it is still ours and has to be freed.
            // ZIP_FL_OVERWRITE lets a repeated name replace the earlier entry instead of failing.
            idx = zip_file_add(z, it.rel.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (idx < 0) {
                zip_source_free(src);
                return false;
            }
            auto u = static_cast<zip_uint64_t>(idx);
            // Level 6 is the normal level; libzip's own default is the slow level 9.
            if (zip_set_file_compression(z, u, ZIP_CM_DEFLATE, kNormalLevel) != 0) return false;
            if (!pw.empty() && zip_file_set_encryption(z, u, ZIP_EM_TRAD_PKWARE, pw.c_str()) != 0)
                return false;
        }
        auto u = static_cast<zip_uint64_t>(idx);
        zip_file_set_mtime(z, u, t.modified.tv_sec, 0);
        setTimestampField(z, u, t);
    }
    // A precision of 0.01 asks for about one call per percent, matching the whole positions
    // reported. Both callbacks keep a pointer to p, which has to live until zip_close returns.
    zip_register_progress_callback_with_state(z, 0.01, onProgress, nullptr, &p);
    zip_register_cancel_callback_with_state(z, onCancel, nullptr, &p);
    if (zip_close(z) != 0) {
        p.zipforge_ProcessFileFailure(p.m_cancelled ? ZIP_ER_CANCELLED : libzipCode(zip_get_error(z)));
        return false;
    }
    p.m_zip = nullptr;
    if (items.empty()) {
        // libzip writes no file for an archive without entries; an empty archive is its end record.
        std::string eocd("PK\x05\x06", 4);
        // Four signature bytes and 18 zero bytes make the 22-byte end record: no entries, no
        // directory, no comment.
        eocd.append(18, '\0');
        if (!WriteFileDurable(archive, eocd)) return false;
    }
    return p.m_ErrorCode == 0;
}

// True also when the folder is already there; a plain file at that path counts as a failure.
bool makeFolder(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return !ec && std::filesystem::is_directory(dir, ec);
}

// An entry that passed readEntries. size is what the archive declares, and extractEntry holds the
// entry to exactly that length.
struct Selected {
    zip_uint64_t index = 0;
    std::string rel;
    bool isDir = false;
    uint64_t size = 0;
    bool encrypted = false;
};

// The reason behind the last open or write failure of this thread's extraction: libzip's own
// text for those codes carries no system reason of ours.
thread_local std::string t_failReason;

// Records the reason and hands the code back, so a failing return stays one expression.
// ZipResultText shows the text for ZIP_ER_OPEN, ZIP_ER_WRITE and cst_zip_error_directory; with
// another code it would stay unseen.
int32_t failWith(int32_t code, const std::string& reason) {
    t_failReason = reason;
    return code;
}

// Copies one entry into target; the failure code or 0.
int32_t extractEntry(Tzipforge_process& p, const Selected& s, const std::string& target, uint64_t& done,
                     uint64_t total) {
    zip_t* z = p.m_zip;
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(z, s.index, 0, &st);
    zip_file_t* f = zip_fopen_index(z, s.index, 0);
    if (!f) {
        int32_t code = libzipCode(zip_get_error(z));
        zip_error_clear(z);
        return code;
    }
    DurableFile out;
    std::string why;
    if (!out.Open(target, &why)) {
        zip_fclose(f);
        return failWith(ZIP_ER_OPEN, why);
    }
    std::vector<char> buf(1 << 16);
    uint64_t written = 0;
    int32_t code = 0;
    // Traditional encryption checks only one byte of the password: a wrong one that passes it
    // shows as damaged data, of any kind and length.
    const int32_t damagedData = s.encrypted ? cst_zip_error_password : ZIP_ER_INCONS;
    for (;;) {
        zip_int64_t n = zip_fread(f, buf.data(), buf.size());
        if (n < 0) {
            code = libzipCode(zip_file_get_error(f));
            if (s.encrypted && (code == ZIP_ER_CRC || code == ZIP_ER_ZLIB || code == ZIP_ER_COMPRESSED_DATA ||
                                code == ZIP_ER_INCONS))
                code = cst_zip_error_password;
            break;
        }
        if (n == 0) break;
        // Counted before the write, so bytes past the declared size never reach the target: with
        // 100 declared and pieces of 60 and 50, the second fails at 110.
        written += static_cast<uint64_t>(n);
        if (written > s.size) {  // more than the directory declares
            code = damagedData;
            break;
        }
        if (!out.Write(buf.data(), static_cast<size_t>(n), &why)) {
            code = failWith(ZIP_ER_WRITE, why);
            break;
        }
        // done runs on from entry to entry, so the percentage covers the whole selection: 50 of
        // 200 bytes is 25.
        done += static_cast<uint64_t>(n);
        p.zipforge_OverallProgress(
            total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0,
            Tzipforge_process::Operation::poExtract);
        if (p.m_cancelled) {
            code = ZIP_ER_CANCELLED;
            break;
        }
    }
    zip_fclose(f);
    // The loop catches an excess; too few bytes is found here. An error recorded earlier keeps its
    // own code.
    if (code == 0 && written != s.size) code = damagedData;
    // Damaged, short or cancelled entries leave here, before Commit.
    if (code != 0) return code;
    timespec mt{};
    bool hasMt = entryMtime(z, s.index, st, mt);
    return out.Commit(nullptr, hasMt ? &mt : nullptr, false, &why) ? 0 : failWith(ZIP_ER_WRITE, why);
}

// Opens the archive when its directories are within the bounds, walked before libzip reads them.
int32_t openBounded(const std::string& path, zip_t*& z) {
    // Stays null on each failing return, so the caller has no handle to release.
    z = nullptr;
    std::string why;
    switch (CheckZipDirectories(path, &why)) {
    case TZipDirectoryVerdict::Within: break;
    case TZipDirectoryVerdict::TooMany: return cst_zip_error_count;
    case TZipDirectoryVerdict::TooLarge: return failWith(cst_zip_error_directory, why);
    }
    int err = 0;
    z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (z) return 0;
    // zip_open reports a bare number; wrapped in a zip_error_t it can go through libzipCode like
    // other failures.
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    const int32_t code = libzipCode(&e);
    zip_error_fini(&e);
    return code;
}

// Reads the directory, refusing the whole archive when any name is unsafe.
int32_t readEntries(zip_t* z, std::vector<Selected>& all) {
    // One bad entry fails the archive before anything is written, even an entry the mask would not
    // have picked. all may be partly filled on failure, and both callers then drop it.
    zip_int64_t n = zip_get_num_entries(z, 0);
    if (n < 0) return libzipCode(zip_get_error(z));
    // Beyond what the end records declared, should libzip count otherwise.
    if (static_cast<uint64_t>(n) > kArchiveMaxEntries) return cst_zip_error_count;
    for (zip_int64_t i = 0; i < n; ++i) {
        auto u = static_cast<zip_uint64_t>(i);
        std::string name = entryName(z, u);
        auto safe = SafeEntryPath(name);
        if (!safe) return cst_zip_error_entry;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, u, 0, &st) != 0) return libzipCode(zip_get_error(z));
        Selected s;
        s.index = u;
        s.rel = *safe;
        // A trailing backslash counts as well, since some Windows tools write it in place of the
        // slash.
        s.isDir = !name.empty() && (name.back() == '/' || name.back() == '\\');
        // An entry without a stated size counts as 0, so extractEntry refuses it at its first
        // byte.
        s.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        s.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        if (!s.isDir && s.size > kArchiveMaxEntrySize) return cst_zip_error_size;
        all.push_back(std::move(s));
    }
    return 0;
}

int32_t unpack(const std::string& qx_fname, const std::string& password, const std::string& out_path,
               const std::string& mask, bool recreateFolders, const TProgressFunc& Callback) {
    // A reason left by an earlier unpack on this thread would otherwise be reported for this one.
    t_failReason.clear();
    try {
        Tzipforge_process p(qx_fname, Callback);
        // The handle goes straight into p, so every later return or exception releases it.
        if (const int32_t code = openBounded(qx_fname, p.m_zip); code != 0) return code;
        const std::string pw = toAnsi(password);
        if (!pw.empty()) zip_set_default_password(p.m_zip, pw.c_str());

        std::vector<Selected> all;
        int32_t rc = readEntries(p.m_zip, all);
        if (rc != 0) return rc;
        std::vector<Selected> chosen;
        uint64_t total = 0;
        for (Selected& s : all) {
            if (!MatchArchiveMask(mask, s.rel)) continue;
            if (s.isDir && !recreateFolders) continue;
            // Only chosen entries are summed: taking one small file from a large archive is judged
            // by that file alone.
            total += s.size;
            chosen.push_back(std::move(s));
        }
        struct stat ast {};
        const uint64_t archiveSize =
            ::stat(qx_fname.c_str(), &ast) == 0 ? static_cast<uint64_t>(ast.st_size) : 0;
        // The allowance depends on the archive's own size on disk, taken as 0 when stat fails.
        // Nothing has been created in the target yet.
        if (total > ArchiveExpansionCap(archiveSize)) return cst_zip_error_size;

        const std::string target = NormaliseTargetFolder(out_path);
        // The folder is made before its free space is asked for. UnpackDiskCause searches the
        // reason for the words "not enough free space", so that wording has to change in both
        // places or neither.
        if (!makeFolder(target)) return failWith(ZIP_ER_OPEN, "cannot create " + target);
        // The declared sizes are what extraction writes (more fails the entry): stop before the
        // file system is full rather than part-way.
        if (total > FreeBytes(target)) return failWith(ZIP_ER_WRITE, "not enough free space in " + target);
        std::vector<std::pair<std::string, timespec>> folderTimes;
        uint64_t done = 0;
        for (const Selected& s : chosen) {
            // Without folders, "a/b/c.txt" becomes "c.txt". Entries with the same file name in
            // different folders then share one target.
            const std::string rel = recreateFolders ? s.rel : ExtractFileName(s.rel);
            // Asked for each entry before a folder or file of it is made, and answered with the
            // same code as an unsafe name.
            if (LinkInsideTarget(target, rel)) return cst_zip_error_entry;
            if (s.isDir) {
                std::string dest = target + "/" + s.rel;
                if (!makeFolder(dest)) return failWith(ZIP_ER_OPEN, "cannot create " + dest);
                zip_stat_t st;
                zip_stat_init(&st);
                zip_stat_index(p.m_zip, s.index, 0, &st);
                timespec mt{};
                if (entryMtime(p.m_zip, s.index, st, mt)) folderTimes.emplace_back(dest, mt);
                continue;
            }
            std::string dest = target + "/" + (recreateFolders ? s.rel : ExtractFileName(s.rel));
            // An archive need not list its folders, and the mask may have passed over them, so
            // each file's parent is made here.
            if (!makeFolder(ExcludeTrailingPathDelimiter(ExtractFilePath(dest))))
                return failWith(ZIP_ER_OPEN, "cannot create the folder of " + dest);
            rc = extractEntry(p, s, dest, done, total);
            if (rc != 0) {
                p.zipforge_ProcessFileFailure(rc);
                return p.m_ErrorCode;
            }
        }
        // Folder times last: writing into a folder changes its time. Deepest first.
        for (auto it = folderTimes.rbegin(); it != folderTimes.rend(); ++it)
            SetPathTimes(it->first, nullptr, &it->second);
        // Brings the progress to 100 when the chosen entries hold no bytes and so reported
        // nothing. After a normal run the repeated 100 is dropped.
        p.zipforge_OverallProgress(100.0, Tzipforge_process::Operation::poExtract);
        return p.m_ErrorCode;
    } catch (const std::bad_alloc&) {
        // Kept apart from the general case because UnpackMayClear regards ZIP_ER_MEMORY as worth
        // another try and ZIP_ER_INTERNAL as not. bad_alloc derives from exception, so it must be
        // caught first.
        return ZIP_ER_MEMORY;
    } catch (const std::exception&) {
        return ZIP_ER_INTERNAL;
    }
}

}  // namespace

std::string ZipResultText(int32_t code) {
    switch (code) {
    case 0: return "success";
    case cst_zip_error_password: return "wrong or missing password";
    case cst_zip_error_volume: return "part of a multi-volume archive";
    case cst_zip_error_entry: return "unsafe entry name: it would land outside the target folder";
    case cst_zip_error_size: return "entry larger than allowed";
    case cst_zip_error_count:
        return "too many entries: more than " + std::to_string(kArchiveMaxEntries) + " in one archive";
    case cst_zip_error_directory:
        return t_failReason.empty() ? "directory or extra fields larger than allowed" : t_failReason;
    default: {
        if ((code == ZIP_ER_OPEN || code == ZIP_ER_WRITE) && !t_failReason.empty()) return t_failReason;
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        std::string text = zip_error_strerror(&e);
        zip_error_fini(&e);
        // A system-error code without a system error would read "...: Success".
        const std::string noReason = ": " + std::string(std::strerror(0));
        // Cuts that tail, so "Can't open file: Success" becomes "Can't open file". The text must
        // be longer than the tail, which keeps the subtraction in range and the result from being
        // empty.
        if (text.size() > noReason.size() &&
            text.compare(text.size() - noReason.size(), noReason.size(), noReason) == 0)
            text.resize(text.size() - noReason.size());
        return text;
    }
    }
}

bool zipforge_compress_directory(const std::string& st_directory, const std::string& qx_fname,
                                 const std::string& password, const TProgressFunc& Callback) {
    try {
        struct stat st {};
        if (st_directory.empty() || ::stat(st_directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        std::vector<TreeItem> items;
        // A tree that yields no items is not an error: packItems then writes an empty archive.
        if (!WalkTreeSorted(st_directory, items)) return false;
        return packItems(qx_fname, password, items, Callback);
    } catch (const std::exception&) {
        return false;
    }
}

bool zipforge_compress_one_file(const std::string& st_fname, const std::string& qx_fname,
                                const std::string& password, const TProgressFunc& Callback) {
    try {
        struct stat st {};
        if (::stat(st_fname.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        // The entry is named by the file name alone, so the source path does not show in the
        // archive.
        return packItems(qx_fname, password, {TreeItem{ExtractFileName(st_fname), st_fname, false}},
                         Callback);
    } catch (const std::exception&) {
        return false;
    }
}

int32_t zipforge_decompress_all(const std::string& qx_fname, const std::string& password,
                                const std::string& out_path, const TProgressFunc& Callback) {
    return unpack(qx_fname, password, out_path, "*.*", true, Callback);
}

int32_t zipforge_decompress_file(const std::string& qx_fname, const std::string& password,
                                 const std::string& out_path, const std::string& out_fname,
                                 const TProgressFunc& Callback) {
    // The wanted name serves as the mask, and the match lands directly in out_path without its
    // archive folders.
    return unpack(qx_fname, password, out_path, out_fname, false, Callback);
}

int32_t zipforge_decompress_directory(const std::string& qx_fname, const std::string& password,
                                      const std::string& out_path, const std::string& out_directory,
                                      const TProgressFunc& Callback) {
    // "docs" becomes the mask "docs\*.*". Matches keep their full path from the archive's root, so
    // docs/a.txt lands in out_path as docs/a.txt.
    return unpack(qx_fname, password, out_path, out_directory + "\\*.*", true, Callback);
}

int32_t zipforge_list_entries(const std::string& qx_fname, std::vector<ZipListEntry>& entries) {
    try {
        zip_t* z = nullptr;
        if (const int32_t code = openBounded(qx_fname, z); code != 0) return code;
        std::vector<Selected> all;
        int32_t rc = readEntries(z, all);
        // Released before rc is examined, so success and failure both free the handle; all holds
        // its own copies of the names.
        zip_discard(z);
        if (rc != 0) return rc;
        // Appended once the whole directory has passed, so a failure adds nothing and what entries
        // held before stays.
        for (const Selected& s : all) entries.push_back({s.isDir, s.rel, s.size, s.encrypted});
        return 0;
    } catch (const std::exception&) {
        return ZIP_ER_INTERNAL;
    }
}

}  // namespace qx
