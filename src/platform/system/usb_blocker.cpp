/*
 * Cuts USB storage off by writing "0" to the interface's authorized attribute and lets it back on
 * later. start_usb_lock opens the log and the device source and starts a thread, which scans what
 * is present and then handles changes. Each path cut off goes into m_blocked and the state file;
 * stop_usb_lock joins the thread, restores those paths and removes the file.
 * ReleaseLeftoverUsbBlocks does the restoring from a file that an earlier run left. m_blocked has
 * no lock: the thread alone uses it while running, and stop touches it only after the join.
 */
#include "platform/system/usb_blocker.h"

#include "base/durable_file.h"
#include "platform/platform_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>
#include <sstream>
#include <utility>

namespace qx::platform {

// An authorized value of "0" means the interface is already cut off, so repeated scans don't
// handle it again; an empty value counts as still allowed. Class "08" is USB mass storage, and the
// driver names also catch an interface bound to a storage driver under another class.
bool IsUsbStorageCandidate(const UsbDeviceRecord& r) {
    if (r.subsystem != "usb" || r.devtype != "usb_interface") return false;
    if (r.action == "remove" || r.action == "unbind") return false;
    if (r.authorized == "0") return false;
    return r.interfaceClass == "08" || r.driver == "usb-storage" || r.driver == "uas";
}

namespace {
constexpr const char* kBusDevices = "/sys/bus/usb/devices/";

bool writeAttribute(const std::string& path, const std::string& value, std::string& error) {
    // Without O_CREAT a missing attribute is an error and not a new file; O_NOFOLLOW refuses a
    // link as the last path component.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    if (!ok) error = path + ": " + std::strerror(errno);
    // A failed close counts too, but doesn't replace the message of an earlier failed write.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = path + ": " + std::strerror(errno);
    }
    return ok;
}
}  // namespace

bool IsUsbInterfaceName(const std::string& name) {
    // bus number, "-", port chain, ":", configuration "." interface
    static const std::regex kInterface(R"([0-9]{1,3}-[0-9]{1,3}(\.[0-9]{1,3})*:[0-9]{1,3}(\.[0-9]{1,3})+)");
    // The whole name must match: "1-2.4:1.0" does, while "usb1" and the device name "1-2" do not,
    // nor does anything with a slash. The length is tested first, so long input never reaches the
    // pattern.
    return name.size() <= 64 && std::regex_match(name, kInterface);
}

// Rebuilding the path from its last component must give the same text: "/tmp/1-2:1.0" turns into
// "/sys/bus/usb/devices/1-2:1.0" and is refused.
bool IsUsbBusPath(const std::string& path) { return !path.empty() && UsbInterfaceBusPath(path) == path; }

// Drops the position in the device tree: a syspath ending in "/usb1/1-2/1-2:1.0" becomes
// "/sys/bus/usb/devices/1-2:1.0". Gives "" when the last component is not an interface name.
std::string UsbInterfaceBusPath(const std::string& syspath) {
    const size_t slash = syspath.rfind('/');
    const std::string name = slash == std::string::npos ? syspath : syspath.substr(slash + 1);
    return IsUsbInterfaceName(name) ? kBusDevices + name : std::string();
}

bool SysfsUsbDeauthorizer::Deauthorize(const UsbDeviceRecord& record, std::string& error) {
    if (record.syspath.empty()) {
        error = "no device path";
        return false;
    }
    return writeAttribute(record.syspath + "/authorized", "0", error);
}

bool SysfsUsbDeauthorizer::Reauthorize(const std::string& busPath, std::string& error) {
    if (!IsUsbBusPath(busPath)) {
        error = std::string("not a USB interface under ") + kBusDevices + ": " + busPath;
        return false;
    }
    // Only the checked name goes on, joined to m_sysRoot, so the files written follow that root
    // while the listed paths keep the fixed prefix.
    const std::string name = busPath.substr(std::strlen(kBusDevices));
    // The order matters: the interface must be authorized before a driver can bind, and
    // authorizing it doesn't make the kernel look for a driver, hence the probe.
    return writeAttribute(m_sysRoot + "/bus/usb/devices/" + name + "/authorized", "1", error) &&
           writeAttribute(m_sysRoot + "/bus/usb/drivers_probe", name, error);
}

// Local time with milliseconds: 1234 splits into second 1 and ".234".
std::string FormatLogTime(int64_t ms) {
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    ::localtime_r(&secs, &tm);
    char buf[48];
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

TUsbBlocker::TUsbBlocker(std::unique_ptr<IUsbDeviceSource> source,
                         std::unique_ptr<IUsbDeauthorizer> deauthorizer, Options options)
    : m_source(std::move(source)), m_deauthorizer(std::move(deauthorizer)), m_options(std::move(options)) {}

TUsbBlocker::~TUsbBlocker() { stop_usb_lock(); }

int64_t TUsbBlocker::now() const {
    if (m_options.nowMs) return m_options.nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void TUsbBlocker::logLine(const std::string& text) {
    // The mutex is not recursive, so logLine must not be called with m_logMutex held. That is why
    // start_usb_lock takes it in a block of its own and, on failure, only after its last line.
    std::lock_guard<std::mutex> lock(m_logMutex);
    if (!m_log) return;
    std::fprintf(m_log, "%s %s\n", FormatLogTime(now()).c_str(), text.c_str());
    std::fflush(m_log);
}

bool TUsbBlocker::start_usb_lock() {
    std::lock_guard<std::mutex> guard(m_switchMutex);
    if (m_running) return true;
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        // A log that can't be opened doesn't stop the blocking; logLine then drops its lines.
        m_log = std::fopen(m_options.logPath.c_str(), "ae");
        if (!m_log)
            platform::log(lt_Warn, "UsbLock",
                          "cannot open " + m_options.logPath + ": " + std::strerror(errno));
    }
    logLine("本机地址: mac=" + m_options.localMac + "  ip=" + m_options.localIp);
    std::string error;
    if (!m_source->Open(error)) {
        // Without a device monitor the blocker cannot run; the client carries on without it.
        logLine("Could not open the device monitor: " + error);
        platform::log(lt_Warn, "UsbLock", "USB-disk blocking unavailable: " + error);
        std::lock_guard<std::mutex> lock(m_logMutex);
        if (m_log) std::fclose(m_log);
        m_log = nullptr;
        return false;
    }
    // Both values are set before the thread starts, since it reads them at once. The time lies far
    // in the past, so the first change brings a full scan.
    m_stop = false;
    m_lastDevTime = INT64_MIN / 2;
    m_thread = std::thread([this] { run(); });
    m_running = true;
    return true;
}

void TUsbBlocker::stop_usb_lock() {
    std::lock_guard<std::mutex> guard(m_switchMutex);
    if (!m_running) return;
    m_stop = true;
    // The thread may be waiting in Next, so this can take up to one poll interval plus any scan
    // under way. The source is closed and m_blocked read only after that.
    if (m_thread.joinable()) m_thread.join();
    m_source->Close();
    // A disk that was unplugged meanwhile is gone; one still plugged in may be used again.
    for (const std::string& path : m_blocked) {
        std::string error;
        if (m_deauthorizer->Reauthorize(path, error)) logLine("恢复U盘 " + path);
    }
    m_blocked.clear();
    // The list is empty now, so this removes the state file. It may write a log line and therefore
    // comes before the log is closed.
    saveState();
    std::lock_guard<std::mutex> lock(m_logMutex);
    if (m_log) std::fclose(m_log);
    m_log = nullptr;
    m_running = false;
}

void TUsbBlocker::run() {
    // The monitor has been receiving since Open, so a device plugged in during this first scan is
    // waiting in Next.
    scan(m_source->Present());
    while (!m_stop) {
        std::optional<UsbDeviceRecord> change = m_source->Next(m_options.pollMs);
        if (change) onChange(*change);
    }
}

void TUsbBlocker::onChange(const UsbDeviceRecord& record) {
    // Whole seconds are compared: after a scan at 10900 ms, a change at 12100 ms gives 12 - 10 = 2
    // and scans again, though 1.2 s have passed.
    const int64_t t = now();
    // A burst of changes (one device brings several) gives one full scan per 2 s; the changed
    // device itself is always looked at, so one arriving inside the 2 s is not missed.
    if (t / 1000 - m_lastDevTime / 1000 >= 2) {
        m_lastDevTime = t;
        logLine("检测到设备更新");
        scan(m_source->Present());
    } else {
        handle(record);
    }
}

bool TUsbBlocker::scan(const std::vector<UsbDeviceRecord>& records) {
    ++m_scans;
    // In the loop, handle stands left of ||, so a first hit doesn't keep the remaining records
    // from being handled.
    bool any = false;
    // A scan that has begun is finished: stop waits for it.
    for (const UsbDeviceRecord& r : records) any = handle(r) || any;
    return any;
}

bool TUsbBlocker::handle(const UsbDeviceRecord& record) {
    if (!IsUsbStorageCandidate(record)) return false;
    logLine("发现U盘 " + record.description + " " + record.syspath);
    std::string error;
    // Only a disk that can be let back on by its bus path is cut off.
    const std::string busPath = UsbInterfaceBusPath(record.syspath);
    if (busPath.empty()) {
        logLine("关闭出错 (not a USB interface path)");
        return false;
    }
    if (m_deauthorizer->Deauthorize(record, error)) {
        // A disk plugged into the same port again is cut off again, but its path is listed once
        // and the file is not rewritten.
        if (std::find(m_blocked.begin(), m_blocked.end(), busPath) == m_blocked.end()) {
            m_blocked.push_back(busPath);
            saveState();
        }
        logLine("关闭U盘成功");
        return true;
    }
    logLine("关闭出错 (" + error + ")");
    return false;
}

void TUsbBlocker::saveState() {
    if (m_options.statePath.empty()) return;
    std::string error;
    // No blocked disk means no file, and a file already absent is no error.
    if (m_blocked.empty()) {
        if (::unlink(m_options.statePath.c_str()) != 0 && errno != ENOENT)
            logLine("cannot remove " + m_options.statePath + ": " + std::strerror(errno));
        return;
    }
    // "/run/QVTMPractice/usb_blocked" gives "/run/QVTMPractice". A path without a slash comes back
    // whole, so no folder is made. The mkdir result is ignored because the folder often exists
    // already; a real failure shows in the write below.
    const std::string folder = m_options.statePath.substr(0, m_options.statePath.rfind('/'));
    if (!folder.empty() && folder != m_options.statePath) ::mkdir(folder.c_str(), 0700);
    std::string text;
    for (const std::string& path : m_blocked) text += path + "\n";
    // Written before the disk is reported blocked: a crash right after still finds it listed.
    if (!WriteFileDurable(m_options.statePath, text, &error))
        logLine("cannot list the blocked disks in " + m_options.statePath + ": " + error);
}

// True means that the list is dealt with and each line in it was a valid path. Paths let back on
// are appended to released; error holds the last failure only.
bool ReleaseLeftoverUsbBlocks(const std::string& statePath, IUsbDeauthorizer& deauthorizer,
                              std::vector<std::string>& released, std::string& error) {
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link fails the regular-file test below. Type,
    // owner and write permissions are checked because each listed path leads to writes under
    // sysfs.
    if (::lstat(statePath.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;  // nothing left by anyone
        error = statePath + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        error = statePath + ": not a list of this user's own; left alone";
        return false;
    }
    std::string text;
    if (!ReadFileBytes(statePath, text, &error, 1 << 20)) return false;
    std::istringstream lines(text);
    std::string path, left, why;
    bool ok = true;
    while (std::getline(lines, path)) {
        if (path.empty()) continue;
        if (!IsUsbBusPath(path)) {
            error = "not a USB interface under /sys/bus/usb/devices: " + path;
            // A malformed line makes the result False but is not carried over to the next try.
            ok = false;
            continue;
        }
        if (deauthorizer.Reauthorize(path, why)) {
            released.push_back(path);
            continue;
        }
        // Unplugged since: it comes back on by itself when plugged in again.
        struct stat dev {};
        if (::stat(path.c_str(), &dev) != 0 && errno == ENOENT) continue;
        error = why;
        ok = false;
        // ok is already False whenever a path is kept here, so the call reports failure even if
        // the shortened list is written.
        left += path + "\n";
    }
    // What is still cut off stays listed for the next try.
    if (!left.empty()) return WriteFileDurable(statePath, left, &why) && ok;
    if (::unlink(statePath.c_str()) != 0 && errno != ENOENT) {
        error = statePath + ": " + std::strerror(errno);
        return false;
    }
    return ok;
}

// /run is emptied at boot, and the authorized state doesn't outlast a reboot either.
std::string DefaultUsbStatePath() { return "/run/QVTMPractice/usb_blocked"; }

}  // namespace qx::platform
