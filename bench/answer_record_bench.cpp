// One answer-record save (build, durable write, read back and digest check) against a baseline
// that is just as durable: the same bytes written to a temporary file, fsync, rename over the
// target, fsync of the folder, and read back. The two run alternately (bench/paired_runs.h), each
// run 20 saves; the medians per save and their ratio are printed, and what building the record
// alone costs.
#include "files/answers/answer_constants.h"
#include "files/answers/answer_result.h"

#include "paired_runs.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A folder beside the benchmark (the data folder's file system), removed at the end.
struct BenchDir {
    BenchDir() {
        std::string tmpl = (std::filesystem::current_path() / "qx_answer_bench_XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path = tmpl + "/";
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// A record as the views write it for a paper of 100 questions in 5 parts, carrying a log of 50
// entries.
void fill(qx::TAnswerResult& r) {
    std::string answers, marks;
    for (int i = 0; i < 100; ++i) {
        answers += (i ? "#" : "") + std::string(i % 3 ? "AB" : "");
        marks += (i ? "#" : "") + std::string(i % 7 ? "0" : "1");
    }
    r.SetAnswert(answers);
    r.FQuestionMark = marks;
    r.SetGroupLeftTime("600#600#1200#900#300");
    r.SetGroupSampleLeftTime("30#30#30#30#30");
    r.FGroupLock = "0#0#1#0#0";
    r.FPermitcardId = "202600010001";
    r.FCurQuestionId = "1000000042";
    r.FCurGroupId = "3";
    r.FAllGroupId = "1#2#3#4#5";
    r.FLocalIp = "192.168.10.21";
    r.FCurQuestionAnswer = "AB";
    r.FCurRandomAnswer = "BA";
    r.FCurAnswerTime = 46024.4;
    r.FRemark = "A=093015;B=093020";
    r.FOperation = qx::CN_Oper_StuState;  // keeps the log at its size across iterations
    r.FCmdType = qx::CN_Cmd_StuState;
}

void prepareLog(qx::TAnswerLogState& s) {
    s.qx_QuestionIdLen2 = 10;
    for (uint32_t i = 1; i <= 50; ++i)
        s.qx_AnswerLogList.push_back({i, i * 30, 46024.4, "1000000042", 3, 60, 0, ""});
}

constexpr int kSaves = 20;

// Writes the bytes as durably as a save does and reads them back.
bool BareDurableWrite(const std::string& folder, const std::string& bytes, std::string& back) {
    const std::string file = folder + "bare.qtx", temp = folder + ".bare.qtx.tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
              ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dfd >= 0 && ::fsync(dfd) == 0;
    if (dfd >= 0) ::close(dfd);
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ok = ok && fd >= 0 && ::read(fd, back.data(), back.size()) == static_cast<ssize_t>(back.size()) &&
         back == bytes;
    if (fd >= 0) ::close(fd);
    return ok;
}

}  // namespace

int main() {
    BenchDir dir;
    qx::TAnswerLogState log;  // the run's
    prepareLog(log);
    qx::TAnswerResult r(log, "bench-factor");
    fill(r);
    const std::string file = dir.path + "Quest.qtx";
    // The bytes of a real save (it takes the answer log into the record).
    std::string bytes;
    if (!r.SaveToFile(dir.path + "ref.qtx", false) || !r.BuildFileBytes(bytes)) return 1;
    std::string back(bytes.size(), '\0');
    std::printf("record of %zu bytes; each run is %d saves\n", bytes.size(), kSaves);
    const qxbench::PairedResult p = qxbench::RunPaired(
        "save one answer record durably", "TAnswerResult::SaveToFile",
        [&] {
            for (int i = 0; i < kSaves; ++i)
                if (!r.SaveToFile(file, false)) return false;
            return true;
        },
        "the same bytes written as durably",
        [&] {
            for (int i = 0; i < kSaves; ++i)
                if (!BareDurableWrite(dir.path, bytes, back)) return false;
            return true;
        });
    if (!p.ok) return 1;
    std::printf("  per save: %.1f us against %.1f us\n", p.ours / kSaves * 1e6, p.baseline / kSaves * 1e6);
    // Building the record alone, for the share of the save it is.
    std::vector<double> build;
    for (int i = 0; i < 7; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < 1000; ++k)
            if (!r.BuildFileBytes(bytes)) return 1;
        build.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 1000);
    }
    std::printf("  building the record alone: %.1f us\n", qxbench::Median(build) * 1e6);
    return 0;
}
