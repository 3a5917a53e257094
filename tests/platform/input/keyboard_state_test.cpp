// The Caps Lock state without a display: read from the keyboard LEDs, unknown when there are
// none, and no pretended key press.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/input/keyboard_state.h"

namespace {

namespace fs = std::filesystem;
using qx::platform::LinuxKeyboardState;

// Each test gets an empty temporary directory that takes the place of the system's LED directory.
class KeyboardStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");  // before the first use: the X server is never asked here
        // mkdtemp writes the final name over the X's, so it needs a string it may change.
        std::string tmpl = (fs::temp_directory_path() / "qxleds.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The stream is a temporary, closed at the end of its statement, so the value is in the file
    // before the state is read.
    void Led(const std::string& name, const std::string& value) {
        fs::create_directories(dir / name);
        std::ofstream(dir / name / "brightness") << value;
    }
    fs::path dir;
};

TEST_F(KeyboardStateTest, CapsLockFromAnyKeyboardLed) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> leds;
        // No value means unknown, which callers must be able to tell from false, meaning off.
        std::optional<bool> expected;
    };
    const std::vector<Case> cases = {
        {"no keyboard", {}, std::nullopt},
        {"only other lock LEDs", {{"input3::numlock", "1"}}, std::nullopt},
        {"off", {{"input3::capslock", "0"}}, false},
        {"on", {{"input3::capslock", "1\n"}}, true},
        {"two keyboards, one on", {{"input3::capslock", "0"}, {"input7::capslock", "1"}}, true},
        {"unreadable value", {{"input3::capslock", "x"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // LEDs of the case before must go: the lit input7 of the two-keyboard case would otherwise
        // turn the unreadable case into true.
        fs::remove_all(dir, ec);
        fs::create_directories(dir);
        for (const auto& [name, value] : c.leds) Led(name, value);
        LinuxKeyboardState k(dir.string());
        EXPECT_EQ(k.CapsLockOn(), c.expected);
    }
    // A missing LED directory is answered as unknown, like an empty one.
    EXPECT_EQ(LinuxKeyboardState((dir / "missing").string()).CapsLockOn(), std::nullopt);
}

TEST_F(KeyboardStateTest, NoKeyPressWithoutADisplay) {
    LinuxKeyboardState k(dir.string());
    EXPECT_FALSE(k.PressCapsLock());
}

}  // namespace
