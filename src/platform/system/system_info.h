#pragma once
// What the system says about itself: the computer's name and the operating system.
// The seam that tests replace; the display names, the processor and the property query are
// free functions in property_query.h.
#include <string>

namespace qx::platform {

class ISystemInfo {
public:
    virtual ~ISystemInfo() = default;
    virtual std::string ComputerName() = 0;
    virtual std::string OsName() = 0;     // "Linux"
    virtual std::string OsRelease() = 0;  // kernel release
};

class LinuxSystemInfo : public ISystemInfo {
public:
    std::string ComputerName() override;
    std::string OsName() override;
    std::string OsRelease() override;
};

class FakeSystemInfo : public ISystemInfo {
public:
    std::string ComputerName() override { return computerName; }
    std::string OsName() override { return osName; }
    std::string OsRelease() override { return osRelease; }

    std::string computerName = "EXAM-PC-01";
    std::string osName = "Linux";
    std::string osRelease = "6.1.0";
};

// The process-wide system information (LinuxSystemInfo unless a test installs another; not owned).
ISystemInfo& SystemInfo();
void SetSystemInfo(ISystemInfo* systemInfo);

}  // namespace qx::platform
