// libudev's functions, opened on the first call (see on_demand_library.h): only USB blocking, which
// needs the right to cut devices off, uses them. When libudev cannot be opened no udev context is
// made, pointers come back null and counts and descriptors as -ENOSYS.
#include "platform/ondemand/on_demand_library.h"

#include <libudev.h>

#include <cerrno>

#define QX_UDEV(ret, name, params, args, failed) QX_ON_DEMAND(UdevLibrary, ret, name, params, args, failed)
#define QX_UDEV_TEXT(name, type) QX_UDEV(const char*, name, (type * d), (d), nullptr)

QX_UDEV(udev*, udev_new, (void), (), nullptr)
QX_UDEV(udev*, udev_unref, (udev * u), (u), nullptr)
QX_UDEV_TEXT(udev_device_get_action, udev_device)
QX_UDEV_TEXT(udev_device_get_devtype, udev_device)
QX_UDEV_TEXT(udev_device_get_driver, udev_device)
QX_UDEV_TEXT(udev_device_get_subsystem, udev_device)
QX_UDEV_TEXT(udev_device_get_syspath, udev_device)
QX_UDEV_TEXT(udev_list_entry_get_name, udev_list_entry)
QX_UDEV(const char*, udev_device_get_sysattr_value, (udev_device * d, const char* attr), (d, attr), nullptr)
QX_UDEV(udev_device*, udev_device_get_parent_with_subsystem_devtype,
        (udev_device * d, const char* subsystem, const char* devtype), (d, subsystem, devtype), nullptr)
QX_UDEV(udev_device*, udev_device_new_from_syspath, (udev * u, const char* syspath), (u, syspath), nullptr)
QX_UDEV(udev_device*, udev_device_unref, (udev_device * d), (d), nullptr)
QX_UDEV(udev_enumerate*, udev_enumerate_new, (udev * u), (u), nullptr)
QX_UDEV(int, udev_enumerate_add_match_subsystem, (udev_enumerate * e, const char* subsystem), (e, subsystem),
        -ENOSYS)
QX_UDEV(int, udev_enumerate_scan_devices, (udev_enumerate * e), (e), -ENOSYS)
QX_UDEV(udev_list_entry*, udev_enumerate_get_list_entry, (udev_enumerate * e), (e), nullptr)
QX_UDEV(udev_enumerate*, udev_enumerate_unref, (udev_enumerate * e), (e), nullptr)
QX_UDEV(udev_list_entry*, udev_list_entry_get_next, (udev_list_entry * l), (l), nullptr)
QX_UDEV(udev_monitor*, udev_monitor_new_from_netlink, (udev * u, const char* name), (u, name), nullptr)
QX_UDEV(int, udev_monitor_filter_add_match_subsystem_devtype,
        (udev_monitor * m, const char* subsystem, const char* devtype), (m, subsystem, devtype), -ENOSYS)
QX_UDEV(int, udev_monitor_enable_receiving, (udev_monitor * m), (m), -ENOSYS)
QX_UDEV(int, udev_monitor_get_fd, (udev_monitor * m), (m), -ENOSYS)
QX_UDEV(udev_device*, udev_monitor_receive_device, (udev_monitor * m), (m), nullptr)
QX_UDEV(udev_monitor*, udev_monitor_unref, (udev_monitor * m), (m), nullptr)
