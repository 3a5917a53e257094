#pragma once
// Our side and a baseline doing the same work, run alternately in one run of the program (the
// side that goes first changes from pair to pair), each timed by the wall clock; prints both
// medians with their spread (lowest and highest run) and the ratio of the medians. On a loaded
// machine both sides see the same load, so the ratio holds where the seconds do not.
//
// The number of pairs is QX_BENCH_PAIRS (default 7 unless the bench sets its own, at least 5).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace qxbench {

// The number of pairs when QX_BENCH_PAIRS is not set; a bench whose runs are short next to their
// spread sets a larger one before its first pair.
inline int& DefaultPairs() {
    static int pairs = 7;
    return pairs;
}

inline int Pairs() {
    const char* env = std::getenv("QX_BENCH_PAIRS");
    const int n = env ? std::atoi(env) : DefaultPairs();
    return std::max(5, n);
}

// A program of the build beside this one (bin/).
inline std::string BuiltProgram(const std::string& name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// Runs a program with its arguments (no shell), its output thrown away; true when it ends with 0.
inline bool RunCommand(const std::vector<std::string>& argv, const std::string& stdinFile = "") {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, stdinFile.empty() ? "/dev/null" : stdinFile.c_str(), O_RDONLY,
                                     0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct PairedResult {
    double ours = 0, baseline = 0, ratio = 0;
    bool ok = false;
};

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Each side returns false when its run failed; setUp (may be empty) runs untimed before every run
// of either side. goal > 0 is printed next to the ratio.
inline PairedResult RunPaired(const std::string& what, const std::string& oursName,
                              const std::function<bool()>& ours, const std::string& baselineName,
                              const std::function<bool()>& baseline, double goal = 0,
                              const std::function<void()>& setUp = {}) {
    using Clock = std::chrono::steady_clock;
    auto timed = [&](const std::function<bool()>& side, std::vector<double>& into) {
        if (setUp) setUp();
        const auto t0 = Clock::now();
        const bool ok = side();
        into.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        return ok;
    };
    PairedResult r;
    std::vector<double> a, b;
    // One untimed warm-up of each side: page cache and the dynamic loader, as in everyday use.
    if (setUp) setUp();
    if (!ours()) {
        std::printf("%s: %s FAILED\n", what.c_str(), oursName.c_str());
        return r;
    }
    if (setUp) setUp();
    if (!baseline()) {
        std::printf("%s: %s FAILED (baseline missing?)\n", what.c_str(), baselineName.c_str());
        return r;
    }
    const int pairs = Pairs();
    for (int i = 0; i < pairs; ++i) {
        const bool oursFirst = i % 2 == 0;
        if (!timed(oursFirst ? ours : baseline, oursFirst ? a : b)) return r;
        if (!timed(oursFirst ? baseline : ours, oursFirst ? b : a)) return r;
    }
    r.ours = Median(a);
    r.baseline = Median(b);
    r.ratio = r.baseline > 0 ? r.ours / r.baseline : 0;
    r.ok = true;
    auto range = [](const std::vector<double>& v) {
        return std::make_pair(*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    };
    const auto [alo, ahi] = range(a);
    const auto [blo, bhi] = range(b);
    std::printf(
        "%s (%d pairs, alternated)\n  %-34s median %8.4f s  [%.4f .. %.4f]\n  %-34s median %8.4f s  [%.4f .. "
        "%.4f]\n"
        "  ratio %.2f",
        what.c_str(), pairs, oursName.c_str(), r.ours, alo, ahi, baselineName.c_str(), r.baseline, blo, bhi,
        r.ratio);
    if (goal > 0) std::printf("  (goal %.2f: %s)", goal, r.ratio <= goal ? "met" : "NOT met");
    std::printf("\n");
    std::fflush(stdout);
    return r;
}

}  // namespace qxbench
