#pragma once
// The processor time (user and system) whole commands take, our side and a baseline run
// alternately as in paired_runs.h. On a loaded machine the wall clock mostly measures how much of
// a processor each side was given; the processor time shows the work each side did.
#include "paired_runs.h"

#include <sys/resource.h>

namespace qxbench {

// Runs a command as RunCommand does; the user and system time it took, or a negative value when
// it did not end with exitCode.
inline double CommandCpuSeconds(const std::vector<std::string>& argv, int exitCode = 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    rusage ru{};
    if (::wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != exitCode)
        return -1;
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

// The processor time of two commands, run alternately; medians, spread and their ratio (with the
// goal when one is given). oursExit: the exit code our command is to end with (a refusal's 1).
inline void RunPairedCpu(const std::string& what, const std::string& oursName,
                         const std::vector<std::string>& ours, const std::string& baselineName,
                         const std::vector<std::string>& baseline, double goal,
                         const std::function<void()>& setUp, int oursExit = 0) {
    std::vector<double> a, b;
    for (int i = 0; i < Pairs(); ++i) {
        for (int side = 0; side < 2; ++side) {
            const bool oursNow = (side == 0) == (i % 2 == 0);
            if (setUp) setUp();
            const double s = oursNow ? CommandCpuSeconds(ours, oursExit) : CommandCpuSeconds(baseline);
            if (s < 0) {
                std::printf("%s: %s FAILED\n", what.c_str(),
                            oursNow ? oursName.c_str() : baselineName.c_str());
                return;
            }
            (oursNow ? a : b).push_back(s);
        }
    }
    const double ma = Median(a), mb = Median(b), ratio = mb > 0 ? ma / mb : 0;
    std::printf(
        "%s (%zu pairs, alternated)\n  %-34s median %8.4f s  [%.4f .. %.4f]\n  %-34s median %8.4f s  [%.4f "
        ".. %.4f]\n"
        "  ratio %.2f",
        what.c_str(), a.size(), oursName.c_str(), ma, *std::min_element(a.begin(), a.end()),
        *std::max_element(a.begin(), a.end()), baselineName.c_str(), mb,
        *std::min_element(b.begin(), b.end()), *std::max_element(b.begin(), b.end()), ratio);
    if (goal > 0) std::printf("  (goal %.2f: %s)", goal, ratio <= goal ? "met" : "NOT met");
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace qxbench
