// One answer-record save (build, durable write, read back and digest check) against a baseline
// that is just as durable: the same bytes written to a temporary file, fsync, rename over the
// target, fsync of the folder, and read back.
#include "files/answers/answer_constants.h"
#include "files/answers/answer_result.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

void prepareLog() {
    qx::TAnswerLogState& s = qx::AnswerLogState();
    s.Reset();
    s.qx_QuestionIdLen2 = 10;
    for (uint32_t i = 1; i <= 50; ++i)
        s.qx_AnswerLogList.push_back({i, i * 30, 46024.4, "1000000042", 3, 60, 0, ""});
}

void BM_AnswerRecordSave(benchmark::State& st) {
    BenchDir dir;
    prepareLog();
    qx::TAnswerResult r("bench-factor");
    fill(r);
    const std::string file = dir.path + "Quest.qtx";
    for (auto _ : st) {
        if (!r.SaveToFile(file, false)) st.SkipWithError(r.QX_LastErrMsg.c_str());
    }
    st.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
}

void BM_BareDurableWrite(benchmark::State& st) {
    BenchDir dir;
    prepareLog();
    qx::TAnswerResult r("bench-factor");
    fill(r);
    // The bytes of a real save (it takes the answer log into the record).
    std::string bytes;
    if (!r.SaveToFile(dir.path + "ref.qtx", false) || !r.BuildFileBytes(bytes)) std::abort();
    const std::string file = dir.path + "bare.qtx", temp = dir.path + ".bare.qtx.tmp";
    std::string back(bytes.size(), '\0');
    for (auto _ : st) {
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0)
            st.SkipWithError("write failed");
        ::close(fd);
        if (::rename(temp.c_str(), file.c_str()) != 0) st.SkipWithError("rename failed");
        const int dfd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0 || ::fsync(dfd) != 0) st.SkipWithError("folder fsync failed");
        ::close(dfd);
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::read(fd, back.data(), back.size()) != static_cast<ssize_t>(back.size()) ||
            back != bytes)
            st.SkipWithError("read-back failed");
        ::close(fd);
    }
    st.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_AnswerRecordBuildOnly(benchmark::State& st) {
    BenchDir dir;
    prepareLog();
    qx::TAnswerResult r("bench-factor");
    fill(r);
    std::string bytes;
    if (!r.SaveToFile(dir.path + "ref.qtx", false)) std::abort();
    for (auto _ : st) {
        if (!r.BuildFileBytes(bytes)) std::abort();
        benchmark::DoNotOptimize(bytes.data());
    }
}

BENCHMARK(BM_AnswerRecordSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareDurableWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnswerRecordBuildOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
