/*
 * Answers questions about the operating system and the processor from os-release, /proc/cpuinfo
 * and the cpuid instruction. The parsers work on text or register values alone; the readers after
 * them fetch the raw data and pass it on. GetWMIProperty picks a reader, SystemInfo() or the
 * adapter list by class and property name, collects the values and joins them into one string. No
 * result is kept here between calls.
 */
#include "platform/system/property_query.h"

#include "platform/network/adapters.h"
#include "platform/platform_log.h"
#include "platform/system/system_info.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qx::platform {
namespace {

// Tabs, line ends and other control characters count as blank along with the space. The cast to
// unsigned matters: where char is signed, UTF-8 bytes from 0x80 up would be negative and be cut
// off as blanks.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// Changes ASCII letters alone, whatever the locale, so UTF-8 text passes through intact.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A shell-style value: quotes removed and backslash escapes inside double quotes resolved.
std::string unquote(const std::string& v) {
    // The length test keeps a lone quote, which is its own first and last character, from counting
    // as a quoted pair.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        std::string out;
        for (size_t i = 1; i + 1 < v.size(); ++i) {
            // The bound keeps the closing quote from being taken as an escaped character: in "a\"
            // (4 characters) the backslash is at 2, 2 + 2 is not below 4, and it stays as text.
            // Between single quotes a backslash is an ordinary character.
            if (v.front() == '"' && v[i] == '\\' && i + 2 < v.size()) ++i;
            out += v[i];
        }
        return out;
    }
    return v;
}

// A file that can't be opened and an empty one both give "", which ReadOsRelease uses to move on
// to its second path. Reading the stream to its end also suits /proc files, whose reported size is
// 0.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

OsRelease ParseOsRelease(const std::string& text) {
    OsRelease r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        // The first '=' splits the line, so later ones stay in the value. When a key is repeated,
        // the last line wins.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        std::string value = unquote(trim(line.substr(eq + 1)));
        if (key == "NAME") r.name = value;
        else if (key == "VERSION") r.version = value;
        else if (key == "VERSION_ID") r.versionId = value;
        else if (key == "PRETTY_NAME") r.prettyName = value;
        else if (key == "ID") r.id = value;
    }
    return r;
}

std::string OsDisplayName(const OsRelease& release) {
    if (!release.prettyName.empty()) return release.prettyName;
    if (!release.name.empty())
        return release.version.empty() ? release.name : release.name + " " + release.version;
    return "Linux 未知版本";
}

std::string ParseCpuInfoName(const std::string& text) {
    static const char* const kKeys[] = {"model name", "Processor", "cpu model", "Hardware", "cpu"};
    // The keys form the outer loop, so their order outranks the order of the lines: a "model name"
    // at the end of the text beats a "Processor" at the top. Names must match whole, so "cpu"
    // doesn't pick up "cpu MHz", and a key with an empty value is passed over.
    for (const char* wanted : kKeys) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            if (trim(line.substr(0, colon)) != wanted) continue;
            std::string value = trim(line.substr(colon + 1));
            if (!value.empty()) return value;
        }
    }
    return {};
}

bool QX_GetCPUID(uint32_t leaf, TRegisters& regs) {
    // Cleared first, so a caller that ignores a False reads zeros and not old values.
    regs = {};
#if defined(__x86_64__) || defined(__i386__)
    // The highest leaf is asked for in the leaf's own range: 0x80000002 is checked against the
    // maximum that 0x80000000 reports, not against the basic one. Running the instruction above
    // that maximum would give data unrelated to the leaf.
    uint32_t maxLeaf = __get_cpuid_max(leaf & 0x80000000u, nullptr);
    if (maxLeaf == 0 || leaf > maxLeaf) return false;
    __cpuid_count(leaf, 0, regs.EAX, regs.EBX, regs.ECX, regs.EDX);
    return true;
#else
    (void)leaf;
    return false;
#endif
}

std::string BrandFromLeaves(const std::array<TRegisters, 3>& leaves) {
    // Three leaves of 16 bytes make 48, plus a closing zero. The registers are copied in memory
    // order, so the lowest byte of the first EAX is the first character.
    char buf[49] = {};
    for (size_t i = 0; i < 3; ++i) {
        const uint32_t words[4] = {leaves[i].EAX, leaves[i].EBX, leaves[i].ECX, leaves[i].EDX};
        std::memcpy(buf + 16 * i, words, 16);
    }
    return trim(std::string(buf, ::strnlen(buf, 48)));
}

OsRelease ReadOsRelease(const std::string& etcPath, const std::string& usrPath) {
    std::string text = readFile(etcPath);
    // An existing but empty first file falls through to the second as well.
    if (text.empty()) text = readFile(usrPath);
    return ParseOsRelease(text);
}

std::string QX_GetOSName() { return OsDisplayName(ReadOsRelease()); }

bool QX_IsWin7() { return false; }
bool QX_IsWin8() { return false; }
bool QX_IsWin10() { return false; }
bool QX_IsXP() { return false; }

std::string QX_GetCpuName() {
    std::array<TRegisters, 3> leaves;
    bool ok = true;
    // Leaves 0x80000002 to 0x80000004, stopping at the first one refused. A refusal or a blank
    // brand leads to /proc/cpuinfo below.
    for (uint32_t i = 0; i < 3 && ok; ++i) ok = QX_GetCPUID(0x80000002u + i, leaves[i]);
    if (ok) {
        std::string brand = BrandFromLeaves(leaves);
        if (!brand.empty()) return brand;
    }
    return ParseCpuInfoName(readFile("/proc/cpuinfo"));
}

std::string JoinPropertyValues(const std::vector<std::optional<std::string>>& values) {
    std::string out;
    for (const std::optional<std::string>& v : values) {
        if (!v) continue;
        // The comma depends on text already being there, so an empty first value leaves no leading
        // comma.
        if (!out.empty()) out += ",";
        out += trim(*v);
    }
    // Lower case serves the comparison only; any other result keeps its own case.
    return lower(out) == "none" ? std::string() : out;
}

std::string GetWMIProperty(const std::string& classSuffix, const std::string& property) {
    const std::string cls = lower(classSuffix), prop = lower(property);
    std::vector<std::optional<std::string>> values;
    bool known = true;
    if (cls == "operatingsystem" && prop == "caption") values.push_back(QX_GetOSName());
    else if (cls == "operatingsystem" && prop == "version") values.push_back(SystemInfo().OsRelease());
    else if (cls == "operatingsystem" && prop == "name") values.push_back(SystemInfo().OsName());
    else if (cls == "processor" && prop == "name") values.push_back(QX_GetCpuName());
    else if (cls == "computersystem" && prop == "name") values.push_back(SystemInfo().ComputerName());
    else if (cls == "networkadapterconfiguration" && (prop == "macaddress" || prop == "ipaddress")) {
        // Both lists are filled by one call and one is used. Empty entries are dropped before
        // joining, and a list with nothing in it gives "" without the warning, since the property
        // itself is known.
        std::vector<std::string> macs, ips;
        get_local_mac_ip_list(macs, ips);
        for (const std::string& v : prop == "macaddress" ? macs : ips)
            if (!v.empty()) values.push_back(v);
    } else {
        known = false;
    }
    if (!known) {
        log(lt_Warn, "GetWMIProperty",
            "GetWMIProperty Error,WMIType:" + classSuffix + ", WMIProperty:" + property +
                ", Msg:not available here");
        return {};
    }
    return JoinPropertyValues(values);
}

}  // namespace qx::platform
