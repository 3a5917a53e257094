/*
 * Gives one practice run a throw-away folder as its user home, puts recording fakes and a
 * skippable clock into the process-wide platform slots, and starts the client there. SetUpEnv
 * comes first, since RunPractice passes on the paper path it fills in. TearDownEnv must run before
 * the object goes, because the slots and the quit hook point into it.
 */
#include "startup/examwin/support/practice_env.h"

#include "base/clock.h"
#include "common/process_services.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "platform/process/instance_lock.h"
#include "session/msgbox/qt_message_presenter.h"
#include "startup/client_run.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace qxtest {

namespace fs = std::filesystem;

void TPracticeWalkEnv::SetUpEnv(const std::string& package) {
    // mkdtemp overwrites the XXXXXX in the string itself, so dir takes the name only after the
    // call has succeeded.
    std::string tmpl = (fs::temp_directory_path() / "qxwalk.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    // Everything the client writes for the user stays in this folder.
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        fs::create_directories(dir / v);
        // Owner-only access is what the XDG rules demand of the runtime folder; replace drops
        // whatever the umask had left.
        fs::permissions(dir / v, fs::perms::owner_all, fs::perm_options::replace);
        setenv(v, (dir / v).c_str(), 1);
    }
    // The program folder as the launcher writes it: the client, its pages and pictures.
    program = dir / "program";
    fs::create_directories(program);
    for (const char* f : {"kcgz.mht", "czzn.mht"})
        fs::copy_file(fs::path(QX_SOURCE_DIR) / "share/client" / f, program / f);
    // These are copied only if the build made them, while a missing kcgz.mht or czzn.mht above
    // throws.
    for (const char* f : {"ProtocolDef.mht", "SYLarger.gif", "HasKS.gif"})
        if (fs::exists(fs::path(QX_BINARY_DIR) / "share/client" / f))
            fs::copy_file(fs::path(QX_BINARY_DIR) / "share/client" / f, program / f);
    paper = dir / "qxtempp" / "data.tmp";
    fs::create_directories(paper.parent_path());
    fs::copy_file(fs::path(QX_BINARY_DIR) / "share/sample" / package, paper);

    processes.currentExePath = (program / "QVTMPractice").string();
    qx::platform::SetProcesses(&processes);
    qx::platform::SetLockDown(&lockDown);
    qx::platform::SetHotKeys(&hotKeys);
    ims.methods = {{"pinyin", "拼音", "zh_CN"}, {"keyboard-de", "德语", "de"}};
    ims.current = "pinyin";
    qx::platform::SetInputMethods(&ims);
    qx::platform::SetKeyboardState(&keyboard);
    qx::SetClock(&clock);
    // The hook captures this, so it has to be cleared while the object still lives.
    qx::SetQuitExitHook([this](int code) {
        quitCode = code;
        QCoreApplication::exit(code);
    });
}

void TPracticeWalkEnv::TearDownEnv() {
    qx::SetQuitExitHook({});
    qx::SetClock(nullptr);
    qx::platform::SetKeyboardState(nullptr);
    qx::platform::SetInputMethods(nullptr);
    qx::platform::SetHotKeys(nullptr);
    qx::platform::SetLockDown(nullptr);
    qx::platform::SetProcesses(nullptr);
    // With an error code a failed removal does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

int TPracticeWalkEnv::RunPractice(const std::string& project) {
    qx::platform::FakeInstanceLock lock;
    // The presenter takes the clock installed at this moment, which is the skippable one once
    // SetUpEnv has run.
    qx::TQtMessagePresenter presenter(qx::TKeyboardOpener{}, qx::Clock());
    qx::TPracticeClientDeps deps;
    deps.lock = &lock;
    deps.presenter = &presenter;
    deps.services = &qx::test::ProcessServices();
    deps.session = &qx::test::Session();
    deps.desktopInputMethods = false;
    deps.handInStateDelayMs = 200;
    deps.keepAwake = &keepAwake;
    const std::vector<std::string> params = {
        "CallByExamStudent2", paper.string(), "1", "1", "5", "2", "050", "英语", project};
    return qx::QX_RunPracticeClient(params, deps);
}

}  // namespace qxtest
