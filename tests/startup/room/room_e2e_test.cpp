// The client on the exam-room path end to end, as separate processes: our invigilator side and
// the FTP server on 127.0.0.1 (qx_room_server on a fresh copy of the sample room) and the real
// client driven by a robot examinee (qx_room_examinee). The client downloads and checks the
// packages, logs the examinee in, answers, is stopped, starts again, resumes the same paper with
// its answers and hands in. The crash test kills the client at random instants while it answers;
// every restart must hold every answer whose record was on disk before the kill.
//
// QX_ROOM_KILLS (default 3) sets the crash test's kill points and QX_ROOM_SEED its seed;
// scripts/room_crash.sh runs many of them. QX_ROOM_EXAMINEE names another build of the examinee
// (scripts/tsan.sh runs it under ThreadSanitizer).
#include "startup/room/support/room_run.h"

#include "base/strings.h"
#include "files/answers/answer_result.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class RoomClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp->path().empty());
        room = std::make_unique<TRoom>(tmp->path());
        ASSERT_TRUE(room->Start()) << room->error();
        const auto people = room->examinees();
        ASSERT_FALSE(people.empty()) << "room.json names no examinee";
        who = people.front();
        ASSERT_FALSE(who.stuno.empty());
        // Everything the client writes for the user stays in the test's folder.
        env = PrivateHomeEnv(tmp->path());
    }
    void TearDown() override {
        if (!room) return;
        if (HasFailure()) PrintServerAndEvents(*room);
        room->Stop();
    }

    // Starts the examinee; the caller waits on it.
    void start(TChild& child, const std::vector<std::string>& extra, int run) {
        std::vector<std::string> args = {"--journal", journal().string(), "--resumed", resumed().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::vector<std::string> argv = RoomExamineeArgv(*room, who, args);
        std::error_code ec;
        fs::remove(resumed(), ec);
        ASSERT_TRUE(
            child.Start(argv, (tmp->path() / ("examinee" + std::to_string(run) + ".out")).string(), env))
            << child.error();
    }
    fs::path journal() const { return tmp->path() / "journal.txt"; }
    fs::path resumed() const { return tmp->path() / "resumed.txt"; }

    // The answer package the hand-in uploaded into the FTP root.
    bool uploaded() const {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(room->root() / "ftp", ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (it->is_regular_file() && name.find(who.stuno) != std::string::npos &&
                (name.find(".qxa") != std::string::npos || name.find("answer") != std::string::npos))
                return true;
        }
        return false;
    }
    bool handInConfirmed() const {
        return room->WaitEvent([this](const std::string& l) { return l.rfind("515 " + who.stuno, 0) == 0; },
                               10s);
    }

    // A run that answers everything left and hands in; checks what it resumed against the journal.
    void resumeAndHandIn(int run, int& checked, int* lost = nullptr, int* newer = nullptr) {
        TChild last;
        start(last, {"--hand-in"}, run);
        ASSERT_TRUE(WaitOutput(last, "EXAMINEE exam ", 120s)) << last.Output();
        EXPECT_TRUE(WaitOutput(last, "ksmode=1", 1s)) << "the restart resumes the paper\n" << last.Output();
        const auto problems = CheckResumed(ReadJournal(journal()), ReadAnswers(resumed()), checked, newer);
        if (lost) *lost += static_cast<int>(problems.size());
        EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
        ASSERT_TRUE(WaitOutput(last, "EXAMINEE handed-in", 180s)) << last.Output();
        EXPECT_TRUE(handInConfirmed()) << "no 515 from " << who.stuno;
        EXPECT_TRUE(uploaded()) << "no answer package in the FTP root";
        last.Stop();
    }

    std::unique_ptr<TTempDir> tmp = std::make_unique<TTempDir>();
    std::unique_ptr<TRoom> room;
    TRoomExaminee who;
    std::map<std::string, std::string> env;
};

// First run answers some questions and is stopped (by each signal in turn); the second resumes
// with those answers, answers the rest and hands in.
TEST_F(RoomClient, StoppedClientResumesItsPaperAndHandsIn) {
    for (int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGKILL");
        if (sig == SIGKILL) {
            // A fresh room for the second variant.
            room->Stop();
            room.reset();
            tmp = std::make_unique<TTempDir>();
            room = std::make_unique<TRoom>(tmp->path());
            ASSERT_TRUE(room->Start()) << room->error();
            env = PrivateHomeEnv(tmp->path());
        }
        TChild first;
        start(first, {"--answer", "3"}, 1);
        ASSERT_TRUE(WaitOutput(first, "EXAMINEE idle", 150s)) << first.Output();
        EXPECT_TRUE(OutputHas(first.Output(), "ksmode=0")) << "the first run starts a new paper";
        first.Signal(sig);
        EXPECT_GE(first.Wait(10s), 128) << "the client ends on the signal";
        const TJournal j = ReadJournal(journal());
        EXPECT_GE(j.saved.size(), 2u) << "answers saved before the stop";
        int checked = 0;
        resumeAndHandIn(2, checked);
        EXPECT_GE(checked, 2);
        if (HasFailure()) return;
    }
}

// Answers in the running client, read back from disk: each answer record's copy goes into the
// upload queue in the program folder, which the room's upload helper sends to the FTP folder (no
// second queue in the data folder that nothing sends), and every entry of the answer log carried
// by the latest answer file names its question.
TEST_F(RoomClient, AnswerCopiesGoThroughTheUploadQueueAndTheLogNamesEachQuestion) {
    TChild run;
    start(run, {"--answer", "3"}, 1);
    ASSERT_TRUE(WaitOutput(run, "EXAMINEE idle", 150s)) << run.Output();
    const fs::path data = room->program() / "data";
    for (const auto& e : fs::directory_iterator(data)) {
        if (qx::SameText(e.path().filename().string(), "UpPath")) {
            EXPECT_EQ(e.path().filename(), "UpPath") << "a second spelling of the examinee folders";
        }
    }
    const fs::path examinee = data / "UpPath" / who.stuno;
    ASSERT_TRUE(fs::is_directory(examinee));
    // The questions answered: the record folders of the examinee folder.
    std::set<std::string> answered;
    for (const auto& e : fs::directory_iterator(examinee))
        if (e.is_directory()) answered.insert(e.path().filename().string());
    ASSERT_GE(answered.size(), 2u);
    // Each one's copy reaches the FTP folder through the queue (the helper names it <adm>_<file>).
    std::set<std::string> sent;
    const auto end = Clock::now() + 20s;
    while (sent.size() < answered.size() && Clock::now() < end) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(room->root() / "ftp", ec), e; !ec && it != e;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(who.stuno + "_", 0) != 0) continue;
            for (const auto& q : answered)
                if (name.find("_" + q + "_") != std::string::npos) sent.insert(q);
        }
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(sent, answered) << "answer copies that never reached the upload queue";
    // The answer log of the latest answer file, with the exam's integrity factor.
    qx::TAnswerResult latest(room->spareValue());
    ASSERT_TRUE(latest.LoadFromFile((examinee / "Quest.qtx").string())) << latest.QX_LastErrMsg;
    ASSERT_FALSE(latest.LogList2().empty());
    for (const auto& entry : latest.LogList2())
        EXPECT_TRUE(answered.count(entry.LogQuestionID))
            << "log entry with question id \"" << entry.LogQuestionID << "\"";
    run.Stop();
}

// Answer records, state and paper files, logs and the unpacked exam-affairs database are the
// user's alone from the moment they appear (0600 files in 0700 folders), whatever the umask the
// client was started with: the folders are watched while the client downloads, unpacks and answers.
TEST_F(RoomClient, WhatTheClientWritesIsPrivateFromTheMomentItAppears) {
    const fs::path program = room->program();
    std::set<fs::path> before;
    for (const auto& e : fs::recursive_directory_iterator(program)) before.insert(e.path());
    std::map<fs::path, fs::perms> open;  // every mode seen that others could use
    std::set<fs::path> seen;
    const auto look = [&] {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(program, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec)) {
            if (before.count(it->path())) continue;
            std::error_code e2;
            const fs::file_status st = it->symlink_status(e2);
            if (e2) continue;
            // Durable writers' temporary names are files like any other.
            const fs::perms others = st.permissions() & (fs::perms::group_all | fs::perms::others_all);
            if ((fs::is_regular_file(st) || fs::is_directory(st)) && others != fs::perms::none)
                open.emplace(it->path(), st.permissions());
            if (fs::is_regular_file(st)) seen.insert(it->path());
        }
    };
    const mode_t mask = ::umask(022);
    TChild run;
    start(run, {"--answer", "3"}, 1);
    ::umask(mask);
    const auto end = Clock::now() + 150s;
    while (!OutputHas(run.Output(), "EXAMINEE idle") && run.Running() && Clock::now() < end) look();
    ASSERT_TRUE(OutputHas(run.Output(), "EXAMINEE idle")) << run.Output();
    look();
    run.Stop();
    look();
    std::vector<std::string> names;
    for (const auto& [p, m] : open)
        names.push_back(p.lexically_relative(program).string() + " " +
                        std::to_string(static_cast<unsigned>(m) & 0777));
    EXPECT_TRUE(names.empty()) << ::testing::PrintToString(names);
    // The files of the item were among those watched.
    const auto has = [&](const std::string& name) {
        return std::any_of(seen.begin(), seen.end(),
                           [&](const fs::path& p) { return qx::SameText(p.filename().string(), name); });
    };
    for (const char* name : {"Quest.qtx", "status.qtx", "Paper.qtx", "kw.db"}) EXPECT_TRUE(has(name)) << name;
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const fs::path& p) {
        return p.extension() == ".log";
    })) << "no log file";
}

// Killed at random instants while answering; each restart holds every saved answer.
TEST_F(RoomClient, KilledWhileAnsweringLosesNothingSaved) {
    const int kills = std::getenv("QX_ROOM_KILLS") ? std::atoi(std::getenv("QX_ROOM_KILLS")) : 3;
    const unsigned seed = std::getenv("QX_ROOM_SEED")
                              ? static_cast<unsigned>(std::atoll(std::getenv("QX_ROOM_SEED")))
                              : static_cast<unsigned>(std::random_device{}());
    std::cout << "crash test: " << kills << " kill points, seed " << seed << std::endl;
    std::mt19937 rng(seed);
    // The instant of each kill: from the exam window's appearance, up to a few seconds of answering.
    std::uniform_int_distribution<int> instant(0, 4000);
    int resumes = 0, checked = 0, lost = 0, newer = 0;
    const auto begin = Clock::now();
    for (int k = 0; k < kills; ++k) {
        TChild run;
        start(run, {"--variant", std::to_string(k + 1)}, k + 1);
        ASSERT_TRUE(WaitOutput(run, "EXAMINEE exam ", 120s)) << run.Output();
        if (k > 0) {
            ++resumes;
            EXPECT_TRUE(OutputHas(run.Output(), "ksmode=1")) << "run " << k + 1 << " resumes\n"
                                                             << run.Output();
            int c = 0;
            const auto problems = CheckResumed(ReadJournal(journal()), ReadAnswers(resumed()), c, &newer);
            checked += c;
            lost += static_cast<int>(problems.size());
            EXPECT_TRUE(problems.empty()) << "run " << k + 1 << ": " << ::testing::PrintToString(problems);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(instant(rng)));
        run.Signal(SIGKILL);
        EXPECT_EQ(run.Wait(10s), 128 + SIGKILL);
        if (HasFatalFailure()) return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
    resumeAndHandIn(kills + 1, checked, &lost, &newer);
    ++resumes;
    std::cout << "crash test figures: runs " << kills + 1 << ", kill points " << kills << ", resumes "
              << resumes << ", answers checked " << checked << ", newer than saved " << newer << ", lost "
              << lost << ", ms per cycle " << (kills > 0 ? ms / kills : 0) << std::endl;
    EXPECT_EQ(lost, 0);
}

// The crash test's own check over journals written by hand: an answer restored newer than the
// last one journaled as saved is no loss; a missing, older or unknown one is.
TEST(RoomJournal, RestoredAnswerNewerThanTheLastSavedIsNoLoss) {
    struct Case {
        const char* name;
        const char* journal;
        const char* resumed;  // empty: question 16 did not come back
        bool problem;
        int newer;
    };
    const Case cases[] = {
        {"the last saved", "start\nanswering 16\ngiven 16 A\n16 A\nanswering 17\n", "A", false, 0},
        {"given after the last save, its save not journaled",
         "start\nanswering 16\ngiven 16 A\n16 A\nanswering 17\nstart\nanswering 16\ngiven 16 B\nanswering "
         "17\n",
         "B", false, 1},
        {"a value of a composite answered with another question",
         "start\nanswering 15 16\ngiven 16 A\ngiven 15 X\n16 A\nanswering 17\nstart\nanswering 15 16\ngiven "
         "16 "
         "B\ngiven 15 Y\nanswering 17\n",
         "B", false, 1},
        {"older than the last save",
         "start\nanswering 16\ngiven 16 A\n16 A\nanswering 17\nstart\nanswering 16\ngiven 16 "
         "B\n16 B\nanswering 17\n",
         "A", true, 0},
        {"given before the last save", "start\nanswering 16\ngiven 16 B\nanswering 17\n16 A\n", "B", true, 0},
        {"a value never given", "start\nanswering 16\ngiven 16 A\n16 A\nanswering 17\n", "C", true, 0},
        {"lost", "start\nanswering 16\ngiven 16 A\n16 A\nanswering 17\n", "", true, 0},
        {"in doubt: killed while answering it",
         "start\nanswering 16\ngiven 16 A\n16 A\nanswering 16\ngiven 16 B\n", "C", false, 0},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir.path() / "journal.txt", std::ios::trunc) << c.journal;
        std::ofstream(dir.path() / "resumed.txt", std::ios::trunc)
            << (*c.resumed ? std::string("16 ") + c.resumed + "\n" : "");
        int checked = 0, newer = 0;
        const auto problems = CheckResumed(ReadJournal(dir.path() / "journal.txt"),
                                           ReadAnswers(dir.path() / "resumed.txt"), checked, &newer);
        EXPECT_EQ(!problems.empty(), c.problem) << ::testing::PrintToString(problems);
        EXPECT_EQ(newer, c.newer);
    }
}

}  // namespace
}  // namespace qxtest
