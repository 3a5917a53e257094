/*
 * Reads and presses Caps Lock through X11 functions looked up at run time, with the keyboard LED
 * files as a second source for reading only. The function table is filled once per process, while
 * each read or press opens its own display connection and closes it again. The accessor at the end
 * returns the installed object or a built-in Linux one.
 */
#include "platform/input/keyboard_state.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qx::platform {

namespace {

// The few X11 entry points used, resolved at run time.
struct X11 {
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    using GetIndicatorState = int (*)(void*, unsigned int, unsigned int*);
    using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
    using FakeKeyEvent = int (*)(void*, unsigned int, int, unsigned long);
    using Flush = int (*)(void*);

    OpenDisplay open = nullptr;
    CloseDisplay close = nullptr;
    GetIndicatorState indicators = nullptr;
    KeysymToKeycode keycode = nullptr;
    FakeKeyEvent fakeKey = nullptr;
    Flush flush = nullptr;

    // Filled on first use and then kept, so a DISPLAY set later is not noticed. Without a display
    // name, a library or a symbol the pointers concerned stay null, and callers must test them
    // before use. The libraries stay loaded because the pointers lead into them.
    static const X11& Get() {
        static const X11 x = [] {
            X11 r;
            const char* display = std::getenv("DISPLAY");
            if (!display || !*display) return r;
            if (void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL)) {
                r.open = reinterpret_cast<OpenDisplay>(dlsym(lib, "XOpenDisplay"));
                r.close = reinterpret_cast<CloseDisplay>(dlsym(lib, "XCloseDisplay"));
                r.indicators = reinterpret_cast<GetIndicatorState>(dlsym(lib, "XkbGetIndicatorState"));
                r.keycode = reinterpret_cast<KeysymToKeycode>(dlsym(lib, "XKeysymToKeycode"));
                r.flush = reinterpret_cast<Flush>(dlsym(lib, "XFlush"));
            }
            if (void* lib = dlopen("libXtst.so.6", RTLD_LAZY | RTLD_LOCAL))
                r.fakeKey = reinterpret_cast<FakeKeyEvent>(dlsym(lib, "XTestFakeKeyEvent"));
            return r;
        }();
        return x;
    }
};

constexpr unsigned int kXkbUseCoreKbd = 0x0100;
constexpr unsigned long kXK_Caps_Lock = 0xffe5;

}  // namespace

LinuxKeyboardState::LinuxKeyboardState(std::string ledsDir) : m_ledsDir(std::move(ledsDir)) {}

std::optional<bool> LinuxKeyboardState::CapsLockOn() {
    const X11& x = X11::Get();
    if (x.open && x.indicators && x.close) {
        if (void* d = x.open(nullptr)) {
            unsigned int state = 0;
            const int rc = x.indicators(d, kXkbUseCoreKbd, &state);
            // Closed before the result is looked at, so success and failure both release the
            // connection; a failure then goes on to the LED files.
            x.close(d);
            if (rc == 0) return (state & 1u) != 0;
        }
    }
    // Without a display: any keyboard's Caps Lock LED.
    std::error_code ec;
    // Stays empty until one LED value has been read, which keeps "no LED found" apart from "off".
    std::optional<bool> result;
    for (const auto& e : std::filesystem::directory_iterator(m_ledsDir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.find("capslock") == std::string::npos) continue;
        std::ifstream f(e.path() / "brightness");
        int v = 0;
        if (!(f >> v)) continue;
        // One lit LED is enough: the values 0, 1, 0 on three keyboards give true.
        result = result.value_or(false) || v != 0;
    }
    return result;
}

bool LinuxKeyboardState::PressCapsLock() {
    const X11& x = X11::Get();
    if (!x.open || !x.keycode || !x.fakeKey || !x.close) return false;
    void* d = x.open(nullptr);
    if (!d) return false;
    const unsigned int code = x.keycode(d, kXK_Caps_Lock);
    // Key code 0 means no key carries Caps Lock. The && chain keeps the order press, then release,
    // and stops at the first request that fails.
    const bool ok = code != 0 && x.fakeKey(d, code, 1, 0) != 0 && x.fakeKey(d, code, 0, 0) != 0;
    if (x.flush) x.flush(d);
    x.close(d);
    return ok;
}

namespace {
IKeyboardState* g_state = nullptr;
}

IKeyboardState& KeyboardState() {
    static LinuxKeyboardState linuxState;
    return g_state ? *g_state : linuxState;
}

void SetKeyboardState(IKeyboardState* state) { g_state = state; }

}  // namespace qx::platform
