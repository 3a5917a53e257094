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
#include "files/answers/answer_records.h"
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

// Runs of one examinee over a fault of the data folder that is applied and cleared (the disk
// filled, unless a test names another).
class RoomDiskRuns : public RoomDisk {
protected:
    TDiskFault fault{"disk-full", "磁盘已满"};
    bool apply(bool on) {
        const std::string kind = fault.name;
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
    // Starts run n of the examinee with a journal and the resumed answers (and the extra arguments).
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
    // The examinee hands the paper in; sent: the answer file the hand-in sent, as the room's file
    // server holds it.
    void handIn(fs::path& sent) {
        std::ofstream(more(), std::ios::app) << "hand-in\n";
        ASSERT_TRUE(waitSaid("handed-in", 1, 180s)) << child.Output();
        for (const auto end = Clock::now() + 30s; sent.empty() && Clock::now() < end;
             std::this_thread::sleep_for(100ms))
            sent = findFile(room->root() / "ftp", "_answer.qtx");
        ASSERT_FALSE(sent.empty()) << "no answer file on the room's file server";
    }
    // Run 1 answers four questions in the configured folder and is killed; betweenRuns runs; with
    // the fault on, run 2 resumes in the program's own folder, answers six more and is killed; the
    // fault is cleared. The own folder's latest record (empty when a step failed, and the test
    // failed with it).
    fs::path runOneAndTwo(const std::function<void()>& betweenRuns = {}) {
        startRun(1, {"--answer", "4"});
        if (!waitSaid("idle", 1, 150s)) {
            ADD_FAILURE() << "run 1 answers";
            return {};
        }
        child.Signal(SIGKILL);
        child.Stop();
        if (betweenRuns) betweenRuns();
        if (!apply(true)) {
            ADD_FAILURE() << "the fault is applied";
            return {};
        }
        startRun(2, {"--answer", "6"});
        if (!waitSaid("idle", 1, 150s)) {
            ADD_FAILURE() << "run 2 answers";
            return {};
        }
        child.Signal(SIGKILL);
        child.Stop();
        const fs::path own = findFile(tmp.path() / "home", "/UpPath/" + who.stuno + "/Quest.qtx");
        if (own.empty()) ADD_FAILURE() << "run 2 saved into the program's own folder";
        if (!apply(false)) ADD_FAILURE() << "the fault clears";
        return own;
    }
    fs::path configuredWork() const { return data / "UpPath" / who.stuno; }
    // The answer records (latest, state and their backups) of an examinee folder that are there.
    std::vector<fs::path> recordsIn(const fs::path& folder) const {
        std::vector<fs::path> out;
        for (const std::string& name : qx::AnswerRecordNames(".qtx"))
            if (fs::exists(folder / name)) out.push_back(folder / name);
        return out;
    }
    std::vector<std::string> earlier;  // the output of the runs before
    int examAnswered() const {
        const auto lines = said("exam answered=");
        return lines.empty() ? -1 : std::atoi(lines.front().c_str());
    }
};

// What the runs below read and change on disk.
namespace carry {

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

// Every regular file below folder: relative path -> bytes (empty when there is no folder).
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            out[fs::relative(it->path(), folder).generic_string()] = readBytes(it->path());
    return out;
}

// Flips one bit inside the stored record's header (the sizes stay as they were).
bool flipHeaderByte(const fs::path& record) {
    std::string bytes = readBytes(record);
    if (bytes.size() < 80) return false;
    bytes[14] = static_cast<char>(bytes[14] ^ 0x10);
    return writeBytes(record, bytes);
}

// Writes a record's running index anew and seals it again under key, as a save with that counter
// would have.
bool setRecordIndex(const fs::path& record, uint16_t index, const std::string& key) {
    std::string plain = readBytes(record);
    qx::TAnswerResult::EnOrDeStream(plain);
    if (plain.size() < 80) return false;
    const size_t trailer = plain.size() - 5;
    const uint32_t dataSize = static_cast<uint8_t>(plain[trailer]) |
                              static_cast<uint8_t>(plain[trailer + 1]) << 8 |
                              static_cast<uint8_t>(plain[trailer + 2]) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(plain[trailer + 3])) << 24;
    if (dataSize + 32 + 5 != plain.size()) return false;
    plain[12] = static_cast<char>(index & 0xFF);
    plain[13] = static_cast<char>(index >> 8);
    const qx::TAnswerResult sealer(key);
    plain.replace(dataSize, 32, sealer.GenStreamMd5(std::string_view(plain).substr(0, dataSize)));
    qx::TAnswerResult::EnOrDeStream(plain);
    return writeBytes(record, plain);
}

// The running index of a record's bytes whose digest checks under key (-1 otherwise).
int indexOf(const std::string& bytes, const std::string& key) {
    const auto header = qx::CheckedRecordHeader(bytes, key);
    return header ? header->FileIndex : -1;
}
int recordIndex(const fs::path& record, const std::string& key) { return indexOf(readBytes(record), key); }

}  // namespace carry

class RoomDiskFault : public RoomDiskRuns, public ::testing::WithParamInterface<TDiskFault> {
protected:
    void SetUp() override {
        fault = GetParam();
        RoomDiskRuns::SetUp();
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
    const std::string switched = "数据目录 " + configured + " 不能使用（" + fault.cause + "），改用 ";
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
    fs::path sent;
    ASSERT_NO_FATAL_FAILURE(handIn(sent));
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

// Run 2's records in the own folder are damaged (one header byte flipped, the sizes intact): run 3
// goes on from the configured folder's intact work and says the own folder's records fail their
// check; every record that checked before run 3 is still on disk and checks, the damaged ones are
// still there too.
TEST_F(RoomDiskRuns, DamagedRecordsOfTheOwnFolderNeverReplaceTheConfiguredFoldersIntactWork) {
    const fs::path ownRecord = runOneAndTwo();
    ASSERT_FALSE(ownRecord.empty());
    const fs::path ownWork = ownRecord.parent_path();
    for (const fs::path& record : recordsIn(ownWork)) ASSERT_TRUE(carry::flipHeaderByte(record)) << record;
    std::vector<fs::path> intact;
    for (const fs::path& folder : {configuredWork(), ownWork})
        for (const auto& [rel, bytes] : carry::filesBelow(folder))
            if (carry::recordIndex(folder / rel, room->spareValue()) >= 0) intact.push_back(folder / rel);
    ASSERT_FALSE(recordsIn(configuredWork()).empty());
    const auto damaged = carry::filesBelow(ownWork);

    startRun(3, {"--answer", "0", "--more", more().string()});
    ASSERT_TRUE(waitSaid("idle", 1, 150s)) << "run 3 goes on from the configured folder";
    EXPECT_EQ(examAnswered(), 4) << "run 1's answers, the intact work";
    EXPECT_TRUE(waitSaidContaining("window message:",
                                   "最新作答在 " + configuredWork().string() + "/，无需转移；" +
                                       ownWork.string() + "/ 的作答记录不能通过校验，未使用",
                                   1s))
        << ::testing::PrintToString(said("window message:"));
    child.Stop();
    for (const fs::path& record : intact)
        EXPECT_GE(carry::recordIndex(record, room->spareValue()), 0) << record << " is on disk and checks";
    EXPECT_EQ(carry::filesBelow(ownWork), damaged) << "nothing of the own folder is changed or deleted";
}

// The configured folder's records stand at running index 65535 when the fault comes: run 2 goes on
// in the own folder across the wrap (0, 1, ...), and run 3 takes run 2's work, resumes it and hands
// it in.
TEST_F(RoomDiskRuns, RunTwosWorkPastTheIndexWrapIsResumedAndHandedIn) {
    const fs::path ownRecord = runOneAndTwo([this] {
        // Every record moved by the same step, so that the latest one stands at 65535 and the
        // records keep their order.
        const int latest = carry::recordIndex(configuredWork() / "Quest.qtx", room->spareValue());
        ASSERT_GE(latest, 0);
        for (const fs::path& record : recordsIn(configuredWork())) {
            const int index = carry::recordIndex(record, room->spareValue());
            EXPECT_TRUE(index >= 0 &&
                        carry::setRecordIndex(record, static_cast<uint16_t>(index + 65535 - latest),
                                              room->spareValue()))
                << record;
        }
    });
    ASSERT_FALSE(ownRecord.empty());
    const int ownIndex = carry::recordIndex(ownRecord, room->spareValue());
    ASSERT_GE(ownIndex, 0);
    ASSERT_LT(ownIndex, 100) << "run 2's index wrapped";
    EXPECT_EQ(carry::recordIndex(configuredWork() / "Quest.qtx", room->spareValue()), 65535);
    const int saved = answersIn(ownRecord);
    ASSERT_GT(saved, 4 + 3);

    startRun(3, {"--answer", "0", "--more", more().string()});
    ASSERT_TRUE(waitSaid("idle", 1, 150s)) << child.Output();
    EXPECT_GE(examAnswered(), saved) << "run 3 resumes with run 2's answers";
    int checked = 0;
    const auto problems = CheckResumed(ReadJournal(journal()), ReadAnswers(resumed()), checked);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    EXPECT_GE(checked, 4 + 3);
    fs::path sent;
    ASSERT_NO_FATAL_FAILURE(handIn(sent));
    EXPECT_GE(answersIn(sent), saved) << sent;
}

// Both folders hold work of their own: the configured folder's is newer (by two saves) and other
// than run 2's in the own folder. The start takes the newer one and names the folder whose work it
// does not use, on screen and in the log; that work stays where it is.
TEST_F(RoomDiskRuns, WorkLeftInTheFolderNotUsedIsNamed) {
    const fs::path ownRecord = runOneAndTwo();
    ASSERT_FALSE(ownRecord.empty());
    const fs::path ownWork = ownRecord.parent_path();
    // The own folder's newest running index, of whichever record holds it.
    int ownIndex = -1;
    for (const fs::path& record : recordsIn(ownWork)) {
        const int index = carry::recordIndex(record, room->spareValue());
        if (index >= 0 && (ownIndex < 0 ||
                           qx::FileIndexAhead(static_cast<uint16_t>(index), static_cast<uint16_t>(ownIndex))))
            ownIndex = index;
    }
    ASSERT_GE(ownIndex, 0);
    ASSERT_TRUE(carry::setRecordIndex(configuredWork() / "Quest.qtx", static_cast<uint16_t>(ownIndex + 2),
                                      room->spareValue()));
    const auto ownBefore = carry::filesBelow(ownWork);

    startRun(3, {"--answer", "0", "--more", more().string()});
    ASSERT_TRUE(waitSaid("idle", 1, 150s)) << child.Output();
    EXPECT_EQ(examAnswered(), 4) << "the configured folder's newer record";
    const std::string told =
        ownWork.string() + "/ 另有作答（记录编号" + std::to_string(ownIndex) + "），未使用";
    EXPECT_TRUE(waitSaidContaining("window message:", told, 1s))
        << ::testing::PrintToString(said("window message:"));
    child.Stop();
    EXPECT_NE(programLog().find(qx::toAnsi(told)), std::string::npos) << "the log names it too";
    EXPECT_EQ(carry::filesBelow(ownWork), ownBefore) << "the work not used stays where it is";
}

// Copies a folder with its files' times (the carry compares times).
void copyTreeWithTimes(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path target = to / fs::relative(it->path(), from);
        if (it->is_directory()) {
            fs::create_directories(target);
        } else if (it->is_regular_file()) {
            fs::create_directories(target.parent_path());
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
            fs::last_write_time(target, fs::last_write_time(it->path()));
        }
    }
}

// Run 3 carries run 2's work back into the configured folder and is killed under strace at every
// file the carry writes (as its data is flushed) and at every rename of its folders. Each start
// after a kill finds what the kill left and is itself killed at the next point, until one carries
// to the end; each kill leaves the configured folder as it was, or holding the newest work whole
// (or that whole new folder beside it, for the next start to put in place). The start after the
// last kill resumes every answer of run 2, and every record and history file of the newest work
// is in the configured folder.
TEST_F(RoomDiskRuns, AKillAtEveryFileOfACarryLeavesTheOldWorkOrTheNewWholeAndLosesNothing) {
    const std::string strace = "/usr/bin/strace";
    if (!fs::exists(strace)) GTEST_SKIP() << "strace is not installed: no kill can be injected";
    const fs::path ownRecord = runOneAndTwo();
    ASSERT_FALSE(ownRecord.empty());
    const fs::path ownWork = ownRecord.parent_path(), ownData = ownWork.parent_path().parent_path();
    const int saved = answersIn(ownRecord);
    ASSERT_GT(saved, 4 + 3);
    // The carry's folders: the examinee folder and the work folder, configured and own.
    const std::vector<std::pair<fs::path, fs::path>> kinds = {{configuredWork(), ownWork},
                                                              {data / who.stuno, ownData / who.stuno}};
    const auto beside = [](const fs::path& folder, const char* what) {
        return folder.parent_path() / ("." + folder.filename().string() + what);
    };
    // Every file a carry may write, in place or in its new folder beside the old one.
    std::vector<std::string> written;
    for (const auto& [configured, own] : kinds) {
        std::map<std::string, std::string> both = carry::filesBelow(configured);
        for (const auto& [rel, bytes] : carry::filesBelow(own)) both[rel] = bytes;
        for (const auto& [rel, bytes] : both) {
            written.push_back((configured / rel).string());
            written.push_back((beside(configured, ".carrying") / rel).string());
        }
    }
    const auto oldWork = carry::filesBelow(configuredWork());
    const auto newest = carry::filesBelow(ownWork);
    const fs::path snapshot = tmp.path() / "before-run-3";
    for (size_t i = 0; i < kinds.size(); ++i) copyTreeWithTimes(kinds[i].first, snapshot / std::to_string(i));
    for (size_t i = 0; i < kinds.size(); ++i)
        copyTreeWithTimes(kinds[i].second, snapshot / ("own" + std::to_string(i)));
    // Both folders as run 2 left them (a carry to the end moves its source to a backup).
    const auto restore = [&] {
        for (size_t i = 0; i < kinds.size(); ++i) {
            for (const fs::path& f : {kinds[i].first, beside(kinds[i].first, ".carrying"),
                                      beside(kinds[i].first, ".carried"), kinds[i].second})
                fs::remove_all(f);
            copyTreeWithTimes(snapshot / std::to_string(i), kinds[i].first);
            copyTreeWithTimes(snapshot / ("own" + std::to_string(i)), kinds[i].second);
        }
    };
    // The configured folder holds the old work as it was, or every file of the newest work.
    const auto settled = [&] {
        fs::path folder = configuredWork();
        if (!fs::exists(folder)) folder = beside(folder, ".carried");
        const auto now = carry::filesBelow(folder);
        if (now == oldWork) return;
        for (const auto& [rel, bytes] : newest) {
            const auto there = now.find(rel);
            // A record the start saved again once the carry was done is newer than the carried one.
            const int carried =
                rel.find('/') == std::string::npos ? carry::indexOf(bytes, room->spareValue()) : -1;
            if (carried >= 0 && there != now.end()) {
                const int index = carry::recordIndex(folder / rel, room->spareValue());
                EXPECT_TRUE(index == carried ||
                            (index >= 0 && qx::FileIndexAhead(static_cast<uint16_t>(index),
                                                              static_cast<uint16_t>(carried))))
                    << folder << " holds an older record than the newest work's: " << rel;
                continue;
            }
            EXPECT_TRUE(there != now.end() && there->second == bytes)
                << folder << " is neither the old work nor the new work whole: " << rel;
        }
    };
    // One start of the examinee, killed by strace at the point's system call (none: a plain
    // start); true when it was killed before its exam window showed.
    int run = 3;
    const fs::path traced = tmp.path() / "strace.out";
    std::function<bool(const std::string&, const std::vector<std::string>&, int)> startKilledAt;
    const auto startKilledAt_plain = [&] { startKilledAt("", {}, 0); };
    startKilledAt = [&](const std::string& syscalls, const std::vector<std::string>& paths, int when) {
        child.Stop();
        std::vector<std::string> argv;
        if (!syscalls.empty()) {
            argv = {strace, "-f", "-q", "-o", traced.string(), "-e", "trace=" + syscalls};
            for (const std::string& path : paths) argv.insert(argv.end(), {"-P", path});
            argv.insert(argv.end(),
                        {"-e", "inject=" + syscalls + ":signal=KILL:when=" + std::to_string(when), "--"});
        }
        const auto examinee =
            RoomExamineeArgv(*room, who,
                             {"--journal", journal().string(), "--resumed", resumed().string(), "--answer",
                              "0", "--more", more().string()});
        argv.insert(argv.end(), examinee.begin(), examinee.end());
        if (fs::exists(tmp.path() / "examinee.out")) {
            earlier.push_back(child.Output());
            fs::rename(tmp.path() / "examinee.out",
                       tmp.path() / ("examinee." + std::to_string(run - 1) + ".out"));
        }
        ++run;
        fs::remove(traced);
        EXPECT_TRUE(child.Start(argv, (tmp.path() / "examinee.out").string(), env)) << child.error();
        // strace says so, or ends as the examinee did (by the signal) when nothing else it follows
        // is left.
        int ended = 0;
        const auto killed = [&] {
            return carry::readBytes(traced).find("+++ killed by SIGKILL") != std::string::npos ||
                   ended == 128 + SIGKILL;
        };
        for (const auto end = Clock::now() + 150s; Clock::now() < end && !killed();
             std::this_thread::sleep_for(50ms)) {
            if (!child.Running()) {
                ended = child.Wait(1s);
                break;
            }
            if (!said("idle").empty()) break;
        }
        // The start's line about the work is shown once the carry is done: a kill before it is a
        // kill in the carry; after it, the start goes on (a plain one is made in its place).
        bool toldCarry = false;
        for (const std::string& line : said("window message:"))
            toldCarry = toldCarry || line.find("考生作答数据：") != std::string::npos;
        std::cout << "point " << syscalls << " #" << when << ": " << (killed() ? "killed" : "not killed")
                  << (toldCarry ? " after the carry" : "") << "\n";
        if (!killed()) return false;
        child.Stop();
        if (!toldCarry) return true;
        startKilledAt_plain();
        return false;
    };
    // The start that carries to the end resumes every answer of run 2.
    const auto resumesAll = [&](const std::string& when) {
        EXPECT_TRUE(waitSaid("idle", 1, 150s)) << when << ": " << child.Output();
        EXPECT_GE(examAnswered(), saved) << when << ": the start resumes every answer of run 2";
        int checked = 0;
        const auto problems = CheckResumed(ReadJournal(journal()), ReadAnswers(resumed()), checked);
        EXPECT_TRUE(problems.empty()) << when << ": " << ::testing::PrintToString(problems);
        for (const std::string& line : said("window message:")) std::cout << "told: " << line << "\n";
        child.Stop();
    };
    const std::string renames = "rename,renameat,renameat2";
    const std::string carried = beside(configuredWork(), ".carried").string();

    // Killed at every file of the carry, each start after the first finding what the one before left.
    int kills = 0;
    bool done = false;
    for (int n = 1; n <= static_cast<int>(written.size()) && !done && !HasFailure(); ++n) {
        SCOPED_TRACE("killed at the flush of file " + std::to_string(n) + " of the carry");
        if (startKilledAt("fsync,fdatasync", written, n)) {
            ++kills;
            settled();
        } else {
            done = true;
            resumesAll("the start after the last kill at a file");
        }
    }
    EXPECT_TRUE(done) << "a start carries to the end";
    // Again from run 2's end: killed as the new folder is finished, as the old one is set aside, and
    // between that and putting the new one in its place; then a start completes it.
    restore();
    // (A path matches as a rename's source: the new folder as it is finished, the old folder as it
    // is set aside, the finished one as it takes the old one's place.)
    for (const auto& [path, when] :
         std::vector<std::pair<std::string, int>>{{beside(configuredWork(), ".carrying").string(), 1},
                                                  {configuredWork().string(), 1},
                                                  {carried, 1}}) {
        SCOPED_TRACE("killed at the rename of " + path);
        if (startKilledAt(renames, {path}, when)) {
            ++kills;
        } else {
            ADD_FAILURE() << "the carry never renamed it";
        }
        settled();
    }
    startKilledAt("", {}, 0);
    resumesAll("the start after the kills at the renames");
    std::cout << "kills in the carry: " << kills << " of " << written.size() / 2 << " files\n";
    EXPECT_GT(kills, 3) << "the kills landed in the carry";
    const auto now = carry::filesBelow(configuredWork());
    for (const auto& [rel, bytes] : newest) {
        const auto there = now.find(rel);
        EXPECT_TRUE(there != now.end()) << rel << " of the newest work is missing";
        // The records the last start saved again are newer; every other file is the newest work's.
        const bool record =
            rel.find('/') == std::string::npos && carry::indexOf(bytes, room->spareValue()) >= 0;
        if (there != now.end() && !record) {
            EXPECT_EQ(there->second, bytes) << rel;
        }
    }
}

}  // namespace
}  // namespace qxtest
