#pragma once
// The USB-disk blocker: while it runs, every USB mass-storage interface that is present or
// arrives is cut off from its driver (de-authorised), so the examinee cannot use a USB disk.
// Other functions of the same device (a keyboard in a composite device) keep working.
// One watcher thread does all device work and writes the log; start and stop wait for it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qx::platform {

// One device as the device manager describes it.
struct UsbDeviceRecord {
    std::string action;  // "add", "bind", "remove", ...; "" for a device found present
    std::string syspath;
    std::string subsystem;       // "usb"
    std::string devtype;         // "usb_interface", "usb_device"
    std::string driver;          // "usb-storage", "uas", "usbhid", ...
    std::string interfaceClass;  // bInterfaceClass, two hexadecimal digits ("08": mass storage)
    std::string authorized;      // "1", "0" or "" when unknown
    std::string description;     // maker and product, for the log
};

// A USB interface of the mass-storage class or bound to a mass-storage driver, not yet blocked
// and not on its way out. Each value is compared whole (never as a part of a longer text).
bool IsUsbStorageCandidate(const UsbDeviceRecord& record);

// Where device records come from (the udev device manager, or a test's list).
class IUsbDeviceSource {
public:
    virtual ~IUsbDeviceSource() = default;
    // Starts watching for changes; false with the reason when that is impossible here.
    virtual bool Open(std::string& error) = 0;
    virtual std::vector<UsbDeviceRecord> Present() = 0;
    // The next change, waiting at most timeoutMs; nullopt when none came.
    virtual std::optional<UsbDeviceRecord> Next(int timeoutMs) = 0;
    virtual void Close() = 0;
};

// Cuts an interface off ("authorized" := 0) and lets it back on ("authorized" := 1, then its
// driver is probed again). Reauthorize takes the interface's bus path (UsbInterfaceBusPath).
class IUsbDeauthorizer {
public:
    virtual ~IUsbDeauthorizer() = default;
    virtual bool Deauthorize(const UsbDeviceRecord& record, std::string& error) = 0;
    virtual bool Reauthorize(const std::string& busPath, std::string& error) = 0;
};

// An interface's name as the kernel gives it ("1-1.2:1.0": bus-ports:configuration.interface).
bool IsUsbInterfaceName(const std::string& name);
// "/sys/bus/usb/devices/<interface>" for a device path whose last part is an interface name;
// "" for any other path. This is the form the list of blocked disks holds.
std::string UsbInterfaceBusPath(const std::string& syspath);
// True for a bus path as UsbInterfaceBusPath gives it, nothing else.
bool IsUsbBusPath(const std::string& path);

class SysfsUsbDeauthorizer : public IUsbDeauthorizer {
public:
    // sysRoot stands for "/sys" (tests hand a folder of their own).
    explicit SysfsUsbDeauthorizer(std::string sysRoot = "/sys") : m_sysRoot(std::move(sysRoot)) {}
    bool Deauthorize(const UsbDeviceRecord& record, std::string& error) override;
    // Only a bus path of an interface is accepted. Authorising an interface again does not bind
    // its driver: the kernel probes it when the interface's name is written to drivers_probe.
    bool Reauthorize(const std::string& busPath, std::string& error) override;

private:
    std::string m_sysRoot;
};

// The udev device manager (libudev): USB interfaces, present and arriving.
std::unique_ptr<IUsbDeviceSource> MakeUdevUsbSource();

class TUsbBlocker {
public:
    struct Options {
        std::string logPath = "usb_lock.log";
        std::string localMac = "FF-FF-FF-FF-FF-FF", localIp = "127.0.0.1";
        std::function<int64_t()> nowMs;  // wall-clock milliseconds; the system clock when empty
        int pollMs = 100;                // how often the watcher looks at the stop request
        // Where the disks cut off now are listed, one device path a line, so that a run after a
        // crash (or `qxtool lockdown release`) lets them back on; empty: no list.
        std::string statePath;
    };

    TUsbBlocker(std::unique_ptr<IUsbDeviceSource> source, std::unique_ptr<IUsbDeauthorizer> deauthorizer,
                Options options);
    ~TUsbBlocker();
    TUsbBlocker(const TUsbBlocker&) = delete;
    TUsbBlocker& operator=(const TUsbBlocker&) = delete;

    // Opens the log, notes the local addresses and starts the watcher, which first blocks what is
    // present. True when it runs (also when it already ran); false, with a log line, when the
    // device source cannot be opened.
    bool start_usb_lock();
    // Stops the watcher, waiting for a scan in progress, lets the disks it cut off that are still
    // plugged in back on, and closes the log.
    void stop_usb_lock();
    bool running() const { return m_running; }
    // Full scans of the present devices so far (at start and at most one per 2 s of changes).
    int scans() const { return m_scans; }

private:
    void run();
    void onChange(const UsbDeviceRecord& record);
    bool scan(const std::vector<UsbDeviceRecord>& records);
    bool handle(const UsbDeviceRecord& record);
    void logLine(const std::string& text);
    void saveState();
    int64_t now() const;

    std::unique_ptr<IUsbDeviceSource> m_source;
    std::unique_ptr<IUsbDeauthorizer> m_deauthorizer;
    Options m_options;
    std::mutex m_logMutex;  // the log file is written by the watcher and by start and stop
    std::FILE* m_log = nullptr;
    std::mutex m_switchMutex;  // start and stop one at a time
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<int> m_scans{0};
    int64_t m_lastDevTime = INT64_MIN / 2;  // watcher thread only
    std::vector<std::string> m_blocked;     // watcher thread while it runs, then stop
};

// The disks an earlier run cut off and never let back on (it crashed), as its list at statePath
// names them: each is let back on where it is still plugged in, and the list goes. Refuses a list
// that is not this user's own or that others may write. The paths let back on are added to
// released; false with the reason when the list could not be read or removed or a disk still
// present stays cut off.
bool ReleaseLeftoverUsbBlocks(const std::string& statePath, IUsbDeauthorizer& deauthorizer,
                              std::vector<std::string>& released, std::string& error);
// The list's place when the lock-down is not told another: under /run, so it lives as long as the
// cut-off does (until the machine restarts).
std::string DefaultUsbStatePath();

// "yyyy-mm-dd hh:nn:ss.zzz" in local time.
std::string FormatLogTime(int64_t msSinceEpoch);

}  // namespace qx::platform
