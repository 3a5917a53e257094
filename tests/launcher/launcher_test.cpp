// The launcher with a stand-in client: private working folder, the files it carries, the exact
// argument vector and one-line form, ending a running client within bounds, the error texts, and
// one instance per user.
#include "launcher/launcher.h"
#include "launcher/run_once.h"

#include "base/durable_file.h"
#include "platform/process/processes.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <fstream>
#include <thread>

using namespace qx::launcher;
using qx::platform::FakeProcesses;
using qx::platform::ProcessInfo;

namespace {

// QCoreApplication keeps referring to argc and argv for as long as it lives, so they are static as
// well. The first call makes the object and later calls return the same one, which lets every
// SetUp call this.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "launcher_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);  // never torn down among the statics
    return *a;
}

struct RecordingUi : ILauncherUi {
    void MSG(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

// ASSERT_ macros need a function returning void, so a failed read is only recorded as a failure
// and the bytes are returned as they are.
std::string fakeClientBytes() {
    std::string bytes;
    EXPECT_TRUE(qx::ReadFileBytes(QX_BINARY_DIR "/bin/qx_fake_client", bytes));
    return bytes;
}

// lstat reports a link itself and not its target, so a link cannot pass for the folder it points
// to. A path that cannot be examined gives 0, which matches none of the expected modes. The mask
// keeps the setuid, setgid and sticky bits too, so equality with 0700 also shows those are clear.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A file that cannot be opened gives an empty list, so a missing record shows up as a plain
// mismatch in the comparison.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
}

// GoogleTest makes a new fixture object for each test, so each one has its own temporary folder,
// file bytes and message list. root is only a name at first: the folder does not exist until a
// test or the launcher makes it.
class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path().toStdString() + "/user/";
        // A name no other program of this user has, so that ending "the client" ends only ours.
        clientName = "qx_fake_client_" + std::to_string(::getpid());
        client = fakeClientBytes();
        paper = "PK\x03\x04 sample paper";
    }
    // Each entry gives a resource name, the file name to write and the bytes. The client goes out
    // under clientName, which is why the tests using this list also pass clientName to the form.
    std::vector<TEmbeddedFile> files() const {
        return {{"QVTMPRACTICE_EXE", clientName, client}, {"PTQPAPER", "data.tmp", paper}};
    }

    QTemporaryDir tmp;
    std::string root, clientName, client, paper;
    RecordingUi ui;
};

}  // namespace

TEST_F(Launcher, WritesItsFilesIntoAPrivateFolderAndStartsTheClient) {
    qx::platform::LinuxProcesses processes;
    TfrmMain form(files(), root, processes, ui, clientName);
    // back() on an empty vector is undefined, so the last log line is printed only if there is
    // one.
    ASSERT_TRUE(form.Run()) << (form.mmoLog.empty() ? "" : form.mmoLog.back());
    EXPECT_TRUE(ui.messages.empty());

    const std::string work = root + "qxtempp/";
    EXPECT_EQ(form.tmp_path2, work);
    // Nothing has made root before Run, so these modes are the ones the launcher sets itself: 0700
    // for both folders and the program, 0600 for the paper.
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(work), 0700u);
    EXPECT_EQ(modeOf(work + clientName), 0700u);
    EXPECT_EQ(modeOf(work + "data.tmp"), 0600u);
    std::string bytes;
    ASSERT_TRUE(qx::ReadFileBytes(work + "data.tmp", bytes));
    EXPECT_EQ(bytes, paper);

    const std::string record = work + "client_record.txt";
    for (int i = 0; i < 500 && ::access(record.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // getcwd gives no trailing slash, so the last character of work is cut off for the first line.
    // The second line is argv[0], the full path of the program.
    const std::vector<std::string> want = {"cwd=" + work.substr(0, work.size() - 1),
                                           work + clientName,
                                           "CallByExamStudent2",
                                           work + "data.tmp",
                                           "1",
                                           "1",
                                           "5",
                                           "2",
                                           "050",
                                           kModuleName,
                                           kExamProject};
    EXPECT_EQ(readLines(record), want);
}

TEST_F(Launcher, ParametersInTheirOneLineForm) {
    // The folder is joined directly to "data.tmp", so it must bring its own separator. In this
    // form the texts are quoted and the numbers are not, and two spaces follow the path; the
    // vector form below needs no quotes.
    EXPECT_EQ(QX_PracticeParams("C:\\T\\qxtempp\\", 5, "2", "050", "科目", "项目"),
              "CallByExamStudent2 \"C:\\T\\qxtempp\\data.tmp\"  1 1 5 \"2\" \"050\" \"科目\" \"项目\"");
    EXPECT_EQ(QX_PracticeArgs("/w/", 5, "2", "050", "科目", "项目"),
              (std::vector<std::string>{"CallByExamStudent2", "/w/data.tmp", "1", "1", "5", "2", "050",
                                        "科目", "项目"}));
}

TEST_F(Launcher, EndsARunningClientBeforeWritingAndStartsTheNewOne) {
    FakeProcesses processes;
    // Processes 41 and 43 differ only in the ".exe" ending and both count as the client; 42 must
    // be left alone.
    processes.processes = {{41, 1, "QVTMPractice", "QVTMPractice"},
                           {42, 1, "bash", "bash"},
                           {43, 1, "QVTMPractice.exe", "QVTMPractice.exe"}};
    std::vector<TEmbeddedFile> f = {{"QVTMPRACTICE_EXE", "QVTMPractice", "client"},
                                    {"PTQPAPER", "data.tmp", "paper"}};
    TfrmMain form(f, root, processes, ui);
    ASSERT_TRUE(form.Run());
    const std::string work = root + "qxtempp/";
    // Stops the test before the indexing below if fewer calls were recorded.
    ASSERT_GE(processes.calls.size(), 3u);
    EXPECT_EQ(processes.calls[0], "Terminate(41)");
    EXPECT_EQ(processes.calls[1], "Terminate(43)");
    // The fake records the arguments joined by spaces, then "|" and the working folder. Its place
    // after both Terminate calls shows that the old clients go first.
    EXPECT_EQ(processes.calls[2], "Start(" + work + "QVTMPractice CallByExamStudent2 " + work +
                                      "data.tmp 1 1 5 2 050 " + kModuleName + " " + kExamProject + "|" +
                                      work + ")");
    EXPECT_EQ(processes.calls.back(), "Detach(" + std::to_string(form.clientPid) + ")");
}

TEST_F(Launcher, ARealRunningClientIsEnded) {
    // An earlier client, started from elsewhere, still runs.
    const std::string old = tmp.path().toStdString() + "/old/";
    ASSERT_TRUE(QX_PrivateFolder(old));
    std::string error;
    ASSERT_TRUE(qx::WriteFileDurable(old + clientName, client, &error)) << error;
    ::chmod((old + clientName).c_str(), 0700);
    qx::platform::LinuxProcesses processes;
    // With "--wait" the client pauses for good, so it can only disappear by being ended. It is a
    // child of this test process and has to be reaped before it leaves the process list.
    const auto pid = processes.Start({old + clientName, "--wait"}, old, &error);
    ASSERT_TRUE(pid) << error;

    TfrmMain form(files(), root, processes, ui, clientName);
    ASSERT_TRUE(form.Run());
    EXPECT_EQ(processes.Wait(*pid, 5000).status,
              qx::platform::WaitStatus::Failed);  // already gone and reaped
    bool oldLeft = false;
    for (const ProcessInfo& p : processes.ListOwn()) oldLeft = oldLeft || p.pid == *pid;
    EXPECT_FALSE(oldLeft);
}

TEST_F(Launcher, AClientThatWillNotEndIsTriedABoundedNumberOfTimes) {
    FakeProcesses processes;
    processes.processes = {{41, 1, "QVTMPractice", "QVTMPractice"}};
    processes.unkillable = {41};
    EXPECT_FALSE(QX_KillProcess(processes, "QVTMPractice.exe"));
    // One matching process costs one Terminate call a round, so the number of calls equals the
    // number of rounds.
    EXPECT_EQ(processes.calls.size(), static_cast<size_t>(kKillRounds));
    processes.unkillable.clear();
    EXPECT_TRUE(QX_KillProcess(processes, "qvtmpractice"));
}

TEST_F(Launcher, KillingItsOwnNameEndsItsChildrenButNotItself) {
    FakeProcesses processes;
    processes.currentPid = 100;
    processes.currentExePath = "/opt/QVTMLauncher";
    // 100 is the caller itself and is spared. 101 has another name but 100 as its parent, so it is
    // ended as a child; 102 is another process with the same name.
    processes.processes = {{100, 1, "QVTMLauncher", "QVTMLauncher"},
                           {101, 100, "helper", "helper"},
                           {102, 1, "QVTMLauncher", "QVTMLauncher"}};
    EXPECT_TRUE(QX_KillProcess(processes, "QVTMLauncher"));
    EXPECT_EQ(processes.calls, (std::vector<std::string>{"Terminate(101)", "Terminate(102)"}));
}

// The blocks share root and ui, so messages pile up from one to the next. Only the first can
// expect exactly one message; the later ones look at the last.
TEST_F(Launcher, ErrorsAreShownWithTheirTexts) {
    {
        // The working folder is a link planted elsewhere: refused.
        ASSERT_TRUE(QX_PrivateFolder(root));
        QTemporaryDir elsewhere;
        ASSERT_EQ(::symlink(elsewhere.path().toStdString().c_str(), (root + "qxtempp").c_str()), 0);
        FakeProcesses processes;
        TfrmMain form(files(), root, processes, ui, clientName);
        EXPECT_FALSE(form.Run());
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0], "初始化出错：目录初始化失败");
        // An empty target shows that nothing was written through the link before the refusal.
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
        ::unlink((root + "qxtempp").c_str());
    }
    {
        FakeProcesses processes;
        processes.startFails = true;
        TfrmMain form(files(), root, processes, ui, clientName);
        EXPECT_FALSE(form.Run());
        EXPECT_EQ(ui.messages.back(), "启动练习失败");
    }
    {
        // Without the client among its files the launcher starts nothing, not even an old copy.
        FakeProcesses processes;
        TfrmMain form({{"PTQPAPER", "data.tmp", paper}}, root, processes, ui, clientName);
        EXPECT_FALSE(form.Run());
        EXPECT_EQ(ui.messages.back(), "启动练习失败");
        for (const std::string& c : processes.calls) EXPECT_EQ(c.find("Start("), std::string::npos);
    }
    {
        // A file that cannot be written: its name is a folder nobody can replace.
        FakeProcesses processes;
        ::unlink((root + "qxtempp/data.tmp").c_str());
        // The inner folder x keeps data.tmp from being empty, so a file cannot be renamed over it.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root + "qxtempp/data.tmp/x")));
        TfrmMain form(files(), root, processes, ui, clientName);
        EXPECT_FALSE(form.Run());
        // rfind with position 0 matches only at the start, so the reason after the file name may
        // be any text.
        EXPECT_EQ(ui.messages.back().rfind("初始化出错：data.tmp: ", 0), 0u) << ui.messages.back();
    }
}

TEST_F(Launcher, PrivateFolderIsMadeOrRepairedAndOtherwiseRefused) {
    // Missing parents are made too, each with mode 0700.
    ASSERT_TRUE(QX_PrivateFolder(root + "a/b/"));
    EXPECT_EQ(modeOf(root + "a"), 0700u);
    EXPECT_EQ(modeOf(root + "a/b"), 0700u);
    ::chmod((root + "a/b").c_str(), 0777);
    EXPECT_TRUE(QX_PrivateFolder(root + "a/b/"));
    EXPECT_EQ(modeOf(root + "a/b"), 0700u);
    std::ofstream(root + "file") << "x";
    std::string why;
    // A regular file in the folder's place is refused, and so is a path that is not absolute.
    EXPECT_FALSE(QX_PrivateFolder(root + "file/", &why));
    EXPECT_FALSE(QX_PrivateFolder("relative/", &why));
}

TEST_F(Launcher, ASecondLauncherAsksTheFirstToRaiseAndWritesNothing) {
    ASSERT_TRUE(QX_PrivateFolder(root));
    int raised = 0;
    TRunOnce first(root);
    // AppHasRun returns false to the launcher that becomes the first and keeps its callback for
    // later ones; a later launcher gets true.
    ASSERT_FALSE(first.AppHasRun([&] { ++raised; }));

    TRunOnce second(root);
    EXPECT_TRUE(second.AppHasRun([] {}));
    // The callback needs the event loop, which qWaitFor runs until the count is 1 or 60 seconds
    // have passed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised == 1; }, 60000));
    EXPECT_FALSE(QDir(QString::fromStdString(root + "qxtempp")).exists());

    // first still exists here, so it is this call and not its destructor that lets a third
    // launcher become the first.
    first.FreeMapFile();
    TRunOnce third(root);
    EXPECT_FALSE(third.AppHasRun([] {}));
}

TEST_F(Launcher, TheFirstLauncherAnswersWhileItWritesItsFiles) {
    ASSERT_TRUE(QX_PrivateFolder(root));
    int raised = 0;
    TRunOnce first(root);
    ASSERT_FALSE(first.AppHasRun([&] { ++raised; }));
    // The second launcher comes while the first is busy and has not looked at its events yet.
    std::thread second([&] {
        TRunOnce other(root);
        EXPECT_TRUE(other.AppHasRun([] {}));
    });
    // Joining before any events are processed shows that the second launcher gets its answer
    // without the first one's event loop.
    second.join();
    FakeProcesses processes;
    TfrmMain form(files(), root, processes, ui, clientName);
    // Gives Run a way to handle Qt events during its work; the wait below takes care of any
    // request still pending.
    form.processEvents = [] { QCoreApplication::processEvents(); };
    ASSERT_TRUE(form.Run());
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised == 1; }, 60000));
}

// The built launcher carries the answer-folder validation file, which the client copies into a
// real answer folder it prepares; it is written out with the client's other files.
TEST(ShippedLauncher, CarriesTheAnswerFolderValidationFile) {
    std::string launcher, validate;
    ASSERT_TRUE(qx::ReadFileBytes(QX_BINARY_DIR "/bin/QVTMLauncher", launcher));
    ASSERT_TRUE(qx::ReadFileBytes(QX_SOURCE_DIR "/share/client/validate.bin", validate));
    // An empty string is found in any text, so without this check the search below could pass
    // without proving anything.
    ASSERT_FALSE(validate.empty());
    EXPECT_NE(launcher.find(validate), std::string::npos);
}
