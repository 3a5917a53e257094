#pragma once
// What the outside-program starter needs around it: where each outside program lives (the
// program list AppInfo.xml, the settings file that stands for the registered file classes,
// application paths and office install roots, and the desktop's default-application handler),
// whether a program is there, the proxy for the browser, the local mail server program's settings,
// starting programs from argument vectors and ending only what was started here, and the log.
#include "model/services/log_service.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx {
namespace platform {
class IProcesses;
}

class TQXConfig;
class IEncryptFactory;

struct TSoftInfo {
    int SoftID = 0;
    std::string SoftName;
    std::string SoftVersion;
    uint8_t ModID = 0;
    uint8_t SoftType = 0;  // the operation kind it serves
    std::string ExeName;
    std::string ProgID;
    std::string OfficeType;
    int Enable = 0;
};

// The 30 office records: six programs, each in the versions 9, 10, 11, 12 and 14.
const std::vector<TSoftInfo>& CheckSoftListExt();

// The settings that stand for the registry ("StartApp.ini" beside AppInfo.xml):
//   [FileClasses] class = open command        (as the file class's shell\open\command)
//   [AppPaths]    program name = full path    (as App Paths)
//   [InstallRoots] version/OfficeType = folder ("11.0/Excel", "11.0/Common" for the web editor)
//   [Desktop] Opener = the desktop's default-application handler (default /usr/bin/xdg-open),
//             Browser = the browser (default: x-www-browser on the PATH)
//   [MailServer] Program = its file name, Ini = its settings file (keys AutoSite, LocalAddress
//             of section [config])
//   [Paint] WatcherPassword (default "vq")
struct TStartAppSettings {
    std::map<std::string, std::string> fileClasses, appPaths, installRoots;  // keys in lower case
    std::string opener = "/usr/bin/xdg-open";
    std::string browser;
    std::string mailServerProgram = "MailServer";
    std::string mailServerIni;
    std::string watcherPassword = "vq";
};

// Missing file: the defaults. A file that cannot be read: the defaults too, and why in *error.
TStartAppSettings LoadStartAppSettings(const std::string& iniFile, std::string* error = nullptr);

// The program of a registered open command: cut before the first "%1" in quotation marks, then
// before the first %1, then before " /dde"; every quotation mark removed.
std::string QX_ParseOpenCommand(const std::string& command);

// An argument vector from a program text: the whole text when it names an existing file,
// otherwise split at blanks (quotation marks group). Never run through a shell.
std::vector<std::string> QX_ProgramArgv(const std::string& program);

// The key of an office record's install root in [InstallRoots] ("11.0/Excel"; "11.0/Common" for
// SoftID 50 to 59).
std::string OfficeInstallRootKey(const TSoftInfo& info);

// Shared state of the starter: its log, configuration, program folder and cipher service,
// the settings, the proxy of started programs and the programs started.
class TStartAppSupport {
public:
    // processes: where the programs start (not owned).
    explicit TStartAppSupport(platform::IProcesses& processes);

    ILogServicePtr G_Log;
    TQXConfig* G_QXConfig = nullptr;
    std::string G_AppPath;  // with a trailing "/"
    IEncryptFactory* G_Encrypt = nullptr;
    TStartAppSettings settings;

    // Sets G_AppPath and reads its StartApp.ini.
    void SetAppPath(const std::string& appPath);

    std::string GetAppPath(const std::string& fileClass) const;
    std::string GetAppPathEx(const std::string& exeName) const;
    bool GetVirQuestAppPath(int OpType, TSoftInfo& SoftInfo) const;
    bool GetOfficeExePath(TSoftInfo& Info) const;
    std::string GetVirQuestAppPath(int OpType) const;

    // The executable a program text stands for: an absolute path that exists, the configured
    // application path, or the name found on the PATH. nullopt when none is there.
    std::optional<std::string> ResolveProgram(const std::string& name) const;
    // Whether the program is there; it is not started.
    bool JudgeAppIsASet(const std::string& AppName) const { return ResolveProgram(AppName).has_value(); }

    // The proxy of the programs started from now on (their environment only; the user's own
    // settings are never touched). IsSet false or an empty host: no proxy.
    void SetProxy(const std::string& host, const std::string& port, bool IsSet);
    const std::vector<std::string>& ProxyEnvironment() const { return m_proxyEnv; }

    // The mail server program's settings file: [config] AutoSite := 0. False without one.
    bool DisableMailServerAutoSite();
    // [config] LocalAddress of that file, else "http://" + this machine's address.
    std::string GetMailServerAddress() const;

    // Starts argv (argv[0] resolved as a program) in workDir with the proxy environment. The pid,
    // or nullopt after logging why. secretArgs: indexes of arguments that the log must not show.
    std::optional<int> Start(std::vector<std::string> argv, const std::string& workDir,
                             const std::vector<size_t>& secretArgs = {});
    // Ends the processes of that name that were started here and still run; the number ended.
    int KillProcess(const std::string& exeName);
    // Whether a process of that name started here still runs.
    bool StartedIsRunning(const std::string& exeName);
    // Whether any process of the user of that name runs.
    bool ProcessIsExits(const std::string& exeName);

    // This machine's address for the mail site; replaceable by tests.
    std::function<std::string()> localIp;

private:
    platform::IProcesses& m_proc;
    std::vector<std::string> m_proxyEnv;
    std::map<int, std::string> m_started;  // pid -> normalised program name
};

}  // namespace qx
