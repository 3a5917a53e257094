#pragma once
// Runs the built qxtool (found through QX_BIN_DIR) and captures its output and exit code.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

#include "common/child_sanitizer.h"

namespace qxtest {

struct ToolRun {
    int code;
    std::string out;
};

// Single-quotes a word for the shell that popen runs.
inline std::string quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

// withErrors: standard error goes into the captured output too (else it is read only for a
// sanitizer report, which fails the test). envPrefix: "NAME=value " words set for the tool only.
inline ToolRun qxtool(const std::string& args, bool withErrors = true, const std::string& envPrefix = {}) {
    const char* bin = std::getenv("QX_BIN_DIR");
    std::string errFile;
    if (!withErrors) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qx_tool_err.XXXXXX").string();
        const int fd = mkstemp(tmpl.data());
        if (fd >= 0) {
            close(fd);
            errFile = tmpl;
        }
    }
    std::string redirect = " 2>&1";
    if (!withErrors) redirect = errFile.empty() ? " 2>/dev/null" : " 2>" + quote(errFile);
    const std::string cmd = envPrefix + std::string(bin ? bin : ".") + "/qxtool " + args + redirect;
    FILE* p = popen(cmd.c_str(), "r");
    ToolRun r{-1, {}};
    if (!p) return r;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string errors;
    if (!errFile.empty()) {
        errors = ChildOutput(errFile, 0);
        std::error_code ec;
        std::filesystem::remove(errFile, ec);
    }
    ExpectNoSanitizerReport("qxtool " + args, r.code, r.out + errors);
    return r;
}

struct MeasuredRun {
    int code = -1;          // exit status; -1 when it did not exit (killed, or could not start)
    std::string out;        // standard output and error
    long peakKb = 0;        // peak resident size, as the kernel counts it
    double cpuSeconds = 0;  // processor time, user and system
};

// Runs qxtool with an argument vector under prlimit, its address space held to limitBytes (a
// run past it fails instead of taking the machine's memory), and takes its peak resident size and
// processor time from the kernel.
inline MeasuredRun qxtoolMeasured(const std::vector<std::string>& args, uint64_t limitBytes) {
    const char* bin = std::getenv("QX_BIN_DIR");
    std::vector<std::string> argv = {"prlimit", "--as=" + std::to_string(limitBytes), "--",
                                     std::string(bin ? bin : ".") + "/qxtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    char outTemplate[] = "/tmp/qx_measured_XXXXXX";
    const int fd = mkstemp(outTemplate);
    MeasuredRun r;
    if (fd < 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    posix_spawn_file_actions_adddup2(&fa, fd, 2);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, raw[0], &fa, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fd);
    if (rc == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.peakKb = usage.ru_maxrss;
        r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    std::ostringstream text;
    text << std::ifstream(outTemplate).rdbuf();
    r.out = text.str();
    unlink(outTemplate);
    if (rc == 0)
        ExpectNoSanitizerReport("qxtool " + (args.empty() ? std::string() : args.front()), r.code, r.out,
                                pid);
    return r;
}

}  // namespace qxtest
