#include "platform/process/event_loop.h"
#include "platform/process/command_runner.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace {

// The class of the event dispatcher Qt makes for a thread started now.
std::string DispatcherOfANewThread() {
    // Handed over through a promise: a hand-over the thread checker sees (QThread::wait is not).
    std::promise<std::string> name;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        const QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
        name.set_value(d ? d->metaObject()->className() : "");
    }));
    thread->start();
    std::string result = name.get_future().get();
    thread->wait();
    return result;
}

// The setting as a program this one starts sees it ("" when it has none).
std::string SettingOfAStartedProgram() {
    const qx::platform::RunResult r = qx::platform::LinuxCommandRunner().Run({"env"});
    EXPECT_TRUE(r.ok()) << r.error;
    const size_t at = r.output.find("QT_NO_GLIB=");
    if (at == std::string::npos) return "(none)";
    return r.output.substr(at, r.output.find('\n', at) - at);
}

// One process, as the program calls it once: an environment that says GLib's loop first, then
// one with no setting.
TEST(EventLoop, ThreadsStartedAfterwardsRunQtsOwnLoopAndStartedProgramsGetTheEnvironmentAsItWas) {
    const char* was = std::getenv("QT_NO_GLIB");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;

    // Set empty by whoever started the program: GLib's loop, as Qt reads it, and passed on.
    setenv("QT_NO_GLIB", "", 1);
    qx::platform::UseQtsOwnEventLoop();
    EXPECT_STREQ(std::getenv("QT_NO_GLIB"), "");
    EXPECT_NE(DispatcherOfANewThread(), "QEventDispatcherUNIX");
    EXPECT_FALSE(qx::platform::EventLoopSetHere());
    EXPECT_EQ(SettingOfAStartedProgram(), "QT_NO_GLIB=");

    unsetenv("QT_NO_GLIB");
    qx::platform::UseQtsOwnEventLoop();
    ASSERT_NE(std::getenv("QT_NO_GLIB"), nullptr);
    EXPECT_STREQ(std::getenv("QT_NO_GLIB"), "1");
    EXPECT_EQ(DispatcherOfANewThread(), "QEventDispatcherUNIX");
    EXPECT_TRUE(qx::platform::EventLoopSetHere());
    EXPECT_EQ(SettingOfAStartedProgram(), "(none)");

    if (saved) setenv("QT_NO_GLIB", saved->c_str(), 1);
    else unsetenv("QT_NO_GLIB");
}

}  // namespace
