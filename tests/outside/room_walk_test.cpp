// The exam-room walk from outside the client: our invigilator side (qx_room_server with its FTP
// server) serves the sample room on 127.0.0.1, the real QVTMPractice starts on the exam-room path
// from a program folder configured for it, and an examinee (room_walk.py) drives it only through
// the X server: seat screen, login typed on the on-screen keyboard, confirmation (with the
// input-method test where the exam has one), rules and waiting, the exam window with a few
// answers, the early hand-in notice, the invigilator's collection and the hand-in view. What the
// client did is read back from disk: the server's events and the answer files on its FTP root
// (sent by a stand-in for the room's upload helper, which the client starts beside itself). The
// other rooms: timed parts (walked through, and stopped and resumed mid-exam) and a mock exam.
// Shots: build/screenshots/room_*.
#include "outside/support/outside_run.h"
#include "startup/room/support/room_run.h"

#include "base/convert.h"
#include "base/strings.h"
#include "files/answers/answer_result.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

// One walk of a sample room: the room served, the client started from its program folder, the
// examinee script run against it. The walk's output, the client's, and the examinee walked.
struct TRoomWalk {
    int rc = -1;
    std::string walk, client;
    TRoomExaminee who;
    int clientRc = -1;  // the client's exit status when it ended by itself (a walk with sound)
};

// The client's sound for a walk that takes it away: what the client needs to reach the sound
// server, and how to take its playback device away when the walk asks.
struct TWalkSound {
    std::vector<std::string> env;
    std::function<void()> stop;
    // When set, the walk asks for the device back once the client has ended, and for the client
    // to be started again.
    std::function<void()> back = {};
};

TRoomWalk WalkRoom(TRoom& room, const fs::path& dir, const std::string& script, const std::string& prefix,
                   const TWalkSound* sound = nullptr, const std::vector<std::string>& extraEnv = {}) {
    TRoomWalk out;
    const auto examinees = room.examinees();
    if (examinees.empty()) return out;
    out.who = examinees.front();
    const TRoomExaminee& who = out.who;
    fs::copy_file(fs::path(QX_BINARY_DIR) / "bin/QVTMPractice", room.program() / "QVTMPractice");
    // The upload helper the client starts beside itself: a stand-in that empties the answer queue
    // onto the room's file server and writes its status file. The client leaves it running, as
    // the room's helper outlives a client; the test stops it, by the process id it writes.
    const fs::path uploader = room.program() / "Lumeth";
    const fs::path uploaderPid = dir / "uploader.pid";
    std::ofstream(uploader) << "#!/bin/sh\necho $$ > '" << uploaderPid.string() << "'\nexec python3 '"
                            << (DriverFolder() / "room_uploader.py").string() << "' '"
                            << room.program().string() << "' " << room.uploadFolder() << " >> '"
                            << (dir / "uploader.log").string() << "' 2>&1\n";
    fs::permissions(uploader, fs::perms::owner_all);
    struct TStopUploader {
        fs::path pidFile;
        ~TStopUploader() {
            std::ifstream in(pidFile);
            pid_t pid = 0;
            if (!(in >> pid) || pid <= 1) return;
            ::kill(pid, SIGTERM);
            for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) ::usleep(20000);
            if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
        }
    } stopUploader{uploaderPid};

    std::vector<std::string> env;
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        fs::create_directories(dir / "home" / v);
        fs::permissions(dir / "home" / v, fs::perms::owner_all, fs::perm_options::replace);
        env.push_back(std::string(v) + "=" + (dir / "home" / v).string());
    }
    env.push_back("HOME=" + (dir / "home").string());
    env.push_back("TMPDIR=" + (dir / "home").string());
    env.push_back("PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("PYTHONPATH=" + DriverFolder().string());
    env.push_back("PYTHONDONTWRITEBYTECODE=1");
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    OutsideScreen screen;
    // QX_OUTSIDE_WM names a window manager (openbox), QX_OUTSIDE_SIZE another screen (1920x1080).
    const char* wm = std::getenv("QX_OUTSIDE_WM");
    int width = 1366, height = 768;
    if (const char* size = std::getenv("QX_OUTSIDE_SIZE")) std::sscanf(size, "%dx%d", &width, &height);
    if (const std::string e = screen.Start(dir, width, height, wm ? wm : "", env); !e.empty()) {
        out.walk = "no screen: " + e;
        return out;
    }
    env = screen.Env(env);
    // A walk with sound asks for the sound server to be stopped by making the file it is told of.
    const fs::path soundStop = dir / "sound-stop.request";
    const fs::path soundBack = dir / "sound-back.request";
    if (sound) {
        env.insert(env.end(), sound->env.begin(), sound->env.end());
        env.push_back("QX_SOUND_STOP=" + soundStop.string());
        if (sound->back) env.push_back("QX_SOUND_BACK=" + soundBack.string());
    }

    // No paper on the command line: a program folder set up for an exam room starts there.
    Child client;
    const std::vector<std::string> clientArgv{(room.program() / "QVTMPractice").string()};
    if (!client.Start(clientArgv, env, (dir / "client.log").string())) return out;
    Child examinee;
    const fs::path pushes = dir / "pushes.txt";
    // The walk asks for the client to be stopped and started again by making this file; it is
    // removed once the new client runs.
    const fs::path restart = dir / "restart.request";
    const fs::path answers = room.program() / "data" / "UpPath" / who.stuno;
    if (examinee.Start(
            ExamineeArgv(script, {screen.Display(), ShotFolder().string(), prefix, who.stuno, who.certno,
                                  pushes.string(), restart.string(), answers.string()}),
            env, (dir / "examinee.log").string())) {
        const auto end = std::chrono::steady_clock::now() + kWalkLimit;
        while (examinee.Running() && std::chrono::steady_clock::now() < end) {
            std::error_code ec;
            if (fs::exists(restart, ec)) {
                // A client that ended by itself (the device lost) gives its exit status.
                if (sound && !client.Running()) out.clientRc = client.Wait(std::chrono::seconds(1));
                client.Stop();  // the client ends at once, as at a power cut: nothing is saved on the way out
                if (!client.Start(clientArgv, env, (dir / "client.log").string())) break;
                fs::remove(restart, ec);
            }
            if (sound && fs::exists(soundStop, ec)) {
                sound->stop();
                fs::remove(soundStop, ec);
            }
            if (sound && sound->back && fs::exists(soundBack, ec)) {
                sound->back();
                fs::remove(soundBack, ec);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        out.rc = examinee.Wait(std::chrono::seconds(1));
    }
    // A walk with sound sees the client end by itself; its process is given a moment to exit.
    if (sound && !sound->back) out.clientRc = client.Wait(std::chrono::seconds(60));
    out.walk = FileText(dir / "examinee.log");
    std::cout << out.walk;
    out.client = FileText(dir / "client.log");
    client.Stop();
    screen.Stop();
    // The client's own log (GBK) is kept beside the shots for a failed walk.
    std::error_code ec;
    fs::copy_file(room.program() / "log" / "stu.log", ShotFolder() / (prefix + "walk_stu.log"),
                  fs::copy_options::overwrite_existing, ec);
    return out;
}

TEST(OutsideRoomWalk, FromTheSeatScreenToTheHandInViewThroughTheXServer) {
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon"}); !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxroomwalk");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    TRoom room(dir);
    ASSERT_TRUE(room.Start()) << room.error();
    const TRoomWalk w = WalkRoom(room, dir, "room_walk.py", "room_");
    const TRoomExaminee& who = w.who;
    const std::string& walk = w.walk;
    const std::string& clientOut = w.client;
    const int rc = w.rc;
    ASSERT_EQ(rc, 0) << "the examinee stopped:\n"
                     << walk << "\n---- client\n"
                     << clientOut << "\n---- server\n"
                     << room.ServerOutput();
    EXPECT_THAT(walk, ::testing::HasSubstr("logged in by the on-screen keyboard"));
    EXPECT_THAT(walk, ::testing::HasSubstr("answered 3"));
    EXPECT_THAT(walk, ::testing::HasSubstr("save fault: 答案未能保存： | 目录不可写"));
    EXPECT_THAT(walk, ::testing::HasSubstr("answers saved again"));
    EXPECT_THAT(walk, ::testing::HasSubstr("buttons; covers: nothing"));
    EXPECT_THAT(walk, ::testing::HasSubstr("rules left: focus on push button '考试须知'"));
    EXPECT_THAT(walk, ::testing::HasSubstr("handed in"));

    // Read back: the server saw the login of this examinee, the start, the collection's hand-in
    // (type 3) and its confirmation; the answer package lies on the FTP root.
    auto has = [&](const std::string& prefix) {
        for (const std::string& e : room.Events())
            if (e.rfind(prefix, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has("504 " + who.stuno)) << "login";
    EXPECT_TRUE(has("507 " + who.stuno)) << "start";
    EXPECT_TRUE(
        room.WaitEvent([&](const std::string& e) { return e.rfind("515 " + who.stuno + " state=1", 0) == 0; },
                       std::chrono::seconds(10)))
        << "hand-in confirmed";
    const fs::path uploads = room.root() / "ftp" / "upfiletemp" / "P1R1" / "12";
    std::error_code ec;
    std::string listing;
    for (const auto& e : fs::recursive_directory_iterator(uploads, ec))
        listing += fs::relative(e.path(), uploads).string() + " " +
                   std::to_string(e.is_regular_file() ? e.file_size() : 0) + "\n";
    std::cout << "file server:\n" << listing;
    // The answer file of the hand-in, and an answer record of each of the three questions answered
    // (the first three of the paper), went through the upload queue to the file server.
    const fs::path answer = uploads / (who.stuno + "_12_" + who.stuno + "_answer.qtx");
    EXPECT_TRUE(fs::is_regular_file(answer)) << "no answer file on the file server:\n" << listing;
    EXPECT_GT(fs::exists(answer) ? fs::file_size(answer) : 0, 0u);
    for (const char* question : {"_1001_", "_1002_", "_1003_"})
        EXPECT_THAT(listing, ::testing::HasSubstr(question)) << "no answer record of question " << question;
    // The stand-in told the client it is alive, as the real helper does.
    EXPECT_TRUE(fs::is_regular_file(room.program() / "uploadstatus.ini"));
}

// The invigilator's notices with nobody clicking: six added times, a violation notice and its
// cancellation in one write. Seen from outside (the X server's windows, the accessibility tree),
// the notices show one at a time, each counting down from the pushes, in the order they came; each
// added time's notice gives the seconds its own report 521 gave the invigilator.
TEST(OutsideRoomWalk, TheInvigilatorsNoticesShowOneAtATimeInArrivalOrderWithNobodyClicking) {
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon"}); !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxroomnotices");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    TRoom room(dir);
    ASSERT_TRUE(room.Start()) << room.error();
    const TRoomWalk w = WalkRoom(room, dir, "room_notices_walk.py", "room_notices_");
    ASSERT_EQ(w.rc, 0) << "the examinee stopped:\n"
                       << w.walk << "\n---- client\n"
                       << w.client << "\n---- server\n"
                       << room.ServerOutput();
    EXPECT_THAT(w.walk, ::testing::HasSubstr("notices one at a time in arrival order; at most 1 at once"));
    // The added times' notices in the order of their reports.
    for (int i = 0; i < 6; ++i) {
        std::string actual;
        for (const std::string& e : room.Events())
            if (e.rfind("report 521 AddTimeCode=N" + std::to_string(i) + " ", 0) == 0) {
                const size_t at = e.find(" ActualAddTime=");
                actual = e.substr(at + 15, e.find(' ', at + 15) - at - 15);
            }
        ASSERT_FALSE(actual.empty()) << "N" << i << " not answered";
        EXPECT_THAT(w.walk,
                    ::testing::HasSubstr("notice " + std::to_string(i + 1) + ": 您已补时" + actual + "秒。"));
    }
}

// The timed-parts room: the part clock runs the first part out and the next one is entered by
// itself; the invigilator unlocks the first part with 100 s, of which the part takes the 60 s of
// its limit (report 523 and the examinee's notice); the session takes an early hand-in, which asks
// for its confirmation and hands in.
// The exam room's hot keys are held desktop-wide (room_keys.py): another X client cannot grab the
// quit key Ctrl+F12 or the activation key Shift+F1; with xclock focused Ctrl+F12 opens
// "退出作答系统" on its password field and Shift+F1 brings the exam window back. Asked for a scale
// the screen cannot hold, the client lowers it and its log says so.
TEST(OutsideRoomWalk, HotKeysAreHeldDesktopWideWhileAnotherProgramHasTheFocus) {
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon", "xclock"});
        !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxroomkeys");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    TRoom room(dir);
    ASSERT_TRUE(room.Start()) << room.error();
    // A scale the screen cannot hold: lowered before the application exists, and the log says so.
    const TRoomWalk w = WalkRoom(room, dir, "room_keys.py", "room_keys_", nullptr, {"QT_SCALE_FACTOR=2"});
    ASSERT_EQ(w.rc, 0) << "the examinee stopped:\n"
                       << w.walk << "\n---- client\n"
                       << w.client << "\n---- server\n"
                       << room.ServerOutput();
    for (const char* seen :
         {"the quit key Ctrl+F12 held by the client: yes",
          "the activation key Shift+F1 held by the client: yes",
          "quit key with xclock focused: 退出作答系统 open", "quit dialog closed by Escape",
          "activation key with xclock focused: the exam window has the focus"})
        EXPECT_THAT(w.walk, ::testing::HasSubstr(seen));
    EXPECT_THAT(w.client, ::testing::HasSubstr("screen scale lowered"));
    EXPECT_THAT(FileText(room.program() / "log" / "stu.log"), ::testing::HasSubstr("screen scale lowered"));
}

// The exam room's desktop-wide keys pressed again and again with xclock focused
// (room_key_presses.py), each held until the client's window has taken the focus: twenty Ctrl+F12
// open twenty "退出作答系统" dialogs, twenty Shift+F1 bring the exam window back twenty times.
TEST(OutsideRoomWalk, EveryPressOfTheDesktopWideKeysIsObeyed) {
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon", "xclock"});
        !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxroompresses");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    TRoom room(dir);
    ASSERT_TRUE(room.Start()) << room.error();
    const TRoomWalk w = WalkRoom(room, dir, "room_key_presses.py", "room_presses_");
    ASSERT_EQ(w.rc, 0) << "the examinee stopped:\n"
                       << w.walk << "\n---- client\n"
                       << w.client << "\n---- server\n"
                       << room.ServerOutput();
    EXPECT_THAT(w.walk, ::testing::HasSubstr("Ctrl+F12 with xclock focused: 20 dialogs of 20 presses"));
    EXPECT_THAT(w.walk, ::testing::HasSubstr(
                            "Shift+F1 with xclock focused: the exam window back 20 times of 20 presses"));
}

// Shift+F1 over the client's own notice and lock screen (room_bring_back.py), in a kiosk unless
// QX_OUTSIDE_WM names a window manager: pressed on the window itself and with xclock focused, it
// leaves the calculator over the exam window with the focus (Escape closes it), the notice on top with the
// focus (Return closes it) and the lock screen over the whole screen with the focus, no question showing.
// Shots: build/screenshots/room_back_*.
TEST(OutsideRoomWalk, TheActivationKeyLeavesTheClientsOwnWindowsOnTop) {
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon", "xclock"});
        !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxroomback");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    TRoom room(dir);
    ASSERT_TRUE(room.Start()) << room.error();
    const TRoomWalk w = WalkRoom(room, dir, "room_bring_back.py", "room_back_");
    ASSERT_EQ(w.rc, 0) << "the examinee stopped:\n"
                       << w.walk << "\n---- client\n"
                       << w.client << "\n---- server\n"
                       << room.ServerOutput();
    for (const char* seen :
         {"calculator after Shift+F1 with calculator focused: on top with the focus",
          "calculator after Shift+F1 with xclock focused: on top with the focus",
          "calculator closed by Escape", "notice after Shift+F1 with notice focused: on top with the focus",
          "notice after Shift+F1 with xclock focused: on top with the focus", "notice closed by Return",
          "lock screen after Shift+F1 with lock screen focused: on top with the focus",
          "lock screen after Shift+F1 with xclock focused: on top with the focus",
          "lock screen after Shift+F1: covers the screen, no question visible", "lock lifted"})
        EXPECT_THAT(w.walk, ::testing::HasSubstr(seen));
}

TEST(OutsideRoomWalk, PartClocksTheInvigilatorsUnlockAndAnEarlyHandIn) {
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon"}); !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxroomparts");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    TRoom room(dir, "room_parts");
    ASSERT_TRUE(room.Start()) << room.error();
    const TRoomWalk w = WalkRoom(room, dir, "room_parts_walk.py", "room_parts_");
    ASSERT_EQ(w.rc, 0) << "the examinee stopped:\n"
                       << w.walk << "\n---- client\n"
                       << w.client << "\n---- server\n"
                       << room.ServerOutput();
    EXPECT_THAT(w.walk, ::testing::HasSubstr("moved on: first part locked at its time"));
    EXPECT_THAT(w.walk, ::testing::HasSubstr("unlocked: 60 s"));
    EXPECT_THAT(w.walk, ::testing::HasSubstr("hand-in confirmation"));
    EXPECT_THAT(w.walk, ::testing::HasSubstr("handed in"));
    // Read back from the invigilator side: the unlock's report gives the part's 60 s, not the 100
    // asked nor the exam's room; the hand-in was confirmed.
    std::string report;
    for (const std::string& e : room.Events())
        if (e.rfind("report 523", 0) == 0) report = e;
    EXPECT_THAT(report, ::testing::HasSubstr("GrpUnlockFlag=1")) << report;
    EXPECT_THAT(report, ::testing::HasSubstr("ActualAddTime=60")) << report;
    EXPECT_TRUE(room.WaitEvent(
        [&](const std::string& e) { return e.rfind("515 " + w.who.stuno + " state=1", 0) == 0; },
        std::chrono::seconds(10)))
        << "hand-in confirmed";
}

// Paging by Space alone in the exam room (paging_keys.py): from question 1 every press of 下一题
// moves one question on to the last, every press of 上一题 one back to the first, and the button
// pressed keeps the focus while it leads on.
TEST(OutsideRoomWalk, EverySpaceOnTheNextAndPreviousButtonsMovesOneQuestion) {
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon"}); !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxroompage");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    TRoom room(dir);
    ASSERT_TRUE(room.Start()) << room.error();
    const TRoomWalk w = WalkRoom(room, dir, "paging_keys.py", "room_page_");
    ASSERT_EQ(w.rc, 0) << "the examinee stopped:\n"
                       << w.walk << "\n---- client\n"
                       << w.client << "\n---- server\n"
                       << room.ServerOutput();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(w.walk, m, std::regex("questions: (\\d+)")));
    EXPECT_GE(std::stoi(m[1]), 10) << "a paper of at least 10 questions";
    for (const char* direction : {"forward", "back"}) {
        ASSERT_TRUE(std::regex_search(
            w.walk, m,
            std::regex(std::string(direction) + " presses: (\\d+) moved one on: (\\d+) focus kept: (\\d+)")))
            << direction;
        EXPECT_GE(std::stoi(m[1]), 9) << direction;
        EXPECT_EQ(m[2], m[1]) << direction;
        EXPECT_EQ(m[3], m[1]) << direction;
    }
}

// The timed-parts room stopped mid-exam (the client ends at once, as at a power cut) some seconds
// into the second part, after the first ran out, and started again: the examinee logs in again and
// the second part's clock goes on where it stopped; the state file the resumed client writes keeps
// the first part locked and the second part's time left below its minute.
TEST(OutsideRoomWalk, AResumedExamKeepsEachPartsTimeAndLock) {
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon"}); !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxroomresume");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    TRoom room(dir, "room_parts");
    ASSERT_TRUE(room.Start()) << room.error();
    const TRoomWalk w = WalkRoom(room, dir, "room_resume_walk.py", "room_resume_");
    ASSERT_EQ(w.rc, 0) << "the examinee stopped:\n"
                       << w.walk << "\n---- client\n"
                       << w.client << "\n---- server\n"
                       << room.ServerOutput();
    EXPECT_THAT(w.walk, ::testing::HasSubstr("client started again"));
    EXPECT_THAT(w.walk, ::testing::HasSubstr("part clock goes on"));
    // The second login was a local restore of the started exam.
    EXPECT_TRUE(room.WaitEvent(
        [&](const std::string& e) { return e.rfind("504 " + w.who.stuno + " type=0 login=12", 0) == 0; },
        std::chrono::seconds(1)))
        << "local restore";

    // Read back the state file of the resumed client.
    std::ifstream in(room.root() / "room.json");
    std::stringstream text;
    text << in.rdbuf();
    const std::string spare =
        nlohmann::json::parse(text.str()).at("session").at("spareValue").get<std::string>();
    qx::TAnswerResult state(spare);
    const fs::path status = room.program() / "data" / "UpPath" / w.who.stuno / "status.qtx";
    ASSERT_TRUE(state.LoadFromFile(status.string())) << status;
    const std::vector<std::string> locks = qx::SplitStrict(state.FGroupLock, '#');
    ASSERT_GE(locks.size(), 2u) << state.FGroupLock;
    EXPECT_EQ(locks[0], "1") << "the first part, run out before the stop, stays locked";
    EXPECT_EQ(locks[1], "0");
    const int secondLeft = qx::StrToIntDef(state.GetGroupLeftTime(1), -1);
    EXPECT_GT(secondLeft, 0);
    EXPECT_LT(secondLeft, 50) << "the second part's time left: " << state.GetGroupLeftTimeStr();
}

// The mock exam room: the invigilator side says the session is a mock exam; the client logs in the
// examinee seated at its machine by itself, and although this session takes no hand-in before the
// end of a formal exam, the mock exam's hand-in button asks for the confirmation at once and hands in.
TEST(OutsideRoomWalk, AMockExamLogsInByItselfAndHandsInEarly) {
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon"}); !missing.empty())
        GTEST_SKIP() << missing;
    TempFolder temp("qxroommock");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    TRoom room(dir, "room_mock");
    ASSERT_TRUE(room.Start()) << room.error();
    // The audio editor's preset export shipped beside the program (a registry export: UTF-16LE
    // with its mark), which the confirmation window's noise-reduction form imports when missing.
    {
        const std::string text =
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Editor\\Batch\\Presets\\qxns1109]\r\n\"Count\"=dword:0000000a\r\n";
        std::string utf16 = "\xFF\xFE";
        for (char c : text) utf16 += std::string{c, '\0'};
        fs::create_directories(room.program() / "gw");
        std::ofstream(room.program() / "gw" / "qxns_check.dll", std::ios::binary) << utf16;
    }
    const TRoomWalk w = WalkRoom(room, dir, "room_mock_walk.py", "room_mock_");
    ASSERT_EQ(w.rc, 0) << "the examinee stopped:\n"
                       << w.walk << "\n---- client\n"
                       << w.client << "\n---- server\n"
                       << room.ServerOutput();
    EXPECT_THAT(w.walk, ::testing::HasSubstr("exam window without typing"));
    EXPECT_THAT(w.walk, ::testing::HasSubstr("hand-in confirmation"));
    EXPECT_THAT(w.walk, ::testing::HasSubstr("handed in early"));
    // Read back from the invigilator side: the client asked whether the session is a mock exam,
    // logged in the examinee of seat 01 (the first), and handed in by the button (type 2).
    auto has = [&](const std::string& prefix) {
        for (const std::string& e : room.Events())
            if (e.rfind(prefix, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has("502 - type=1 state=1")) << "mock-exam poll";
    EXPECT_TRUE(has("504 " + w.who.stuno + " type=0 login=1")) << "automatic login";
    EXPECT_TRUE(has("514 " + w.who.stuno + " submit=2 state=1")) << "hand-in by the button";
    EXPECT_TRUE(room.WaitEvent(
        [&](const std::string& e) { return e.rfind("515 " + w.who.stuno + " state=1", 0) == 0; },
        std::chrono::seconds(10)))
        << "hand-in confirmed";
    // The confirmation window made its noise-reduction form, which imported the editor's preset.
    EXPECT_THAT(FileText(room.program() / "nr_presets.ini"), ::testing::HasSubstr("qxns1109"));
    EXPECT_THAT(FileText(room.program() / "QVTMPractice_log.txt"),
                ::testing::HasSubstr("restore_regfile ok, check ok!"));
}

// The listening-exam room (a mock exam of exam type 4, subject code 1): the client logs its
// examinee in by itself, the examinee answers the input-method and listening tests where they
// show, and the exam window plays the paper's two-minute audio into a PulseAudio of the test's
// own (a null sink on a private socket, reached through ALSA's pulse plugin). Once the audio
// plays the walk has the test take the device away: stop that server, or unload its sink while
// the server runs on. The client says that no playback device is left and the exam clock
// stopped; the walk sees the exam clock run before and stand still while the message counts its
// seconds down, and the client end by itself. The event list's record 6020 (remark 2: the paper
// audio's device lost) is read back from the client's logs on disk.
// comeBack: the fault then clears over a restart. Once the client has ended, the test keeps what the
// examinee's folder held, gives the device back (the sink loaded again, or the server started again)
// and starts the client again on the same data folder: the mock exam logs in and resumes, the paper
// audio plays with no word of a lost device, and its early hand-in carries every answer the first
// run had saved: the answer file on the room's file server is read back.
void WalkListeningRoomLosingTheDevice(bool unloadSink, const std::string& stem, const std::string& prefix,
                                      bool comeBack = false) {
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon"}); !missing.empty())
        GTEST_SKIP() << missing;
    if (access("/usr/bin/pulseaudio", X_OK) != 0 || access("/usr/bin/pactl", X_OK) != 0)
        GTEST_SKIP()
            << "pulseaudio or pactl is not installed: the sound device cannot be taken away under the paper "
               "audio here";
    TempFolder temp(stem);
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    TRoom room(dir, "room_audio");
    ASSERT_TRUE(room.Start()) << room.error();
    // The listening test's sounds lie beside the client.
    for (const char* f : {"duyin.mp3", "playtest.mp3"})
        if (fs::exists(fs::path(QX_BINARY_DIR) / "share/sounds" / f))
            fs::copy_file(fs::path(QX_BINARY_DIR) / "share/sounds" / f, room.program() / f);
    // Every sound of the client goes to the PulseAudio below.
    fs::create_directories(dir / "home");
    std::ofstream(dir / "home" / ".asoundrc")
        << "pcm.!default {\n  type pulse\n}\nctl.!default {\n  type pulse\n}\n";
    PrivatePulse pulse;
    ASSERT_EQ(pulse.Start(dir), "");
    std::string takenAway, broughtBack;
    const std::string stuno = room.examinees().front().stuno;
    const fs::path kept = dir / "before-restart";
    TWalkSound sound{pulse.ClientEnv(), [&] {
                         if (unloadSink) takenAway = pulse.Pactl({"unload-module", "module-null-sink"});
                         else pulse.Stop();
                     }};
    if (comeBack)
        sound.back = [&] {
            std::error_code ec;
            fs::copy(room.program() / "data" / "UpPath" / stuno, kept, fs::copy_options::recursive, ec);
            if (unloadSink) {
                broughtBack = pulse.Pactl({"load-module", "module-null-sink"});
                return;
            }
            fs::remove(dir / "pulse" / "native", ec);  // the socket the stopped server left
            broughtBack = pulse.Start(dir);
        };
    const TRoomWalk w = WalkRoom(room, dir, "room_audio_walk.py", prefix, &sound);
    pulse.Stop();
    ASSERT_EQ(takenAway, "") << "the sink could not be unloaded";
    ASSERT_EQ(broughtBack, "") << "the device could not be given back";
    ASSERT_EQ(w.rc, 0) << "the examinee stopped:\n"
                       << w.walk << "\n---- client\n"
                       << w.client << "\n---- server\n"
                       << room.ServerOutput();
    EXPECT_THAT(w.walk, ::testing::HasSubstr("paper audio playing"));
    EXPECT_THAT(w.walk, ::testing::HasSubstr("device loss told: 系统检测不到播放设备，考试计时已停止。"));
    EXPECT_THAT(w.walk, ::testing::HasSubstr("exam clock stood still"));
    EXPECT_NE(w.clientRc, -1) << "the client did not end by itself";
    // Read back: the record the event list took, as its log line gives it.
    std::string logs;
    std::error_code ec;
    // A client started again moves the last run's log to LogBak.
    for (const char* folder : {"log", "LogBak"})
        for (const auto& e : fs::recursive_directory_iterator(room.program() / folder, ec))
            if (e.is_regular_file()) logs += FileText(e.path());
    logs += FileText(room.program() / "QVTMPractice_log.txt");
    EXPECT_THAT(logs, ::testing::ContainsRegex("Operation:6020 +DateTime:[0-9: -]+ +Remark:2"))
        << "no event 6020 in the client's logs";
    if (!comeBack) return;

    EXPECT_THAT(w.walk, ::testing::HasSubstr("client started again"));
    EXPECT_THAT(w.walk, ::testing::HasSubstr("paper audio playing again"));
    EXPECT_THAT(w.walk, ::testing::HasSubstr("exam clock runs again"));
    EXPECT_THAT(w.walk, ::testing::HasSubstr("no device loss told after the restart"));
    EXPECT_THAT(w.walk, ::testing::HasSubstr("handed in"));
    EXPECT_TRUE(
        room.WaitEvent([&](const std::string& e) { return e.rfind("515 " + stuno + " state=1", 0) == 0; },
                       std::chrono::seconds(10)))
        << "hand-in confirmed";
    // What the first run saved, against the answer file the hand-in sent.
    std::ifstream in(room.root() / "room.json");
    std::stringstream text;
    text << in.rdbuf();
    const std::string spare =
        nlohmann::json::parse(text.str()).at("session").at("spareValue").get<std::string>();
    std::string listing;
    fs::path sent;
    for (const auto& e : fs::recursive_directory_iterator(room.root() / "ftp", ec)) {
        listing += e.path().string() + "\n";
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.size() > 11 && name.substr(name.size() - 11) == "_answer.qtx")
            sent = e.path();
    }
    for (const auto& e : fs::recursive_directory_iterator(kept, ec))
        listing += "kept: " + e.path().string() + "\n";
    std::cout << listing;
    ASSERT_FALSE(sent.empty()) << "no answer file on the room's file server:\n" << listing;
    qx::TAnswerResult before(spare), handed(spare);
    ASSERT_TRUE(before.LoadFromFile((kept / "Quest.qtx").string())) << "no answer record kept:\n" << listing;
    ASSERT_TRUE(handed.LoadFromFile(sent.string())) << sent;
    int given = 0;
    for (int i = 0; i < before.AnswerCount(); ++i) {
        if (before.GetAnswer(i).empty()) continue;
        ++given;
        EXPECT_EQ(handed.GetAnswer(i), before.GetAnswer(i)) << "answer " << i;
    }
    std::cout << "answers saved before the restart: " << given << " of " << before.AnswerCount()
              << "; handed in: " << handed.AnsweredCount() << "\n";
    EXPECT_GE(handed.AnsweredCount(), given);
    // Every answer the examinee gave before the loss was saved by the first run.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(w.walk, m, std::regex("answered ([0-9]+)"))) << "the walk gave no answers";
    EXPECT_GT(std::stoi(m[1]), 0);
    EXPECT_EQ(given, std::stoi(m[1])) << "answers given before the loss, against those saved";
}

TEST(OutsideRoomWalk, TheSoundServerStoppedDuringThePaperAudioStopsTheClockAndRecordsEvent6020) {
    WalkListeningRoomLosingTheDevice(false, "qxroomaudio", "room_audio_");
}

// The server runs on and the device still opens: only the server knows that nothing plays.
TEST(OutsideRoomWalk, TheSinkUnloadedDuringThePaperAudioStopsTheClockAndRecordsEvent6020) {
    WalkListeningRoomLosingTheDevice(true, "qxroomunload", "room_unload_");
}

// The fault clears over a restart: the sink loaded again, the client started again on the same
// data folder, the exam resumes and its hand-in carries what the first run saved.
TEST(OutsideRoomWalk, TheSinkLoadedAgainAndTheClientRestartedResumesAndHandsInEveryAnswer) {
    WalkListeningRoomLosingTheDevice(true, "qxroomreload", "room_reload_", true);
}

// The same with the sound server stopped and started again.
TEST(OutsideRoomWalk, TheSoundServerStartedAgainAndTheClientRestartedResumesAndHandsInEveryAnswer) {
    WalkListeningRoomLosingTheDevice(false, "qxroomrestart", "room_restart_", true);
}

}  // namespace
}  // namespace qxtest
