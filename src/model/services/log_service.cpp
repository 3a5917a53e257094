#include "model/services/log_service.h"

#include "base/clock.h"
#include "base/codepage.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "base/strings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void abstractError(const char* op) {
    throw std::logic_error(std::string("Abstract error: TLogServiceBase.") + op);
}

int openAppend(const std::string& path, bool create) {
    int flags = O_RDWR | O_APPEND | O_CLOEXEC;
    if (create) flags |= O_CREAT;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int64_t fileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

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

TLogService::TLogService(std::string baseDir, IClock* clock) : m_baseDir(std::move(baseDir)), m_clock(clock) {}

TLogService::~TLogService() {
    if (fileFs >= 0) ::close(fileFs);
}

std::string TLogService::Level() {
    std::lock_guard<std::mutex> guard(m_lock);
    return UpperCase(LogLevel);
}

void TLogService::Debug(const std::string& source, const std::string& description) {
    if (Level() != "HIGH") WriteLog("Debug", source, description);
}

void TLogService::Info(const std::string& source, const std::string& description) {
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
    int fd = CreateLogFile(path);
    if (fileFs >= 0) ::close(fileFs);
    fileFs = fd;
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

std::string TLogService::ResolvePath(const std::string& fileName) const {
    std::string p = FromWinPath(fileName);
    if (m_baseDir.empty() || (!p.empty() && p[0] == '/')) return p;
    return JoinPath(m_baseDir, p);
}

std::string TLogService::RotatedName(const std::string& path) const {
    IClock& clock = m_clock ? *m_clock : Clock();
    return path + FormatDateTime("yyyymmddhhnnss", clock.Now()) + ".txt";
}

std::string TLogService::FormatLine(TDateTime time, const std::string& type, const std::string& source,
                                    const std::string& description) {
    return "Time:" + FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", time) + ";Type:" + type + ";Source:" + source +
           ";Describe:" + description + ";\r\n";
}

int TLogService::CreateLogFile(const std::string& path) {
    std::error_code ec;
    fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec) throw ELogServiceError("Cannot create log folder " + folder.string() + ": " + ec.message());
    }
    int fd = openAppend(path, true);
    if (fd < 0) throw ELogServiceError("Cannot open log file " + path + ": " + std::strerror(errno));

    int64_t size = fileSize(fd);
    if (size >= 0 && static_cast<uint64_t>(size) > m_rotateAboveBytes) {
        // The old content moves aside under a time-stamped name; if that fails we keep
        // appending to the big file rather than lose it.
        fs::rename(path, RotatedName(path), ec);
        if (!ec) {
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
    fs::rename(m_LogfileName, RotatedName(m_LogfileName), ec);
    if (ec) return;
    fs::path folder = fs::path(m_LogfileName).parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
    int fresh = openAppend(m_LogfileName, true);
    // Without a new file the line still goes to the renamed one.
    if (fresh < 0) return;
    ::close(fileFs);
    fileFs = fresh;
}

void TLogService::WriteLog(const std::string& type, const std::string& source, const std::string& description) {
    IClock& clock = m_clock ? *m_clock : Clock();
    // One lock over rotation and write: the log is shared by every thread of the process.
    std::lock_guard<std::mutex> guard(m_lock);
    if (fileFs < 0) throw ELogServiceError("Not SetLogFileName");
    try {
        RotateIfNeeded();
    } catch (...) {
    }
    try {
        writeAll(fileFs, toAnsi(FormatLine(clock.Now(), type, source, description)));
    } catch (...) {
    }
}

}  // namespace qx
