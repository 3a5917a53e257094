#pragma once
// The operating system's and the processor's names, and the property query the client asks
// about the system. The version tests of the Windows family are answered honestly: this system
// is none of them, so they are all False.
// Free functions read straight from the system; the replaceable seam with a fake for the
// computer's name and the kernel release is ISystemInfo (system_info.h).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx::platform {

// Fields of an os-release file (KEY=value lines, values optionally quoted).
struct OsRelease {
    std::string name, version, versionId, prettyName, id;
};
OsRelease ParseOsRelease(const std::string& text);
// PRETTY_NAME, else NAME and VERSION, else "Linux 未知版本".
std::string OsDisplayName(const OsRelease& release);

// The processor's name from /proc/cpuinfo text: "model name" (x86), else "Processor", "cpu model",
// "Hardware" or "cpu" (other architectures); "" when none is there.
std::string ParseCpuInfoName(const std::string& text);

// EAX, EBX, ECX and EDX of one processor information leaf.
struct TRegisters {
    uint32_t EAX = 0, EBX = 0, ECX = 0, EDX = 0;
};
// Runs the processor information instruction (sub-leaf 0); False where the processor has none.
bool QX_GetCPUID(uint32_t leaf, TRegisters& regs);
// The brand text of the three brand leaves, up to the first zero byte, blanks trimmed.
std::string BrandFromLeaves(const std::array<TRegisters, 3>& leaves);

// Joins the present (non-null) values of a property query, each trimmed, by ","; a result of
// "none" (any case) is "".
std::string JoinPropertyValues(const std::vector<std::optional<std::string>>& values);

// Reads os-release from the first of its two places that exists.
OsRelease ReadOsRelease(const std::string& etcPath = "/etc/os-release",
                        const std::string& usrPath = "/usr/lib/os-release");

// The operating system's display name ("Debian GNU/Linux 12 (bookworm)").
std::string QX_GetOSName();
// Version tests of the Windows family: none holds on this system.
bool QX_IsWin7();
bool QX_IsWin8();
bool QX_IsWin10();
bool QX_IsXP();
// The processor brand: from the processor itself where it can tell, else from /proc/cpuinfo.
std::string QX_GetCpuName();

// The system property query, by the class and property names the client asks for:
//   OperatingSystem: Caption (display name), Version (kernel release), Name
//   Processor: Name
//   ComputerSystem: Name
//   NetworkAdapterConfiguration: MACAddress, IPAddress (physical adapters first)
// An unknown class or property gives "" and a log line, never a message in front of the examinee.
std::string GetWMIProperty(const std::string& classSuffix, const std::string& property);

}  // namespace qx::platform
