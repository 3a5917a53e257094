// The real client on the exam-room path with a data disk that fails under it: a small ext4 image
// loop-mounted over its data folder (a tmpfs would not do: the client refuses a memory file system
// as its data folder and takes its own), filled to the last byte while the examinee answers and then freed,
// and the examinee's folder made immutable and then writable again. While answers cannot be saved
// the examinee's state line says so and why; once a save works again it reads "连接正常", and the
// answers typed meanwhile are in the record read back from disk.
//
// Mounting needs CAP_SYS_ADMIN and a loop device (CI runs as root); without them the test says
// so and skips.
#include "startup/room/support/room_run.h"

#include "base/codepage.h"
#include "base/strings.h"
#include "files/answers/answer_result.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Sets or clears the immutable flag of a folder (no one, root included, may add to it).
bool setImmutable(const fs::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// Writes a file until the disk refuses more, then gives leaveBytes back: the bytes kept.
uint64_t fillDisk(const fs::path& file, uint64_t leaveBytes = 0) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    static const std::string block(64 * 1024, 'x');
    uint64_t total = 0;
    for (size_t chunk = block.size(); chunk > 0;) {
        const ssize_t n = ::write(fd, block.data(), chunk);
        if (n > 0) {
            total += static_cast<uint64_t>(n);
        } else if (chunk > 1) {
            chunk /= 2;  // the last blocks in smaller pieces, to the last byte
        } else {
            break;
        }
    }
    if (leaveBytes > 0 && total > leaveBytes) {
        total -= leaveBytes;
        if (::ftruncate(fd, static_cast<off_t>(total)) != 0) total = 0;
    }
    ::fsync(fd);
    ::close(fd);
    return total;
}

// Runs a program to its end; false with its output in why.
bool run(const std::vector<std::string>& argv, std::string& why) {
    if (!fs::exists(argv[0])) {
        why = argv[0] + " is not installed";
        return false;
    }
    TChild c;
    const fs::path out = fs::temp_directory_path() / ("qxdisk." + std::to_string(::getpid()) + ".out");
    if (!c.Start(argv, out.string())) {
        why = c.error();
        return false;
    }
    const int code = c.Wait(60s);
    why = argv[0] + " exit " + std::to_string(code) + ": " + c.Output();
    std::error_code ec;
    fs::remove(out, ec);
    return code == 0;
}

class RoomDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp.path().empty());
        room = std::make_unique<TRoom>(tmp.path());
        ASSERT_TRUE(room->Start()) << room->error();
        who = room->examinees().front();
        data = room->program() / "data";
        // The data folder the room's configuration names becomes a disk of its own.
        const fs::path image = tmp.path() / "data.img";
        std::ofstream(image).close();
        fs::resize_file(image, 8 << 20);
        std::string why;
        if (!run({"/usr/sbin/mkfs.ext4", "-q", "-F", "-m", "0", image.string()}, why) ||
            !run({"/usr/bin/mount", "-o", "loop,nosuid,nodev", image.string(), data.string()}, why)) {
            room->Stop();
            GTEST_SKIP() << "no small data disk: loop-mounting an ext4 image needs root and a loop device ("
                         << why << "); the disk-full and folder-not-writable walk does not run here";
        }
        mounted = true;
        env = PrivateHomeEnv(tmp.path());
    }
    void TearDown() override {
        child.Stop();
        if (HasFailure() && room) std::cout << "---- examinee output\n" << child.Output() << "\n";
        if (room) room->Stop();
        if (mounted) {
            setImmutable(data / "UpPath" / who.stuno, false);
            setImmutable(data, false);
            std::string why;
            if (!run({"/usr/bin/umount", data.string()}, why)) ::umount2(data.c_str(), MNT_DETACH);
        }
    }

    void start(bool answer = true, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = extra;
        if (answer && extra.empty()) args = {"--answer", "1", "--more", more().string()};
        const std::vector<std::string> argv = RoomExamineeArgv(*room, who, args);
        ASSERT_TRUE(child.Start(argv, (tmp.path() / "examinee.out").string(), env)) << child.error();
    }
    fs::path more() const { return tmp.path() / "more.txt"; }
    // Every log the client wrote, beside the program or in a data folder (in the system code page).
    std::string programLog() const {
        std::string log;
        for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
            if (e.is_regular_file() && e.path().extension() == ".log") {
                std::ifstream in(e.path());
                log += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            }
        return log;
    }
    void askOneMore() { std::ofstream(more(), std::ios::app) << "answer\n"; }
    // Output lines starting "EXAMINEE " + prefix, in order.
    std::vector<std::string> said(const std::string& prefix) const {
        std::vector<std::string> lines;
        std::istringstream in(child.Output());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("EXAMINEE " + prefix, 0) == 0) lines.push_back(line.substr(9 + prefix.size()));
        return lines;
    }
    // Waits until the n-th line with prefix has been said.
    bool waitSaid(const std::string& prefix, size_t n, std::chrono::seconds timeout) {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end && child.Running()) {
            if (said(prefix).size() >= n) return true;
            std::this_thread::sleep_for(50ms);
        }
        return said(prefix).size() >= n;
    }
    // Waits until a line with prefix holds text.
    bool waitSaidContaining(const std::string& prefix, const std::string& text,
                            std::chrono::seconds timeout) {
        const auto end = Clock::now() + timeout;
        for (;;) {
            for (const std::string& l : said(prefix))
                if (l.find(text) != std::string::npos) return true;
            if (Clock::now() >= end || !child.Running()) return false;
            std::this_thread::sleep_for(100ms);
        }
    }
    // Waits until the state line reads text.
    bool waitNetState(const std::string& text, std::chrono::seconds timeout) {
        const auto end = Clock::now() + timeout;
        for (;;) {
            const auto lines = said("net-state ");
            if (!lines.empty() && lines.back() == text) return true;
            if (Clock::now() >= end || !child.Running()) return false;
            std::this_thread::sleep_for(50ms);
        }
    }
    // The answers of the latest record on disk that are not empty.
    int answersOnDisk() const { return answersIn(data / "UpPath" / who.stuno / "Quest.qtx"); }
    // The answers of a record file that are not empty (-1: no record).
    int answersIn(const fs::path& record) const {
        qx::TAnswerResult latest(room->spareValue());
        if (!latest.LoadFromFile(record.string())) return -1;
        int given = 0;
        for (int i = 0; i < latest.AnswerCount(); ++i) given += latest.GetAnswer(i).empty() ? 0 : 1;
        return given;
    }

    TTempDir tmp;
    std::unique_ptr<TRoom> room;
    TRoomExaminee who;
    fs::path data;
    bool mounted = false;
    TChild child;
    std::map<std::string, std::string> env;
};

TEST_F(RoomDisk, AFailingDiskIsShownWithItsCauseUntilSavingWorksAgainAndNothingTypedMeanwhileIsLost) {
    start();
    ASSERT_TRUE(waitSaid("idle", 1, 150s)) << "the first answer";
    EXPECT_TRUE(waitNetState("连接正常", 10s));
    const fs::path upload = data / "UpPath" / who.stuno;
    ASSERT_TRUE(fs::is_directory(upload));

    struct Fault {
        const char* name;
        const char* cause;
        std::function<bool()> make, mend;
    } faults[] = {
        {"disk full", "磁盘已满", [&] { return fillDisk(data / "filler") > 0; },
         [&] { return fs::remove(data / "filler"); }},
        {"folder not writable", "目录不可写", [&] { return setImmutable(upload, true); },
         [&] { return setImmutable(upload, false); }},
    };
    size_t idles = 1;
    int answered = 1;
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(f.make());
        askOneMore();
        ASSERT_TRUE(waitSaid("idle", ++idles, 60s));
        ++answered;
        const std::string fault = std::string("答案未能保存：") + f.cause;
        EXPECT_TRUE(waitNetState(fault, 10s)) << "what the examinee reads while the answer is not saved: "
                                              << ::testing::PrintToString(said("net-state "));
        ASSERT_TRUE(f.mend());
        askOneMore();
        ASSERT_TRUE(waitSaid("idle", ++idles, 60s));
        ++answered;
        EXPECT_TRUE(waitNetState("连接正常", 10s))
            << "saving works again: " << ::testing::PrintToString(said("net-state "));
        // The record written after the fault holds the answer typed during it too.
        EXPECT_EQ(answersOnDisk(), answered);
    }
    // A hand-in onto a full disk fails and says why.
    ASSERT_GT(fillDisk(data / "filler"), 0u);
    std::ofstream(more(), std::ios::app) << "hand-in\n";
    EXPECT_TRUE(waitSaidContaining("window message:交卷失败", "磁盘已满", 180s))
        << ::testing::PrintToString(said("window message:"));
    child.Stop();
    // The log (in the system code page, beside the program) says what failed and why.
    std::string log;
    for (const auto& e : fs::recursive_directory_iterator(room->program()))
        if (e.is_regular_file() && e.path().extension() == ".log") {
            std::ifstream in(e.path());
            log += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    for (const char* line :
         {"答案保存失败", "答案未能保存：磁盘已满", "答案未能保存：目录不可写", "答案保存恢复正常"})
        EXPECT_NE(log.find(qx::toAnsi(line)), std::string::npos) << line;
}

// A hand-in into an answer folder that cannot be written names that folder and its fault (the data
// folder beside it can still be written).
TEST_F(RoomDisk, AHandInIntoAnUnwritableAnswerFolderNamesTheFolder) {
    start();
    ASSERT_TRUE(waitSaid("idle", 1, 150s)) << "the first answer";
    const fs::path upload = data / "UpPath" / who.stuno;
    ASSERT_TRUE(setImmutable(upload, true));
    std::ofstream(more(), std::ios::app) << "hand-in\n";
    const std::string told = "交卷失败：目录不可写（" + upload.string() + "/）";
    EXPECT_TRUE(waitSaidContaining("window message:", told, 180s))
        << ::testing::PrintToString(said("window message:"));
}

// A start whose disk fills while the exam-affairs package is unpacked names the disk in the
// message that ends it.
TEST_F(RoomDisk, AStartThatFillsTheDiskSaysTheDiskIsFull) {
    // Room for the packages as they are downloaded, not for what they unpack to.
    ASSERT_GT(fillDisk(data / "filler", 64 * 1024), 0u);
    start(false);
    EXPECT_TRUE(waitSaidContaining("", "磁盘已满", 120s)) << child.Output();
}

// A disk with room for a probe but not for the exam-affairs package: the download is not retried
// as if the server had failed; the message names the disk's fault and its folder at once (the
// retries of a server fault would hold it for many minutes).
TEST_F(RoomDisk, ADiskWithNoRoomForThePackageIsToldAtOnceNotRetried) {
    ASSERT_GT(fillDisk(data / "filler", 4096), 0u);
    start(false);
    EXPECT_TRUE(waitSaidContaining("", "磁盘已满（" + data.string(), 90s)) << child.Output();
    for (const std::string& line : said(""))
        if (line.find("磁盘已满") != std::string::npos) std::cout << "told: " << line << "\n";
}

// A disk full before the first start: the program's own data folder takes its place, and the
// examinee and the log are told which folder could not be used, why, and which is used instead.
TEST_F(RoomDisk, ADiskFullBeforeTheFirstStartIsToldAndTheExamRunsInTheOwnFolder) {
    ASSERT_GT(fillDisk(data / "filler"), 0u);
    start();
    ASSERT_TRUE(waitSaid("idle", 1, 150s)) << "the exam runs in the program's own data folder";
    const std::string told = "数据目录 " + data.string() + "/ 不能使用（磁盘已满），改用 ";
    EXPECT_TRUE(waitSaidContaining("window message:", told, 1s))
        << ::testing::PrintToString(said("window message:"));
    child.Stop();
    EXPECT_NE(programLog().find(qx::toAnsi(told)), std::string::npos)
        << qx::fromAnsi(programLog()).substr(0, 6000);
}

// A resume after the disk filled between two runs: the answers the first run saved on it are
// carried over (copied and compared) into the program's own data folder, and the paper resumes
// with them instead of starting afresh or failing.
TEST_F(RoomDisk, AResumeOnADiskFullBeforeTheStartCarriesTheAnswersOver) {
    start();
    ASSERT_TRUE(waitSaid("idle", 1, 150s)) << "the first answer";
    ASSERT_EQ(answersOnDisk(), 1);
    child.Stop();
    fs::rename(tmp.path() / "examinee.out", tmp.path() / "examinee.first.out");
    ASSERT_GT(fillDisk(data / "filler"), 0u);
    start();
    ASSERT_TRUE(waitSaid("exam ", 1, 150s)) << "the resumed exam window";
    const std::string exam = said("exam ").front();
    EXPECT_NE(exam.find("ksmode=1"), std::string::npos) << exam;
    EXPECT_EQ(exam.rfind("answered=1 ", 0), 0u) << exam;
    child.Stop();
    EXPECT_NE(programLog().find(qx::toAnsi("考生作答数据已从 " + (data / "UpPath" / who.stuno).string())),
              std::string::npos)
        << "the carry-over is logged";
}

// A fault of the data folder that clears between runs: run 1 answers 4 questions in the configured
// folder and is killed; with the fault on, run 2 is told of the switch, resumes in the program's
// own folder with the 4 answers carried over, answers 6 more and is killed; with the fault cleared,
// run 3 is back in the configured folder and resumes with every answer run 2 saved (carried back,
// checked), and its hand-in sends them: the answer file the room received is read back.
struct TDiskFault {
    const char* name;
    const char* cause;
};

class RoomDiskFault : public RoomDisk, public ::testing::WithParamInterface<TDiskFault> {
protected:
    bool apply(bool on) {
        const std::string kind = GetParam().name;
        if (kind == "disk-full") return on ? fillDisk(data / "filler") > 0 : fs::remove(data / "filler");
        if (kind == "immutable") return setImmutable(data, on);
        std::string why;
        const bool ok = run({"/usr/bin/mount", "-o", on ? "remount,ro" : "remount,rw", data.string()}, why);
        EXPECT_TRUE(ok) << why;
        return ok;
    }
    fs::path journal() const { return tmp.path() / "journal.txt"; }
    fs::path resumed() const { return tmp.path() / "resumed.txt"; }
    void TearDown() override {
        if (HasFailure()) {
            for (size_t i = 0; i < earlier.size(); ++i)
                std::cout << "---- examinee output of run " << i + 1 << "\n" << earlier[i] << "\n";
            std::error_code ec;
            for (fs::recursive_directory_iterator it(room->root() / "ftp", ec), end; !ec && it != end;
                 it.increment(ec))
                std::cout << "ftp: " << it->path().string() << "\n";
        }
        RoomDisk::TearDown();
    }
    void startRun(int n, const std::vector<std::string>& extra) {
        std::error_code ec;
        if (fs::exists(tmp.path() / "examinee.out")) {
            earlier.push_back(child.Output());
            fs::rename(tmp.path() / "examinee.out",
                       tmp.path() / ("examinee." + std::to_string(n - 1) + ".out"), ec);
        }
        fs::remove(resumed(), ec);
        std::vector<std::string> argv = {"--journal", journal().string(), "--resumed", resumed().string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        start(true, argv);
    }
    // The first file below root whose path ends with tail (ignoring case).
    static fs::path findFile(const fs::path& root, const std::string& tail) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string path = it->path().generic_string();
            if (it->is_regular_file() && path.size() >= tail.size() &&
                qx::SameText(path.substr(path.size() - tail.size()), tail))
                return it->path();
        }
        return {};
    }
    std::vector<std::string> earlier;  // the output of the runs before
    int examAnswered() const {
        const auto lines = said("exam answered=");
        return lines.empty() ? -1 : std::atoi(lines.front().c_str());
    }
};

TEST_P(RoomDiskFault, AnswersSavedWhileTheFaultLastedAreKeptWhenItClearsAndHandedIn) {
    const std::string configured = data.string() + "/";
    // Run 1: four answers in the configured folder, then killed.
    startRun(1, {"--answer", "4"});
    ASSERT_TRUE(waitSaid("idle", 1, 150s)) << child.Output();
    ASSERT_EQ(answersOnDisk(), 4);
    child.Signal(SIGKILL);
    child.Stop();

    // Run 2 with the fault on: told, carried, six more answers in the own folder, killed.
    ASSERT_TRUE(apply(true));
    startRun(2, {"--answer", "6"});
    ASSERT_TRUE(waitSaid("idle", 1, 150s)) << child.Output();
    EXPECT_EQ(examAnswered(), 4) << "run 2 resumes with run 1's answers";
    const std::string switched = "数据目录 " + configured + " 不能使用（" + GetParam().cause + "），改用 ";
    EXPECT_TRUE(waitSaidContaining("window message:", switched, 1s))
        << ::testing::PrintToString(said("window message:"));
    EXPECT_TRUE(waitSaidContaining("window message:", "已从 " + configured + " 转移", 1s))
        << "the carry is told: " << ::testing::PrintToString(said("window message:"));
    const fs::path ownRecord = findFile(tmp.path() / "home", "/UpPath/" + who.stuno + "/Quest.qtx");
    ASSERT_FALSE(ownRecord.empty()) << "run 2 saved into the program's own folder";
    child.Signal(SIGKILL);
    child.Stop();
    // What run 2 left on disk (the answer being saved as it was killed may be missing).
    const int saved = answersIn(ownRecord);
    EXPECT_GT(saved, 4 + 3) << "run 2's answers are in the own folder";

    // Run 3 with the fault cleared: back in the configured folder with all ten, then handed in.
    ASSERT_TRUE(apply(false));
    startRun(3, {"--answer", "0", "--more", more().string()});
    ASSERT_TRUE(waitSaid("idle", 1, 150s)) << child.Output();
    EXPECT_GT(examAnswered(), 4) << "run 3 resumes with run 2's answers";
    for (const std::string& m : said("window message:"))
        EXPECT_EQ(m.find("不能使用"), std::string::npos) << "the configured folder is used again: " << m;
    EXPECT_TRUE(waitSaidContaining(
        "window message:",
        "使用数据目录 " + configured + "，最新作答在 " + ownRecord.parent_path().string() + "/，已从 ", 1s))
        << ::testing::PrintToString(said("window message:"));
    int checked = 0;
    const auto problems = CheckResumed(ReadJournal(journal()), ReadAnswers(resumed()), checked);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    EXPECT_GE(checked, 4 + 3);
    EXPECT_EQ(answersOnDisk(), saved) << "the newest record is back in the configured folder";
    std::ofstream(more(), std::ios::app) << "hand-in\n";
    ASSERT_TRUE(waitSaid("handed-in", 1, 180s)) << child.Output();
    // The answer file the hand-in sent, as the room's file server holds it.
    fs::path sent;
    for (const auto end = Clock::now() + 30s; sent.empty() && Clock::now() < end;
         std::this_thread::sleep_for(100ms))
        sent = findFile(room->root() / "ftp", "_answer.qtx");
    ASSERT_FALSE(sent.empty()) << "no answer file on the room's file server";
    EXPECT_EQ(answersIn(sent), saved) << sent;
    child.Stop();
    const std::string log = programLog();
    EXPECT_NE(log.find(qx::toAnsi("考生作答数据已从 " + ownRecord.parent_path().string() + "/ 转移到 " +
                                  (data / "UpPath" / who.stuno).string())),
              std::string::npos)
        << "the carry back is logged";
}

INSTANTIATE_TEST_SUITE_P(Faults, RoomDiskFault,
                         ::testing::Values(TDiskFault{"disk-full", "磁盘已满"},
                                           TDiskFault{"immutable", "目录不可写"},
                                           TDiskFault{"read-only", "目录不可写"}),
                         [](const ::testing::TestParamInfo<TDiskFault>& fault) {
                             std::string n = fault.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
}  // namespace qxtest
