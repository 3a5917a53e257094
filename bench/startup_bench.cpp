// Start-up of the shipped practice client as an examinee waits for it: QVTMPractice, installed as
// the launcher leaves it, started on a virtual X screen of its own (Xvfb, no window manager) with
// the sample practice paper, until the first question's text is on the screen. An examinee
// (bench/startup_examinee.py) acts at once on every start-up window; what counts as the client's
// own time is the time from each action (or the start) until the next window was ready, and from
// the exam window until the question's text was painted. The waiting window counts down by design
// (the exam starts ten seconds after the first waiting window is made): the exam window's own wait
// is the time from the later of the count's end and "我已阅读" until the exam window was ready, and
// counts; the count itself is reported apart.
//
// The examinee learns the way once, untimed, through the accessibility bus (what it clicks and
// types on each window and how the controls it clicks look when the window has come); the timed
// runs ask the X server alone (pixels of those controls, the exam window's map) and act through
// XTest, so nothing the examinee does runs in the client's process. The client's accessibility
// bridge is off in them, as on an examinee's desktop (--accessible keeps it on). Each ready time
// comes as bounds: after the examinee's last look that missed it, before the end of the look that
// found it; both are printed.
//
// The baseline is a bare Qt program (bench_startup_bare_window) showing the same Chinese text,
// started the same way on a screen of its own, until its text is on the screen. The two alternate
// (the order turning every pair) after one learning run of each; the medians and the ratio of the
// client's own time to the baseline's are printed, the ratio as the median of each pair's own
// ratio (the two runs of a pair saw the same load).
//
//   bench_startup_bench [--accessible] [PAIRS]      (default 5)
// Needs Xvfb, dbus-daemon and python3 with the accessibility bindings, as the walks from outside.
#include "outside/support/outside_run.h"

#include "paired_runs.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);  // the examinee's time.monotonic()
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One wait of the examinee for the program: at least `lo`, at most `hi` seconds (the examinee's
// look that found the program ready began at the one and ended at the other).
struct Wait {
    std::string window;
    double lo = 0, hi = 0;
};

struct Run {
    bool ok = false;
    double total = 0;             // start to the text painted
    double own = 0, ownHigh = 0;  // the program's own share of it, at least and at most
    double countdown = 0;         // "我已阅读" to the end of the waiting window's count
    std::string stem;             // the question's text (a learning run of the client)
    std::string log;
    std::vector<Wait> waits;    // the program's own, window by window
    std::vector<double> looks;  // the examinee's looks that found something
};

// Waits until the examinee says it can look.
bool Watching(qxtest::Child& examinee, const fs::path& out) {
    for (int i = 0; i < 3000 && examinee.Running(); ++i) {
        if (qxtest::FileText(out).find("watching\n") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Reads the examinee's lines into r: the waits, each from the examinee's last action (or the
// start) to the look that found the program ready.
// The waiting window's count: the exam starts this long after the first waiting window is made.
constexpr double kCountdown = 10.0;

void ReadWaits(Run& r, double start) {
    std::istringstream lines(r.log);
    std::string word, rest;
    double sinceLo = start, sinceHi = start;
    double waitingMadeLo = -1, waitingMadeHi = -1, agreed = -1;  // the count's start, "我已阅读"
    bool painted = false;
    while (lines >> word) {
        std::getline(lines, rest);
        std::istringstream fields(rest);
        double t0 = 0, t1 = 0;
        fields >> t0 >> t1;
        if (word == "look") {
            r.looks.push_back(t0);
        } else if (word == "acted") {
            if (waitingMadeLo >= 0 && agreed < 0) agreed = t0;
            sinceLo = sinceHi = t0;
        } else if (word == "ready" || word == "painted") {
            std::string name = "text painted";
            if (word == "ready") std::getline(fields >> std::ws, name);
            Wait w{name, std::max(0.0, t0 - sinceHi), t1 - sinceLo};
            if (name.rfind("waiting window", 0) == 0 && waitingMadeLo < 0) {
                waitingMadeLo = sinceLo;  // made after the action before it, before it was ready
                waitingMadeHi = t1;
            }
            if (name == "exam window" && waitingMadeLo >= 0 && agreed >= 0) {
                // Opened at the later of the count's end and the agreement; the client's own wait
                // runs from then.
                const double openLo = std::max(agreed, waitingMadeLo + kCountdown);
                const double openHi = std::max(agreed, waitingMadeHi + kCountdown);
                r.countdown = std::max(0.0, openLo - agreed);
                w.lo = std::max(0.0, t0 - openHi);
                w.hi = std::max(w.lo, t1 - openLo);
            }
            r.own += w.lo;
            r.ownHigh += w.hi;
            r.waits.push_back(w);
            sinceLo = std::max(t0, sinceLo);
            sinceHi = t1;
            if (word == "painted") {
                painted = true;
                r.total = t1 - start;
            }
        } else if (word == "stem") {
            r.stem = rest.substr(rest.find_first_not_of(' '));
        }
    }
    r.ok = painted;
}

struct Setup {
    fs::path learned;  // what the examinee learned of the client, and of the bare program
    fs::path learnedBare;
    std::string text;         // the question's text, which the bare program shows
    bool accessible = false;  // the accessibility bridge stays on in timed runs
};

// One run of the client (bare false) or of the bare program; a learning run when learn is set
// (untimed, the accessibility bridge on).
Run RunOnce(const Setup& setup, bool bare, bool learn) {
    Run r;
    qxtest::TempFolder temp("qxstartbench");
    const fs::path& dir = temp.Path();
    qxtest::PracticeInstall install(dir);
    qxtest::OutsideScreen screen;
    if (const std::string e = screen.Start(dir, 1366, 768, "", install.Env()); !e.empty()) {
        r.log = e;
        return r;
    }
    auto env = screen.Env(install.Env());
    if (!learn && !setup.accessible) std::erase(env, std::string("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"));
    qxtest::Child examinee, program;
    const fs::path out = dir / "examinee.log";
    const std::vector<std::string> args{screen.Display(), bare ? "bare" : "client", learn ? "learn" : "timed",
                                        (bare ? setup.learnedBare : setup.learned).string()};
    if (!examinee.Start(qxtest::ExamineeArgv(QX_SOURCE_DIR "/bench/startup_examinee.py", args), env,
                        out.string()) ||
        !Watching(examinee, out)) {
        r.log = qxtest::FileText(out);
        return r;
    }
    const double start = Now();
    const std::vector<std::string> argv =
        bare ? std::vector<std::string>{qxbench::BuiltProgram("bench_startup_bare_window"), setup.text}
             : install.ClientArgv();
    if (!program.Start(argv, env, (dir / "program.log").string())) return r;
    const int rc = examinee.Wait(std::chrono::seconds(120));
    program.Stop();
    screen.Stop();
    r.log = qxtest::FileText(out);
    if (rc != 0) return r;
    ReadWaits(r, start);
    if (learn) r.ok = bare || !r.stem.empty();  // it timed nothing
    return r;
}

void Print(const char* name, const std::vector<Run>& runs) {
    std::vector<double> own, ownHigh, total, countdown, looks;
    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> byWindow;
    for (const Run& r : runs) {
        own.push_back(r.own);
        ownHigh.push_back(r.ownHigh);
        total.push_back(r.total);
        countdown.push_back(r.countdown);
        looks.insert(looks.end(), r.looks.begin(), r.looks.end());
        for (const Wait& w : r.waits) {
            byWindow[w.window].first.push_back(w.lo);
            byWindow[w.window].second.push_back(w.hi);
        }
    }
    std::printf("  %-28s own %.3f s [%.3f .. %.3f], at most %.3f s", name, qxbench::Median(own),
                *std::min_element(own.begin(), own.end()), *std::max_element(own.begin(), own.end()),
                qxbench::Median(ownHigh));
    if (qxbench::Median(countdown) > 0) std::printf("  countdown %.3f s", qxbench::Median(countdown));
    std::printf("  start to painted text %.3f s\n", qxbench::Median(total));
    std::printf("    window by window (medians, at least .. at most):\n");
    for (const Wait& w : runs.back().waits) {
        const auto& [lo, hi] = byWindow[w.window];
        std::printf("      %-30s %.3f .. %.3f s\n", w.window.c_str(), qxbench::Median(lo),
                    qxbench::Median(hi));
    }
    std::printf("    the examinee's look that found the program ready: %.4f s (median)\n",
                qxbench::Median(looks));
}

}  // namespace

int main(int argc, char** argv) {
    Setup setup;
    int pairs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--accessible") setup.accessible = true;
        else pairs = std::max(1, std::atoi(argv[i]));
    }
    for (const char* tool : {"Xvfb", "python3", "dbus-daemon"})
        if (!qxtest::OnPath(tool)) {
            std::fprintf(stderr, "%s is not installed\n", tool);
            return 1;
        }
    qxtest::TempFolder learned("qxstartlearn");
    setup.learned = learned.Path() / "client.json";
    setup.learnedBare = learned.Path() / "bare.json";
    // Untimed: the way learned, page cache and fonts warm for both, and the question's text for
    // the baseline.
    const Run warm = RunOnce(setup, false, true);
    if (!warm.ok) {
        std::fprintf(stderr, "the client's learning run failed:\n%s\n", warm.log.c_str());
        return 1;
    }
    setup.text = warm.stem;
    if (const Run b = RunOnce(setup, true, true); !b.ok) {
        std::fprintf(stderr, "the bare program's learning run failed:\n%s\n", b.log.c_str());
        return 1;
    }
    std::vector<Run> client, bare;
    for (int i = 0; i < pairs; ++i)
        for (int side = 0; side < 2; ++side) {
            const bool clientNow = (side == 0) == (i % 2 == 0);
            Run r = RunOnce(setup, !clientNow, false);
            if (!r.ok) {
                std::fprintf(stderr, "a %s run failed:\n%s\n", clientNow ? "client" : "bare", r.log.c_str());
                return 1;
            }
            (clientNow ? client : bare).push_back(std::move(r));
        }
    // Each pair's ratio lies between the client's least over the baseline's most and the other way
    // round; the medians of those bounds over the pairs are printed.
    std::vector<double> leastOfPair, mostOfPair;
    for (size_t i = 0; i < client.size() && i < bare.size(); ++i) {
        if (bare[i].ownHigh > 0) leastOfPair.push_back(client[i].own / bare[i].ownHigh);
        if (bare[i].own > 0) mostOfPair.push_back(client[i].ownHigh / bare[i].own);
    }
    const double least = qxbench::Median(leastOfPair);
    const double most = qxbench::Median(mostOfPair);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf(
        "start-up to the first question's text on the screen (%d pairs, alternated; accessibility bridge %s; "
        "load average %.2f; text \"%s\")\n",
        pairs, setup.accessible ? "on" : "off", load[0], setup.text.c_str());
    Print("QVTMPractice", client);
    Print("bare Qt program, same text", bare);
    std::printf("  ratio of own times, median of the pairs' ratios, %.2f .. %.2f  (goal 3.00: %s)\n", least,
                most,
                most <= 3.0   ? "met"
                : least > 3.0 ? "NOT met"
                              : "undecided, the examinee's looks are coarser than the difference");
    return 0;
}
