// Start-up time of the practice client: from the program's start (the process is started anew for
// each measurement) to the first question of the sample practice paper shown in the main exam
// window, on the offscreen platform, with an examinee who acts at once on every start-up window
// and the waiting window's ten-second countdown skipped on the clock. Its baseline is a separate
// minimal program (QApplication made, one QWidget shown: bench_startup_bare_window) started the
// same way, in the same environment; the two alternate, and the ratio of the medians is printed.
//
// bench_startup_bench [benchmark flags]      the pairs (--benchmark_min_time is ignored: 7 pairs)
// bench_startup_bench --trace                one client run, with the time each window came up and
//                                            each window's paints (and what was made but not shown)
// The client child is this program started with --child-client.
#include <benchmark/benchmark.h>
#include "fixtures/skip_clock.h"

#include "base/clock.h"
#include "model/services/quit_sequence.h"
#include "model/services/qx_publib.h"
#include "platform/input/hot_keys.h"
#include "platform/input/input_methods.h"
#include "platform/process/instance_lock.h"
#include "platform/process/processes.h"
#include "platform/system/event_loop.h"
#include "platform/system/lockdown.h"
#include "session/msgbox/qt_message_presenter.h"
#include "session/msgbox/qvtm_show_msg.h"
#include "startup/client_run.h"
#include "startup/confirm/login_confirm.h"
#include "startup/examwin/exam_window.h"
#include "startup/examwin/support/stand_in_view.h"
#include "startup/login/login_ctrl.h"
#include "startup/login/login_window.h"
#include "startup/select/frm_select_paper.h"
#include "startup/waitexam/frm_wait_exam.h"
#include "theme/font_warm_up.h"
#include "views/base/quest_show_base.h"
#include "views/show/quest_show_registry.h"

#include <QApplication>
#include <QCursor>
#include <QListWidget>
#include <QPaintEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cxxabi.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Minor page faults of this process so far: fresh memory touched (each one costs here).
long minorFaults() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

bool g_trace = false;

// With --trace: every top-level window's shows, resizes and paints (its own and its children's),
// and the windows and widgets made but not on screen, printed when the run ends: work done twice
// or never seen.
class TPaintTracer : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w) return false;
        QWidget* top = w->window();
        const auto t = e->type();
        if (t == QEvent::Paint) {
            TCounts& c = counts[name(top)];
            (w == top ? c.whole : c.children)++;
            if (w == top || w->autoFillBackground()) {
                const QRect r = static_cast<QPaintEvent*>(e)->rect();
                c.filled += static_cast<long long>(r.width()) * r.height();
            }
        } else if (w == top && (t == QEvent::Show || t == QEvent::Resize)) {
            if (t == QEvent::Show) shownWindows.insert(w);
            const QSize s = t == QEvent::Resize ? static_cast<QResizeEvent*>(e)->size() : w->size();
            std::fprintf(stderr, "trace %lld %ld %s-%s-%dx%d\n", nowNs(), minorFaults(),
                         t == QEvent::Show ? "show" : "resize", name(top).c_str(), s.width(), s.height());
        }
        return false;
    }
    void print() const {
        // Windows made on the way and never shown: work the examinee never sees.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!shownWindows.count(w))
                std::fprintf(stderr, "paints %s never shown (%lld widgets)\n", name(w).c_str(),
                             static_cast<long long>(w->findChildren<QWidget*>().size()));
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!shownWindows.count(w)) continue;
            // Widgets of a shown window that are not on screen.
            const QList<QWidget*> all = w->findChildren<QWidget*>();
            const auto hidden =
                std::count_if(all.begin(), all.end(), [](QWidget* c) { return !c->isVisible(); });
            std::fprintf(stderr, "paints %s widgets %lld hidden %lld\n", name(w).c_str(),
                         static_cast<long long>(all.size()), static_cast<long long>(hidden));
        }
        for (const auto& [n, c] : counts)
            std::fprintf(stderr, "paints %s whole %d children %d filled %.2f Mpx\n", n.c_str(), c.whole,
                         c.children, static_cast<double>(c.filled) / 1e6);
    }

private:
    struct TCounts {
        int whole = 0, children = 0;
        long long filled = 0;  // pixels of background fills (windows and widgets that fill their own)
    };
    static std::string name(QWidget* w) {
        int st = 0;
        char* n = abi::__cxa_demangle(typeid(*w).name(), nullptr, nullptr, &st);
        std::string r = n ? n : typeid(*w).name();
        std::free(n);
        return r;
    }
    std::map<std::string, TCounts> counts;
    std::set<QWidget*> shownWindows;
};
TPaintTracer* g_paints = nullptr;

void ready() {
    if (g_trace) std::fprintf(stderr, "trace %lld %ld question\n", nowNs(), minorFaults());
    if (g_paints) g_paints->print();
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    _exit(0);  // the figure is taken; nothing after it is measured
}

using qx::TSkipClock;

// dir: the prepared folder (program/, the paper package).
int childClient(int argc, char** argv, const fs::path& dir, bool trace) {
    g_trace = trace;
    if (trace) std::fprintf(stderr, "trace %lld %ld main-entered\n", nowNs(), minorFaults());
    qx::platform::UseQtsOwnEventLoop();  // as the client program's main does
    qx::TFontWarmUp fonts;
    qx::QX_StartFontWarmUpEarly(fonts);
    QApplication app(argc, argv);
    if (trace) std::fprintf(stderr, "trace %lld %ld application-made\n", nowNs(), minorFaults());
    if (trace) {
        g_paints = new TPaintTracer;
        app.installEventFilter(g_paints);
    }
    // The examinee's pointer rests mid-screen: left at the corner, it would lie on the exam
    // window's photo and open the examinee card over the first question.
    if (QScreen* sc = QGuiApplication::primaryScreen()) QCursor::setPos(sc->geometry().center());
    qx::platform::FakeProcesses processes;
    processes.currentExePath = (dir / "program" / "QVTMPractice").string();
    qx::platform::SetProcesses(&processes);
    qx::platform::FakeLockDown lockDown;
    qx::platform::SetLockDown(&lockDown);
    qx::platform::FakeHotKeys hotKeys;
    qx::platform::SetHotKeys(&hotKeys);
    qx::platform::FakeInputMethods ims;
    ims.methods = {{"pinyin", "拼音", "zh_CN"}};
    ims.current = "pinyin";
    qx::platform::SetInputMethods(&ims);
    TSkipClock clock;
    qx::SetClock(&clock);
    qx::SetQuitExitHook([](int code) { _exit(code == 0 ? 3 : code); });  // a quit before the question
    qx::QX_RegisterQuestShows();
    qxtest::RegisterStandInOneViewIfMissing();

    // The examinee acts at once on whatever window is up.
    QTimer examinee;
    bool agreed = false, imePassed = false, confirmed = false, loggedIn = false, chosen = false;
    QWidget* lastModal = nullptr;
    bool paperTimer = false;
    QObject::connect(&examinee, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (trace && modal != lastModal) {
            lastModal = modal;
            int st = 0;
            char* name = modal ? abi::__cxa_demangle(typeid(*modal).name(), nullptr, nullptr, &st) : nullptr;
            std::fprintf(stderr, "trace %lld %ld %s\n", nowNs(), minorFaults(), name ? name : "(none)");
            std::free(name);
        }
        if (auto* box = dynamic_cast<qx::TfrmQVTMShowMsg*>(modal)) {
            QPushButton* b = box->RzBtnOk && box->RzBtnOk->isVisible() ? box->RzBtnOk : box->btnRet;
            if (b && b->isVisible()) QTimer::singleShot(0, b, &QPushButton::click);
        } else if (auto* login = dynamic_cast<qx::TfrmLogin*>(modal)) {
            if (!loggedIn) {
                loggedIn = true;
                login->edtStudentNo->setText(qx::kPracticePermitCardID);
                login->edtCertNo->setText(qx::kPracticeCertificateNo);
                QTimer::singleShot(0, login->btnLoginImg, &QPushButton::click);
            }
        } else if (auto* confirm = dynamic_cast<qx::TfrmLoginConfirm*>(modal)) {
            // The input-method test first (its question is answered above), then the data.
            if (!imePassed) {
                imePassed = true;
                QTimer::singleShot(0, confirm->btnImePass, &QPushButton::click);
            } else if (!confirmed && confirm->btnConfirmImg->isVisible()) {
                confirmed = true;
                QTimer::singleShot(0, confirm->btnConfirmImg, &QPushButton::click);
            }
        } else if (auto* choice = dynamic_cast<qx::TfrmSelectPaper*>(modal)) {
            if (!chosen) {
                chosen = true;
                choice->lstPaperList->setCurrentRow(0);
                QTimer::singleShot(0, choice->btnPreview, &QPushButton::click);
            }
        } else if (auto* wait = dynamic_cast<qx::TfrmWaitExam*>(modal)) {
            if (trace && wait->PaperTimer.isActive() != paperTimer) {
                paperTimer = !paperTimer;
                std::fprintf(stderr, "trace %lld %ld paper-timer-%s\n", nowNs(), minorFaults(),
                             paperTimer ? "on" : "off");
            }
            if (!agreed && wait->bmpAgree->isVisible() && wait->bmpAgree->isEnabled() &&
                wait->Gate().bLoadTkOk) {
                agreed = true;
                clock.Skip(11000);  // past the ten-second countdown, then the press
                if (trace) std::fprintf(stderr, "trace %lld %ld agree-pressed\n", nowNs(), minorFaults());
                wait->bmpAgree->click();
            }
        } else if (qx::TfrmExamWindow* exam = qx::QX_ExamWindow(); exam && exam->isVisible()) {
            if (qx::TfrmQuestShowBase* view = exam->QuestionView(); view && view->fnGetCurrentQuestion())
                ready();
        }
    });
    examinee.start(2);

    qx::platform::FakeInstanceLock lock;
    qx::TQtMessagePresenter presenter;
    qx::TPracticeClientDeps deps;
    deps.lock = &lock;
    deps.presenter = &presenter;
    deps.services = &qx::TQXPubLib::Instance();
    deps.fontWarmUp = &fonts;
    deps.desktopInputMethods = false;
    const std::vector<std::string> params = {"CallByExamStudent2",
                                             (dir / "data.tmp").string(),
                                             "1",
                                             "1",
                                             "5",
                                             "2",
                                             "050",
                                             "英语",
                                             "2026年度专业技术人员职业资格考试"};
    if (trace) std::fprintf(stderr, "trace %lld %ld client-run\n", nowNs(), minorFaults());
    qx::QX_RunPracticeClient(params, deps);
    return 4;  // the run ended without showing a question
}

// The prepared folder for the client runs (made once per bench run).
const fs::path& preparedFolder() {
    static const fs::path dir = [] {
        std::string tmpl = (fs::temp_directory_path() / "qxstartbench.XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        const fs::path d = tmpl;
        fs::create_directories(d / "program");
        for (const char* f : {"kcgz.mht", "czzn.mht"})
            fs::copy_file(fs::path(QX_SOURCE_DIR) / "share/client" / f, d / "program" / f);
        fs::copy_file(fs::path(QX_BINARY_DIR) / "share/sample/practice.zip", d / "data.tmp");
        return d;
    }();
    return dir;
}

// Starts a child (argv[0] the program) with the bench's environment; seconds from the start to its
// "ready" line, or a negative value when it never got ready. With trace, the child's stderr lines
// "trace <ns> <what>" are printed as milliseconds since the start.
struct TChildTime {
    double wall = -1;  // seconds to "ready"; negative when it never got ready
    double cpu = 0;    // user + system seconds of the whole child (it ends at "ready")
};

TChildTime timeChild(std::vector<std::string> args, bool trace = false) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    if (trace) posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    const std::string dir = preparedFolder().string();
    // Both children get the same environment; what the client writes for the user goes into a
    // folder of this run.
    const std::string xdg = "XDG_DATA_HOME=" + dir + "/xdg";
    std::vector<std::string> envs = {"QT_QPA_PLATFORM=offscreen", xdg};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0)
            envs.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) std::abort();
    close(out[1]);
    close(err[1]);
    std::string got;
    char buf[4096];
    bool isReady = false;
    for (ssize_t n; !isReady && (n = read(out[0], buf, sizeof buf)) > 0;) {
        got.append(buf, static_cast<size_t>(n));
        isReady = got.find("ready\n") != std::string::npos;
    }
    const auto t1 = std::chrono::steady_clock::now();
    close(out[0]);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    if (trace) {
        std::string lines;
        for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) lines.append(buf, static_cast<size_t>(n));
        const long long base =
            std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count();
        std::istringstream in(lines);
        for (std::string line; std::getline(in, line);) {
            long long ns = 0;
            long faults = 0;
            char what[256] = {};
            if (std::sscanf(line.c_str(), "trace %lld %ld %255s", &ns, &faults, what) == 3)
                std::printf("%8.1f ms %6ld faults  %s\n", static_cast<double>(ns - base) / 1e6, faults, what);
            else if (line.rfind("paints ", 0) == 0) std::printf("%s\n", line.c_str());
        }
    }
    close(err[0]);
    posix_spawn_file_actions_destroy(&fa);
    return {isReady ? std::chrono::duration<double>(t1 - t0).count() : -1.0, cpu};
}

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }
std::string barePath() { return (fs::path(selfPath()).parent_path() / "bench_startup_bare_window").string(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One iteration is a pair: the bare program and the client, their order alternating from pair to
// pair. The iteration's time is the client's; the counters hold both medians, their spread
// (max - min) and the ratio of the medians.
void BM_ClientStartVsBareQtProgram(benchmark::State& state) {
    std::vector<double> bare, client, bareCpu, clientCpu;
    const std::string dir = preparedFolder().string();
    for (auto _ : state) {
        const bool bareFirst = bare.size() % 2 == 0;
        TChildTime b, c;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == bareFirst) b = timeChild({barePath()});
            else c = timeChild({selfPath(), "--child-client", dir});
        }
        if (b.wall < 0 || c.wall < 0) {
            state.SkipWithError(b.wall < 0 ? "the bare program did not get ready"
                                           : "the client did not get ready");
            break;
        }
        bare.push_back(b.wall);
        client.push_back(c.wall);
        bareCpu.push_back(b.cpu);
        clientCpu.push_back(c.cpu);
        state.SetIterationTime(c.wall);
    }
    if (bare.empty()) return;
    const auto spread = [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
    };
    const double mb = median(bare), mc = median(client);
    state.counters["bare_median_ms"] = mb * 1e3;
    state.counters["bare_spread_ms"] = spread(bare) * 1e3;
    state.counters["client_median_ms"] = mc * 1e3;
    state.counters["client_spread_ms"] = spread(client) * 1e3;
    state.counters["ratio"] = mc / mb;
    state.counters["bare_cpu_median_ms"] = median(bareCpu) * 1e3;
    state.counters["client_cpu_median_ms"] = median(clientCpu) * 1e3;
    std::printf(
        "pairs %zu: bare program median %.1f ms (spread %.1f ms), client median %.1f ms (spread %.1f ms), "
        "ratio %.2f\n",
        bare.size(), mb * 1e3, spread(bare) * 1e3, mc * 1e3, spread(client) * 1e3, mc / mb);
    std::printf("CPU (user + system) medians: bare program %.1f ms, client %.1f ms\n", median(bareCpu) * 1e3,
                median(clientCpu) * 1e3);
    for (size_t i = 0; i < bare.size(); ++i)
        std::printf("  pair %zu: bare %.1f ms (CPU %.1f), client %.1f ms (CPU %.1f)\n", i + 1, bare[i] * 1e3,
                    bareCpu[i] * 1e3, client[i] * 1e3, clientCpu[i] * 1e3);
}
BENCHMARK(BM_ClientStartVsBareQtProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--child-client")
        return childClient(1, argv, argv[2], argc >= 4 && std::string(argv[3]) == "--trace");
    if (argc >= 2 && std::string(argv[1]) == "--trace") {
        const TChildTime b = timeChild({barePath(), "--trace"}, true);
        std::printf("bare program ready after %.1f ms (CPU %.1f ms)\n", b.wall * 1e3, b.cpu * 1e3);
        const TChildTime t =
            timeChild({selfPath(), "--child-client", preparedFolder().string(), "--trace"}, true);
        std::printf("client ready after %.1f ms (CPU %.1f ms)\n", t.wall * 1e3, t.cpu * 1e3);
    } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::error_code ec;
    fs::remove_all(preparedFolder(), ec);
    return 0;
}
