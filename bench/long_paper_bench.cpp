// The longest turn of the event loop while the whole-paper view builds and zooms a long paper: a
// thousand questions of every kind with stems of a reading question's length (thirty sentences of
// RTF each), as tests/views/whole/long_paper_test.cpp builds them. What the examinee types and the
// clocks wait for that turn. The baseline does the same text's work in one go: one QTextDocument
// with every stem, laid out at the view's width and its first screen painted, then the same at a
// font two points larger and back. View and baseline alternate in this process (the side that goes
// first changes from pair to pair, after one untimed run of each); the medians, the spread and the
// ratio of the medians are printed, on the wall clock and in processor time of the GUI thread
// (without the waits for a processor that a loaded machine adds). The examinee's limit for a turn
// is 50 ms.
//
//   bench_long_paper_bench [--pairs K] [N]     (default: --pairs 5 1000)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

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
#include <memory>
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

namespace {

constexpr int kWidth = 1366;
constexpr int kHeight = 768;

std::string StemText(int n) {
    std::string text = "Question " + std::to_string(n) + ".";
    for (int i = 0; i < 30; ++i)
        text +=
            " In a file system, folders hold files and other folders; a path names each of them from the "
            "root, and a shortcut only points at its target.";
    return text;
}

// Five parts; the kinds in turn: single, multiple, judge, fill-in, the two operation kinds,
// composite (three single-choice sub-questions), work and written answer; flow ids as the
// session gives them. texts: every stem and option, in paper order.
struct Paper {
    qx::TPaper paper;
    qx::TPaperAnswer answers;
    std::vector<std::string> texts;

    explicit Paper(int n) {
        for (int p = 1; p <= 5; ++p) {
            auto part = std::make_unique<qx::TClassify>();
            part->ID = std::to_string(p);
            part->descInfo = qx::PlainTextToRtf("part " + part->ID);
            part->QuestionGroupDescIsVisible = true;
            paper.ClassifyList.push_back(std::move(part));
        }
        auto fill = [&](qx::TQuestion& q, int kind, const std::string& id, const std::string& part, int no) {
            q.QuestionType = kind;
            q.QuestionID = id;
            q.ClassifyID = part;
            q.QuestionTypeID = std::to_string(kind);
            q.Score = 1;
            q.questiondescription = qx::PlainTextToRtf(StemText(no));
            texts.push_back(StemText(no));
            if (auto* e = dynamic_cast<qx::TExternalQuestion*>(&q)) {
                if (kind == 1 || kind == 2)
                    for (const char* o : {"first", "second", "third", "fourth"}) {
                        e->Options.push_back(o);
                        texts.push_back(o);
                    }
                if (kind == 4) e->Choiceitemcount = 2;
            }
        };
        for (int i = 0; i < n; ++i) {
            const int kind = i % 9 + 1;
            const std::string part = std::to_string(std::min(i * 5 / n + 1, 5));
            const std::string id = "q" + std::to_string(i);
            std::unique_ptr<qx::TQuestion> q;
            if (kind == 7) {
                auto c = std::make_unique<qx::TCompagesQuestion>();
                fill(*c, 7, id, part, i);
                for (int s = 1; s <= 3; ++s) {
                    auto sub = std::make_unique<qx::TExternalQuestion>();
                    fill(*sub, 1, id + "_" + std::to_string(s), part, i);
                    sub->subquestionid = id;
                    sub->SmallID = std::to_string(s);
                    c->AddSubQuestion(std::move(sub));
                }
                q = std::move(c);
            } else if (kind == 5 || kind == 6) {
                q = std::make_unique<qx::TOperationQuestion>();
            } else if (kind == 8) {
                q = std::make_unique<qx::TSubjectiveQuestion>();
            } else {
                q = std::make_unique<qx::TExternalQuestion>();
            }
            if (kind != 7) fill(*q, kind, id, part, i);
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
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxlongbench.XXXXXX").string();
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

// The longest turn of the loop, on the wall clock and in processor time of this thread.
struct Turn {
    double wallMs = 0, cpuMs = 0;
};
Turn Longer(Turn a, Turn b) { return {std::max(a.wallMs, b.wallMs), std::max(a.cpuMs, b.cpuMs)}; }

// Runs the event loop from `start` (called on its first turn) until `done` holds; the longest gap
// between two turns of the loop.
Turn LongestTurn(const std::function<void()>& start, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, lastCpu = 0;
    Turn longest;
    QEventLoop loop;
    QTimer tick;  // runs once per turn of the loop
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed(), cpu = ThreadCpuNs();
        longest = Longer(longest,
                         {static_cast<double>(now - last) / 1e6, static_cast<double>(cpu - lastCpu) / 1e6});
        last = now;
        lastCpu = cpu;
        if (done()) loop.quit();
    });
    QTimer::singleShot(0, &loop, [&] {
        last = clock.nsecsElapsed();
        lastCpu = ThreadCpuNs();
        start();
        tick.start();
    });
    loop.exec();
    return longest;
}

Turn RunView(int n) {
    Fixture f;
    Paper paper(n);  // the view keeps state in the paper's questions: a fresh one each run
    auto view = std::make_unique<qx::TfrmAllQuestShow>(
        nullptr, qx::TQuestShowParts{&f.session, &f.session.Run(), &qx::Clock(), &qx::MessagePresenter(),
                                     &qx::platform::KeyboardState()});
    view->SetEncryptFactory(f.factory);
    view->resize(kWidth, kHeight);
    view->show();
    QApplication::processEvents();
    Turn t = LongestTurn([&] { view->ShowPaper(&paper.paper, &paper.answers, f.config.get(), f.event); },
                         [&] { return !view->Building(); });
    t = Longer(t, LongestTurn([&] { view->Image4Click(); }, [&] { return !view->Zooming(); }));
    t = Longer(t, LongestTurn([&] { view->Image5Click(); }, [&] { return !view->Zooming(); }));
    return t;
}

Turn RunBaseline(const Paper& paper) {
    QImage screen(kWidth, kHeight - 126, QImage::Format_ARGB32_Premultiplied);
    QTextDocument doc;
    auto paint = [&] {
        QPainter p(&screen);
        p.fillRect(screen.rect(), Qt::white);
        doc.drawContents(&p, QRectF(0, 0, screen.width(), screen.height()));
    };
    Turn t = LongestTurn(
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
    for (int points : {2, 0})
        t = Longer(t, LongestTurn(
                          [&] {
                              doc.setDefaultFont(qx::QX_Font("宋体", 12 + points));
                              benchmark::DoNotOptimize(doc.size());
                              paint();
                          },
                          [] { return true; }));
    return t;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void PrintRow(const char* what, const std::vector<double>& view, const std::vector<double>& base) {
    const double mv = Median(view), mb = Median(base);
    std::printf("%-22s view %8.1f ms [%7.1f-%7.1f]  baseline %8.1f ms [%7.1f-%7.1f]  ratio %5.2fx\n", what,
                mv, *std::min_element(view.begin(), view.end()), *std::max_element(view.begin(), view.end()),
                mb, *std::min_element(base.begin(), base.end()), *std::max_element(base.begin(), base.end()),
                mb > 0 ? mv / mb : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int pairs = 5, n = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pairs" && i + 1 < argc) pairs = std::max(1, std::atoi(argv[++i]));
        else if (std::atoi(a.c_str()) > 0) n = std::atoi(a.c_str());
        else {
            std::fprintf(stderr, "usage: %s [--pairs K] [N]\n", argv[0]);
            return 2;
        }
    }
    qx::platform::UseQtsOwnEventLoop();  // the view runs in the client, whose main does so
    QApplication app(argc, argv);
    qx::InstallCjkFontSubstitutions();
    const Paper paper(n);
    RunView(n);  // untimed: fonts, caches and the loader, as after the client's start
    RunBaseline(paper);
    std::vector<double> viewWall, viewCpu, baseWall, baseCpu;
    for (int k = 0; k < pairs; ++k) {
        Turn v, b;
        if (k % 2 == 0) {
            v = RunView(n);
            b = RunBaseline(paper);
        } else {
            b = RunBaseline(paper);
            v = RunView(n);
        }
        viewWall.push_back(v.wallMs);
        viewCpu.push_back(v.cpuMs);
        baseWall.push_back(b.wallMs);
        baseCpu.push_back(b.cpuMs);
    }
    std::printf(
        "longest turn of the event loop while %d questions with long stems are built and zoomed in and out; "
        "the baseline: one document of the same text in one go; %d pairs alternated in one process; "
        "medians [min-max]\n",
        n, pairs);
    PrintRow("longest turn (wall)", viewWall, baseWall);
    PrintRow("longest turn (cpu)", viewCpu, baseCpu);
    const double worst = *std::max_element(viewCpu.begin(), viewCpu.end());
    std::printf("worst turn of the view in processor time %.1f ms (goal 50 ms: %s)\n", worst,
                worst <= 50 ? "met" : "NOT met");
    return 0;
}
