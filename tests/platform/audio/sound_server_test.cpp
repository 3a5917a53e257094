#include "platform/audio/sound_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace qx::platform;

// pactl's answers as the server gives them: a sink that plays, none, only the dummy output the
// server makes when its last device went, no server, and pactl missing or hung.
TEST(SoundServerSinks, TheAnswerOfPactlSaysWhetherAnythingCanPlay) {
    const std::string null = "0\tnull\tmodule-null-sink.c\ts16le 2ch 44100Hz\tIDLE\n";
    const std::string dummy = "2\tauto_null\tmodule-null-sink.c\ts16le 2ch 44100Hz\tRUNNING\n";
    const std::string card =
        "5\talsa_output.pci-0000_00_1f.3.analog-stereo\tmodule-alsa-card.c\ts16le 2ch 48000Hz\tSUSPENDED\n";
    struct Case {
        const char* what;
        int exitCode;
        std::string output;
        SinkAnswer want;
    } cases[] = {
        {"a null sink", 0, null, SinkAnswer::Playable},
        {"a card after the dummy output", 0, dummy + card, SinkAnswer::Playable},
        {"no sink", 0, "", SinkAnswer::NoSink},
        {"only the dummy output", 0, dummy, SinkAnswer::NoSink},
        {"blank lines only", 0, "\n\n", SinkAnswer::NoSink},
        {"no server", 1, "", SinkAnswer::NoServer},
        {"pactl missing", -1, "", SinkAnswer::Unknown},
        {"pactl hung", -2, null, SinkAnswer::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSinkList(c.exitCode, c.output), c.want) << c.what;

    std::vector<std::string> asked;
    const SinkAnswer a = AskSoundServerSinks([&](const std::vector<std::string>& argv, std::string& out) {
        asked = argv;
        out = dummy;
        return 0;
    });
    EXPECT_EQ(a, SinkAnswer::NoSink);
    EXPECT_EQ(asked, (std::vector<std::string>{"pactl", "list", "short", "sinks"}));
}

// A sound server that hangs must not hang its asker: pactl is killed at the deadline (a program
// left to run would end after its sleep with 0, not be reported killed with -2).
TEST(SoundServerSinks, AProgramPastItsDeadlineIsKilled) {
    std::string out;
    EXPECT_EQ(RunCommandCaptureWithin({"sh", "-c", "echo started; exec sleep 30"}, out,
                                      std::chrono::milliseconds(300)),
              -2);
    EXPECT_EQ(out, "started\n");
    EXPECT_EQ(
        RunCommandCaptureWithin({"sh", "-c", "echo done; exit 3"}, out, std::chrono::milliseconds(30000)), 3);
    EXPECT_EQ(out, "done\n");
    EXPECT_EQ(RunCommandCaptureWithin({"no-such-program-here"}, out, std::chrono::milliseconds(1000)), -1);
}

}  // namespace
