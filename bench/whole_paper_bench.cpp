// The whole-paper view against one QTextDocument holding the same stems and options, on
// generated papers of N questions (five parts; every kind of question in turn: single, multiple,
// judge, fill-in, the two operation kinds, composite, work and written-answer; a composite holds
// three single-choice sub-questions). Each measurement is a fresh process (cold: nothing laid
// out or cached by an earlier run), view and baseline alternated in pairs (the order swapped
// every pair); the medians, the spread and the ratios are printed:
//   first  the view: ShowPaper on a shown view until its first screen is laid out and painted
//          (the questions below it are built on the turns of the loop that follow); the
//          baseline: the document filled, laid out at the view's width and its first screen
//          painted;
//   build  the view: from ShowPaper until every question is built (left to the event loop);
//          the same baseline;
//   zoom   one zoom step (in, then out, both measured) until done; the baseline: the document at
//          a font two points larger (smaller), laid out and painted;
//   zoomP  the same in processor time of the GUI thread;
//   stall  the longest time the GUI thread did not come back to its event loop (the longest gap
//          between two runs of a zero timer) while the paper is built and zoomed, from the call
//          that starts it to a quiet tail after it ends: what an examinee waits for at most
//          between a key and its echo. The baseline does its work in one go, so its stall is its
//          longest single step;
//   stallP the same in processor time of the GUI thread (without the waits for a processor that
//          a loaded machine adds to the wall clock);
//   buildP the build in processor time of the GUI thread: all the GUI thread spent from ShowPaper
//          until every question is built, against the baseline's fill, layout and paint.
// Then two ratios of buildP: the view's over the baseline's at the largest paper (the median of
// the pairs' own ratios; goal 3x at 1,000 questions), and the view's at the largest paper over the
// view's at 200 questions (goal 5.5x for five times the questions: growth in proportion).
//
//   bench_whole_paper_bench [--pairs K] [N ...]     (default: --pairs 5 50 200 1000)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. The wall-clock stall holds only on a quiet
// machine: the load averages are printed at the start and the end, and a run pinned to a core of
// its own (taskset -c 3 bench_whole_paper_bench) keeps the scheduler from moving it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/answers/answer_log.h"
#include "files/results/integrity_factor.h"
#include "platform/input/keyboard_state.h"
#include "platform/process/event_loop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "files/crypto/encrypt_factory.h"
#include "fixtures/sample_bank.h"
#include "model/config/qx_config.h"
#include "model/contracts/paper_show_intf.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/storage/file_system.h"
#include "theme/theme.h"
#include "views/whole/all_quest_show.h"

extern char** environ;

namespace {

constexpr int kParts = 5;
constexpr int kWidth = 1366;
constexpr int kHeight = 768;

std::string StemText(int n) {
    std::string s = "第" + std::to_string(n) + "题：在计算机系统中，关于文件与文件夹的管理，下列说法";
    for (int i = 0; i < n % 3 + 1; ++i)
        s += "需要结合操作系统的资源管理器、控制面板以及命令行工具的用法进行判断，";
    return s + "请选出正确的一项。";
}

const char* const kOptions[] = {"选项一：文件夹中可以包含文件", "选项二：文件名中可以包含任意字符",
                                "选项三：删除的文件一定无法恢复", "选项四：快捷方式就是程序本身"};

// A paper of n questions with flow ids as the session gives them, and the plain texts of every
// stem and option it shows, in paper order.
struct Paper {
    qx::TPaper paper;
    qx::TPaperAnswer answers;
    std::vector<std::string> texts;

    explicit Paper(int n) {
        const int perPart = std::max(n / kParts, 1);
        const int parts = std::min(kParts, n);
        for (int p = 1; p <= parts; ++p) {
            auto part = std::make_unique<qx::TClassify>();
            part->ID = std::to_string(p);
            part->Name = "第" + std::to_string(p) + "部分";
            const std::string desc = part->Name + "：本部分共" + std::to_string(perPart) + "题。";
            part->descInfo = qx::PlainTextToRtf(desc);
            part->QuestionGroupDescIsVisible = true;
            paper.ClassifyList.push_back(std::move(part));
        }
        auto fill = [&](qx::TQuestion& q, int kind, const std::string& id, const std::string& part, int no) {
            q.QuestionType = kind;
            q.QuestionID = id;
            q.ClassifyID = part;
            q.QuestionTypeID = std::to_string(kind);
            q.Score = 1;
            std::string text = StemText(no);
            auto* e = dynamic_cast<qx::TExternalQuestion*>(&q);
            if (kind == 4 && e) {
                text += "（  ）与（  ）。";
                e->Choiceitemcount = 2;
            }
            q.questiondescription = qx::PlainTextToRtf(text);
            texts.push_back(text);
            if ((kind == 1 || kind == 2) && e)
                for (int o = 0; o < 4; ++o) {
                    e->Options.push_back(qx::PlainTextToRtf(kOptions[o]));
                    texts.push_back(std::string(1, static_cast<char>('A' + o)) + ". " + kOptions[o]);
                }
        };
        const int kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        constexpr int kKinds = sizeof kinds / sizeof kinds[0];
        std::vector<std::string> descAdded(parts + 1);
        for (int i = 0; i < n; ++i) {
            const int kind = kinds[i % kKinds];
            const int partNo = std::min(i / perPart + 1, parts);
            const std::string part = std::to_string(partNo);
            if (descAdded[partNo].empty()) {
                descAdded[partNo] = part;
                texts.push_back(paper.ClassifyList[partNo - 1]->Name + "：本部分共" +
                                std::to_string(perPart) + "题。");
            }
            const std::string id = std::to_string(100001 + i);
            std::unique_ptr<qx::TQuestion> q;
            if (kind == 7) {
                auto c = std::make_unique<qx::TCompagesQuestion>();
                c->QuestionType = 7;
                c->QuestionID = id;
                c->ClassifyID = part;
                c->QuestionTypeID = "7";
                const std::string text = StemText(i + 1) + "阅读材料后回答下面的小题。";
                c->questiondescription = qx::PlainTextToRtf(text);
                texts.push_back(text);
                for (int s = 1; s <= 3; ++s) {
                    auto sub = std::make_unique<qx::TExternalQuestion>();
                    fill(*sub, 1, id + "0" + std::to_string(s), part, i + 1);
                    sub->subquestionid = id;
                    sub->SmallID = std::to_string(s);
                    c->AddSubQuestion(std::move(sub));
                }
                q = std::move(c);
            } else if (kind == 5 || kind == 6) {
                auto op = std::make_unique<qx::TOperationQuestion>();
                op->OpType = kind == 5 ? 1 : 2;
                fill(*op, kind, id, part, i + 1);
                q = std::move(op);
            } else if (kind == 8) {
                auto w = std::make_unique<qx::TSubjectiveQuestion>();
                fill(*w, kind, id, part, i + 1);
                q = std::move(w);
            } else {
                auto e = std::make_unique<qx::TExternalQuestion>();
                fill(*e, kind, id, part, i + 1);
                q = std::move(e);
            }
            paper.OrderList[part].push_back(i);
            paper.QuestionList.push_back(std::move(q));
        }
        int flow = 0;
        for (const auto& part : paper.ClassifyList)
            for (int i : paper.OrderList[part->ID]) {
                qx::TQuestion* q = paper.QuestionList[i].get();
                q->QPartID = std::stoi(part->ID) - 1;
                if (auto* c = dynamic_cast<qx::TCompagesQuestion*>(q)) {
                    for (auto& sub : c->SubQuestionList) sub->QFlowID = flow++;
                    c->QFlowID = c->SubQuestionList.front()->QFlowID;
                } else {
                    q->QFlowID = flow++;
                }
            }
    }
};

struct Fixture {
    std::string dir;
    qx::TSessionState session;
    qx::TAnswerLogState answerLog;  // the run's
    qx::TIntegrityFactor integrityFactor;
    std::shared_ptr<qx::TEncryptFactory> factory = std::make_shared<qx::TEncryptFactory>();
    std::unique_ptr<qx::TQXConfig> config;
    std::shared_ptr<qx::TScriptedPaperEvent> event = std::make_shared<qx::TScriptedPaperEvent>();

    Fixture() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxwholebench.XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        session.SettleRun(qx::TRunWay::Practice, false);
        session.g_StuExamInfo = std::make_shared<qx::TStuExamInfo>();
        config = std::make_unique<qx::TQXConfig>(factory.get(), dir + "/", qx::platform::FileSystem(),
                                                 qx::Clock());
        config->SetClientDataPath(dir + "/data");
        event->saveAnswerParams = {{"StudentNo", "S01"}, {"SvrChCID", "7"}, {"StuPermitcardId", "A1001"}};
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

qint64 ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
double Ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

// Runs the event loop from `start` (called on its first turn) until `done` holds, then for a
// quiet tail; notes the longest gap between two turns of the loop (on the wall clock, and in
// processor time of the GUI thread: what the view's work cost, without the waits for a processor
// that a loaded machine adds) and when `done` first held.
struct Phase {
    double doneMs = 0, longestGapMs = 0, longestGapCpuMs = 0, doneCpuMs = 0;
};
Phase RunPhase(const std::function<void()>& start, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0, doneAt = -1, lastCpu = 0, longestCpu = 0, cpu0 = 0, doneCpu = 0;
    QEventLoop loop;
    QTimer tick;  // runs once per turn of the loop
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed(), cpu = ThreadCpuNs();
        longest = std::max(longest, now - last);
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
        if (doneAt < 0 && done()) doneAt = now, doneCpu = cpu - cpu0;
        if (doneAt >= 0 && now - doneAt > 150'000'000) loop.quit();
    });
    QTimer::singleShot(0, &loop, [&] {
        last = clock.nsecsElapsed();
        lastCpu = cpu0 = ThreadCpuNs();
        start();
        tick.start();
    });
    loop.exec();
    return {Ms(doneAt), Ms(longest), Ms(longestCpu), Ms(doneCpu)};
}

// ---- one measurement, in a process of its own: "first build zoomIn zoomOut stall" ----

int RunView(int n) {
    Fixture f;
    Paper paper(n);
    auto view =
        std::make_unique<qx::TfrmAllQuestShow>(nullptr, qx::TQuestShowParts{&f.session,
                                                                            &f.session.Run(),
                                                                            &qx::Clock(),
                                                                            &qx::MessagePresenter(),
                                                                            &qx::platform::KeyboardState(),
                                                                            {},
                                                                            nullptr,
                                                                            &f.answerLog,
                                                                            &f.integrityFactor});
    view->SetEncryptFactory(f.factory);
    view->resize(kWidth, kHeight);
    view->show();
    QApplication::processEvents();
    double first = 0;
    const Phase build = RunPhase(
        [&] {
            QElapsedTimer t;
            t.start();
            view->ShowPaper(&paper.paper, &paper.answers, f.config.get(), f.event);
            // The first screen as the examinee sees it: laid out and painted.
            for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            view->window()->repaint();
            first = Ms(t.nsecsElapsed());
        },
        [&] { return !view->Building(); });
    const Phase in = RunPhase([&] { view->Image4Click(); }, [&] { return !view->Zooming(); });
    const Phase out = RunPhase([&] { view->Image5Click(); }, [&] { return !view->Zooming(); });
    // Where the longest gap was, for a run by hand.
    std::fprintf(
        stderr,
        "longest gap: build %.1f ms, zoom in %.1f ms, zoom out %.1f ms (processor %.1f, %.1f, %.1f)\n",
        build.longestGapMs, in.longestGapMs, out.longestGapMs, build.longestGapCpuMs, in.longestGapCpuMs,
        out.longestGapCpuMs);
    std::printf("%f %f %f %f %f %f %f %f %f\n", first, build.doneMs, in.doneMs, out.doneMs,
                std::max({build.longestGapMs, in.longestGapMs, out.longestGapMs}),
                std::max({build.longestGapCpuMs, in.longestGapCpuMs, out.longestGapCpuMs}), in.doneCpuMs,
                out.doneCpuMs, build.doneCpuMs);
    return 0;
}

int RunBaseline(int n) {
    Paper paper(n);
    QImage screen(kWidth, kHeight - 126, QImage::Format_ARGB32_Premultiplied);
    QTextDocument doc;
    auto paint = [&] {
        QPainter p(&screen);
        p.fillRect(screen.rect(), Qt::white);
        doc.drawContents(&p, QRectF(0, 0, screen.width(), screen.height()));
    };
    const Phase build = RunPhase(
        [&] {
            doc.setUndoRedoEnabled(false);
            doc.setDefaultFont(qx::QX_Font("宋体", 12));
            doc.setTextWidth(kWidth - 60);
            QTextCursor c(&doc);
            c.beginEditBlock();
            for (size_t i = 0; i < paper.texts.size(); ++i) {
                if (i) c.insertBlock();
                c.insertText(QString::fromStdString(paper.texts[i]));
            }
            c.endEditBlock();
            benchmark::DoNotOptimize(doc.size());
            paint();
        },
        [] { return true; });
    auto zoom = [&](int points) {
        return RunPhase(
            [&] {
                doc.setDefaultFont(qx::QX_Font("宋体", 12 + points));
                benchmark::DoNotOptimize(doc.size());
                paint();
            },
            [] { return true; });
    };
    const Phase in = zoom(2), out = zoom(0);
    // The baseline's first screen is its whole build.
    std::printf("%f %f %f %f %f %f %f %f %f\n", build.longestGapMs, build.longestGapMs, in.longestGapMs,
                out.longestGapMs, std::max({build.longestGapMs, in.longestGapMs, out.longestGapMs}),
                std::max({build.longestGapCpuMs, in.longestGapCpuMs, out.longestGapCpuMs}),
                in.longestGapCpuMs, out.longestGapCpuMs, build.doneCpuMs);
    return 0;
}

// ---- the pairs: each side a fresh process ----

struct Sample {
    double first = 0, build = 0, zoomIn = 0, zoomOut = 0, stall = 0, stallCpu = 0, zoomInCpu = 0,
           zoomOutCpu = 0, buildCpu = 0;
};

bool RunChild(const char* side, int n, Sample& out) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string count = std::to_string(n);
    std::vector<char*> args{const_cast<char*>(self.c_str()), const_cast<char*>("--side"),
                            const_cast<char*>(side), const_cast<char*>(count.c_str()), nullptr};
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, self.c_str(), &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t r; (r = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(r));
    close(fds[0]);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    std::istringstream in(text);
    return static_cast<bool>(in >> out.first >> out.build >> out.zoomIn >> out.zoomOut >> out.stall >>
                             out.stallCpu >> out.zoomInCpu >> out.zoomOutCpu >> out.buildCpu);
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void PrintRow(const char* what, int n, const std::vector<double>& view, const std::vector<double>& base) {
    const double mv = Median(view), mb = Median(base);
    std::printf("%-6s %5d  view %8.1f ms [%7.1f-%7.1f]  baseline %7.1f ms [%6.1f-%6.1f]  ratio %5.2fx\n",
                what, n, mv, *std::min_element(view.begin(), view.end()),
                *std::max_element(view.begin(), view.end()), mb, *std::min_element(base.begin(), base.end()),
                *std::max_element(base.begin(), base.end()), mb > 0 ? mv / mb : 0.0);
}

// The last minute's, 5 and 15 minutes' load averages.
std::string LoadAverage() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::strcmp(argv[1], "--side") == 0) {
        qx::platform::UseQtsOwnEventLoop();  // the view runs in the client, whose main does so
        QApplication app(argc, argv);
        qx::InstallCjkFontSubstitutions();
        const int n = std::atoi(argv[3]);
        return std::strcmp(argv[2], "view") == 0 ? RunView(n) : RunBaseline(n);
    }
    int pairs = 5;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pairs" && i + 1 < argc) pairs = std::max(1, std::atoi(argv[++i]));
        else if (std::atoi(a.c_str()) > 0) sizes.push_back(std::atoi(a.c_str()));
        else {
            std::fprintf(stderr, "usage: %s [--pairs K] [N ...]\n", argv[0]);
            return 2;
        }
    }
    if (sizes.empty()) sizes = {50, 200, 1000};
    std::map<int, double> viewBuildCpu;  // the view's median buildP by size
    double largestRatio = 0;
    int largest = 0;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int allowed = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
    std::printf(
        "whole-paper view against one QTextDocument with the same stems and options; %d pairs, each side a "
        "fresh process; medians [min-max]; on %d processor(s); load average %s\n",
        pairs, allowed, LoadAverage().c_str());
    for (int n : sizes) {
        std::vector<Sample> view, base;
        for (int k = 0; k < pairs; ++k) {
            Sample v, b;
            const bool ok = k % 2 == 0 ? RunChild("view", n, v) && RunChild("baseline", n, b)
                                       : RunChild("baseline", n, b) && RunChild("view", n, v);
            if (!ok) {
                std::fprintf(stderr, "a run of %d questions failed\n", n);
                return 1;
            }
            view.push_back(v);
            base.push_back(b);
        }
        auto col = [](const std::vector<Sample>& s, double Sample::*m) {
            std::vector<double> out;
            for (const auto& x : s) out.push_back(x.*m);
            return out;
        };
        auto zooms = [](const std::vector<Sample>& s) {
            std::vector<double> out;
            for (const auto& x : s) out.push_back(x.zoomIn), out.push_back(x.zoomOut);
            return out;
        };
        auto zoomsCpu = [](const std::vector<Sample>& s) {
            std::vector<double> out;
            for (const auto& x : s) out.push_back(x.zoomInCpu), out.push_back(x.zoomOutCpu);
            return out;
        };
        PrintRow("first", n, col(view, &Sample::first), col(base, &Sample::first));
        PrintRow("build", n, col(view, &Sample::build), col(base, &Sample::build));
        PrintRow("zoom", n, zooms(view), zooms(base));
        PrintRow("zoomP", n, zoomsCpu(view), zoomsCpu(base));
        PrintRow("stall", n, col(view, &Sample::stall), col(base, &Sample::stall));
        PrintRow("stallP", n, col(view, &Sample::stallCpu), col(base, &Sample::stallCpu));
        PrintRow("buildP", n, col(view, &Sample::buildCpu), col(base, &Sample::buildCpu));
        std::vector<double> ratios;  // each pair's own ratio: both sides of a pair saw the same load
        for (size_t k = 0; k < view.size(); ++k)
            if (base[k].buildCpu > 0) ratios.push_back(view[k].buildCpu / base[k].buildCpu);
        viewBuildCpu[n] = Median(col(view, &Sample::buildCpu));
        if (n >= largest) largest = n, largestRatio = Median(ratios);
        const std::vector<double> wall = col(view, &Sample::stall), cpu = col(view, &Sample::stallCpu);
        const double wallMax = *std::max_element(wall.begin(), wall.end());
        const double cpuMax = *std::max_element(cpu.begin(), cpu.end());
        std::printf(
            "stall  %5d  longest GUI stall of the view while building and zooming, worst of %d: wall clock "
            "%.1f ms, processor time %.1f ms (goal 50 ms: %s on the wall clock, %s in processor time)\n",
            n, pairs, wallMax, cpuMax, wallMax <= 50 ? "met" : "NOT met", cpuMax <= 50 ? "met" : "NOT met");
        std::fflush(stdout);
    }
    if (largest > 0) {
        std::printf("buildP %5d  the view over one QTextDocument, median of the pairs' ratios: %.2fx%s\n",
                    largest, largestRatio,
                    largest == 1000 ? (largestRatio <= 3.0 ? " (goal 3x: met)" : " (goal 3x: NOT met)") : "");
        if (largest > 200 && viewBuildCpu.count(200) && viewBuildCpu[200] > 0) {
            const double growth = viewBuildCpu[largest] / viewBuildCpu[200];
            std::printf(
                "buildP %5d  the view over its own at 200 questions: %.2fx for %.1fx the questions%s\n",
                largest, growth, largest / 200.0,
                largest == 1000 ? (growth <= 5.5 ? " (goal 5.5x: met)" : " (goal 5.5x: NOT met)") : "");
        }
    }
    // The wall-clock figures hold only where nothing else wanted the processor meanwhile.
    std::printf("load average at the end %s\n", LoadAverage().c_str());
    return 0;
}
