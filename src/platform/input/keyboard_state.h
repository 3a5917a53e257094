#pragma once
// The lock-key state of the keyboard (Caps Lock), read and toggled for the views' key-state
// labels. The Linux implementation asks the X server when there is one (libX11/libXtst loaded at
// run time, so nothing is needed without a display) and otherwise reads the keyboard LEDs under
// /sys/class/leds; what cannot be done answers "unknown" or false, never a made-up state.
#include <memory>
#include <optional>
#include <string>

namespace qx::platform {

class IKeyboardState {
public:
    virtual ~IKeyboardState() = default;
    // Caps Lock on; nullopt when the state cannot be read here.
    virtual std::optional<bool> CapsLockOn() = 0;
    // Presses and releases Caps Lock; false when that is not possible here.
    virtual bool PressCapsLock() = 0;
};

class LinuxKeyboardState : public IKeyboardState {
public:
    // ledsDir: where the LED state is read without a display.
    explicit LinuxKeyboardState(std::string ledsDir = "/sys/class/leds");
    std::optional<bool> CapsLockOn() override;
    bool PressCapsLock() override;

private:
    std::string m_ledsDir;
};

// For tests: a state that a press toggles, and the presses counted.
class FakeKeyboardState : public IKeyboardState {
public:
    std::optional<bool> CapsLockOn() override { return caps; }
    bool PressCapsLock() override {
        ++presses;
        if (!canPress) return false;
        if (caps) caps = !*caps;
        return true;
    }
    std::optional<bool> caps = false;
    bool canPress = true;
    int presses = 0;
};

// The process-wide reader (Linux unless a test installs another; not owned).
IKeyboardState& KeyboardState();
void SetKeyboardState(IKeyboardState* state);

}  // namespace qx::platform
