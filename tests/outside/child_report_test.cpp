// A child process that ends with a sanitizer report fails the test that started it, with the report
// in the failure, whichever helper ran it: the sanitizer's exit code, a report on its output (GCC's
// UBSan writes there whatever log_path says), or a report file that log_path left for its pid.
#include "common/child_sanitizer.h"
#include "outside/support/outside_run.h"
#include "startup/room/support/room_run.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qxtest {
namespace {

// The sanitizer options this process hands its children, set (or removed) for the object's life.
class ScopedOptions {
public:
    explicit ScopedOptions(const std::optional<std::string>& asan) {
        for (const char* v : kVars) {
            const char* old = std::getenv(v);
            m_old.push_back(old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(v);
        }
        if (asan) setenv("ASAN_OPTIONS", asan->c_str(), 1);
    }
    ~ScopedOptions() {
        for (size_t i = 0; i < m_old.size(); ++i) {
            if (m_old[i]) setenv(kVars[i], m_old[i]->c_str(), 1);
            else unsetenv(kVars[i]);
        }
    }
    ScopedOptions(const ScopedOptions&) = delete;
    ScopedOptions& operator=(const ScopedOptions&) = delete;

private:
    static constexpr const char* kVars[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"};
    std::vector<std::optional<std::string>> m_old;
};

struct TEnd {
    const char* name;
    const char* script;  // run by /bin/sh; REPORT is log_path's stem
    bool options;        // the sanitizer options name exit code 66 and log_path
    const char* seen;    // a part of the failure; nullptr: the end passes
};

void PrintTo(const TEnd& e, std::ostream* os) { *os << e.name; }

const TEnd kEnds[] = {
    {"a clean end", "echo done; exit 0", true, nullptr},
    {"an error exit of the program's own", "echo 'no such file' >&2; exit 3", true, nullptr},
    {"a UBSan report on stderr, exit 0",
     "echo 'x.cpp:5:30: runtime error: signed integer overflow' >&2; exit 0", true,
     "runtime error: signed integer overflow"},
    {"the sanitizer's exit code with the report on stderr",
     "echo '==1==ERROR: AddressSanitizer: heap-use-after-free' >&2; exit 66", true,
     "ERROR: AddressSanitizer: heap-use-after-free"},
    {"the sanitizer's exit code with the report in log_path's file",
     "echo 'ERROR: AddressSanitizer: stack-buffer-overflow' > \"$REPORT.sh.$$\"; exit 66", true,
     "stack-buffer-overflow"},
    {"the sanitizer's exit code alone", "exit 66", true, "the sanitizer's exit code 66"},
    {"66 where no sanitizer options are set", "exit 66", false, nullptr},
};

class ChildReport : public ::testing::TestWithParam<TEnd> {
protected:
    std::optional<std::string> Options() const {
        if (!GetParam().options) return std::nullopt;
        return "halt_on_error=1 exitcode=66 log_path=" + (dir.Path() / "report").string() + " log_exe_name=1";
    }
    std::vector<std::string> Argv() const {
        return {"/bin/sh", "-c",
                std::string("REPORT='") + (dir.Path() / "report").string() + "'; " + GetParam().script};
    }
    // An earlier run's report in the same output file is that run's: it does not count again.
    std::string OutFile() const {
        const std::string out = (dir.Path() / "child.out").string();
        std::ofstream(out) << "earlier run: runtime error: division by zero\n";
        return out;
    }
    void Expect(const std::function<void()>& run) {
        if (GetParam().seen) {
            EXPECT_NONFATAL_FAILURE(run(), GetParam().seen);
        } else {
            run();
        }
    }

    TempFolder dir{"qx_child_report"};
};

TEST_P(ChildReport, TheOutsideHelpersChildFailsItsTestOnAReport) {
    const ScopedOptions options(Options());
    std::vector<std::string> env;
    for (const char* v : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(v)) env.push_back(std::string(v) + "=" + value);
    const std::string out = OutFile();
    Expect([&] {
        Child child;
        ASSERT_TRUE(child.Start(Argv(), env, out));
        child.Wait(std::chrono::seconds(30));
    });
}

TEST_P(ChildReport, TheRoomTestsChildFailsItsTestOnAReport) {
    const ScopedOptions options(Options());
    const std::string out = OutFile();
    Expect([&] {
        TChild child;
        ASSERT_TRUE(child.Start(Argv(), out)) << child.error();
        child.Wait(std::chrono::seconds(30));
    });
}

INSTANTIATE_TEST_SUITE_P(Ends, ChildReport, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<TEnd>& i) { return std::to_string(i.index); });

}  // namespace
}  // namespace qxtest
