// The whole-paper view on a generated paper of 200 questions (five parts; single, multiple,
// judge, fill-in, written-answer and composite questions in turn): building the view
// (ShowPaper) and re-rendering it on one zoom step, next to laying out the same stems as one
// plain QTextDocument at the same width (built, and re-laid out at another font size). The time
// of one iteration is the time of one paper. Runs offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdlib>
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
#include "views/frame/theme.h"
#include "views/whole/all_quest_show.h"

namespace {

constexpr int kQuestions = 200;
constexpr int kParts = 5;
constexpr int kWidth = 1366;

QApplication& App() {
    static int argc = 1;
    static char name[] = "whole_paper_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        qx::InstallCjkFontSubstitutions();
        return a;
    }();
    return *app;
}

std::string StemText(int n) {
    std::string s = "第" + std::to_string(n) + "题：在计算机系统中，关于文件与文件夹的管理，下列说法";
    for (int i = 0; i < n % 3 + 1; ++i) s += "需要结合操作系统的资源管理器、控制面板以及命令行工具的用法进行判断，";
    return s + "请选出正确的一项。";
}

struct Paper {
    qx::TPaper paper;
    qx::TPaperAnswer answers;
    std::vector<std::string> stems;  // plain texts of every stem, in paper order

    Paper() {
        const int kinds[] = {1, 2, 3, 4, 9, 7};
        for (int p = 1; p <= kParts; ++p) {
            auto part = std::make_unique<qx::TClassify>();
            part->ID = std::to_string(p);
            part->Name = "第" + std::to_string(p) + "部分";
            part->descInfo = qx::PlainTextToRtf(part->Name + "：本部分共" + std::to_string(kQuestions / kParts) + "题。");
            part->QuestionGroupDescIsVisible = true;
            paper.ClassifyList.push_back(std::move(part));
        }
        auto fill = [&](qx::TExternalQuestion& q, int kind, const std::string& id, const std::string& part, int n) {
            q.QuestionType = kind;
            q.QuestionID = id;
            q.ClassifyID = part;
            q.QuestionTypeID = std::to_string(kind);
            q.Score = 1;
            const std::string text = StemText(n);
            q.questiondescription = qx::PlainTextToRtf(text);
            stems.push_back(text);
            if (kind == 1 || kind == 2)
                for (const char* o : {"选项一：文件夹中可以包含文件", "选项二：文件名中可以包含任意字符",
                                      "选项三：删除的文件一定无法恢复", "选项四：快捷方式就是程序本身"})
                    q.Options.push_back(qx::PlainTextToRtf(o));
            if (kind == 4) q.questiondescription = qx::PlainTextToRtf(text + "（  ）与（  ）。");
        };
        for (int i = 0; i < kQuestions; ++i) {
            const int kind = kinds[i % 6];
            const std::string part = std::to_string(i / (kQuestions / kParts) + 1);
            const std::string id = std::to_string(100001 + i);
            std::unique_ptr<qx::TQuestion> q;
            if (kind == 7) {
                auto c = std::make_unique<qx::TCompagesQuestion>();
                c->QuestionType = 7;
                c->QuestionID = id;
                c->ClassifyID = part;
                c->QuestionTypeID = "7";
                c->questiondescription = qx::PlainTextToRtf(StemText(i + 1) + "阅读材料后回答下面的小题。");
                stems.push_back(StemText(i + 1));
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
    Paper paper;
    qx::TSessionState session;
    std::shared_ptr<qx::TEncryptFactory> factory = std::make_shared<qx::TEncryptFactory>();
    std::unique_ptr<qx::TQXConfig> config;
    std::shared_ptr<qx::TScriptedPaperEvent> event = std::make_shared<qx::TScriptedPaperEvent>();

    Fixture() {
        App();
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
        v->resize(kWidth, 768);
        v->show();
        QApplication::processEvents();
        return v;
    }
};

Fixture& Bench() {
    static Fixture f;
    return f;
}

void Report(benchmark::State& state) {
    state.counters["questions"] = kQuestions;
}

// Building the view for the paper: every block made, laid out at the view's width.
void BM_WholeViewBuild(benchmark::State& state) {
    Fixture& f = Bench();
    for (auto _ : state) {
        state.PauseTiming();
        auto view = f.NewView();
        state.ResumeTiming();
        view->ShowPaper(&f.paper.paper, &f.paper.answers, f.config.get(), f.event);
        QApplication::processEvents();
        state.PauseTiming();
        view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    Report(state);
}

// One zoom step (in, then out, alternately): the paper drawn anew at the new size.
void BM_WholeViewZoomStep(benchmark::State& state) {
    Fixture& f = Bench();
    auto view = f.NewView();
    view->ShowPaper(&f.paper.paper, &f.paper.answers, f.config.get(), f.event);
    QApplication::processEvents();
    bool in = true;
    for (auto _ : state) {
        if (in) view->Image4Click();
        else view->Image5Click();
        in = !in;
        QApplication::processEvents();
    }
    Report(state);
}

void FillDocument(QTextDocument& doc, const std::vector<std::string>& stems) {
    QTextCursor c(&doc);
    for (size_t i = 0; i < stems.size(); ++i) {
        if (i) c.insertBlock();
        c.insertText(QString::fromStdString(stems[i]));
    }
}

// The same stems as one plain document, built and laid out at the view's width.
void BM_PlainDocumentBuild(benchmark::State& state) {
    Fixture& f = Bench();
    for (auto _ : state) {
        QTextDocument doc;
        doc.setDefaultFont(qx::QX_Font("宋体", 12));
        doc.setTextWidth(kWidth - 60);
        FillDocument(doc, f.paper.stems);
        benchmark::DoNotOptimize(doc.size());
    }
    Report(state);
}

// The plain document laid out again at a font two points larger (one zoom step).
void BM_PlainDocumentZoomStep(benchmark::State& state) {
    Fixture& f = Bench();
    QTextDocument doc;
    doc.setDefaultFont(qx::QX_Font("宋体", 12));
    doc.setTextWidth(kWidth - 60);
    FillDocument(doc, f.paper.stems);
    benchmark::DoNotOptimize(doc.size());
    bool in = true;
    for (auto _ : state) {
        doc.setDefaultFont(qx::QX_Font("宋体", in ? 14 : 12));
        in = !in;
        benchmark::DoNotOptimize(doc.size());
    }
    Report(state);
}

BENCHMARK(BM_WholeViewBuild)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WholeViewZoomStep)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_PlainDocumentBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDocumentZoomStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
