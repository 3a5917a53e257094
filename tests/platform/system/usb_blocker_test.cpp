/*
 * Exercises the blocking of USB disks from the choice of device to the writes in the sysfs tree.
 * TUsbBlocker gets devices from a source and switches them off through a deauthorizer; fakes for
 * both let a test push changes, wait until they are handled and then compare what was cut off, let
 * back on and logged. The later tests cover LinuxLockDown on top of it, the list that survives a
 * crash, and the real sysfs and udev classes. Tests set up the fake source before starting, and
 * read the recorded results once the blocker has stopped or gone idle.
 */
#include "platform/system/usb_blocker.h"

#include "platform/process/command_runner.h"
#include "platform/support/scratch_dir.h"
#include "platform/system/lockdown.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <sstream>

#include <sys/stat.h>

namespace qx::platform {
namespace {

// A record that passes every condition except those on class and driver, which the caller chooses.
// Tests then change one field to see that condition decide alone.
UsbDeviceRecord iface(const std::string& name, const std::string& cls, const std::string& driver,
                      const std::string& action = "") {
    UsbDeviceRecord r;
    r.action = action;
    // The last path component is the interface name; the fakes pick their failures by it and the
    // blocker derives the bus path from it.
    r.syspath = "/sys/devices/pci0000:00/usb1/" + name;
    r.subsystem = "usb";
    r.devtype = "usb_interface";
    r.interfaceClass = cls;
    r.driver = driver;
    // "1" means still switched on; a record with "0" is no longer a candidate.
    r.authorized = "1";
    r.description = "0951:1666 Maker Disk";
    return r;
}

// Either the class "08" or one of the drivers usb-storage and uas is enough, which is why class ff
// with uas is blocked. The record must also be a USB interface, still authorized and not being
// removed. Class and driver are compared as whole texts, so "8" and "080" do not match "08".
TEST(UsbCandidateTest, OnlyMassStorageInterfacesComparedWhole) {
    UsbDeviceRecord blocked = iface("1-1:1.0", "08", "usb-storage");
    blocked.authorized = "0";
    UsbDeviceRecord wholeDevice = iface("1-1", "08", "usb-storage");
    wholeDevice.devtype = "usb_device";
    UsbDeviceRecord block = iface("1-1:1.0", "08", "usb-storage");
    block.subsystem = "block";
    struct Case {
        const char* what;
        UsbDeviceRecord record;
        bool candidate;
    } cases[] = {
        {"mass-storage class, driver bound", iface("1-1:1.0", "08", "usb-storage"), true},
        {"mass-storage class before the driver binds", iface("1-1:1.0", "08", "", "add"), true},
        {"attached SCSI driver", iface("1-2:1.0", "ff", "uas", "bind"), true},
        {"keyboard interface of a composite device", iface("1-1:1.1", "03", "usbhid"), false},
        {"class 8 written differently is another class", iface("1-1:1.0", "8", ""), false},
        {"class 080 is another class", iface("1-1:1.0", "080", ""), false},
        {"driver name containing usb-storage", iface("1-1:1.0", "ff", "usb-storage-x"), false},
        {"part of a driver name", iface("1-1:1.0", "ff", "usb"), false},
        {"already blocked", blocked, false},
        {"leaving", iface("1-1:1.0", "08", "usb-storage", "remove"), false},
        {"the device rather than its interface", wholeDevice, false},
        {"another subsystem", block, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsUsbStorageCandidate(c.record), c.candidate) << c.what;
}

// Devices from a list the test holds; changes are pushed from the test thread.
class FakeSource : public IUsbDeviceSource {
public:
    bool Open(std::string& error) override {
        if (!openWorks) error = "no device manager";
        return openWorks;
    }
    std::vector<UsbDeviceRecord> Present() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++presentCalls;
        return present;
    }
    // Called by the blocker for the next change. It waits up to timeoutMs and returns nothing when
    // none came, so the caller gets regular chances to notice a stop.
    std::optional<UsbDeviceRecord> Next(int timeoutMs) override {
        std::unique_lock<std::mutex> lock(mutex);
        if (changes.empty()) {
            // Back for more with nothing queued: every change so far has been handled.
            idle = true;
            drained.notify_all();
        }
        // The wait gives up the mutex, so push can get in; the condition is tested again on
        // waking, which covers spurious wake-ups.
        cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !changes.empty(); });
        if (changes.empty()) return std::nullopt;
        UsbDeviceRecord r = changes.front();
        changes.pop_front();
        return r;
    }
    void Close() override { closed = true; }

    // With alsoPresent the device is found by later scans too; without it, only the change itself
    // tells of the device.
    void push(const UsbDeviceRecord& r, bool alsoPresent) {
        std::lock_guard<std::mutex> lock(mutex);
        if (alsoPresent) present.push_back(r);
        changes.push_back(r);
        // Cleared under the same lock that queues the change, so a waitDrained that follows cannot
        // see the idle state from before this push.
        idle = false;
        cv.notify_all();
    }
    // Returns once the blocker has come back for more and found the queue empty, which means that
    // earlier changes are fully handled. After a start it waits for the start scan in the same
    // way, as idle begins false. After five seconds it gives up without failing, and the checks
    // that follow decide.
    void waitDrained() {
        std::unique_lock<std::mutex> lock(mutex);
        drained.wait_for(lock, std::chrono::seconds(5), [&] { return idle; });
    }

    std::mutex mutex;
    std::condition_variable cv, drained;
    std::deque<UsbDeviceRecord> changes;
    std::vector<UsbDeviceRecord> present;
    int presentCalls = 0;
    bool idle = false;
    bool openWorks = true;
    std::atomic<bool> closed{false};
};

// Keeps the attempts to cut off in done, refused ones included, but only the successes in
// restored. Two interface names are made to fail: 9-9:1.0 when it is cut off and 4-1:1.0 when it
// is let back on.
class RecordingDeauthorizer : public IUsbDeauthorizer {
public:
    bool Deauthorize(const UsbDeviceRecord& record, std::string& error) override {
        std::lock_guard<std::mutex> lock(mutex);
        done.push_back(record.syspath);
        if (record.syspath.find("9-9:1.0") != std::string::npos) {  // refused by the kernel
            error = "Permission denied";
            return false;
        }
        return true;
    }
    bool Reauthorize(const std::string& syspath, std::string& error) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (syspath.find("4-1:1.0") != std::string::npos) {  // unplugged since
            error = "No such file or directory";
            return false;
        }
        restored.push_back(syspath);
        return true;
    }
    // Copies under the lock, so it can be called while the blocker's thread is still adding to the
    // list.
    std::vector<std::string> paths() {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
    std::mutex mutex;
    std::vector<std::string> done, restored;
};

// Gives the log's lines without their times, after checking that each starts with one.
std::vector<std::string> logTexts(const std::string& path) {
    // Each line: "yyyy-mm-dd hh:nn:ss.zzz text"; the time is 23 characters.
    std::vector<std::string> out;
    std::istringstream in(test::readAll(path));
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_GT(line.size(), 24u);
        EXPECT_EQ(line[4], '-');
        EXPECT_EQ(line[19], '.');
        // 23 characters of time and one blank are dropped, so the text begins at index 24.
        out.push_back(line.substr(24));
    }
    return out;
}

// Builds a blocker on the two fakes with its log, state file and clock under the test's control.
// The blocker is declared last and so destroyed first, while the folder and the clock its options
// refer to still exist.
struct UsbBlockerTest : ::testing::Test {
    // May be called again within a test: source and deauth then point to the new fakes, and the
    // former blocker is destroyed along with its own. The folder stays, so log and state file keep
    // their paths.
    void make() {
        auto src = std::make_unique<FakeSource>();
        auto de = std::make_unique<RecordingDeauthorizer>();
        // The blocker takes ownership below; these plain pointers are valid only as long as it
        // lives.
        source = src.get();
        deauth = de.get();
        TUsbBlocker::Options o;
        o.logPath = dir / "usb_lock.log";
        o.localMac = "00-1A-2B-3C-4D-5E";
        o.localIp = "10.0.0.5";
        // The blocker reads this clock from its own thread, hence the atomic. Time stands still
        // unless a test moves it.
        o.nowMs = [this] { return clock.load(); };
        o.pollMs = 5;
        o.statePath = dir / "run/usb_blocked";
        blocker = std::make_unique<TUsbBlocker>(std::move(src), std::move(de), o);
    }
    test::ScratchDir dir;
    std::atomic<int64_t> clock{1'700'000'000'000};
    FakeSource* source = nullptr;
    RecordingDeauthorizer* deauth = nullptr;
    std::unique_ptr<TUsbBlocker> blocker;
};

TEST_F(UsbBlockerTest, PresentDisksAreBlockedAtStartAndArrivalsLater) {
    make();
    source->present = {iface("1-1:1.0", "08", "usb-storage"), iface("1-1:1.1", "03", "usbhid"),
                       iface("2-1:1.0", "08", "uas")};
    ASSERT_TRUE(blocker->start_usb_lock());
    EXPECT_TRUE(blocker->start_usb_lock());  // a second start changes nothing
    // Needed before the clock moves, so that the start scan is timed with the old value.
    source->waitDrained();                   // the start scan is done

    // Five seconds is past the two-second window, so the arrival brings a full scan.
    clock += 5000;
    source->push(iface("3-1:1.0", "08", "", "add"), true);
    source->waitDrained();
    blocker->stop_usb_lock();
    EXPECT_FALSE(blocker->running());
    EXPECT_TRUE(source->closed);

    // Every disk of the start scan is blocked, not just the first.
    EXPECT_EQ(deauth->paths(),
              (std::vector<std::string>{
                  "/sys/devices/pci0000:00/usb1/1-1:1.0", "/sys/devices/pci0000:00/usb1/2-1:1.0",
                  "/sys/devices/pci0000:00/usb1/1-1:1.0", "/sys/devices/pci0000:00/usb1/2-1:1.0",
                  "/sys/devices/pci0000:00/usb1/3-1:1.0"}));
    std::vector<std::string> log = logTexts(dir / "usb_lock.log");
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "本机地址: mac=00-1A-2B-3C-4D-5E  ip=10.0.0.5");
    EXPECT_EQ(log[1], "发现U盘 0951:1666 Maker Disk /sys/devices/pci0000:00/usb1/1-1:1.0");
    EXPECT_EQ(log[2], "关闭U盘成功");
    // The start scan does not count as a device update; only the arrival logs this text.
    EXPECT_EQ(std::count(log.begin(), log.end(), "检测到设备更新"), 1);
    // Stopping lets the disks back on, each once.
    EXPECT_EQ(deauth->restored,
              (std::vector<std::string>{"/sys/bus/usb/devices/1-1:1.0", "/sys/bus/usb/devices/2-1:1.0",
                                        "/sys/bus/usb/devices/3-1:1.0"}));
    EXPECT_EQ(log.back(), "恢复U盘 /sys/bus/usb/devices/3-1:1.0");
}

TEST_F(UsbBlockerTest, ChangesWithinTwoSecondsGiveOneScanYetNoDiskIsMissed) {
    make();
    ASSERT_TRUE(blocker->start_usb_lock());
    source->waitDrained();
    // Moves past the window of the start scan, so the first of the two changes may scan.
    clock += 10'000;
    source->push(iface("1-1:1.1", "03", "usbhid", "add"), true);
    source->push(iface("4-1:1.0", "08", "usb-storage", "bind"), true);  // same second: no scan
    // Both changes must be handled before the clock moves on, or the second could be timed as a
    // later one and bring a scan of its own.
    source->waitDrained();
    // Exactly 2000 ms after the last scan already counts as outside the window.
    clock += 2'000;
    source->push(iface("5-1:1.0", "08", "", "add"), true);  // 2 s later: a scan again
    source->waitDrained();
    blocker->stop_usb_lock();
    EXPECT_EQ(blocker->scans(), 3);  // start, first change, third change
    std::vector<std::string> paths = deauth->paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/sys/devices/pci0000:00/usb1/4-1:1.0"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/sys/devices/pci0000:00/usb1/5-1:1.0"), paths.end());
    std::vector<std::string> log = logTexts(dir / "usb_lock.log");
    // One line for each of the two scans that a change set off; the start scan has none.
    EXPECT_EQ(std::count(log.begin(), log.end(), "检测到设备更新"), 2);
}

TEST_F(UsbBlockerTest, FailuresAreLoggedAndTheClientCarriesOn) {
    make();
    source->present = {iface("9-9:1.0", "08", "usb-storage")};
    ASSERT_TRUE(blocker->start_usb_lock());
    // Stopped at once, without waiting: the start scan's outcome must be in the log even so.
    blocker->stop_usb_lock();
    std::vector<std::string> log = logTexts(dir / "usb_lock.log");
    // The address, the disk found and the refusal. There is no line about letting a disk back on,
    // since a refused disk is never noted as cut off.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "关闭出错 (Permission denied)");
    EXPECT_TRUE(deauth->restored.empty());  // nothing was cut off

    make();
    source->present = {iface("4-1:1.0", "08", "usb-storage")};
    ASSERT_TRUE(blocker->start_usb_lock());
    source->waitDrained();
    blocker->stop_usb_lock();  // the disk went meanwhile: nothing to let back on
    EXPECT_TRUE(deauth->restored.empty());
    // The last line is still the one from cutting the disk off, so the failed attempt to let it
    // back on adds none.
    EXPECT_EQ(logTexts(dir / "usb_lock.log").back(), "关闭U盘成功");

    // A device whose path names no interface could not be let back on by the list: left alone.
    make();
    source->present = {iface("1-1:1.0-odd", "08", "usb-storage")};
    ASSERT_TRUE(blocker->start_usb_lock());
    source->waitDrained();
    blocker->stop_usb_lock();
    // The path is turned down before the deauthorizer is asked, so not even an attempt is
    // recorded.
    EXPECT_TRUE(deauth->paths().empty());
    EXPECT_EQ(logTexts(dir / "usb_lock.log").back(), "关闭出错 (not a USB interface path)");

    make();
    source->openWorks = false;
    EXPECT_FALSE(blocker->start_usb_lock());
    EXPECT_FALSE(blocker->running());
    // A stop after a failed start must return quietly.
    blocker->stop_usb_lock();  // nothing to stop
    log = logTexts(dir / "usb_lock.log");
    EXPECT_EQ(log.back(), "Could not open the device monitor: no device manager");
}

// Four threads start and stop one blocker while pushing changes. What counts is that no call hangs
// or crashes, and that a final stop leaves it stopped whatever the order was.
TEST_F(UsbBlockerTest, StartAndStopFromSeveralThreads) {
    make();
    source->present = {iface("1-1:1.0", "08", "usb-storage")};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Odd and even threads do the opposite at the same step, so starts and stops tend
                // to meet.
                if ((i + t) % 2) blocker->start_usb_lock();
                else blocker->stop_usb_lock();
                source->push(iface("9-1:1.0", "08", "", "add"), false);
            }
        });
    for (std::thread& th : threads) th.join();
    blocker->stop_usb_lock();
    EXPECT_FALSE(blocker->running());
}

TEST_F(UsbBlockerTest, LockDownStartsOnlyWithTheRightToCutDevicesOff) {
    LinuxLockDownOptions o;
    // Stays false for both lock-downs here: it keeps the first from starting, while the second
    // starts because a blocker was handed to it.
    o.mayBlockUsb = [] { return false; };
    FakeCommandRunner runner;
    LinuxLockDown refused(o, runner);
    EXPECT_EQ(refused.StartUsbLock(), LockResult::Unsupported);
    // Stopping what never started is a success, so callers need not keep track.
    EXPECT_EQ(refused.StopUsbLock(), LockResult::Ok);

    make();
    source->present = {iface("1-1:1.0", "08", "usb-storage")};
    LinuxLockDown lockDown(o, runner);
    // Kept because ownership moves to lockDown in the next line; the blocker, and with it deauth,
    // lives on as long as lockDown does.
    TUsbBlocker* b = blocker.get();
    lockDown.SetUsbBlocker(std::move(blocker));
    EXPECT_EQ(lockDown.StartUsbLock(), LockResult::Ok);
    EXPECT_TRUE(b->running());
    EXPECT_EQ(lockDown.StopUsbLock(), LockResult::Ok);
    EXPECT_FALSE(b->running());
    EXPECT_EQ(deauth->paths().size(), 1u);
}

// The disks cut off are listed while they are; a run that crashed leaves its list, and the next
// start (or `qxtool lockdown release`) lets them back on, never through a list others may write.
TEST_F(UsbBlockerTest, ACrashedRunsDisksComeBackAtTheNextStart) {
    make();
    const std::string state = dir / "run/usb_blocked";
    source->present = {iface("1-1:1.0", "08", "usb-storage"), iface("2-1:1.0", "08", "uas")};
    ASSERT_TRUE(blocker->start_usb_lock());
    source->waitDrained();
    // Read while the blocker runs, since a clean stop removes the file. The cases below reuse this
    // text, so what is read back is the format that was really written.
    const std::string listed = test::readAll(state);
    EXPECT_EQ(listed, "/sys/bus/usb/devices/1-1:1.0\n/sys/bus/usb/devices/2-1:1.0\n");
    blocker->stop_usb_lock();
    EXPECT_FALSE(std::filesystem::exists(state)) << "a clean stop leaves no list";

    // In the first case 4-1:1.0 is gone, which is no failure: the result is Ok and the list is
    // removed. A list with mode 0622 is not used at all and stays. In the third, five foreign
    // lines are skipped and make the result Failed, yet the two proper entries are let back on and
    // the list goes.
    struct Case {
        const char* what;
        std::string list;
        mode_t mode;
        LockResult result;
        std::vector<std::string> restored;
        bool listStays;
    } cases[] = {
        {"crashed run",
         listed + "/sys/bus/usb/devices/4-1:1.0\n",
         0600,
         LockResult::Ok,
         {"/sys/bus/usb/devices/1-1:1.0", "/sys/bus/usb/devices/2-1:1.0"},
         false},
        {"list others may write", listed, 0622, LockResult::Failed, {}, true},
        {"paths outside the USB bus",
         "/sys/bus/usb/devices/../../../etc\n/tmp/1-1:1.0\n/sys/devices/pci0000:00/usb1/1-1:1.0\n"
         "/sys/bus/usb/devices/1-1:1.0/../../x\n/sys/bus/usb/devices/usb1\n" +
             listed,
         0600,
         LockResult::Failed,
         {"/sys/bus/usb/devices/1-1:1.0", "/sys/bus/usb/devices/2-1:1.0"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, as the one before may have removed it. The mode is set
        // explicitly because a new file's mode depends on the umask and an existing file keeps its
        // old one.
        dir.write("run/usb_blocked", c.list);
        ::chmod(state.c_str(), c.mode);
        // Shared with the lock-down's options, so the test can still read what was restored.
        auto de = std::make_shared<RecordingDeauthorizer>();
        LinuxLockDownOptions o;
        o.mayBlockUsb = [] { return true; };
        o.mayChangeFirewall = [] { return true; };
        o.usbStatePath = state;
        o.usbDeauthorizer = de;
        FakeCommandRunner runner;
        LinuxLockDown next(o, runner);
        EXPECT_EQ(next.RemoveLeftovers(), c.result);
        EXPECT_EQ(de->restored, c.restored);
        EXPECT_EQ(std::filesystem::exists(state), c.listStays);
        EXPECT_FALSE(runner.calls.empty()) << "the IP lock's rules are removed all the same";
    }
    // Without the right to let disks back on the list stays for a run that has it.
    dir.write("run/usb_blocked", listed);
    ::chmod(state.c_str(), 0600);
    LinuxLockDownOptions o;
    o.mayBlockUsb = [] { return false; };
    o.mayChangeFirewall = [] { return true; };
    o.usbStatePath = state;
    o.usbDeauthorizer = std::make_shared<RecordingDeauthorizer>();
    FakeCommandRunner runner;
    EXPECT_EQ(LinuxLockDown(o, runner).RemoveLeftovers(), LockResult::Unsupported);
    EXPECT_TRUE(std::filesystem::exists(state));
}

TEST(SysfsDeauthorizerTest, CutsOffThenAuthorisesAndProbesTheInterfaceAgain) {
    // The folder stands in for /sys: the deauthorizer gets it as its root, so no real device is
    // touched.
    test::ScratchDir sys;
    sys.write("devices/pci0000:00/usb1/1-1.2:1.0/authorized", "1");
    sys.write("bus/usb/drivers_probe", "");
    // The bus's entry stands for the device folder, as the kernel's link does.
    std::filesystem::create_directories(sys / "bus/usb/devices");
    std::filesystem::create_directory_symlink(sys / "devices/pci0000:00/usb1/1-1.2:1.0",
                                              sys / "bus/usb/devices/1-1.2:1.0");
    UsbDeviceRecord r = iface("1-1.2:1.0", "08", "usb-storage");
    r.syspath = sys / "devices/pci0000:00/usb1/1-1.2:1.0";
    SysfsUsbDeauthorizer de(sys.path());
    std::string error;
    ASSERT_TRUE(de.Deauthorize(r, error)) << error;
    EXPECT_EQ(test::readAll(sys / "devices/pci0000:00/usb1/1-1.2:1.0/authorized"), "0");
    // Built from the last path component alone, so it begins with /sys even though the device
    // folder is in the scratch tree.
    const std::string bus = UsbInterfaceBusPath(r.syspath);
    EXPECT_EQ(bus, "/sys/bus/usb/devices/1-1.2:1.0");
    // The /sys at the front is replaced by the root given above, and the link then leads to the
    // same authorized file as before.
    ASSERT_TRUE(de.Reauthorize(bus, error)) << error;
    EXPECT_EQ(test::readAll(sys / "devices/pci0000:00/usb1/1-1.2:1.0/authorized"), "1");
    EXPECT_EQ(test::readAll(sys / "bus/usb/drivers_probe"), "1-1.2:1.0") << "the driver is bound again";

    // No such folder exists, so the write fails, and the error must name the file that could not
    // be written.
    r.syspath = sys / "gone";
    EXPECT_FALSE(de.Deauthorize(r, error));
    EXPECT_NE(error.find("gone/authorized"), std::string::npos);
    // Nothing but an interface on the USB bus is written to.
    for (const char* path :
         {"/sys/bus/usb/devices/../../../tmp/x", "/sys/devices/usb1/1-1:1.0", "/tmp/1-1:1.0",
          "/sys/bus/usb/devices/usb1", "/sys/bus/usb/devices/1-1:1.0/x", ""}) {
        SCOPED_TRACE(path);
        error.clear();
        EXPECT_FALSE(de.Reauthorize(path, error));
        EXPECT_NE(error.find("not a USB interface"), std::string::npos) << error;
    }
}

// A name is bus, dash, ports joined by dots, colon, configuration, dot, interface: 3-1.4.2:1.1 is
// bus 3, ports 1, 4 and 2, configuration 1, interface 1. Numbers may have several digits, none may
// be missing, and nothing may follow, not even a line break.
TEST(SysfsDeauthorizerTest, InterfaceNamesAsTheKernelGivesThem) {
    for (const char* name : {"1-1:1.0", "3-1.4.2:1.1", "12-10:2.15"})
        EXPECT_TRUE(IsUsbInterfaceName(name)) << name;
    for (const char* name :
         {"usb1", "1-1", "1-1:1", "1-:1.0", "-1:1.0", "1-1:1.0/..", "..", "1-1:1.0\n", "a-1:1.0", ""})
        EXPECT_FALSE(IsUsbInterfaceName(name)) << name;
}

TEST(UdevSourceTest, ListsInterfacesOfThisMachineWithoutTouchingThem) {
    auto source = MakeUdevUsbSource();
    std::string error;
    if (!source->Open(error)) GTEST_SKIP() << "no udev device monitor here: " << error;
    // A machine with no USB devices passes too, as the loop then has nothing to check.
    for (const UsbDeviceRecord& r : source->Present()) {
        EXPECT_EQ(r.subsystem, "usb");
        EXPECT_EQ(r.devtype, "usb_interface");
    }
    // With no change arriving, the wait of 10 ms must end with no record.
    EXPECT_FALSE(source->Next(10));
    source->Close();
}

}  // namespace
}  // namespace qx::platform
