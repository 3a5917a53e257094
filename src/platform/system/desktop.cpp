/*
 * Opens folders and web addresses by handing them to xdg-open, which FindOnPath looks up afresh
 * for each request. Both open calls check their argument first, then start the opener through
 * Processes() and detach it, so Ok means that the opener was started, not that anything appeared
 * on the screen. Desktop() gives out the shared service and prefers the object that SetDesktop
 * installed.
 */
#include "platform/system/desktop.h"

#include "platform/platform_log.h"
#include "platform/process/processes.h"
#include "platform/system/environment.h"

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace qx::platform {

std::string FindOnPath(const std::string& program) {
    const std::string rest = EnvironmentValue("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    size_t start = 0;
    // The <= sends the text after the last colon, even an empty one, through the same checks.
    // "/usr/bin:bin:" splits into "/usr/bin", "bin" and "", and only the first is searched: a
    // relative or empty entry would depend on the current folder.
    while (start <= rest.size()) {
        size_t end = rest.find(':', start);
        if (end == std::string::npos) end = rest.size();
        const std::string dir = rest.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            const std::string full = dir + "/" + program;
            struct stat st{};
            // A folder can pass the X_OK test too, hence the regular-file test. stat follows
            // symbolic links, so a link to a program counts.
            if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0)
                return full;
        }
        start = end + 1;
    }
    return {};
}

DesktopResult LinuxDesktop::OpenFolder(const std::string& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return DesktopResult::Failed;
    const std::string opener = FindOnPath("xdg-open");
    if (opener.empty()) {
        log(lt_Warn, "LinuxDesktop.OpenFolder", "unsupported: no xdg-open");
        return DesktopResult::Unsupported;
    }
    std::string error;
    // Made absolute, a folder named like an option, such as "-x", reaches the opener as a path
    // that starts with "/".
    const auto pid = Processes().Start({opener, std::filesystem::absolute(folder, ec).string()}, "", &error);
    if (!pid) {
        log(lt_Warn, "LinuxDesktop.OpenFolder", "cannot start the folder opener: " + error);
        return DesktopResult::Failed;
    }
    Processes().Detach(*pid);
    return DesktopResult::Ok;
}

DesktopResult LinuxDesktop::OpenUrl(const std::string& url) {
    // Only web addresses: the opener would also run local files and other schemes.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return DesktopResult::Failed;
    const std::string opener = FindOnPath("xdg-open");
    if (opener.empty()) {
        log(lt_Warn, "LinuxDesktop.OpenUrl", "unsupported: no xdg-open");
        return DesktopResult::Unsupported;
    }
    std::string error;
    const auto pid = Processes().Start({opener, url}, "", &error);
    if (!pid) {
        log(lt_Warn, "LinuxDesktop.OpenUrl", "cannot start the opener: " + error);
        return DesktopResult::Failed;
    }
    Processes().Detach(*pid);
    return DesktopResult::Ok;
}

DesktopResult NoKeepAwake::Inhibit(const std::string&, const std::string&) {
    log(lt_Info, "NoKeepAwake.Inhibit", "unsupported: no screen-saver service");
    return DesktopResult::Unsupported;
}

namespace {
std::atomic<IDesktop*> g_desktop{nullptr};
}

IDesktop& Desktop() {
    static LinuxDesktop linuxDesktop;
    IDesktop* d = g_desktop.load();
    return d ? *d : linuxDesktop;
}

void SetDesktop(IDesktop* desktop) { g_desktop = desktop; }

}  // namespace qx::platform
