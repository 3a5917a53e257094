#include "platform/system/event_loop.h"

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

TEST(EventLoop, ThreadsStartedAfterwardsRunQtsOwnLoopUnlessTheEnvironmentSaysOtherwise) {
    const char* was = std::getenv("QT_NO_GLIB");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;

    unsetenv("QT_NO_GLIB");
    qx::platform::UseQtsOwnEventLoop();
    ASSERT_NE(std::getenv("QT_NO_GLIB"), nullptr);
    EXPECT_STREQ(std::getenv("QT_NO_GLIB"), "1");
    EXPECT_EQ(DispatcherOfANewThread(), "QEventDispatcherUNIX");

    // Set empty by whoever started the program: GLib's loop, as Qt reads it.
    setenv("QT_NO_GLIB", "", 1);
    qx::platform::UseQtsOwnEventLoop();
    EXPECT_STREQ(std::getenv("QT_NO_GLIB"), "");
    EXPECT_NE(DispatcherOfANewThread(), "QEventDispatcherUNIX");

    if (saved) setenv("QT_NO_GLIB", saved->c_str(), 1);
    else unsetenv("QT_NO_GLIB");
}

}  // namespace
