// The start-up's font worker: which files it reads ahead, that nothing it does changes the faces the
// windows get, and that the GUI thread never waits for its file reading.
#include "theme/font_warm_up.h"
#include "platform/system/file_read_ahead.h"
#include "theme/theme.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// What the windows get from the theme's font set-up: the substitution table and, for each of the
// system's font names, the face Qt resolves and the faces Han and Latin text are drawn with.
std::string describeFonts() {
    std::string out;
    QStringList families = QFont::substitutions();
    families.sort();
    for (const QString& f : families)
        out += f.toStdString() + " -> " + QFont::substitutes(f).join(',').toStdString() + "\n";
    const QString han = QString::fromUtf8("门说复骨直考试");
    for (const char* name : {"宋体", "微软雅黑", "楷体", "Tahoma", "Arial"}) {
        for (const bool bold : {false, true}) {
            QFont font(QString::fromUtf8(name), 12);
            font.setBold(bold);
            out += std::string(name) + (bold ? " bold: " : ": ") + QFontInfo(font).family().toStdString();
            QTextLayout layout(QStringLiteral("Ab") + han, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            // Qt lists the runs in no fixed order and a family's name in the case it was asked by.
            std::set<std::string> drawn;
            for (const QGlyphRun& run : layout.glyphRuns())
                drawn.insert(run.rawFont().familyName().toLower().toStdString());
            for (const std::string& f : drawn) out += " | " + f;
            out += "\n";
        }
    }
    return out;
}

// A run of this program on its own, the output of the child test below.
std::string runChild(const char* withWorker) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path out =
        fs::temp_directory_path() / ("font_warm_up_test." + std::to_string(::getpid()) + withWorker);
    std::vector<std::string> envs = {std::string("QX_FONT_WARM_UP_CHILD=") + withWorker,
                                     "QX_FONT_WARM_UP_OUT=" + out.string(), "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) envs.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=FontWarmUpChild.*";
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return "(not started)";
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    fs::remove(out, ec);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(child failed)\n" + text;
    return text;
}

// The child: the theme's set-up as the client makes it, with the worker started before the
// application object (as early as it can be) or without it.
TEST(FontWarmUpChild, DescribesTheFontsTheWindowsGet) {
    const char* mode = std::getenv("QX_FONT_WARM_UP_CHILD");
    const char* outName = std::getenv("QX_FONT_WARM_UP_OUT");
    if (!mode || !outName)
        GTEST_SKIP() << "runs as a child of FontWarmUp.WindowsGetTheSameFacesWithAndWithoutTheWorker";
    qx::TFontWarmUp warmUp;
    if (std::string(mode) == "with") warmUp.Start();
    static int argc = 1;
    static char name[] = "font_warm_up_child";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);  // never destroyed, as in the other theme tests
    (void)app;
    qx::InstallCjkFontSubstitutions();
    const std::string text = describeFonts();
    warmUp.Wait();
    std::ofstream(outName) << text;
}

TEST(FontWarmUp, WindowsGetTheSameFacesWithAndWithoutTheWorker) {
    const std::string without = runChild("without");
    const std::string with = runChild("with");
    EXPECT_NE(without.find("宋体 -> "), std::string::npos) << without;  // the table was made at all
    EXPECT_EQ(with, without);
}

// A read-ahead that records its calls and, when asked, holds the worker inside the first one.
struct TRecordingReadAhead {
    struct TCall {
        std::string file;
        std::uint64_t offset, length;
    };
    std::mutex m;
    std::condition_variable cv;
    std::vector<TCall> calls;
    bool hold = false, entered = false, released = false;
    bool fail = false;

    qx::TFontWarmUp::TReadAhead func() {
        return
            [this](const std::string& file, std::uint64_t offset, std::uint64_t length, std::string* error) {
                std::unique_lock<std::mutex> lock(m);
                calls.push_back({file, offset, length});
                entered = true;
                cv.notify_all();
                if (hold) cv.wait(lock, [this] { return released; });
                if (fail) *error = file + ": refused";
                return !fail;
            };
    }
    // The files asked for, each once, in the order first asked.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const TCall& c : calls)
            if (std::find(out.begin(), out.end(), c.file) == out.end()) out.push_back(c.file);
        return out;
    }
    void waitEntered() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return entered; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    }
};

TEST(FontWarmUp, ReadsEachFaceFileOnceInOrderAndSkipsWhatIsNotInstalled) {
    struct Case {
        const char* what;
        std::vector<qx::TWarmFace> faces;
        bool fail;
        size_t files;  // files read ahead (or tried, when the read-ahead fails)
    };
    const std::vector<Case> cases = {
        {"a family fontconfig does not have, then the generic sans",
         {{{"No Such Family QX"}, false}, {{"sans-serif"}, false}},
         false,
         1},
        {"only missing families", {{{"No Such Family QX", "Nor This One QX"}, true}}, false, 0},
        {"the same face asked twice", {{{"sans-serif"}, false}, {{"sans-serif"}, false}}, false, 1},
        {"a read-ahead the kernel refuses", {{{"sans-serif"}, false}}, true, 1},
    };
    for (const Case& c : cases) {
        TRecordingReadAhead rec;
        rec.fail = c.fail;
        qx::TFontWarmUp warmUp(c.faces, rec.func());
        warmUp.Start();
        warmUp.Start();  // a second start does nothing, before the end
        warmUp.Wait();
        warmUp.Start();  // and after it
        warmUp.Wait();
        EXPECT_EQ(rec.files().size(), c.files) << c.what;
        for (const std::string& f : rec.files()) EXPECT_TRUE(fs::is_regular_file(f)) << c.what << ": " << f;
        if (c.fail) {
            EXPECT_TRUE(warmUp.FilesReadAhead().empty()) << c.what;
            EXPECT_EQ(rec.calls.size(), c.files) << c.what << ": a refused file is not asked again";
            EXPECT_EQ(warmUp.Errors().size(), c.files) << c.what;
        } else {
            EXPECT_EQ(warmUp.FilesReadAhead(), rec.files()) << c.what;
            EXPECT_TRUE(warmUp.Errors().empty()) << c.what;
        }
    }
}

// Each file whole, in the order the windows open them: the splash's bold Han title first.
TEST(FontWarmUp, ReadsEachFileWholeInTheOrderTheWindowsOpenThem) {
    TRecordingReadAhead rec;
    qx::TFontWarmUp warmUp(qx::QX_StartUpFaces(), rec.func());
    warmUp.Start();
    warmUp.Wait();
    const std::vector<std::string> files = warmUp.FilesReadAhead();
    if (files.empty()) GTEST_SKIP() << "no font of the theme installed";
    EXPECT_EQ(rec.files(), files);
    for (const auto& c : rec.calls) {
        EXPECT_EQ(c.offset, 0u) << c.file;
        EXPECT_EQ(c.length, 0u) << c.file;  // to its end
    }
    qx::TFontWarmUp first({qx::QX_StartUpFaces().front()}, [](const std::string&, std::uint64_t,
                                                              std::uint64_t, std::string*) { return true; });
    first.Start();
    first.Wait();
    if (!first.FilesReadAhead().empty()) {
        EXPECT_EQ(files.front(), first.FilesReadAhead().front());
    }
}

// The GUI thread's first fontconfig call waits at most for fontconfig's own set-up, never for the
// worker's file reading; and a worker stopped while it reads a file reads no further one.
TEST(FontWarmUp, TheGuiThreadNeverWaitsForTheFileReadingAndAStopEndsIt) {
    TRecordingReadAhead rec;
    rec.hold = true;
    {
        qx::TFontWarmUp warmUp({{{"sans-serif"}, false}, {{"sans-serif"}, true}, {{"serif"}, false}},
                               rec.func());
        warmUp.Start();
        rec.waitEntered();          // the worker is inside its first file, held there
        qx::QX_EnsureFontConfig();  // returns although the worker is still held
        warmUp.Stop();
        rec.release();
    }  // joined: the worker ended with that file
    EXPECT_EQ(rec.files().size(), 1u);
}

TEST(FileReadAhead, QueuesAnExistingFileAndReportsAMissingOne) {
    const fs::path dir = fs::temp_directory_path() / ("file_read_ahead_test." + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "a.bin") << std::string(100000, 'x');
    std::string error;
    EXPECT_TRUE(qx::platform::ReadAheadFile((dir / "a.bin").string(), &error)) << error;
    EXPECT_FALSE(qx::platform::ReadAheadFile((dir / "missing.bin").string(), &error));
    EXPECT_NE(error.find("missing.bin"), std::string::npos) << error;
    fs::remove_all(dir);
}

}  // namespace
