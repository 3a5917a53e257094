// The input-method test against the desktop's real input-method services: the real QVTMPractice
// on a virtual X screen of its own, with a real IBus daemon (engine libpinyin, enabled in IBus's
// own settings) or a real Fcitx 5 (with its pinyin input method in the profile) on the screen's
// private session bus. The examinee (ime_walk.py) chooses the Chinese input method in the test's
// menu through the X server, types "nihao" and a space into the typing box, and must see "你好"
// there. A service that does not come up fails the test with its log: it never passes unseen.
// Shots: build/screenshots/ime_<service>_*.
#include "outside/support/outside_run.h"

#include <gmock/gmock.h>

#include <fstream>
#include <iostream>
#include <thread>

namespace qxtest {
namespace {

namespace fs = std::filesystem;

struct ImeService {
    const char* name;      // the test's name and the shots' prefix
    const char* daemon;    // the program
    const char* imModule;  // QT_IM_MODULE of the client
    const char* chinese;   // the menu item of the Chinese input method
};

class InputMethodOutside : public ::testing::TestWithParam<ImeService> {};

std::string envValue(const std::vector<std::string>& env, const std::string& name) {
    for (const std::string& e : env)
        if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
    return {};
}

// Asks on the bus until the answer holds `expected`, for at most ten seconds.
bool answers(const std::vector<std::string>& askArgv, const std::vector<std::string>& env,
             const fs::path& log, const std::string& expected) {
    for (int i = 0; i < 100; ++i) {
        fs::remove(log);
        Child ask;
        if (ask.Start(askArgv, env, log.string()) && ask.Wait(std::chrono::seconds(5)) == 0 &&
            FileText(log).find(expected) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST_P(InputMethodOutside, ChineseTypedThroughTheDesktopsService) {
    const ImeService& p = GetParam();
    if (const std::string missing = MissingTool({"Xvfb", "python3", "dbus-daemon"}); !missing.empty())
        GTEST_SKIP() << missing;
    // The services are the project's own dependencies (scripts/deps.sh): missing is a failure.
    ASSERT_TRUE(OnPath(p.daemon)) << p.daemon << " is not installed: run scripts/deps.sh";
    ASSERT_TRUE(OnPath("dbus-send")) << "dbus-send is not installed: run scripts/deps.sh";
    TempFolder temp(std::string("qxime") + p.name);
    ASSERT_FALSE(temp.Path().empty());
    const fs::path& dir = temp.Path();
    PracticeInstall install(dir);
    OutsideScreen screen;
    ASSERT_EQ(screen.Start(dir, 1366, 768, "", install.Env()), "");
    std::vector<std::string> env = screen.Env(install.Env());
    ASSERT_FALSE(envValue(env, "DBUS_SESSION_BUS_ADDRESS").empty())
        << "no private session bus for the service";
    const fs::path config = envValue(env, "XDG_CONFIG_HOME");
    env.push_back(std::string("QT_IM_MODULE=") + p.imModule);
    std::vector<std::string> daemonArgv, askArgv;
    std::string expected;
    if (std::string(p.name) == "ibus") {
        // The user's enabled engines, where IBus's settings keep them (a key file instead of dconf).
        fs::create_directories(config / "glib-2.0/settings");
        std::ofstream(config / "glib-2.0/settings/keyfile")
            << "[desktop/ibus/general]\npreload-engines=['xkb:us::eng', 'libpinyin']\n";
        env.push_back("GSETTINGS_BACKEND=keyfile");
        const std::string address = "unix:path=" + (dir / "ibus.sock").string();
        env.push_back("IBUS_ADDRESS=" + address);
        daemonArgv = {"/usr/bin/env", "ibus-daemon", "--panel=disable", "--xim=false",
                      "--address=" + address};
        askArgv = {"/usr/bin/env",
                   "dbus-send",
                   "--bus=" + address,
                   "--print-reply",
                   "--dest=org.freedesktop.IBus",
                   "/org/freedesktop/IBus",
                   "org.freedesktop.DBus.Peer.Ping"};
        expected = "method return";
    } else {
        fs::create_directories(config / "fcitx5");
        std::ofstream(config / "fcitx5/profile")
            << "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=keyboard-us\n\n"
               "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
               "[GroupOrder]\n0=Default\n";
        // No panel or tray of its own: the test reads the typing box, not the candidate window.
        daemonArgv = {"/usr/bin/env", "fcitx5", "--disable=wayland,kimpanel,notificationitem,classicui"};
        // Asked of the bus, not of Fcitx: a call to Fcitx's name would have the bus start another one.
        askArgv = {"/usr/bin/env",
                   "dbus-send",
                   "--session",
                   "--print-reply",
                   "--dest=org.freedesktop.DBus",
                   "/",
                   "org.freedesktop.DBus.NameHasOwner",
                   "string:org.fcitx.Fcitx5"};
        expected = "boolean true";
    }
    Child daemon;
    ASSERT_TRUE(daemon.Start(daemonArgv, env, (dir / "daemon.log").string())) << p.daemon << " did not start";
    ASSERT_TRUE(answers(askArgv, env, dir / "ask.log", expected))
        << "SERVICE DOWN: " << p.daemon << " did not come up on the private bus; its log:\n"
        << FileText(dir / "daemon.log") << "\n---- asked\n"
        << FileText(dir / "ask.log");
    Child client;
    ASSERT_TRUE(client.Start(install.ClientArgv(), env, (dir / "client.log").string()));
    Child examinee;
    const std::string prefix = std::string("ime_") + p.name + "_";
    ASSERT_TRUE(examinee.Start(
        ExamineeArgv("ime_walk.py", {screen.Display(), ShotFolder().string(), prefix, p.chinese}), env,
        (dir / "examinee.log").string()));
    const int rc = examinee.Wait(kWalkLimit);
    const std::string walk = FileText(dir / "examinee.log");
    std::cout << walk;
    client.Stop();
    daemon.Stop();
    screen.Stop();
    ASSERT_EQ(rc, 0) << "the examinee stopped:\n"
                     << walk << "\n---- client\n"
                     << FileText(dir / "client.log") << "\n---- " << p.daemon << "\n"
                     << FileText(dir / "daemon.log");
    EXPECT_THAT(walk, ::testing::HasSubstr(std::string("label: 当前输入法：") + p.chinese));
    EXPECT_THAT(walk, ::testing::HasSubstr("typed: 你好"));
}

INSTANTIATE_TEST_SUITE_P(Services, InputMethodOutside,
                         ::testing::Values(ImeService{"ibus", "ibus-daemon", "ibus", "Intelligent Pinyin"},
                                           ImeService{"fcitx5", "fcitx5", "fcitx", "Pinyin"}),
                         [](const ::testing::TestParamInfo<ImeService>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
}  // namespace qxtest
