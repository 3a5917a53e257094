/*
 * Unpacks the files the launcher carries into a private work folder and starts the practice client
 * from there. Run ends a client that is still running, then Init prepares the folders and writes
 * the files, and Practice starts the client; Practice depends on the paths Init has set. Both
 * stages report failure by returning false with the text in slasterrmsg, which Run then shows. The
 * free functions cover the client's arguments, ending processes by name, and choosing and securing
 * the folder.
 */
#include "launcher/launcher.h"

#include "base/durable_file.h"
#include "platform/system/environment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace qx::launcher {
namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Keeps the final slash, so a file name can be appended directly: "/a/b" gives "/a/", and a path
// without a slash gives an empty string.
std::string dirOf(const std::string& path) {
    const size_t k = path.rfind('/');
    return k == std::string::npos ? std::string() : path.substr(0, k + 1);
}

// Writes bytes under a new private name in the folder, then renames it over the target, so a
// file of that name (even a running program or a planted link) is replaced, never written through.
bool writeFile(const std::string& folder, const std::string& name, std::string_view bytes, mode_t mode,
               std::string& error) {
    const std::string target = folder + name;
    // The temporary file lies in the target's own folder, because a rename cannot cross file
    // systems. The process id keeps two launchers from using the same name.
    const std::string tmp = folder + "." + name + ".tmp" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    // O_EXCL makes the open fail if the name exists again after the unlink, so the bytes go only
    // into a file created here.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        error = name + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked. If 4096 of 10000 are taken, the next round goes
        // on at offset 4096 with the remaining 5904.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as a failure too, otherwise the loop could turn forever without progress.
        if (n <= 0) {
            error = name + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The data is forced to disk before the rename, so that after a crash the target name does not
    // stand for a half-stored file.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    // The rename is tried only after a successful sync. On either failure the temporary file is
    // removed and the old target is left as it was.
    if (!synced || !RenameDurable(tmp, target, &error)) {
        if (synced) error = name + ": " + error;
        else error = name + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

// The arguments are positional, so their order is part of the agreement with the client and must
// match QX_PracticeParams. workFolder needs its final slash, since the paper's name is appended
// directly.
std::vector<std::string> QX_PracticeArgs(const std::string& workFolder, int examType,
                                         const std::string& examType2, const std::string& moduleId,
                                         const std::string& moduleName, const std::string& examProject) {
    return {"CallByExamStudent2",
            workFolder + kPaperFile,
            "1",
            "1",
            std::to_string(examType),
            examType2,
            moduleId,
            moduleName,
            examProject};
}

// The same arguments as one command line. Values that may hold spaces are quoted here, which the
// vector form does not need because its elements stay separate.
std::string QX_PracticeParams(const std::string& workFolder, int examType, const std::string& examType2,
                              const std::string& moduleId, const std::string& moduleName,
                              const std::string& examProject) {
    return "CallByExamStudent2 " + quoted(workFolder + kPaperFile) + "  1 1 " + std::to_string(examType) +
           " " + quoted(examType2) + " " + quoted(moduleId) + " " + quoted(moduleName) + " " +
           quoted(examProject);
}

// Returns true once a listing shows no matching process other than the caller. Names are
// normalized on both sides before they are compared.
bool QX_KillProcess(platform::IProcesses& processes, const std::string& exeName, int rounds) {
    const std::string want = platform::NormalizeProcessName(exeName);
    const int self = processes.CurrentPid();
    const bool ownName = want == platform::NormalizeProcessName(processes.CurrentExeName());
    // Either the executable's name or the argv[0] name is enough for a match. The caller's own pid
    // is excluded, so a launcher with the same name does not end itself.
    auto matches = [&](const platform::ProcessInfo& p) {
        return p.pid != self && (platform::NormalizeProcessName(p.exeName) == want ||
                                 platform::NormalizeProcessName(p.argv0Name) == want);
    };
    // When the caller itself bears the wanted name, its direct children are ended first, whatever
    // they are called.
    if (ownName)
        for (const platform::ProcessInfo& p : processes.ListOwn())
            if (p.ppid == self) processes.Terminate(p.pid);
    for (int round = 0; round < rounds; ++round) {
        bool found = false;
        // The list is read anew in each round, so processes that have appeared since are caught
        // and those that have gone no longer count.
        for (const platform::ProcessInfo& p : processes.ListOwn()) {
            if (!matches(p)) continue;
            found = true;
            processes.Terminate(p.pid);
        }
        if (!found) return true;
    }
    // The last round's terminations have not been checked yet, so one more listing decides. With
    // rounds at 0 this listing is the whole answer and no matching process is ended by name.
    for (const platform::ProcessInfo& p : processes.ListOwn())
        if (matches(p)) return false;
    return true;
}

bool QX_PrivateFolder(const std::string& folder, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (folder.empty() || folder[0] != '/') return fail("not an absolute folder: " + folder);
    // Trailing slashes are removed because lstat on "/a/b/" would follow a link named b. The size
    // test keeps "/" itself from becoming empty.
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Missing parents are made private too.
    for (size_t k = path.find('/', 1);; k = path.find('/', k + 1)) {
        // Builds the path from the top: for "/a/b" first "/a", then "/a/b", where no further slash
        // is found and the loop ends.
        const std::string part = k == std::string::npos ? path : path.substr(0, k);
        // An existing part is accepted as it is. EEXIST is also reported for a plain file, which
        // is why the last part is examined below.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(part + ": " + std::strerror(errno));
        if (k == std::string::npos) break;
    }
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link in the last place is refused as not
    // being a folder, even if it leads to one.
    if (::lstat(path.c_str(), &st) != 0) return fail(path + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return fail(path + " is not a folder");
    if (st.st_uid != ::getuid()) return fail(path + " belongs to another user");
    // Any right for group or others is taken away: 0755 & 077 leaves 055, so the mode is set to
    // 0700, while a folder at 0700 is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return fail(path + ": " + std::strerror(errno));
    return true;
}

std::string QX_LauncherRoot() {
    // A relative value is treated like a missing one, since QX_PrivateFolder accepts absolute
    // paths only.
    auto usable = [](const std::string& v) { return !v.empty() && v[0] == '/'; };
    if (const std::string run = platform::EnvironmentText("XDG_RUNTIME_DIR"); usable(run)) return run + "/qvtm/";
    if (const std::string cache = platform::EnvironmentText("XDG_CACHE_HOME"); usable(cache))
        return cache + "/qvtm/";
    const std::string home = platform::EnvironmentText("HOME");
    // With HOME as "/h" the result is "/h/.cache/qvtm/"; without a usable HOME it is
    // "/tmp/.cache/qvtm/".
    return (usable(home) ? home : std::string("/tmp")) + "/.cache/qvtm/";
}

// The process service and the user interface are kept as references, so both must outlive this
// object; the file list is taken over by value.
TfrmMain::TfrmMain(std::vector<TEmbeddedFile> files, std::string root, platform::IProcesses& processes,
                   ILauncherUi& ui, std::string clientName)
    : m_files(std::move(files)),
      m_root(std::move(root)),
      m_processes(processes),
      m_ui(ui),
      m_clientName(std::move(clientName)) {
    // Later paths are made by plain joining, so the slash is added here. An empty root stays
    // empty, and Init then fails on it instead of working in "/".
    if (!m_root.empty() && m_root.back() != '/') m_root += '/';
}

bool TfrmMain::Run() {
    // A client left running is ended first, so that its program file can be replaced.
    if (!QX_KillProcess(m_processes, m_clientName)) LOG("a running " + m_clientName + " could not be ended");
    if (Init() && Practice()) return true;
    MSG(slasterrmsg);
    return false;
}

bool TfrmMain::Init() {
    try {
        app_path = dirOf(m_processes.CurrentExePath());
        tmp_path = m_root;
        tmp_path2 = tmp_path + kWorkFolder;
        std::string why;
        // The root is secured before the work folder inside it, and both are checked even if they
        // already exist.
        if (!QX_PrivateFolder(tmp_path, &why) || !QX_PrivateFolder(tmp_path2, &why)) {
            slasterrmsg = std::string("初始化出错：") + "目录初始化失败";
            LOG(slasterrmsg);
            LOG(why);
            return false;
        }
        mmoLog.clear();
        for (const TEmbeddedFile& f : m_files) {
            // Only the client may be executed; the other files are readable and writable by the
            // owner alone.
            const mode_t mode = f.fileName == m_clientName ? 0700 : 0600;
            std::string error;
            // The first failure ends the set-up; files written before it stay in the folder.
            if (!writeFile(tmp_path2, f.fileName, f.data, mode, error)) {
                slasterrmsg = "初始化出错：" + error;
                LOG(slasterrmsg);
                return false;
            }
            // The launcher's window stays live while the files are written.
            if (processEvents) processEvents();
        }
        return true;
    } catch (const std::exception& e) {
        slasterrmsg = std::string("初始化出错：") + e.what();
        LOG(slasterrmsg);
        return false;
    }
}

bool TfrmMain::Practice() {
    try {
        // Repeated after Run's own pass, because a client may have been started while the files
        // were being written. A failure is logged and the start still goes ahead.
        if (!QX_KillProcess(m_processes, m_clientName))
            LOG("a running " + m_clientName + " could not be ended");
        bool carried = false;
        for (const TEmbeddedFile& f : m_files) carried = carried || f.fileName == m_clientName;
        // The first element is the program's full path, as argv[0]; the practice arguments follow
        // it.
        std::vector<std::string> argv{tmp_path2 + m_clientName};
        for (std::string& a : QX_PracticeArgs(tmp_path2, epaper_examtype, epaper_examtype2, epaper_ModuleID,
                                              epaper_ModuleName, epaper_ExamProject))
            argv.push_back(std::move(a));
        std::string error;
        // Only the client written by this run is started, never one left from an earlier one.
        const auto pid = carried ? m_processes.Start(argv, tmp_path2, &error) : std::nullopt;
        // The pid is missing either because the client is not among the carried files, so that no
        // start was tried, or because the start failed. The log tells the two apart.
        if (!pid) {
            slasterrmsg = "启动练习失败";
            LOG(slasterrmsg);
            LOG(carried ? error : m_clientName + " is not carried by this launcher");
            return false;
        }
        clientPid = *pid;
        m_processes.Detach(*pid);
        return true;
    } catch (const std::exception& e) {
        // Exceptions end here as a message, so Run has a text to show for them as for the other
        // failures.
        slasterrmsg = std::string("练习出错：") + e.what();
        LOG(slasterrmsg);
        return false;
    }
}

void TfrmMain::LOG(const std::string& text) { mmoLog.push_back(text); }

void TfrmMain::MSG(const std::string& text) { m_ui.MSG(text); }

}  // namespace qx::launcher
