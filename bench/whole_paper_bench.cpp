// The whole-paper view against one QTextDocument holding the same stems and options, on
// generated papers of N questions (five parts; single, multiple, judge, fill-in,
// written-answer and composite questions in turn; a composite holds three single-choice
// sub-questions). For each N, view and baseline run alternately in pairs (the order swapped
// every pair) and the medians, the spread and the ratios are printed:
//   first  the view: ShowPaper on a shown view until its first screen is laid out and painted
//          (the questions below it are built on the turns of the loop that follow); the
//          baseline: the document filled, laid out at the view's width and its first screen
//          painted;
//   build  the view: the same until every question is built, laid out and painted; the same
//          baseline;
//   firstP, buildP  the same in processor time of the GUI thread (what the work cost, without the
//          waits for a processor that a loaded machine adds to the wall time);
//   bstall the longest turn of the event loop while the questions below the first screen are
//          built (one band of them);
//   zoom   one zoom step (in, then out, both measured) until laid out and painted; the
//          baseline: the document at a font two points larger (smaller), laid out and painted;
//   stall  the longest time the GUI thread did not come back to its event loop while one zoom
//          step of the view ran (a zero timer notes each turn of the loop).
//
//   bench_whole_paper_bench [--pairs K] [N ...]     (default: --pairs 5 50 200 1000)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include "platform/process/event_loop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/crypto/encrypt_factory.h"
#include "fixtures/sample_bank.h"
#include "model/config/qx_config.h"
#include "model/contracts/paper_show_intf.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/session_state.h"
#include "theme/theme.h"
#include "views/whole/all_quest_show.h"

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
        auto fill = [&](qx::TExternalQuestion& q, int kind, const std::string& id, const std::string& part,
                        int no) {
            q.QuestionType = kind;
            q.QuestionID = id;
            q.ClassifyID = part;
            q.QuestionTypeID = std::to_string(kind);
            q.Score = 1;
            std::string text = StemText(no);
            if (kind == 4) {
                text += "（  ）与（  ）。";
                q.Choiceitemcount = 2;
            }
            q.questiondescription = qx::PlainTextToRtf(text);
            texts.push_back(text);
            if (kind == 1 || kind == 2)
                for (int o = 0; o < 4; ++o) {
                    q.Options.push_back(qx::PlainTextToRtf(kOptions[o]));
                    texts.push_back(std::string(1, static_cast<char>('A' + o)) + ". " + kOptions[o]);
                }
        };
        const int kinds[] = {1, 2, 3, 4, 9, 7};
        std::vector<std::string> descAdded(parts + 1);
        for (int i = 0; i < n; ++i) {
            const int kind = kinds[i % 6];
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
    std::shared_ptr<qx::TEncryptFactory> factory = std::make_shared<qx::TEncryptFactory>();
    std::unique_ptr<qx::TQXConfig> config;
    std::shared_ptr<qx::TScriptedPaperEvent> event = std::make_shared<qx::TScriptedPaperEvent>();

    Fixture() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxwholebench.XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        session.EPAPER.bEpaperMode = true;
        session.g_StuExamInfo = std::make_shared<qx::TStuExamInfo>();
        config = std::make_unique<qx::TQXConfig>(factory.get(), dir + "/");
        config->SetClientDataPath(dir + "/data");
        event->saveAnswerParams = {{"StudentNo", "S01"}, {"SvrChCID", "7"}, {"StuPermitcardId", "A1001"}};
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::unique_ptr<qx::TfrmAllQuestShow> NewView() {
        auto v = std::make_unique<qx::TfrmAllQuestShow>(nullptr, &session);
        v->SetEncryptFactory(factory);
        v->resize(kWidth, kHeight);
        v->show();
        QApplication::processEvents();
        return v;
    }
};

// Until every posted layout request and paint is done.
void Settle() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
}

double Ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// Processor time of the GUI thread: on a loaded machine the wall time of a side also holds the
// time it waited for a processor; this is what its work cost.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// ---- the baseline: one document with the same stems and options ----

struct Baseline {
    const std::vector<std::string>& texts;
    QImage screen{kWidth, kHeight - 126, QImage::Format_ARGB32_Premultiplied};
    std::unique_ptr<QTextDocument> doc;

    void Paint() {
        QPainter p(&screen);
        p.fillRect(screen.rect(), Qt::white);
        doc->drawContents(&p, QRectF(0, 0, screen.width(), screen.height()));
    }
    double cpu = 0;  // processor time of the last Build
    double Build() {
        const double cpu0 = ThreadCpuMs();
        QElapsedTimer t;
        t.start();
        doc = std::make_unique<QTextDocument>();
        doc->setUndoRedoEnabled(false);
        doc->setDefaultFont(qx::QX_Font("宋体", 12));
        doc->setTextWidth(kWidth - 60);
        QTextCursor c(doc.get());
        c.beginEditBlock();
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i) c.insertBlock();
            c.insertText(QString::fromStdString(texts[i]));
        }
        c.endEditBlock();
        benchmark::DoNotOptimize(doc->size());
        Paint();
        cpu = ThreadCpuMs() - cpu0;
        return Ms(t);
    }
    double Zoom(int points) {
        QElapsedTimer t;
        t.start();
        doc->setDefaultFont(qx::QX_Font("宋体", 12 + points));
        benchmark::DoNotOptimize(doc->size());
        Paint();
        return Ms(t);
    }
};

// ---- the view ----

// The view's build: to its first screen (ShowPaper returned, laid out and painted) and to the
// whole paper (every band built on the turns of the loop that follow, laid out and painted).
struct BuildTimes {
    double first = 0, whole = 0, longestTurn = 0, firstCpu = 0, wholeCpu = 0;
};

// Not inlined: a profiler can collect exactly this (valgrind --tool=callgrind --toggle-collect=*ViewBuild*).
[[gnu::noinline]] BuildTimes ViewBuild(Fixture& f, Paper& paper,
                                       std::unique_ptr<qx::TfrmAllQuestShow>& view) {
    view = f.NewView();
    BuildTimes out;
    const double cpu0 = ThreadCpuMs();
    QElapsedTimer t;
    t.start();
    view->ShowPaper(&paper.paper, &paper.answers, f.config.get(), f.event);
    // The first screen laid out and painted; the turns of the loop that build the rest follow.
    for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    view->window()->repaint();
    out.first = Ms(t);
    out.firstCpu = ThreadCpuMs() - cpu0;
    while (view->Building()) {
        QElapsedTimer turn;
        turn.start();
        QApplication::processEvents();
        out.longestTurn = std::max(out.longestTurn, Ms(turn));
    }
    Settle();
    out.whole = Ms(t);
    out.wholeCpu = ThreadCpuMs() - cpu0;
    return out;
}

double ViewZoom(qx::TfrmAllQuestShow& view, bool in) {
    QElapsedTimer t;
    t.start();
    const bool changed = in ? view.Image4Click() : view.Image5Click();
    while (view.Zooming()) QApplication::processEvents();
    Settle();
    if (!changed) std::fprintf(stderr, "zoom step changed nothing\n");
    return Ms(t);
}

// The longest gap between two turns of the event loop while one zoom step runs from the loop.
double ViewZoomStall(qx::TfrmAllQuestShow& view, bool in) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0;
    bool done = false;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    QTimer::singleShot(0, &view, [&] {
        if (in) view.Image4Click();
        else view.Image5Click();
        done = true;
    });
    // The step (over as many turns of the loop as it takes), what it posted (layout, paint),
    // then a quiet tail.
    while (!done || view.Zooming()) QApplication::processEvents(QEventLoop::AllEvents, 50);
    const qint64 end = clock.nsecsElapsed() + 100'000'000;
    while (clock.nsecsElapsed() < end) QApplication::processEvents(QEventLoop::AllEvents, 10);
    tick.stop();
    return static_cast<double>(longest) / 1e6;
}

struct Figures {
    std::vector<double> viewFirst, viewBuild, baseBuild, viewZoom, baseZoom, stall, buildStall;
    std::vector<double> viewFirstCpu, viewBuildCpu, baseBuildCpu;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void PrintRow(const char* what, int n, const std::vector<double>& view, const std::vector<double>& base) {
    const double mv = Median(view), mb = Median(base);
    std::printf("%-6s %5d  view %9.1f ms [%8.1f-%8.1f]  baseline %7.1f ms [%6.1f-%6.1f]  ratio %6.1fx\n",
                what, n, mv, *std::min_element(view.begin(), view.end()),
                *std::max_element(view.begin(), view.end()), mb, *std::min_element(base.begin(), base.end()),
                *std::max_element(base.begin(), base.end()), mb > 0 ? mv / mb : 0.0);
}

Figures Run(Fixture& f, int n, int pairs) {
    Paper paper(n);
    Baseline base{paper.texts};
    Figures out;
    for (int k = 0; k < pairs; ++k) {
        auto viewSide = [&] {
            std::unique_ptr<qx::TfrmAllQuestShow> view;
            const BuildTimes b = ViewBuild(f, paper, view);
            out.viewFirst.push_back(b.first);
            out.viewBuild.push_back(b.whole);
            out.buildStall.push_back(b.longestTurn);
            out.viewFirstCpu.push_back(b.firstCpu);
            out.viewBuildCpu.push_back(b.wholeCpu);
            out.viewZoom.push_back(ViewZoom(*view, true));
            out.viewZoom.push_back(ViewZoom(*view, false));
            out.stall.push_back(ViewZoomStall(*view, true));
            view.reset();
            QApplication::processEvents();
        };
        auto baseSide = [&] {
            out.baseBuild.push_back(base.Build());
            out.baseBuildCpu.push_back(base.cpu);
            out.baseZoom.push_back(base.Zoom(2));
            out.baseZoom.push_back(base.Zoom(0));
        };
        if (k % 2 == 0) viewSide(), baseSide();
        else baseSide(), viewSide();
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qx::platform::UseQtsOwnEventLoop();  // the view runs in the client, whose main does so
    QApplication app(argc, argv);
    qx::InstallCjkFontSubstitutions();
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
    Fixture f;
    std::printf(
        "whole-paper view against one QTextDocument with the same stems and options; %d pairs, medians "
        "[min-max]\n",
        pairs);
    std::vector<std::pair<int, Figures>> all;
    for (int n : sizes) {
        Figures fig = Run(f, n, pairs);
        PrintRow("first", n, fig.viewFirst, fig.baseBuild);
        PrintRow("build", n, fig.viewBuild, fig.baseBuild);
        PrintRow("firstP", n, fig.viewFirstCpu, fig.baseBuildCpu);
        PrintRow("buildP", n, fig.viewBuildCpu, fig.baseBuildCpu);
        std::printf(
            "bstall %5d  longest turn of the loop while the paper below the first screen is built: median "
            "%.1f ms, "
            "max %.1f ms\n",
            n, Median(fig.buildStall), *std::max_element(fig.buildStall.begin(), fig.buildStall.end()));
        PrintRow("zoom", n, fig.viewZoom, fig.baseZoom);
        std::printf("stall  %5d  longest GUI-thread stall during a zoom step: median %.1f ms, max %.1f ms\n",
                    n, Median(fig.stall), *std::max_element(fig.stall.begin(), fig.stall.end()));
        std::fflush(stdout);
        all.emplace_back(n, std::move(fig));
    }
    // Growth: time per question relative to the smallest paper.
    if (all.size() > 1) {
        const auto& [n0, f0] = all.front();
        for (size_t i = 1; i < all.size(); ++i) {
            const auto& [n1, f1] = all[i];
            const double scale = static_cast<double>(n1) / n0;
            std::printf("growth %d -> %d questions (x%.0f): build x%.1f, zoom x%.1f\n", n0, n1, scale,
                        Median(f1.viewBuild) / Median(f0.viewBuild),
                        Median(f1.viewZoom) / Median(f0.viewZoom));
        }
    }
    return 0;
}
