// Start-up of the shipped practice client as an examinee waits for it: QVTMPractice, installed as
// the launcher leaves it, started on a virtual X screen of its own (Xvfb, no window manager) with
// the sample practice paper, until the first question's text is on the screen (read back from the
// X server). An examinee (bench/startup_examinee.py) acts at once on every start-up window; what
// counts as the client's own time is the time from each action (or the start) until the next
// window was ready, and from the exam window until the question's text was painted. The waiting
// window counts down by design: the time from "我已阅读" to the exam window is reported apart.
//
// The baseline is a bare Qt program (bench_startup_bare_window) showing the same Chinese text,
// started the same way on a screen of its own, until its text is on the screen. The two alternate
// (the order turning every pair) after one untimed run of each; the medians and the ratio of the
// client's own time to the baseline's are printed.
//
//   bench_startup_bench [PAIRS]      (default 5)
// Needs Xvfb, dbus-daemon and python3 with the accessibility bindings, as the walks from outside.
#include "outside/support/outside_run.h"

#include "paired_runs.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);  // the examinee's time.monotonic()
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Run {
    bool ok = false;
    double total = 0;      // start to the text painted
    double own = 0;        // the program's own share of it
    double countdown = 0;  // "我已阅读" to the exam window
    std::string stem;
    std::string log;
    std::string steps;  // each wait of the examinee for the program
};

// One run of the client (bareText empty) or of the bare program showing bareText.
Run RunOnce(const std::string& bareText) {
    Run r;
    qxtest::TempFolder temp("qxstartbench");
    const fs::path dir = temp.Path();
    qxtest::PracticeInstall install(dir);
    qxtest::OutsideScreen screen;
    if (const std::string e = screen.Start(dir, 1366, 768, "", install.Env()); !e.empty()) {
        r.log = e;
        return r;
    }
    const auto env = screen.Env(install.Env());
    qxtest::Child examinee, program;
    const fs::path out = dir / "examinee.log";
    if (!examinee.Start(qxtest::ExamineeArgv(QX_SOURCE_DIR "/bench/startup_examinee.py",
                                             {screen.Display(), bareText.empty() ? "client" : "bare"}),
                        env, out.string()))
        return r;
    const double start = Now();
    const std::vector<std::string> argv =
        bareText.empty()
            ? install.ClientArgv()
            : std::vector<std::string>{qxbench::BuiltProgram("bench_startup_bare_window"), bareText};
    if (!program.Start(argv, env, (dir / "program.log").string())) return r;
    const int rc = examinee.Wait(std::chrono::seconds(120));
    program.Stop();
    screen.Stop();
    r.log = qxtest::FileText(out);
    if (rc != 0) return r;
    std::istringstream lines(r.log);
    std::string word, rest;
    double lastAct = start, readyExam = 0, painted = 0;
    while (lines >> word) {
        std::getline(lines, rest);
        const double t = std::atof(rest.c_str());
        if (word == "acted") {
            lastAct = t;
        } else if (word == "ready") {
            char step[128];
            std::snprintf(step, sizeof step, "%s %.2f s; ", rest.substr(rest.find(' ', 1) + 1).c_str(),
                          t - lastAct);
            r.steps += step;
            if (rest.find("exam window") != std::string::npos) {
                r.countdown = t - lastAct;
                readyExam = t;
            } else {
                r.own += t - lastAct;
            }
            lastAct = t;
        } else if (word == "painted") {
            painted = t;
        } else if (word == "stem") {
            r.stem = rest.substr(rest.find_first_not_of(' '));
        }
    }
    if (painted <= 0) return r;
    r.own += painted - (readyExam > 0 ? readyExam : start);
    char step[64];
    std::snprintf(step, sizeof step, "text painted %.2f s", painted - (readyExam > 0 ? readyExam : start));
    r.steps += step;
    r.total = painted - start;
    r.ok = true;
    return r;
}

void Print(const char* name, const std::vector<Run>& runs) {
    std::vector<double> own, total, countdown;
    for (const Run& r : runs) {
        own.push_back(r.own);
        total.push_back(r.total);
        countdown.push_back(r.countdown);
    }
    std::printf("  %-30s own %.3f s [%.3f .. %.3f]  countdown %.3f s  start to painted text %.3f s\n", name,
                qxbench::Median(own), *std::min_element(own.begin(), own.end()),
                *std::max_element(own.begin(), own.end()), qxbench::Median(countdown),
                qxbench::Median(total));
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    for (const char* tool : {"Xvfb", "python3", "dbus-daemon"})
        if (!qxtest::OnPath(tool)) {
            std::fprintf(stderr, "%s is not installed\n", tool);
            return 1;
        }
    // Untimed: page cache and fonts warm for both, and the question's text for the baseline.
    const Run warm = RunOnce("");
    if (!warm.ok || warm.stem.empty()) {
        std::fprintf(stderr, "the client run failed:\n%s\n", warm.log.c_str());
        return 1;
    }
    const std::string text = warm.stem;
    if (!RunOnce(text).ok) {
        std::fprintf(stderr, "the bare program's run failed\n");
        return 1;
    }
    std::vector<Run> client, bare;
    for (int i = 0; i < pairs; ++i)
        for (int side = 0; side < 2; ++side) {
            const bool clientNow = (side == 0) == (i % 2 == 0);
            Run r = RunOnce(clientNow ? "" : text);
            if (!r.ok) {
                std::fprintf(stderr, "a %s run failed:\n%s\n", clientNow ? "client" : "bare", r.log.c_str());
                return 1;
            }
            (clientNow ? client : bare).push_back(std::move(r));
        }
    std::vector<double> a, b;
    for (const Run& r : client) a.push_back(r.own);
    for (const Run& r : bare) b.push_back(r.own);
    const double ratio = qxbench::Median(a) / qxbench::Median(b);
    std::printf("start-up to the first question's text on the screen (%d pairs, alternated; text \"%s\")\n",
                pairs, text.c_str());
    Print("QVTMPractice", client);
    Print("bare Qt program, same text", bare);
    std::printf("  ratio of own times %.2f  (goal 3.00: %s)\n", ratio, ratio <= 3.0 ? "met" : "NOT met");
    std::printf("  the client's last run, wait by wait: %s\n", client.back().steps.c_str());
    return 0;
}
