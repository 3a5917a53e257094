/*
 * Appends log lines to a file while bounding how much is written. A level method passes its line
 * to WriteLog, which takes the lock, writes summaries that are due, asks Admit about the repeat
 * limit and hands the line to WriteLine. That rotates an oversized file, converts the line and
 * asks RoomFor about free space before writing. SetLogFileSavePath must have opened a file first,
 * otherwise WriteLog throws. Settings, descriptor and counters share one mutex, which the steps
 * below WriteLog expect to be held already.
 */
#include "model/services/log_service.h"
#include "model/services/log_failure.h"

#include "base/clock.h"
#include "base/codepage.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "base/strings.h"
#include "platform/storage/file_system.h"

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qx {

namespace fs = std::filesystem;

namespace {

// Being noreturn, it lets the stubs below that have a result type end without a return statement.
[[noreturn]] void abstractError(const char* op) {
    throw std::logic_error(std::string("Abstract error: TLogServiceBase.") + op);
}

// Returns -1 with errno still set, which CreateLogFile puts into its message. O_APPEND places each
// write at the current end of the file, and O_CLOEXEC keeps the descriptor out of programs this
// process starts. The mode applies just when the file is created.
int openAppend(const std::string& path, bool create) {
    int flags = O_RDWR | O_APPEND | O_CLOEXEC;
    if (create) flags |= O_CREAT;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0600);  // the examinee's alone
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A result of -1 means the size is unknown; both callers then leave the file unrotated.
int64_t fileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

// One write may take only part of the bytes: of 100 with 60 taken, p moves on by 60 and the
// remaining 40 are tried next. An interrupted call is repeated; another error ends the loop,
// possibly with part of the line already in the file.
bool writeAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// ---- abstract base ----

std::string TLogServiceBase::Get_LogFileName() { abstractError("Get_LogFileName"); }
bool TLogServiceBase::Get_Synchro() { abstractError("Get_Synchro"); }
void TLogServiceBase::Set_Synchro(bool) { abstractError("Set_Synchro"); }
void TLogServiceBase::Debug(const std::string&, const std::string&) { abstractError("Debug"); }
void TLogServiceBase::Info(const std::string&, const std::string&) { abstractError("Info"); }
void TLogServiceBase::Warn(const std::string&, const std::string&) { abstractError("Warn"); }
void TLogServiceBase::Error(const std::string&, const std::string&) { abstractError("Error"); }
void TLogServiceBase::Fatal(const std::string&, const std::string&) { abstractError("Fatal"); }
void TLogServiceBase::SetLogLevel(const std::string&) { abstractError("SetLogLevel"); }
void TLogServiceBase::SetLogFileSavePath(const std::string&) { abstractError("SetLogFileSavePath"); }

// ---- TLogService ----

TLogService::TLogService(std::string baseDir, IClock& clock, platform::IFileSystem& fileSystem)
    : m_baseDir(std::move(baseDir)), m_clock(clock), m_fileSystem(&fileSystem) {}

TLogService::~TLogService() {
    if (fileFs >= 0) {
        // Forcing the summaries tells the counts of windows that are still open, which would
        // otherwise vanish with the object. Nothing may be thrown out of a destructor, so failures
        // end in a note.
        try {
            std::lock_guard<std::mutex> guard(m_lock);
            FlushSummaries(m_clock.MonotonicMs(), true);
        } catch (const std::exception& e) {
            NoteLogFailure(std::string("the last summary lines were not written: ") + e.what());
        } catch (...) {
            NoteLogFailure("the last summary lines were not written");
        }
        ::close(fileFs);
    }
}

// Takes the lock itself and returns a copy. std::mutex is not recursive, so a caller must not hold
// m_lock here, and the lock is free again by the time WriteLog takes it.
std::string TLogService::Level() {
    std::lock_guard<std::mutex> guard(m_lock);
    return UpperCase(LogLevel);
}

void TLogService::Debug(const std::string& source, const std::string& description) {
    // Only "HIGH" is compared, so an unset or unknown level name filters nothing out.
    if (Level() != "HIGH") WriteLog("Debug", source, description);
}

void TLogService::Info(const std::string& source, const std::string& description) {
    // One copy serves both comparisons, so a level change by another thread cannot fall between
    // them.
    std::string level = Level();
    if (level != "NORMAL" && level != "HIGH") WriteLog("Info", source, description);
}

void TLogService::Warn(const std::string& source, const std::string& description) {
    WriteLog("Warn", source, description);
}

void TLogService::Error(const std::string& source, const std::string& description) {
    WriteLog("Error", source, description);
}

void TLogService::Fatal(const std::string& source, const std::string& description) {
    WriteLog("Fatal", source, description);
}

void TLogService::SetLogLevel(const std::string& level) {
    std::lock_guard<std::mutex> guard(m_lock);
    LogLevel = level;
}

void TLogService::SetLogFileSavePath(const std::string& fileName) {
    std::string path = ResolvePath(fileName);
    std::lock_guard<std::mutex> guard(m_lock);
    // Opening comes before closing: if CreateLogFile throws, fileFs and the name still describe
    // the old file.
    int fd = CreateLogFile(path);
    if (fileFs >= 0) ::close(fileFs);
    fileFs = fd;
    // The protected copy belongs to the former path. Setting the same path again keeps its
    // protection.
    if (path != m_LogfileName) m_runStartCopy.clear();
    m_LogfileName = path;
}

std::string TLogService::Get_LogFileName() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_LogfileName;
}

bool TLogService::Get_Synchro() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_IsSynchro;
}

void TLogService::Set_Synchro(bool value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_IsSynchro = value;
}

void TLogService::SetRotateAboveBytes(uint64_t bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_rotateAboveBytes = bytes;
}

void TLogService::SetRepeatLimit(int lines, uint64_t windowMs) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_repeatLines = lines;
    m_repeatWindowMs = windowMs;
}

void TLogService::SetDetailRepeatLimit(int lines) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_detailRepeatLines = lines;
}

// The new limits take effect at the next rotation; no copy is deleted here.
void TLogService::SetRotatedLimits(int count, uint64_t totalBytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_keepRotated = count;
    m_rotatedTotalBytes = totalBytes;
}

void TLogService::SetDiskReserveBytes(uint64_t bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_diskReserveBytes = bytes;
    // Drops the cached answer, so the next line measures the free space afresh.
    m_spaceChecked = false;
}

void TLogService::SetFileSystem(platform::IFileSystem& fileSystem) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_fileSystem = &fileSystem;
    // The cached figure came from the former service, so it must not be used with the new one.
    m_spaceChecked = false;
}

uint64_t TLogService::SuppressedLines() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_suppressedTotal;
}

std::string TLogService::ResolvePath(const std::string& fileName) const {
    std::string p = FromWinPath(fileName);
    if (m_baseDir.empty() || (!p.empty() && p[0] == '/')) return p;
    return JoinPath(m_baseDir, p);
}

// Tries the current second and then later ones, up to an hour ahead, by adding later / 86400 of a
// day. If the name for 12:00:00 is taken, the copy gets 12:00:01, so a stamp can run ahead of the
// clock. The 14 digits and ".txt" are the pattern PruneRotated searches for, so the two must
// change together.
std::string TLogService::RotatedName(const std::string& path) const {
    IClock& clock = m_clock;
    const TDateTime now = clock.Now();
    std::string name;
    for (int later = 0; later < 3600; ++later) {
        name = path + FormatDateTime("yyyymmddhhnnss", now + later / 86400.0) + ".txt";
        std::error_code ec;
        if (!fs::exists(name, ec) && !ec) break;
    }
    return name;
}

std::string TLogService::FormatLine(TDateTime time, const std::string& type, const std::string& source,
                                    const std::string& description) {
    // In this format "nn" is the minutes, as "mm" is taken by the month.
    return "Time:" + FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", time) + ";Type:" + type + ";Source:" + source +
           ";Describe:" + description + ";\r\n";
}

int TLogService::CreateLogFile(const std::string& path) {
    std::error_code ec;
    fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) {
        // A folder that already exists is not an error for create_directories.
        fs::create_directories(folder, ec);
        if (ec) throw ELogServiceError("Cannot create log folder " + folder.string() + ": " + ec.message());
    }
    int fd = openAppend(path, true);
    if (fd < 0) throw ELogServiceError("Cannot open log file " + path + ": " + std::strerror(errno));

    int64_t size = fileSize(fd);
    // The sign is tested before the cast, since -1 as an unsigned value would look like a huge
    // file. A file of exactly the threshold, 5,120,000 bytes by default, is not rotated yet.
    if (size >= 0 && static_cast<uint64_t>(size) > m_rotateAboveBytes) {
        // The old content moves aside under a time-stamped name; if that fails we keep
        // appending to the big file rather than lose it.
        fs::rename(path, RotatedName(path), ec);
        // The open descriptor follows the file to its new name, so the log needs a second open
        // under the old name. If that fails, fd is returned as it is and lines go on into the
        // renamed copy.
        if (!ec) {
            PruneRotated(path);
            int fresh = openAppend(path, true);
            if (fresh >= 0) {
                ::close(fd);
                fd = fresh;
            }
        }
    }
    return fd;
}

void TLogService::RotateIfNeeded() {
    int64_t size = fileSize(fileFs);
    if (size < 0 || static_cast<uint64_t>(size) <= m_rotateAboveBytes) return;
    std::error_code ec;
    const std::string rotated = RotatedName(m_LogfileName);
    fs::rename(m_LogfileName, rotated, ec);
    // The log carries on in the oversized file, and the next line tries the rotation again.
    if (ec) return;
    // Only the first rotation sets this, because that copy holds the earliest lines; later
    // rotations leave it alone. It must be set before PruneRotated, which spares the copy by this
    // name.
    if (m_runStartCopy.empty()) m_runStartCopy = rotated;
    PruneRotated(m_LogfileName);
    fs::path folder = fs::path(m_LogfileName).parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
    int fresh = openAppend(m_LogfileName, true);
    // Without a new file the line still goes to the renamed one.
    if (fresh < 0) return;
    ::close(fileFs);
    fileFs = fresh;
}

void TLogService::PruneRotated(const std::string& path) {
    // Rotated copies are the log's name followed by 14 digits of time and ".txt"; newest first.
    const fs::path p(path);
    const std::string base = p.filename().string();
    std::error_code ec;
    std::vector<std::pair<std::string, uint64_t>> copies;
    for (fs::directory_iterator it(p.parent_path().empty() ? fs::path(".") : p.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The 18 is 14 digits plus the 4 characters of ".txt": for "stu.log", with 7 characters,
        // only names of 25 characters can match. The strict test matters because whatever passes
        // may be deleted below.
        if (name.size() != base.size() + 18 || name.compare(0, base.size(), base) != 0 ||
            name.compare(name.size() - 4, 4, ".txt") != 0)
            continue;
        const std::string stamp = name.substr(base.size(), 14);
        if (!std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        std::error_code sec;
        const uint64_t size = it->file_size(sec);
        // A copy whose size cannot be read adds 0 bytes but still takes a place in the count.
        copies.emplace_back(it->path().string(), sec ? 0 : size);
    }
    // The names differ only in a stamp of fixed width running from year to second, so descending
    // text order is newest first.
    std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The copy holding this run's start takes its place in the limits first; the others are kept
    // newest first while they fit, and once one does not, it and every older one go.
    int count = 0;
    uint64_t total = 0;
    for (const auto& copy : copies)
        if (copy.first == m_runStartCopy) {
            count = 1;
            total = copy.second;
        }
    bool pruning = false;
    for (const auto& copy : copies) {
        if (copy.first == m_runStartCopy) continue;
        // With limits of 3 copies and 12 MB, a run-start copy of 5 MB and others of 5, 5 and 1 MB:
        // the first brings the total to 10 and stays, the second would make 15 and goes. The 1 MB
        // copy would fit, but pruning stays true, so it goes too and no gap is left in the
        // history.
        pruning = pruning || count >= m_keepRotated || total + copy.second > m_rotatedTotalBytes;
        if (pruning) {
            std::error_code rec;
            fs::remove(copy.first, rec);
            continue;
        }
        ++count;
        total += copy.second;
    }
}

// The window is fixed, not sliding: it starts with the first line of its type and source. With 20
// lines per 60,000 ms, the first 20 are written and the 21st onwards only counted, until 60,000 ms
// after that first line. A limit of 0 or less keeps no row at all.
bool TLogService::Admit(const std::string& type, const std::string& source, uint64_t nowMs) {
    const int limit = type == "Debug" || type == "Info" ? m_detailRepeatLines : m_repeatLines;
    if (limit <= 0) return true;
    // The separator keeps type and source apart in the key, and FlushSummaries splits the key at
    // its first occurrence.
    TRepeat& r = m_repeats[type + '\x1f' + source];
    // A row just made by operator[] has windowStart 0, so its window has to be started here.
    if (r.written == 0 && r.suppressed == 0) r.windowStart = nowMs;
    if (nowMs - r.windowStart >= m_repeatWindowMs) r = TRepeat{nowMs, 0, 0};
    if (r.written < limit) {
        ++r.written;
        return true;
    }
    ++r.suppressed;
    ++m_suppressedTotal;
    return false;
}

void TLogService::FlushSummaries(uint64_t nowMs, bool force) {
    if (m_repeats.empty()) return;
    // At most one look a second: the table holds a row for every kind seen in the window, and a
    // flood of ever new sources must not make every line walk all of them.
    if (!force && m_summariesCheckedMs && nowMs - *m_summariesCheckedMs < 1000) return;
    m_summariesCheckedMs = nowMs;
    for (auto it = m_repeats.begin(); it != m_repeats.end();) {
        TRepeat& r = it->second;
        const bool closed = nowMs - r.windowStart >= m_repeatWindowMs;
        if (r.suppressed > 0 && (closed || force)) {
            const size_t cut = it->first.find('\x1f');
            const std::string type = it->first.substr(0, cut), source = it->first.substr(cut + 1);
            // Rounds up to whole seconds and reports at least one: 61,200 ms gives 62, and 0 ms
            // gives 1.
            const uint64_t seconds = (std::max<uint64_t>(nowMs - r.windowStart, 1) + 999) / 1000;
            // Goes to WriteLine directly, so a summary is not itself held back by the repeat
            // limit. WriteLine does not touch m_repeats, which keeps the iterator and r valid.
            WriteLine(type, source,
                      std::to_string(r.suppressed) + " more line(s) of this kind not written in the last " +
                          std::to_string(seconds) + " s",
                      nowMs);
            // Clearing the count keeps a later flush from telling the same lines twice, and lets a
            // closed row be erased just below.
            r.suppressed = 0;
        }
        // Windows that have closed are forgotten, so the table stays small.
        if (closed && r.suppressed == 0) it = m_repeats.erase(it);
        else ++it;
    }
}

bool TLogService::RoomFor(size_t bytes, uint64_t nowMs) {
    if (m_diskReserveBytes == 0) return true;
    // While space is low the byte rule is off, so large refused lines cannot each cause a new
    // query; only the passing of a second does.
    const bool stale = !m_spaceChecked || nowMs - m_spaceCheckedMs >= 1000 ||
                       (!m_lowSpace && m_writtenSinceCheck + bytes >= 64 * 1024);
    if (stale) {
        platform::IFileSystem& files = *m_fileSystem;
        const fs::path folder = fs::path(m_LogfileName).parent_path();
        const auto free = files.FreeSpace(folder.empty() ? std::string(".") : folder.string());
        m_spaceChecked = true;
        m_spaceCheckedMs = nowMs;
        m_writtenSinceCheck = 0;
        m_freeAtCheck = free ? *free : UINT64_MAX;  // unknown: logging goes on
    }
    // Between queries the free space is estimated by deducting what this log has written. The
    // comparison stops the unsigned subtraction from wrapping.
    const uint64_t left = m_freeAtCheck > m_writtenSinceCheck ? m_freeAtCheck - m_writtenSinceCheck : 0;
    // Subtracting the reserve first avoids an overflow in reserve plus bytes. With 100 bytes left
    // above the reserve, a line of 80 passes and one of 120 is refused.
    if (left < m_diskReserveBytes || left - m_diskReserveBytes < bytes) {
        m_lowSpace = true;
        ++m_lowSpaceLost;
        ++m_suppressedTotal;
        return false;
    }
    m_writtenSinceCheck += bytes;
    if (m_lowSpace) {
        // Space is back: say what was lost before going on.
        m_lowSpace = false;
        IClock& clock = m_clock;
        // Written straight to the file, since WriteLine would enter RoomFor again. The note
        // therefore stands before the line that is being admitted.
        const std::string note = toAnsi(FormatLine(
            clock.Now(), "Warn", "TLogService",
            std::to_string(m_lowSpaceLost) + " line(s) not written: less than " +
                std::to_string(m_diskReserveBytes / (1024 * 1024)) + " MB were free on the log's disk"));
        m_lowSpaceLost = 0;
        m_writtenSinceCheck += note.size();
        writeAll(fileFs, note);
    }
    return true;
}

// Rotation and writing have separate try blocks, so a line is still attempted on the current
// descriptor when rotating throws.
void TLogService::WriteLine(const std::string& type, const std::string& source,
                            const std::string& description, uint64_t nowMs) {
    IClock& clock = m_clock;
    // The log never fails its caller; its own failures go to stderr once.
    try {
        RotateIfNeeded();
    } catch (const std::exception& e) {
        NoteLogFailure(std::string("rotating ") + m_LogfileName + " failed: " + e.what());
    } catch (...) {
        NoteLogFailure("rotating " + m_LogfileName + " failed");
    }
    try {
        // Converted before RoomFor is asked, because the space check needs the byte count that
        // really goes to the file.
        const std::string bytes = toAnsi(FormatLine(clock.Now(), type, source, description));
        if (!RoomFor(bytes.size(), nowMs)) return;
        writeAll(fileFs, bytes);
    } catch (const std::exception& e) {
        NoteLogFailure(std::string("a line was not written to ") + m_LogfileName + ": " + e.what());
    } catch (...) {
        NoteLogFailure("a line was not written to " + m_LogfileName);
    }
}

void TLogService::WriteLog(const std::string& type, const std::string& source,
                           const std::string& description) {
    IClock& clock = m_clock;
    // One lock over rotation and write: the log is shared by every thread of the process.
    std::lock_guard<std::mutex> guard(m_lock);
    // This exception reaches those who call the level methods directly; the free WriteLog function
    // below turns it into a note.
    if (fileFs < 0) throw ELogServiceError("Not SetLogFileName");
    const uint64_t nowMs = clock.MonotonicMs();
    // Summaries come first, so the count of a closed window stands in the file before the new
    // line.
    FlushSummaries(nowMs, false);
    // Fatal lines skip Admit and so use up no allowance, but RoomFor can still refuse them.
    if (type != "Fatal" && !Admit(type, source, nowMs)) return;
    WriteLine(type, source, description, nowMs);
}

// Going through the log's own level methods keeps its level filter in force, so a line can also be
// dropped there without a note.
void WriteLog(ILogService* log, TLogType level, const std::string& source, const std::string& text) noexcept {
    if (!log) return;
    try {
        switch (level) {
        case lt_Info: log->Info(source, text); break;
        case lt_Error: log->Error(source, text); break;
        case lt_Warn: log->Warn(source, text); break;
        case lt_Fatal: log->Fatal(source, text); break;
        case lt_Debug:
        default: log->Debug(source, text); break;
        }
    } catch (const std::exception& e) {
        // A log without a file yet or a full disk: the line is dropped, the caller cannot act on it.
        NoteLogFailure(std::string("a line from ") + source + " was dropped: " + e.what());
    } catch (...) {
        NoteLogFailure("a line from " + source + " was dropped");
    }
}

}  // namespace qx
