/*
 * Gives archive tests a folder that disappears with its object, whole-file reads and writes, tree
 * snapshots and a way to run outside programs. A test typically writes files under a TempDir,
 * packs and unpacks them, and compares the snapshots of the two trees, whose relative paths make
 * different roots comparable. run() sends a child's output through a file, which it reads back
 * with readFile and hands to the sanitizer check before the caller sees the exit status.
 */
#pragma once
// Small helpers for the archiver tests: private temporary folders, file fixtures, tree
// snapshots and running outside programs with an argument vector.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/child_sanitizer.h"
#include "files/support/crafted_zip.h"

extern char** environ;

namespace qxtest {

namespace fs = std::filesystem;

class TempDir {
public:
    // mkdtemp fills in the X's inside tmpl's own buffer, so the path is copied to m_path before
    // tmpl goes. If it fails, m_path stays empty and the destructor removes nothing.
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "qx_archive_XXXXXX").string();
        char* p = mkdtemp(tmpl.data());
        if (p) m_path = p;
    }
    ~TempDir() {
        std::error_code ec;
        if (!m_path.empty()) fs::remove_all(m_path, ec);
    }
    // A copy would remove the folder while the first owner still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

private:
    std::string m_path;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path) {
    // Opening at the end lets tellg give the size; an unopenable file reads as empty, just like an
    // empty one.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string s(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(s.data(), static_cast<std::streamsize>(s.size()));
    return s;
}

inline void setMtime(const std::string& path, time_t sec, long nsec) {
    // The first element is the access time and the second the modification time; both get the same
    // value.
    timespec t[2] = {{sec, nsec}, {sec, nsec}};
    utimensat(AT_FDCWD, path.c_str(), t, 0);
}

inline timespec mtimeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

struct Node {
    bool isDir = false;
    std::string bytes;
    timespec mtime{};
};

// Every folder and file under root by relative path; file contents are compared whole.
inline std::map<std::string, Node> snapshot(const std::string& root) {
    std::map<std::string, Node> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        Node n;
        n.isDir = e.is_directory();
        if (!n.isDir) n.bytes = readFile(e.path().string());
        n.mtime = mtimeOf(e.path().string());
        out[fs::relative(e.path(), root).string()] = std::move(n);
    }
    return out;
}

// Runs a program with the given argument vector; its exit status, or -1. peakKb: its peak
// resident size.
// Its output is always read for a sanitizer report, which fails the test.
inline int run(const std::vector<std::string>& argv, const std::string& cwd = {},
               std::string* output = nullptr, long* peakKb = nullptr) {
    // The name depends on the process id alone, so calls within one process must not overlap.
    const std::string outFile = (fs::temp_directory_path() / ("qx_run_" + std::to_string(getpid()))).string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error follows standard output into the file, so this must come after the open
    // above.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The argument vector must end in a null pointer; the others point into argv's strings.
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        std::error_code ec;
        fs::remove(outFile, ec);
        return -1;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (peakKb) *peakKb = usage.ru_maxrss;
    // A child ended by a signal also gives -1, as does one that could not be started.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string text = readFile(outFile);
    std::error_code ec;
    fs::remove(outFile, ec);
    qxtest::ExpectNoSanitizerReport(argv[0], code, text, pid);
    if (output) *output = text;
    return code;
}

inline bool haveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // With "/usr/bin:/bin" the pieces start at 0 and 9; the last ends at 13, so start becomes 14
    // and the loop stops.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace qxtest
