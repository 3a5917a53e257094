// Start-up time of the practice client: from the program's start (the process is started anew for
// each measurement) to the first question of the sample practice paper shown in the main exam
// window, on the offscreen platform, with an examinee who acts at once on every start-up window
// and the waiting window's ten-second countdown skipped on the clock. Beside it, in the same run,
// the start of a bare Qt window (QApplication made, one window shown) on the same platform.
//
// bench_startup_bench [benchmark flags]; it starts itself with --child-bare / --child-client.
#include "fixtures/skip_clock.h"
#include <benchmark/benchmark.h>

#include "base/clock.h"
#include "model/services/quit_sequence.h"
#include "platform/input/hot_keys.h"
#include "platform/input/input_methods.h"
#include "platform/process/instance_lock.h"
#include "platform/system/lockdown.h"
#include "platform/process/processes.h"
#include "session/msgbox/qt_message_presenter.h"
#include "session/msgbox/qvtm_show_msg.h"
#include "startup/confirm/login_confirm.h"
#include "startup/examwin/exam_window.h"
#include "startup/examwin/practice_client.h"
#include "startup/examwin/support/stand_in_view.h"
#include "startup/login/login_ctrl.h"
#include "startup/login/login_window.h"
#include "startup/select/frm_select_paper.h"
#include "startup/waitexam/frm_wait_exam.h"
#include "views/base/quest_show_base.h"
#include "views/show/quest_show_registry.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

void ready() {
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    _exit(0);  // the figure is taken; nothing after it is measured
}

int childBare(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.resize(1366, 768);
    w.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (w.windowHandle() && w.windowHandle()->isExposed()) ready();
    });
    poll.start(1);
    return app.exec();
}

using qx::TSkipClock;

// dir: the prepared folder (program/, the paper package).
int childClient(int argc, char** argv, const fs::path& dir) {
    QApplication app(argc, argv);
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
    QObject::connect(&examinee, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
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
            if (!agreed && wait->bmpAgree->isVisible() && wait->bmpAgree->isEnabled() && wait->Gate().bLoadTkOk) {
                agreed = true;
                wait->bmpAgree->click();
                clock.Skip(11000);
            }
        } else if (qx::TfrmExamWindow* exam = qx::QX_ExamWindow(); exam && exam->isVisible()) {
            if (qx::TfrmQuestShowBase* view = exam->QuestionView(); view && view->fnGetCurrentQuestion()) ready();
        }
    });
    examinee.start(2);

    qx::platform::FakeInstanceLock lock;
    qx::TQtMessagePresenter presenter;
    qx::TPracticeClientDeps deps;
    deps.lock = &lock;
    deps.presenter = &presenter;
    deps.desktopInputMethods = false;
    const std::vector<std::string> params = {"CallByExamStudent2", (dir / "data.tmp").string(), "1", "1", "5", "2",
                                             "050", "英语", "2026年度专业技术人员职业资格考试"};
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

// Starts this program as a child in that mode; seconds from the start to its "ready" line.
double timeChild(const char* mode, benchmark::State& state) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string dir = preparedFolder().string();
    // Everything the client writes for the user goes into a folder of this run.
    const std::string xdg = "XDG_DATA_HOME=" + dir + "/xdg";
    std::vector<std::string> envs = {"QT_QPA_PLATFORM=offscreen", xdg};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0) envs.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string a0 = self, a1 = mode, a2 = dir;
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, envp.data()) != 0) std::abort();
    close(out[1]);
    // The client prints its start-up settings first; the figure is taken at the "ready" line.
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
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    if (!isReady) state.SkipWithError("the child did not get ready");
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_BareQtWindowStart(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(timeChild("--child-bare", state));
}
BENCHMARK(BM_BareQtWindowStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ClientStartToFirstQuestion(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(timeChild("--child-client", state));
}
BENCHMARK(BM_ClientStartToFirstQuestion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--child-bare") return childBare(1, argv);
    if (argc >= 3 && std::string(argv[1]) == "--child-client") return childClient(1, argv, argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(preparedFolder(), ec);
    return 0;
}
