/*
 * Turns program names, file classes and question kinds into executables, starts them and keeps
 * track of what was started. SetAppPath loads the settings from the program folder, so it comes
 * before the lookups, which read those settings and the AppInfo.xml in the same folder. Start
 * resolves the program, adds the proxy variables left by SetProxy and records the pid with the
 * requested name. KillProcess and StartedIsRunning compare that record with the live process
 * table, while ProcessIsExits looks at the table alone. Failures come back as empty values, false
 * or nullopt, and several are logged too.
 */
#include "views/outside/start_app_support.h"

#include "base/exception_text.h"
#include "base/paths.h"
#include "base/strings.h"
#include "model/config/ini_reader_writer.h"
#include "platform/network/adapters.h"
#include "platform/process/processes.h"
#include "platform/system/desktop.h"

#include <QFile>
#include <QXmlStreamReader>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace qx {

namespace fs = std::filesystem;

namespace {
std::string lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which plain
    // char can hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string removeQuotes(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
    return s;
}

// The regular-file test is needed because a directory can also pass the X_OK check. With the
// error_code overload a missing or unreachable path gives false instead of an exception.
bool isExecutableFile(const std::string& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// Both separators count, so a Windows path and a local one give the same file name; text without a
// separator comes back whole.
std::string fileNamePart(const std::string& p) {
    const size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Keys are stored in lower case, so lookups must lower their key as well. Two keys that differ
// only in case or outer blanks share one entry, and the later one wins.
void readSection(const TMemIniFile& ini, const char* section, std::map<std::string, std::string>& into) {
    std::vector<std::string> keys;
    ini.ReadSection(section, keys);
    for (const auto& k : keys) into[lower(Trim(k))] = Trim(ini.ReadString(section, k, ""));
}
}  // namespace

// Built once, on the first call, and shared afterwards. The position in the version list gives
// both the id and the version: the Excel row with i = 2 has SoftID 12, version "11" and ProgID
// "Excel.Application.11", while SoftID 52 has version "11" but ProgID "FrontPage.Application.6".
const std::vector<TSoftInfo>& CheckSoftListExt() {
    static const std::vector<TSoftInfo> list = [] {
        struct Prog {
            int firstId;
            const char* exe;
            const char* progId;
            const char* officeType;
        } progs[] = {
            {1, "WINWORD.EXE", "Word.Application.", "Word"},
            {10, "EXCEL.EXE", "Excel.Application.", "Excel"},
            {20, "POWERPNT.EXE", "PowerPoint.Application.", "PowerPoint"},
            {30, "MSACCESS.EXE", "Access.Application.", "Access"},
            {40, "OUTLOOK.EXE", "Outlook.Application.", "outlook"},
            {50, "FRONTPG.EXE", "FrontPage.Application.", "FrontPage"},
        };
        const char* versions[] = {"9", "10", "11", "12", "14"};
        std::vector<TSoftInfo> rows;
        for (const auto& p : progs)
            for (int i = 0; i < 5; ++i) {
                TSoftInfo r;
                r.SoftID = p.firstId + i;
                r.SoftVersion = versions[i];
                r.ExeName = p.exe;
                // The web editor's automation names count 4 to 8 instead of carrying the version.
                r.ProgID = std::string(p.progId) + (p.firstId == 50 ? std::to_string(4 + i) : versions[i]);
                r.OfficeType = p.officeType;
                rows.push_back(r);
            }
        return rows;
    }();
    return list;
}

TStartAppSettings LoadStartAppSettings(const std::string& iniFile, std::string* error) {
    std::error_code ec;
    // A missing file is a normal case: the defaults are returned and *error stays untouched, so
    // the caller logs nothing.
    if (!fs::is_regular_file(iniFile, ec)) return {};
    try {
        TStartAppSettings s;
        TMemIniFile ini(iniFile);
        readSection(ini, "FileClasses", s.fileClasses);
        readSection(ini, "AppPaths", s.appPaths);
        readSection(ini, "InstallRoots", s.installRoots);
        // The current member value is passed as the fallback, so a missing key keeps the default
        // set in the struct.
        s.opener = Trim(ini.ReadString("Desktop", "Opener", s.opener));
        s.browser = Trim(ini.ReadString("Desktop", "Browser", s.browser));
        s.mailServerProgram = Trim(ini.ReadString("MailServer", "Program", s.mailServerProgram));
        s.mailServerIni = Trim(ini.ReadString("MailServer", "Ini", s.mailServerIni));
        s.watcherPassword = ini.ReadString("Paint", "WatcherPassword", s.watcherPassword);
        return s;
    } catch (const std::exception&) {
        // A half-read file is not used: all of it falls back to the defaults.
        if (error) *error = iniFile + ": " + CurrentExceptionText();
        return {};
    }
}

// The order of the cuts matters, because the quoted placeholder must go together with its opening
// quotation mark. For example, "/opt/w/word" /n /dde "%1" becomes "/opt/w/word" /n /dde, then
// "/opt/w/word" /n, and finally /opt/w/word /n without quotation marks. Switches before the cut
// stay in the result, and a blank may remain at its end.
std::string QX_ParseOpenCommand(const std::string& command) {
    std::string s = command;
    size_t p = s.find("\"%1\"");
    if (p != std::string::npos) s = s.substr(0, p);
    p = s.find("%1");
    if (p != std::string::npos) s = s.substr(0, p);
    if (s.find("/dde") != std::string::npos) {
        p = s.find(" /dde");
        if (p != std::string::npos) s = s.substr(0, p);
    }
    return removeQuotes(s);
}

std::vector<std::string> QX_ProgramArgv(const std::string& program) {
    const std::string t = Trim(program);
    if (t.empty()) return {};
    std::error_code ec;
    // Tested before splitting, so that an existing path with blanks in it stays one argument even
    // without quotation marks.
    if (fs::exists(t, ec)) return {t};
    std::vector<std::string> argv;
    std::string cur;
    // any records that the current argument had a quotation mark, so "" yields an empty argument
    // while a run of blanks yields none. For example, prog -t "a b" "" gives four arguments: prog,
    // -t, a b and an empty one. An unclosed quotation mark groups everything up to the end.
    bool quoted = false, any = false;
    for (char c : t) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !cur.empty()) argv.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    if (any || !cur.empty()) argv.push_back(cur);
    return argv;
}

std::string OfficeInstallRootKey(const TSoftInfo& info) {
    const bool common = info.SoftID >= 50 && info.SoftID <= 59;
    return info.SoftVersion + ".0/" + (common ? std::string("Common") : info.OfficeType);
}

TStartAppSupport::TStartAppSupport(platform::IProcesses& processes)
    : localIp([] {
          // The address is looked up at each call, not when the object is built, so a later
          // network change is seen.
          std::string mac, ip;
          platform::get_local_mac_ip(mac, ip);
          return ip;
      }),
      m_proc(processes) {}

void TStartAppSupport::SetAppPath(const std::string& appPath) {
    G_AppPath = appPath.empty() ? std::string() : AddDirSuffix(FromWinPath(appPath));
    std::string error;
    // The whole settings object is replaced, so nothing from an earlier folder survives a second
    // call.
    settings = LoadStartAppSettings(ResolveCaseInsensitive(G_AppPath, "StartApp.ini"), &error);
    if (!error.empty())
        WriteLog(G_Log, lt_Error, "TStartApp.SetAppPath", "settings not read, defaults used: " + error);
}

std::string TStartAppSupport::GetAppPath(const std::string& fileClass) const {
    auto it = settings.fileClasses.find(lower(fileClass));
    return it == settings.fileClasses.end() ? std::string() : QX_ParseOpenCommand(it->second);
}

std::string TStartAppSupport::GetAppPathEx(const std::string& exeName) const {
    auto it = settings.appPaths.find(lower(exeName));
    return it == settings.appPaths.end() ? std::string() : removeQuotes(it->second);
}

// Takes the first child of the root element whose operationtype equals OpType. SoftInfo is changed
// only on a match, and reading stops there, so errors later in the file go unnoticed.
bool TStartAppSupport::GetVirQuestAppPath(int OpType, TSoftInfo& SoftInfo) const {
    const auto file = FindCaseInsensitive(G_AppPath.empty() ? "." : G_AppPath, "AppInfo.xml");
    if (!file) return false;
    QFile f(QString::fromStdString(*file));
    if (!f.open(QIODevice::ReadOnly)) return false;
    QXmlStreamReader xml(&f);
    int depth = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Depth is counted before this test and lowered at each end element, so skipped
            // elements still keep the level right. Deeper elements with the same attribute are
            // ignored.
            if (depth != 2) continue;  // the root's children
            const auto attrs = xml.attributes();
            bool ok = false;
            const int type = attrs.value("operationtype").toString().trimmed().toInt(&ok);
            if (!ok || type != OpType) continue;
            SoftInfo.SoftType = static_cast<uint8_t>(OpType);
            const int id = attrs.value("SoftID").toString().trimmed().toInt(&ok);
            // An unreadable SoftID becomes 0, which matches no office record, so GetOfficeExePath
            // then returns false.
            SoftInfo.SoftID = ok ? id : 0;
            std::string exe = attrs.value("StartApp").toString().toStdString();
            // G_AppPath already ends with "/", so the separator is replaced along with the token:
            // with the folder /opt/exam/, $AppPath\tool becomes /opt/exam/tool.
            for (const char* token2 : {"$AppPath\\", "$AppPath/"})
                for (size_t p; (p = exe.find(token2)) != std::string::npos;)
                    exe.replace(p, std::char_traits<char>::length(token2), G_AppPath);
            SoftInfo.ExeName = exe;
            return true;
        }
        if (token == QXmlStreamReader::EndElement) --depth;
    }
    return false;  // no match, or the file is not well-formed
}

// Looks the record up by Info.SoftID alone. SoftID 12 leads to the key 11.0/Excel, and with the
// root /opt/office the result is /opt/office/EXCEL.EXE. The path is not checked for existence
// here.
bool TStartAppSupport::GetOfficeExePath(TSoftInfo& Info) const {
    const auto& list = CheckSoftListExt();
    auto row =
        std::find_if(list.begin(), list.end(), [&](const TSoftInfo& r) { return r.SoftID == Info.SoftID; });
    if (row == list.end()) return false;
    // These fields are filled before the install root is looked up, so on a false result for a
    // missing root Info holds the bare program name.
    Info.SoftVersion = row->SoftVersion;
    Info.OfficeType = row->OfficeType;
    Info.ExeName = row->ExeName;
    auto it = settings.installRoots.find(lower(OfficeInstallRootKey(Info)));
    if (it == settings.installRoots.end()) return false;
    Info.ExeName = AddDirSuffix(FromWinPath(it->second)) + row->ExeName;
    return true;
}

std::string TStartAppSupport::GetVirQuestAppPath(int OpType) const {
    TSoftInfo info;
    if (!GetVirQuestAppPath(OpType, info)) return {};
    // For these kinds the StartApp text from the list is not used: the SoftID selects an office
    // record, and without its install root the result is empty.
    if (OpType == 6 || OpType == 7 || OpType == 8 || OpType == 9 || OpType == 16)
        return GetOfficeExePath(info) ? info.ExeName : std::string();
    return info.ExeName;
}

std::optional<std::string> TStartAppSupport::ResolveProgram(const std::string& name) const {
    const std::string n = Trim(name);
    if (n.empty()) return std::nullopt;
    // A name with a slash is taken as a path and gets no second chance. A bare name tries the
    // configured path first, and falls back to the PATH when that entry is missing or not
    // executable.
    if (n.find('/') != std::string::npos) {
        if (isExecutableFile(n)) return n;
        return std::nullopt;
    }
    const std::string configured = GetAppPathEx(n);
    if (!configured.empty() && isExecutableFile(configured)) return configured;
    if (std::string found = platform::FindOnPath(n); !found.empty()) return found;
    return std::nullopt;
}

void TStartAppSupport::SetProxy(const std::string& host, const std::string& port, bool IsSet) {
    // Cleared first, so a call with IsSet false or a blank host also removes an earlier proxy.
    // Programs already running keep the environment they started with.
    m_proxyEnv.clear();
    if (!IsSet || Trim(host).empty()) return;
    const std::string url = "http://" + host + ":" + port;
    // Both spellings are set because programs differ in which one they read.
    for (const char* var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
        m_proxyEnv.push_back(std::string(var) + "=" + url);
}

bool TStartAppSupport::DisableMailServerAutoSite() {
    if (settings.mailServerIni.empty()) return false;
    try {
        TMemIniFile ini(settings.mailServerIni);
        ini.WriteString("config", "AutoSite", "0");
        ini.UpdateFile();
        return true;
    } catch (const std::exception& e) {
        WriteLog(G_Log, lt_Error, "DisableMailServerAutoSite", e.what());
        return false;
    }
}

std::string TStartAppSupport::GetMailServerAddress() const {
    if (!settings.mailServerIni.empty()) {
        try {
            const std::string a =
                Trim(TMemIniFile(settings.mailServerIni).ReadString("config", "LocalAddress", ""));
            if (!a.empty()) return a;
        } catch (const std::exception&) {
            WriteLog(G_Log, lt_Error, "TStartApp.GetMailServerAddress",
                     settings.mailServerIni + " not read, the local address used: " + CurrentExceptionText());
        }
    }
    return "http://" + (localIp ? localIp() : std::string("127.0.0.1"));
}

std::optional<int> TStartAppSupport::Start(std::vector<std::string> argv, const std::string& workDir,
                                           const std::vector<size_t>& secretArgs) {
    if (argv.empty()) return std::nullopt;
    // Taken before argv[0] is resolved, so the record holds the name the caller asked for. A
    // program requested as mspaint.exe can be ended under that name even when another executable
    // stands in for it.
    const std::string name = platform::NormalizeProcessName(fileNamePart(argv[0]));
    // The log text is built here because secretArgs counts positions in the caller's argv, and the
    // proxy prefix added below would shift them.
    std::string shown;
    for (size_t i = 0; i < argv.size(); ++i) {
        const bool secret = std::find(secretArgs.begin(), secretArgs.end(), i) != secretArgs.end();
        shown += (i ? " " : "") + (secret ? std::string("***") : argv[i]);
    }
    const auto exe = ResolveProgram(argv[0]);
    if (!exe) {
        WriteLog(G_Log, lt_Error, "TStartApp", "program not found: " + shown);
        return std::nullopt;
    }
    argv[0] = *exe;
    if (!m_proxyEnv.empty()) {
        // The proxy reaches only this program, through its environment.
        std::vector<std::string> withEnv{"/usr/bin/env"};
        // env takes the leading NAME=value entries as variables and then replaces itself with the
        // program, so the pid returned by Start is that of the program itself.
        withEnv.insert(withEnv.end(), m_proxyEnv.begin(), m_proxyEnv.end());
        withEnv.insert(withEnv.end(), argv.begin(), argv.end());
        argv = std::move(withEnv);
    }
    std::string err;
    auto pid = m_proc.Start(argv, workDir, &err);
    if (!pid) {
        WriteLog(G_Log, lt_Error, "TStartApp", "start failed (" + err + "): " + shown);
        return std::nullopt;
    }
    m_proc.Detach(*pid);
    // Assignment overwrites an old entry if the system has handed out the same pid again.
    m_started[*pid] = name;
    WriteLog(G_Log, lt_Debug, "TStartApp", "started " + std::to_string(*pid) + ": " + shown);
    return pid;
}

int TStartAppSupport::KillProcess(const std::string& exeName) {
    const std::string name = platform::NormalizeProcessName(fileNamePart(exeName));
    const int self = m_proc.CurrentPid();
    int ended = 0;
    // One snapshot of the process table serves the whole loop.
    const auto table = m_proc.ListOwn();
    for (auto it = m_started.begin(); it != m_started.end();) {
        if (it->second != name) {
            ++it;
            continue;
        }
        const int pid = it->first;
        // Still our child: the pid has not been reused by another program.
        const bool alive = std::any_of(table.begin(), table.end(), [&](const platform::ProcessInfo& p) {
            return p.pid == pid && p.ppid == self;
        });
        if (alive && m_proc.Terminate(pid)) ++ended;
        // The entry is dropped whether the program was ended now or had already gone; only
        // successful terminations are counted. erase returns the next entry, which keeps the
        // iteration valid.
        it = m_started.erase(it);
    }
    return ended;
}

// Requires both a live child of this process and a matching record, so a copy the user opened
// separately does not count. The record is only read: entries of finished programs stay in it.
bool TStartAppSupport::StartedIsRunning(const std::string& exeName) {
    const std::string name = platform::NormalizeProcessName(fileNamePart(exeName));
    const int self = m_proc.CurrentPid();
    for (const auto& p : m_proc.ListOwn())
        if (p.ppid == self) {
            auto it = m_started.find(p.pid);
            if (it != m_started.end() && it->second == name) return true;
        }
    return false;
}

bool TStartAppSupport::ProcessIsExits(const std::string& exeName) {
    // The name as given and the file the program resolves to here ("mspaint.exe" may be "kolourpaint").
    std::vector<std::string> names{platform::NormalizeProcessName(fileNamePart(exeName))};
    if (auto exe = ResolveProgram(exeName))
        names.push_back(platform::NormalizeProcessName(fileNamePart(*exe)));
    // Either the executable's name or the name in argv[0] is enough for a match, since the two can
    // differ, for instance when a program is started through a link or an interpreter.
    for (const auto& p : m_proc.ListOwn())
        for (const auto& n : names)
            if (platform::NormalizeProcessName(p.exeName) == n ||
                platform::NormalizeProcessName(p.argv0Name) == n)
                return true;
    return false;
}

}  // namespace qx
