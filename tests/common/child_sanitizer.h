#pragma once
// What a sanitizer said about a child process that a test started. In a sanitizer tree every
// program stops at its first report with the exit code the sanitizer options name (scripts/asan.sh
// and scripts/tsan.sh give 66). AddressSanitizer's and ThreadSanitizer's reports go to the file
// log_path names; GCC's UBSan runtime, linked beside ASan's, writes to the child's stderr whatever
// log_path says, often into a file in a folder the test then removes. A test that accepts any exit
// code of its child would pass over both, so every helper that runs a child hands its end here.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qxtest {

namespace child_sanitizer_detail {

// The value of `key=` among the sanitizer options this process hands its children ("" when none
// sets it). Options are separated by spaces or colons.
inline std::string Option(const std::string& key) {
    for (const char* var : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* options = std::getenv(var);
        if (options == nullptr) continue;
        const std::string text = options;
        for (size_t at = text.find(key + "="); at != std::string::npos; at = text.find(key + "=", at + 1)) {
            if (at != 0 && text[at - 1] != ' ' && text[at - 1] != ':') continue;
            const size_t from = at + key.size() + 1;
            const size_t end = text.find_first_of(" :", from);
            return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        }
    }
    return {};
}

inline std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The report files log_path left for pid ("<log_path>.<pid>", or "<log_path>.<program>.<pid>"
// with log_exe_name), whole.
inline std::string ReportFiles(pid_t pid) {
    const std::string logPath = Option("log_path");
    if (pid <= 0 || logPath.empty() || logPath == "stderr" || logPath == "stdout") return {};
    namespace fs = std::filesystem;
    const fs::path base = logPath;
    const std::string stem = base.filename().string() + ".", tail = "." + std::to_string(pid);
    std::string out;
    std::error_code ec;
    for (fs::directory_iterator it(base.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > stem.size() + tail.size() && name.rfind(stem, 0) == 0 &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
            out += "==== " + it->path().string() + "\n" + ReadAll(it->path());
    }
    return out;
}

}  // namespace child_sanitizer_detail

// The exit code a sanitizer report ends a program with, as this process's sanitizer options give
// it to its children; -1 when none is set (a tree without sanitizers, or a run outside the
// scripts), where no exit code stands for a report.
inline int SanitizerExitCode() {
    const std::string code = child_sanitizer_detail::Option("exitcode");
    return code.empty() ? -1 : std::atoi(code.c_str());
}

// "" when a child's end shows no sanitizer report; else the exit code and the report: from the
// output, from the first line of a report on (at most 64 KB), and from the report files log_path
// left for the child's pid. exitCode: the child's exit code (-1 when unknown, 128 + signal when
// killed); output: what it wrote since it started; pid: 0 when unknown.
inline std::string SanitizerReport(int exitCode, const std::string& output, pid_t pid = 0) {
    size_t first = std::string::npos;
    for (const char* mark :
         {"runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
          "ERROR: ThreadSanitizer", "SUMMARY: UndefinedBehaviorSanitizer"}) {
        const size_t at = output.find(mark);
        if (at < first) first = at;
    }
    const int sanitizerCode = SanitizerExitCode();
    const bool byCode = sanitizerCode > 0 && exitCode == sanitizerCode;
    if (first == std::string::npos && !byCode) return {};
    std::string text =
        byCode ? "ended with the sanitizer's exit code " + std::to_string(exitCode)
               : "exit code " + std::to_string(exitCode) + ", and a sanitizer report in its output";
    if (first != std::string::npos) {
        const size_t line = output.rfind('\n', first);
        std::string report = output.substr(line == std::string::npos ? 0 : line + 1);
        constexpr size_t kKept = 64 * 1024;
        if (report.size() > kKept) report = report.substr(0, kKept) + "\n[... cut]";
        text += "\n" + report;
    }
    const std::string files = child_sanitizer_detail::ReportFiles(pid);
    if (!files.empty()) text += "\n" + files;
    else if (first == std::string::npos)
        text += " (no report in its output; see the run's sanitizer-reports folder)";
    return text;
}

// The exit code of a wait status (from waitpid, pclose or std::system) as SanitizerReport takes it:
// 128 + signal when the child was killed, -1 when the status tells no end.
inline int ExitCodeOf(int waitStatus) {
    if (waitStatus == -1) return -1;
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : -1;
}

// Fails the running test with the report when a child's end shows one. who names the child.
inline void ExpectNoSanitizerReport(const std::string& who, int exitCode, const std::string& output,
                                    pid_t pid = 0) {
    const std::string report = SanitizerReport(exitCode, output, pid);
    if (!report.empty()) ADD_FAILURE() << who << ": " << report;
}

// The output a child wrote to outFile from offset on (its start: the file may be shared or
// appended to across runs).
inline std::string ChildOutput(const std::string& outFile, std::uintmax_t offset) {
    std::string text = child_sanitizer_detail::ReadAll(outFile);
    return offset < text.size() ? text.substr(offset) : std::string();
}

// The size of outFile now (0 when it does not exist): where a child's output will start.
inline std::uintmax_t OutputOffset(const std::string& outFile) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(outFile, ec);
    return ec ? 0 : size;
}

}  // namespace qxtest
