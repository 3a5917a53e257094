#pragma once
// An engine over the fake backend in a private program folder, ticked by hand.
#include <gtest/gtest.h>
#include <QApplication>
#include <QThread>

#include <chrono>
#include <cmath>
#include <thread>

#include "base/clock.h"
#include "interpretation/audio_engine.h"
#include "interpretation/ky_exam.h"
#include "platform/audio/audio_backend.h"
#include "platform/support/scratch_dir.h"

namespace qx::test {

inline QApplication& app() {
    static int argc = 1;
    static char name[] = "interpretation_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down among the other static objects at exit is not safe.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Mono 16-bit PCM: a tone of the amplitude, or silence with amplitude 0.
inline std::string tonePcm(double seconds, double freq = 440.0, int amplitude = 8000, int rate = 22050) {
    const auto n = static_cast<size_t>(std::llround(rate * seconds));
    std::string pcm(n * 2, '\0');
    for (size_t i = 0; i < n; ++i) {
        const auto s = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * M_PI * freq * static_cast<double>(i) / rate)));
        pcm[2 * i] = static_cast<char>(s & 0xff);
        pcm[2 * i + 1] = static_cast<char>((s >> 8) & 0xff);
    }
    return pcm;
}

inline uint32_t le32At(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Pumps the GUI thread's events until the predicate holds or the time is up.
template <class P>
bool waitFor(P pred, int ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The options of an engine over the backend in the folder, on the process's clock, ticked by hand.
inline TAudioEngineOptions fakeEngineOptions(const std::string& folder, platform::IAudioBackend& backend) {
    TAudioEngineOptions o;
    o.appPath = folder;
    o.backend = &backend;
    o.clock = &Clock();
    o.startTimer = false;
    return o;
}

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        beforeCreate();
        engine = engines->Engine(false);
    }
    void TearDown() override { engines->Free(); }
    virtual void beforeCreate() {}

    // Feeds PCM to the running capture and draws it, as the audio thread and the play timer would.
    void record(const std::string& pcm, bool tick = true) {
        ASSERT_TRUE(fake.Feed(pcm));
        if (tick)
            for (int i = 0; i < 1 + static_cast<int>(pcm.size() / 20000) && engine->QX_RC_IsRecording(); ++i)
                engine->playTimerTimer();
    }

    ScratchDir dir;
    platform::FakeAudioBackend fake;
    // The engine is made in SetUp, after beforeCreate; the facades of a test share it.
    std::shared_ptr<TKYEngineOwner> engines =
        std::make_shared<TKYEngineOwner>(fakeEngineOptions(dir.path(), fake));
    TfrmBASS* engine = nullptr;
};

}  // namespace qx::test
