/*
 * Runs one robot client against a served room and turns its output, its log file and the room's
 * events into things a test can wait for. Setup starts the room first, because the client's
 * arguments are built from that room and its first examinee. A test then notes the current output
 * size or event count, pushes orders, and polls from that mark on, so earlier text cannot satisfy
 * a later wait.
 */
#include "room_client.h"

#include "base/codepage.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace qxtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
std::string tail(const std::string& text, size_t size) {
    return text.substr(text.size() > size ? text.size() - size : 0);
}
}  // namespace

void TRoomClientTest::SetUp() {
    ASSERT_FALSE(tmp.path().empty());
    useRoom(std::make_unique<TRoom>(tmp.path()));
}

// A fixture with its own SetUp calls this in place of the base one. It assigns env afresh, so a
// test's own variables must be added afterwards.
void TRoomClientTest::useRoom(std::unique_ptr<TRoom> r) {
    room = std::move(r);
    ASSERT_TRUE(room->Start()) << room->error();
    const auto people = room->examinees();
    ASSERT_FALSE(people.empty()) << "the room names no examinee";
    who = people.front();
    env = PrivateHomeEnv(tmp.path());
    more = tmp.path() / "more.txt";
    std::ofstream(more).close();
}

void TRoomClientTest::TearDown() {
    // The room is still null when setup failed before useRoom, and log() needs it for the path.
    if (HasFailure() && room) {
        std::cout << "---- examinee (tail)\n" << tail(client.Output(), outputTail);
        std::cout << "\n---- events (tail)\n";
        const auto ev = room->Events();
        // Sizes are unsigned, so the comparison comes before the subtraction: 450 events with a
        // tail of 300 start at 150, while 20 events start at 0.
        for (size_t i = ev.size() > eventsTail ? ev.size() - eventsTail : 0; i < ev.size(); ++i)
            std::cout << ev[i] << "\n";
        std::cout << "---- client log (tail)\n" << tail(log(), logTail) << "\n";
    }
    client.Stop();
    if (room) room->Stop();
}

void TRoomClientTest::startClient(const std::vector<std::string>& args) {
    ASSERT_TRUE(client.Start(RoomExamineeArgv(*room, who, args), (tmp.path() / "examinee.out").string(), env))
        << client.error();
}

// The size check comes first because substr throws when from lies past the end. The output is
// looked at before the clock, so a 1ms timeout asks whether the text is already there.
bool TRoomClientTest::said(const std::string& text, size_t from, size_t n,
                           std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    do {
        const std::string out = client.Output();
        if (out.size() > from && Count(out.substr(from), text) >= n) return true;
        if (!client.Running()) break;
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < end);
    // Output may have arrived between the last look and the client's end or the deadline, so it is
    // read once more.
    const std::string out = client.Output();
    return out.size() > from && Count(out.substr(from), text) >= n;
}

std::string TRoomClientTest::log() const {
    std::ifstream in(room->program() / "log" / "stu.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return qx::fromAnsi(ss.str());
}

std::string TRoomClientTest::noticeBurst() const {
    const std::string& s = who.stuno;
    std::string lines;
    for (int i = 1; i <= 6; ++i)
        lines += "305 stuno=" + s + " AddTime=" + std::to_string(i * 10) + " AddTimeCode=N" +
                 std::to_string(i) + "\n";
    lines += "306 stuno=" + s + " RefreshType=1 HintMsg=H1\n";
    lines += "306 stuno=" + s + " RefreshType=2";
    return lines;
}

std::vector<std::string> TRoomClientTest::noticesSaid(size_t from) const {
    std::vector<std::string> seen;
    const std::string out = client.Output().substr(from);
    const std::string tag = "EXAMINEE notice ";
    for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1)) {
        // On a last line without a newline, end is npos and the oversized length makes substr take
        // the rest.
        const size_t end = out.find('\n', at);
        seen.push_back(out.substr(at + tag.size(), end - at - tag.size()));
    }
    return seen;
}

// Does not watch the client, so a missing text costs the whole timeout even after the client has
// ended.
bool TRoomClientTest::logged(const std::string& text, size_t n, std::chrono::milliseconds timeout) const {
    const auto end = Clock::now() + timeout;
    do {
        if (Count(log(), text) >= n) return true;
        std::this_thread::sleep_for(logPoll);
    } while (Clock::now() < end);
    return false;
}

std::string TRoomClientTest::eventAfter(size_t from, const std::string& prefix,
                                        std::chrono::milliseconds timeout) const {
    const auto end = Clock::now() + timeout;
    do {
        const auto ev = room->Events();
        for (size_t i = from; i < ev.size(); ++i)
            if (ev[i].rfind(prefix, 0) == 0) return ev[i];
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < end);
    return {};
}

size_t TRoomClientTest::eventCount(size_t from, const std::string& prefix) const {
    size_t n = 0;
    const auto ev = room->Events();
    // An empty prefix matches each event, which counts them all from that index.
    for (size_t i = from; i < ev.size(); ++i) n += ev[i].rfind(prefix, 0) == 0;
    return n;
}

}  // namespace qxtest
