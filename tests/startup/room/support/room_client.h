#pragma once
// The fixture of the tests that drive one robot examinee against the sample room: the room served
// on 127.0.0.1, the client in a private home, and waits on what the client says, what it logs and
// what reaches the invigilator side.
#include "startup/room/support/room_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qxtest {

class TRoomClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Starts r as the fixture's room and takes its first examinee, with a private home and an
    // empty --more file.
    void useRoom(std::unique_ptr<TRoom> r);
    // Stops the client and the room; on a failure first prints the tails of the examinee's
    // output, of the events and of the client's log.
    void TearDown() override;

    // Starts the examinee for `who`; args follow its program and examinee numbers.
    void startClient(const std::vector<std::string>& args);

    // Waits for the client's output from byte `from` on to hold `n` times text; false once the
    // time ran out or the client ended without.
    bool said(const std::string& text, size_t from = 0, size_t n = 1) { return said(text, from, n, wait); }
    bool said(const std::string& text, size_t from, size_t n, std::chrono::milliseconds timeout);
    // The client's log (written in the system code page) as UTF-8.
    std::string log() const;
    // Waits for the client's log to hold `n` times text.
    bool logged(const std::string& text, size_t n = 1) const { return logged(text, n, wait); }
    bool logged(const std::string& text, size_t n, std::chrono::milliseconds timeout) const;
    // The first event from index `from` on that starts with prefix ("" when none came in time).
    std::string eventAfter(size_t from, const std::string& prefix) const {
        return eventAfter(from, prefix, wait);
    }
    std::string eventAfter(size_t from, const std::string& prefix, std::chrono::milliseconds timeout) const;
    // The events from index `from` on that start with prefix, now.
    size_t eventCount(size_t from = 0, const std::string& prefix = {}) const;

    // A burst of notices as an invigilator sends it to `who`, in one write: six added times (N1 to
    // N6, 10 to 60 s), a violation (hint H1) and its cancelling.
    std::string noticeBurst() const;
    // The notices the examinee was shown from byte `from` of its output on, in order.
    std::vector<std::string> noticesSaid(size_t from) const;

    // Set by a test's constructor: the wait where a test names none, how often the log is read
    // (a long log is costly to read), and how much of each trail a failure prints.
    std::chrono::milliseconds wait = std::chrono::seconds(60);
    std::chrono::milliseconds logPoll = std::chrono::milliseconds(50);
    size_t outputTail = 30000, eventsTail = 300, logTail = 20000;

    TTempDir tmp;
    std::unique_ptr<TRoom> room;
    TRoomExaminee who;
    std::map<std::string, std::string> env;
    // An empty file the robot reads more orders from (--more).
    std::filesystem::path more;
    TChild client;
};

}  // namespace qxtest
