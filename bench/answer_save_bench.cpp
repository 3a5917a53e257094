// Answer changes on the exam-room path: what the GUI thread waits for per change (the longest
// stall, goal under one frame, 16 ms) next to the save's own time (change to "on disk"). The
// answer saver decides on the calling thread and hands the durable writes to the ordered writer
// thread; the bench waits for each change to be on disk before the next (an examinee's pause),
// so the run's time is the saves' own. The paired baseline writes the same files just as durably
// with bare system calls (temporary file, fsync, rename, fsync of the folder): one record and its
// four copies per change. The saver writing on the calling thread (as the views did before the
// ordered writer) is run against the same baseline for comparison.
#include "paired_runs.h"

#include "base/datetime.h"
#include "base/durable_file.h"
#include "files/answers/answer_result.h"
#include "records/answer_record_writer.h"
#include "records/answer_saver.h"
#include "records/answer_write_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kChanges = 30;  // answer changes per run (clicks on 10 questions, letters cycling)

struct BenchDir {
    BenchDir() {
        std::string tmpl = (fs::current_path() / "qx_save_bench_XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~BenchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

// The session's state for a paper of 100 questions in 5 parts.
qx::TRecordGroupState Group() {
    qx::TRecordGroupState g;
    for (int i = 0; i < 100; ++i) {
        g.answers += (i ? "#" : "") + std::string(i % 3 ? "AB" : "");
        g.marks += (i ? "#" : "") + std::string(i % 7 ? "0" : "1");
    }
    g.groupIds = "1#2#3#4#5";
    g.groupLeftTimes = "600#600#1200#900#300";
    g.groupSampleLeftTimes = "30#30#30#30#30";
    g.groupLocks = "0#0#1#0#0";
    g.wholeTimeLeft = "3600";
    g.localIp = "192.168.10.21";
    g.currentGroupId = "1";
    return g;
}

struct Room {
    explicit Room(const std::string& root) {
        answerLog.qx_QuestionIdLen2 = 10;  // the bench's question IDs
        qx::TRecordSession s;
        s.clientDataPath = root + "/data/";
        s.admissionNumber = "202600010001";
        s.sessionId = "1";
        s.integrityFactor = "bench-factor";
        s.answerLog = &answerLog;
        s.answerFolder = root + "/answers";
        s.backupFolder = root + "/backup";
        fs::create_directories(s.clientDataPath);
        fs::create_directories(s.answerFolder);
        fs::create_directories(s.backupFolder);
        writer = std::make_unique<qx::TAnswerRecordWriter>(s);
        qx::TSaverHooks hooks;
        hooks.groupState = [] { return Group(); };
        hooks.fetchEventLog = [] { return std::string(); };
        hooks.now = [this] { return 46024.4 + (++tick) / 86400.0; };
        saver = std::make_unique<qx::TAnswerSaver>(*writer, hooks);
    }
    // One answer change as the single-choice view reports it.
    qx::TSaveRequest Change(int i) const {
        qx::TSaveRequest r;
        r.questionId = "10000000" + std::to_string(10 + i % 10);
        r.kind = 1;
        r.optionOrders = "ABCD";
        r.value = std::string(1, static_cast<char>('A' + (i / 10 + i) % 4));
        return r;
    }
    qx::TAnswerLogState answerLog;  // the run's
    std::unique_ptr<qx::TAnswerRecordWriter> writer;
    std::unique_ptr<qx::TAnswerSaver> saver;
    int tick = 0;
};

bool BareDurableWrite(const std::string& dir, const std::string& name, const std::string& bytes) {
    const std::string temp = dir + "/." + name + ".tmp", file = dir + "/" + name;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
              ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dfd >= 0 && ::fsync(dfd) == 0;
    if (dfd >= 0) ::close(dfd);
    return ok;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Per-change figures of one side, every timed and warm-up run.
struct Figures {
    std::vector<double> stalls, saveTimes, longestPerRun;
};

std::tuple<double, double, double> Stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return std::make_tuple(qxbench::Median(v), v[v.size() * 9 / 10], v.back());
}

void Print(const char* name, const Figures& f, double baselinePerChangeMs) {
    if (f.stalls.empty()) return;
    const auto [sMed, s90, sMax] = Stats(f.stalls);
    const auto [tMed, t90, tMax] = Stats(f.saveTimes);
    std::printf(
        "%s (%zu changes)\n"
        "  GUI-thread stall   median %7.2f ms  p90 %7.2f ms  longest %7.2f ms  longest per run, median %7.2f "
        "ms"
        "  (goal under 16 ms: %s)\n"
        "  save's own time    median %7.2f ms  p90 %7.2f ms  longest %7.2f ms  (change to on disk; ratio to "
        "the"
        " bare writes per change %.2f)\n",
        name, f.stalls.size(), sMed, s90, sMax, qxbench::Median(f.longestPerRun),
        sMax < 16 ? "met" : "NOT met", tMed, t90, tMax,
        baselinePerChangeMs > 0 ? tMed / baselinePerChangeMs : 0);
}

}  // namespace

int main() {
    Figures ordered, onCaller;
    std::string recordBytes;

    // The owner thread's hand-over as the bench runs it: posted calls are dropped, the flush after
    // each change delivers the completion.
    auto ours = [&] {
        BenchDir dir;
        Room room(dir.path);
        qx::TAnswerWriteQueue writes([](std::function<void()>) { return true; });
        double longest = 0;
        for (int i = 0; i < kChanges; ++i) {
            std::string stored;
            const auto t0 = Clock::now();
            qx::TAnswerWriteJob job = room.saver->Plan(room.Change(i), {}, stored);
            bool ok = false;
            Clock::time_point onDisk;
            std::string file;
            writes.Enqueue(
                [&room, &onDisk, job = std::move(job)] {
                    qx::TAnswerWriteOutcome o = qx::RunAnswerWrites(*room.writer, job);
                    onDisk = Clock::now();
                    return o;
                },
                [&](qx::TAnswerWriteOutcome o) {
                    // Reported saved only here, once the writer has it on disk.
                    ok = !o.results.empty() && o.results.back().ok();
                    if (ok) file = o.results.back().recordFile;
                });
            const auto t1 = Clock::now();  // the GUI thread is free again
            if (!writes.Flush() || !ok) return false;
            ordered.stalls.push_back(Ms(t1 - t0));
            ordered.saveTimes.push_back(Ms(onDisk - t0));
            longest = std::max(longest, Ms(t1 - t0));
            if (recordBytes.empty() && !qx::ReadFileBytes(file, recordBytes)) return false;
        }
        ordered.longestPerRun.push_back(longest);
        return true;
    };
    auto synchronous = [&] {
        BenchDir dir;
        Room room(dir.path);
        double longest = 0;
        for (int i = 0; i < kChanges; ++i) {
            std::string stored;
            const auto t0 = Clock::now();
            const auto results = room.saver->Save(room.Change(i), {}, stored);
            const auto t1 = Clock::now();
            if (results.empty() || !results.back().ok()) return false;
            onCaller.stalls.push_back(Ms(t1 - t0));
            onCaller.saveTimes.push_back(Ms(t1 - t0));
            longest = std::max(longest, Ms(t1 - t0));
        }
        onCaller.longestPerRun.push_back(longest);
        return true;
    };
    auto baseline = [&] {
        BenchDir dir;
        const std::string q = dir.path + "/q", a = dir.path + "/a", b = dir.path + "/b";
        for (const auto& d : {q, a, b}) fs::create_directories(d);
        for (int i = 0; i < kChanges; ++i) {
            const std::string name = std::to_string(i) + ".qtx";
            // The record, the kept latest answer, the latest answer, the answer and backup folders.
            if (!BareDurableWrite(q, name, recordBytes) || !BareDurableWrite(q, "latest.bak", recordBytes) ||
                !BareDurableWrite(q, "latest", recordBytes) || !BareDurableWrite(a, name, recordBytes) ||
                !BareDurableWrite(b, name, recordBytes))
                return false;
        }
        return true;
    };

    const std::string what =
        std::to_string(kChanges) + " answer changes, exam-room path, record and copies durable";
    const qxbench::PairedResult after = qxbench::RunPaired(what, "answer saver, ordered writer", ours,
                                                           "bare durable writes, same files", baseline);
    const qxbench::PairedResult before = qxbench::RunPaired(
        what, "answer saver, writes on the caller", synchronous, "bare durable writes, same files", baseline);
    if (!after.ok || !before.ok || ordered.stalls.empty() || onCaller.stalls.empty()) return 1;
    std::printf("per answer change (record %zu bytes)\n", recordBytes.size());
    Print("ordered writer (the views now)", ordered, after.baseline * 1000 / kChanges);
    Print("writes on the calling thread (the views before)", onCaller, before.baseline * 1000 / kChanges);
    const double longestOrdered = std::get<2>(Stats(ordered.stalls)),
                 longestCaller = std::get<2>(Stats(onCaller.stalls));
    std::printf(
        "longest GUI-thread stall, ordered writer vs writes on the caller: %.2f ms vs %.2f ms, ratio %.3f\n",
        longestOrdered, longestCaller, longestCaller > 0 ? longestOrdered / longestCaller : 0);
    return 0;
}
