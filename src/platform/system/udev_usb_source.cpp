/*
 * Turns libudev devices into UsbDeviceRecord values: Present lists what is plugged in now, Next
 * waits for one change. Open makes the context that Present needs and the monitor that Next needs,
 * so before Open or after Close both return nothing. Strings are copied into the record before the
 * device reference is dropped.
 */
#include "platform/system/usb_blocker.h"

#include <libudev.h>
#include <poll.h>

namespace qx::platform {
namespace {

// libudev returns null for a missing property, and a std::string must not be built from null.
std::string str(const char* s) { return s ? s : ""; }

class UdevUsbSource : public IUsbDeviceSource {
public:
    ~UdevUsbSource() override { Close(); }

    bool Open(std::string& error) override {
        // Opening again starts afresh and doesn't leak the earlier context and monitor.
        Close();
        m_udev = udev_new();
        if (!m_udev) {
            error = "udev is not available";
            return false;
        }
        // "udev" selects events sent once the udev daemon has processed its rules, not the
        // kernel's raw ones.
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (!m_monitor ||
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_interface") < 0 ||
            udev_monitor_enable_receiving(m_monitor) < 0) {
            error = "cannot watch device changes (udev monitor)";
            // Also releases a half-made setup, where the context exists but the monitor may be
            // null.
            Close();
            return false;
        }
        return true;
    }

    std::vector<UsbDeviceRecord> Present() override {
        std::vector<UsbDeviceRecord> out;
        if (!m_udev) return out;
        udev_enumerate* e = udev_enumerate_new(m_udev);
        if (!e) return out;
        udev_enumerate_add_match_subsystem(e, "usb");
        udev_enumerate_scan_devices(e);
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
            udev_device* d = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
            // A device may be unplugged between the scan and this lookup.
            if (!d) continue;
            // The enumeration matches the whole subsystem, devices as well as interfaces; this
            // leaves the same kind the monitor's filter lets through.
            if (str(udev_device_get_devtype(d)) == "usb_interface") out.push_back(record(d));
            udev_device_unref(d);
        }
        udev_enumerate_unref(e);
        return out;
    }

    std::optional<UsbDeviceRecord> Next(int timeoutMs) override {
        if (!m_monitor) return std::nullopt;
        pollfd p{udev_monitor_get_fd(m_monitor), POLLIN, 0};
        // A timeout (0) and a failed or interrupted wait (-1) look the same to the caller, which
        // can simply ask again.
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        udev_device* d = udev_monitor_receive_device(m_monitor);
        if (!d) return std::nullopt;
        UsbDeviceRecord r = record(d);
        udev_device_unref(d);
        return r;
    }

    void Close() override {
        if (m_monitor) udev_monitor_unref(m_monitor);
        if (m_udev) udev_unref(m_udev);
        m_monitor = nullptr;
        m_udev = nullptr;
    }

private:
    static UsbDeviceRecord record(udev_device* d) {
        UsbDeviceRecord r;
        // Enumerated devices carry no action, so records from Present have "" here; those from the
        // monitor say what happened.
        r.action = str(udev_device_get_action(d));
        r.syspath = str(udev_device_get_syspath(d));
        r.subsystem = str(udev_device_get_subsystem(d));
        r.devtype = str(udev_device_get_devtype(d));
        r.driver = str(udev_device_get_driver(d));
        r.interfaceClass = str(udev_device_get_sysattr_value(d, "bInterfaceClass"));
        r.authorized = str(udev_device_get_sysattr_value(d, "authorized"));
        // The parent is borrowed from the child and must not be released separately. The names and
        // IDs belong to the device, not the interface, giving text such as "1234:abcd Maker
        // Stick".
        if (udev_device* parent = udev_device_get_parent_with_subsystem_devtype(d, "usb", "usb_device")) {
            r.description = str(udev_device_get_sysattr_value(parent, "idVendor")) + ":" +
                            str(udev_device_get_sysattr_value(parent, "idProduct")) + " " +
                            str(udev_device_get_sysattr_value(parent, "manufacturer")) + " " +
                            str(udev_device_get_sysattr_value(parent, "product"));
        }
        return r;
    }

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
};

}  // namespace

std::unique_ptr<IUsbDeviceSource> MakeUdevUsbSource() { return std::make_unique<UdevUsbSource>(); }

}  // namespace qx::platform
