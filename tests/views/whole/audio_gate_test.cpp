// The gate that carries the audio engine's events into the GUI thread: events posted from other
// threads arrive on the target's thread, in order, with their texts; after Close nothing more
// arrives, even while engine threads keep posting. Needs only QtCore (also built under
// ThreadSanitizer by scripts/tsan.sh).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <thread>
#include <vector>

#include "views/whole/paper_audio.h"

namespace {

QCoreApplication& CoreApp() {
    static int argc = 1;
    static char name[] = "whole_audio_gate_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance()) return *QCoreApplication::instance();
    static QCoreApplication app(argc, argv);
    return app;
}

TEST(WholeAudioGate, EventsFromOtherThreadsArriveOnTheTargetThreadWithTheirTexts) {
    CoreApp();
    QObject target;
    std::vector<std::string> got;
    std::atomic<bool> wrongThread{false};
    const auto gui = std::this_thread::get_id();
    auto gate = std::make_shared<qx::TPaperAudioEventGate>(&target, [&](int code, const std::string& text) {
        if (std::this_thread::get_id() != gui) wrongThread = true;
        got.push_back(std::to_string(code) + ":" + text);
    });
    qx::TFakePaperAudio audio;
    audio.SetSendMessageFunc(
        [gate](int code, const std::string& text) { return gate->Post(code, text) ? 1 : 0; });
    std::vector<std::thread> engines;
    for (int t = 0; t < 4; ++t)
        engines.emplace_back([&audio, t] {
            for (int i = 0; i < 50; ++i) audio.Fire(t, "text" + std::to_string(i));
        });
    for (auto& e : engines) e.join();
    EXPECT_TRUE(got.empty());  // nothing runs on the engine threads
    QCoreApplication::processEvents();
    EXPECT_EQ(got.size(), 200u);
    EXPECT_FALSE(wrongThread);
    // Per thread, in order.
    int last[4] = {-1, -1, -1, -1};
    for (const std::string& g : got) {
        const int code = g[0] - '0';
        const int i = std::stoi(g.substr(g.find("text") + 4));
        EXPECT_GT(i, last[code]);
        last[code] = i;
    }
}

TEST(WholeAudioGate, NothingArrivesAfterCloseWhileEnginesKeepPosting) {
    CoreApp();
    std::atomic<int> delivered{0};
    auto target = std::make_unique<QObject>();
    auto gate = std::make_shared<qx::TPaperAudioEventGate>(target.get(),
                                                           [&](int, const std::string&) { ++delivered; });
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::vector<std::thread> engines;
    for (int t = 0; t < 3; ++t)
        engines.emplace_back([&] {
            while (!stop)
                if (gate->Post(4, "fatal")) ++accepted;
        });
    while (accepted < 100) std::this_thread::yield();
    // As the view's destruction does: close the gate, then the target goes.
    gate->Close();
    target.reset();
    QCoreApplication::processEvents();
    stop = true;
    for (auto& e : engines) e.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
    EXPECT_FALSE(gate->Post(4, "after"));
}

}  // namespace
