#pragma once
// The program log: one text file per instance, one line per event
// ("Time:...;Type:...;Source:...;Describe:...;" + CR LF, ANSI code page), filtered by a level
// name and rotated by size. Every subsystem holds it through ILogService.
// It stays bounded whatever happens around it: lines of one level and source beyond a number per
// minute (Fatal excepted) are counted and told in one summary line; rotated copies are kept up to
// a number and a total size (the oldest go first, but never the copy holding the start of this
// run, so a flood cannot push the exam's first lines out); and the log never writes into the last
// free space of its file system (a reserve, answers live there too): lines that would are counted
// and told once space is back.
#include "base/datetime.h"
#include "base/log_level.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace qx {

class IClock;
namespace platform {
class IFileSystem;
}

inline constexpr const char* IID_ILogService = "{16055DC9-31BE-48BF-A168-25DC6F406F47}";

// Slot order is binding: the five writers, the level, the file, then the Synchro switch.
class ILogService {
public:
    virtual ~ILogService() = default;
    virtual void Debug(const std::string& source, const std::string& description) = 0;
    virtual void Info(const std::string& source, const std::string& description) = 0;
    virtual void Warn(const std::string& source, const std::string& description) = 0;
    virtual void Error(const std::string& source, const std::string& description) = 0;
    virtual void Fatal(const std::string& source, const std::string& description) = 0;
    virtual void SetLogLevel(const std::string& level) = 0;
    virtual void SetLogFileSavePath(const std::string& fileName) = 0;
    virtual std::string Get_LogFileName() = 0;
    virtual bool Get_Synchro() = 0;
    virtual void Set_Synchro(bool value) = 0;
};

using ILogServicePtr = std::shared_ptr<ILogService>;

// The one way every layer writes a line at a level: through the writer of that level (an unknown
// level writes Debug); nothing without a log. A log that cannot write never fails its caller, so
// this never throws.
void WriteLog(ILogService* log, TLogType level, const std::string& source, const std::string& text) noexcept;
inline void WriteLog(const ILogServicePtr& log, TLogType level, const std::string& source,
                     const std::string& text) noexcept {
    WriteLog(log.get(), level, source, text);
}

// Raised by the log itself: writing before a file is set ("Not SetLogFileName"), or a log
// file whose folder or file cannot be created.
class ELogServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Abstract base: every operation fails until a subclass overrides it.
class TLogServiceBase : public ILogService {
public:
    std::string Get_LogFileName() override;
    bool Get_Synchro() override;
    void Set_Synchro(bool value) override;
    void Debug(const std::string& source, const std::string& description) override;
    void Info(const std::string& source, const std::string& description) override;
    void Warn(const std::string& source, const std::string& description) override;
    void Error(const std::string& source, const std::string& description) override;
    void Fatal(const std::string& source, const std::string& description) override;
    void SetLogLevel(const std::string& level) override;
    void SetLogFileSavePath(const std::string& fileName) override;
};

class TLogService : public TLogServiceBase {
public:
    // Rotation happens when the file holds more than this many bytes (5000 KB).
    static constexpr uint64_t kDefaultRotateAboveBytes = 5000ull * 1024ull;

    // baseDir: folder that relative file names ("log\stu.log") are taken under; the clock
    // stamps lines and rotated names; the file system is asked for free space (both not owned).
    TLogService(std::string baseDir, IClock& clock, platform::IFileSystem& fileSystem);
    ~TLogService() override;
    TLogService(const TLogService&) = delete;
    TLogService& operator=(const TLogService&) = delete;

    // Level filter on the upper-cased name: Debug is dropped at "HIGH", Info at "NORMAL" and
    // "HIGH"; Warn, Error and Fatal are always written.
    void Debug(const std::string& source, const std::string& description) override;
    void Info(const std::string& source, const std::string& description) override;
    void Warn(const std::string& source, const std::string& description) override;
    void Error(const std::string& source, const std::string& description) override;
    void Fatal(const std::string& source, const std::string& description) override;
    void SetLogLevel(const std::string& level) override;
    // Opens (creating folder and file) the log; rotates an oversized file first. Throws
    // ELogServiceError when it cannot be opened; the previous file then stays in use.
    void SetLogFileSavePath(const std::string& fileName) override;
    // The path of the open log file (relative names resolved under baseDir).
    std::string Get_LogFileName() override;
    // Kept for callers; writes and rotation are serialised whatever its value, because the
    // log is shared by every thread of the process.
    bool Get_Synchro() override;
    void Set_Synchro(bool value) override;

    // Appends one line with the given type word. Throws ELogServiceError "Not SetLogFileName"
    // without a file; rotation and write failures lose the line silently.
    void WriteLog(const std::string& type, const std::string& source, const std::string& description);

    // Test hook: rotation threshold in bytes.
    void SetRotateAboveBytes(uint64_t bytes);

    // Warn and Error lines of one source: at most `lines` per `windowMs`, the rest counted
    // (0: no limit).
    static constexpr int kDefaultRepeatLines = 20;
    static constexpr uint64_t kDefaultRepeatWindowMs = 60000;
    void SetRepeatLimit(int lines, uint64_t windowMs);
    // Debug and Info lines of one source in the same window: more are allowed, as some sources
    // write one per datagram or per step, but a flood of them is counted like warnings.
    static constexpr int kDefaultDetailRepeatLines = 600;
    void SetDetailRepeatLimit(int lines);
    // Rotated copies kept beside the log: at most this many, at most this many bytes together.
    static constexpr int kDefaultKeepRotated = 10;
    static constexpr uint64_t kDefaultRotatedTotalBytes = 50ull * 1024ull * 1024ull;
    void SetRotatedLimits(int count, uint64_t totalBytes);
    // Free space the log leaves to others on its file system.
    static constexpr uint64_t kDefaultDiskReserveBytes = 32ull * 1024ull * 1024ull;
    void SetDiskReserveBytes(uint64_t bytes);
    // The file-system service asked for free space from now on (not owned).
    void SetFileSystem(platform::IFileSystem& fileSystem);
    // Lines not written so far because of the repeat limit or the reserve.
    uint64_t SuppressedLines();

    // The line as written (before conversion to the ANSI code page), without the clock read.
    static std::string FormatLine(TDateTime time, const std::string& type, const std::string& source,
                                  const std::string& description);

private:
    std::string ResolvePath(const std::string& fileName) const;
    // A free time-stamped name: two rotations within one second never overwrite each other.
    std::string RotatedName(const std::string& path) const;
    int CreateLogFile(const std::string& path);  // returns an open descriptor, throws on failure
    void RotateIfNeeded();                       // caller holds m_lock
    void PruneRotated(const std::string& path);  // caller holds m_lock
    // The repeat limit: False when this line is only counted. Caller holds m_lock.
    bool Admit(const std::string& type, const std::string& source, uint64_t nowMs);
    // Summaries of windows that have closed (all of them with force). Caller holds m_lock.
    void FlushSummaries(uint64_t nowMs, bool force);
    // False when writing `bytes` would go into the reserve. Caller holds m_lock.
    bool RoomFor(size_t bytes, uint64_t nowMs);
    void WriteLine(const std::string& type, const std::string& source, const std::string& description,
                   uint64_t nowMs);
    std::string Level();

    std::mutex m_lock;
    std::string LogLevel;
    int fileFs = -1;
    std::string m_LogfileName;
    bool m_IsSynchro = false;
    std::string m_baseDir;
    IClock& m_clock;
    uint64_t m_rotateAboveBytes = kDefaultRotateAboveBytes;

    struct TRepeat {
        uint64_t windowStart = 0;
        int written = 0;
        uint64_t suppressed = 0;
    };
    std::map<std::string, TRepeat> m_repeats;  // by type and source
    std::optional<uint64_t> m_summariesCheckedMs;
    int m_repeatLines = kDefaultRepeatLines;
    int m_detailRepeatLines = kDefaultDetailRepeatLines;
    uint64_t m_repeatWindowMs = kDefaultRepeatWindowMs;
    int m_keepRotated = kDefaultKeepRotated;
    uint64_t m_rotatedTotalBytes = kDefaultRotatedTotalBytes;
    // The rotated copy that holds this run's first lines; never pruned while the run lasts.
    std::string m_runStartCopy;
    uint64_t m_diskReserveBytes = kDefaultDiskReserveBytes;
    platform::IFileSystem* m_fileSystem;
    // The free-space watch: asked again after a second or 64 KiB written, whichever is first.
    uint64_t m_spaceCheckedMs = 0;
    bool m_spaceChecked = false;
    uint64_t m_writtenSinceCheck = 0;
    uint64_t m_freeAtCheck = 0;
    bool m_lowSpace = false;
    uint64_t m_lowSpaceLost = 0;
    uint64_t m_suppressedTotal = 0;
};

}  // namespace qx
