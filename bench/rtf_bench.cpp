// Showing the generated 5,000-question bank's stems and options: reading each text's RTF (as the
// bank maker writes it, code page 936) and building a QTextDocument from it, next to
// QTextDocument::setPlainText of the same text. Figures are per text (items_per_second) and
// per-text microseconds (us_per_text).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTextDocument>
#include <string>
#include <vector>

#include "fixtures/sample_bank.h"
#include "richtext/core/rtf_reader.h"
#include "richtext/qt/rtf_light_text.h"
#include "richtext/qt/rtf_text_document.h"

namespace {

constexpr int kBankQuestions = 5000;

struct Texts {
    std::vector<std::string> plain, rtf;
    Texts() {
        const nlohmann::json source = qx::GenerateSampleBankSource(kBankQuestions);
        auto add = [&](const nlohmann::json& q) {
            plain.push_back(q["stem"].get<std::string>());
            if (q.contains("options"))
                for (const auto& o : q["options"]) plain.push_back(o.get<std::string>());
        };
        for (const auto& q : source["questions"]) {
            add(q);
            if (q.contains("subs"))
                for (const auto& s : q["subs"]) add(s);
        }
        for (const std::string& t : plain) rtf.push_back(qx::PlainTextToRtf(t));
    }
};

const Texts& All() {
    static Texts t;
    return t;
}

void Report(benchmark::State& state, size_t texts) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts));
    state.counters["texts"] = static_cast<double>(texts);
    state.counters["us_per_text"] =
        benchmark::Counter(static_cast<double>(state.iterations() * texts) / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RtfReadOnly(benchmark::State& state) {
    const Texts& t = All();
    for (auto _ : state)
        for (const std::string& r : t.rtf) benchmark::DoNotOptimize(qx::rtf::ReadRtf(r));
    Report(state, t.rtf.size());
}

void BM_RtfToTextDocument(benchmark::State& state) {
    const Texts& t = All();
    for (auto _ : state) {
        for (const std::string& r : t.rtf) {
            QTextDocument doc;
            qx::rtf::LoadRtf(r, &doc);
            benchmark::DoNotOptimize(doc.characterCount());
        }
    }
    Report(state, t.rtf.size());
}

// As the whole-paper view shows a plain text: read, then the light form (no document).
void BM_RtfToLightText(benchmark::State& state) {
    const Texts& t = All();
    for (auto _ : state)
        for (const std::string& r : t.rtf)
            benchmark::DoNotOptimize(qx::rtf::TLightText::FromModel(qx::rtf::ReadRtf(r).document));
    Report(state, t.rtf.size());
}

void BM_PlainTextToTextDocument(benchmark::State& state) {
    const Texts& t = All();
    std::vector<QString> texts;
    for (const std::string& p : t.plain) texts.push_back(QString::fromStdString(p));
    for (auto _ : state) {
        for (const QString& p : texts) {
            QTextDocument doc;
            doc.setPlainText(p);
            benchmark::DoNotOptimize(doc.characterCount());
        }
    }
    Report(state, texts.size());
}

BENCHMARK(BM_RtfReadOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfToTextDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfToLightText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTextToTextDocument)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // QTextDocument needs fonts, so a GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The bank is made before any benchmark runs, so that a profile of one benchmark
    // (valgrind --toggle-collect='*BM_RtfReadOnly*') counts only the work it measures.
    All();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
