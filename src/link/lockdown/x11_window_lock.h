#pragma once
// The window-system lock on X11: the keyboard is grabbed for the client (events for its own
// windows arrive as usual, nothing reaches another program or the window manager's key
// bindings), the pointer is confined to one of the client's windows, and the hot-key scan asks
// by trial grabs which combinations another program holds.
#include "platform/system/lockdown.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;
typedef struct _XDisplay Display;

namespace qx::link {

class TX11WindowSystemLock : public QObject, public platform::IWindowSystemLock {
public:
    // nullptr when the application does not run on X11.
    static std::unique_ptr<TX11WindowSystemLock> Create();
    // The one installed by InstallWindowSystemLock, if any.
    static TX11WindowSystemLock* Installed();
    ~TX11WindowSystemLock() override;

    platform::LockResult GrabKeyboard(bool grab) override;
    platform::LockResult ConfinePointer(const std::optional<platform::ScreenRect>& rect) override;
    // For each hot-key code, whether another client holds that combination.
    std::vector<bool> TakenHotKeys(const std::vector<uint32_t>& codes);

private:
    TX11WindowSystemLock(Display* display, xcb_connection_t* connection);
    bool grabKeyboardNow();
    void releaseKeyboard();
    uint32_t keyboardWindow() const;

    Display* m_display;
    xcb_connection_t* m_connection;
    uint32_t m_root = 0;
    bool m_keyboardWanted = false;
    bool m_keyboardHeld = false;
    QTimer m_regrab;
};

// What the window system of this session cannot do for the lock-down, for the log and the
// examinee's notice; empty where the keyboard and the pointer can be held. Under Wayland the
// client runs through XWayland, whose grabs hold only against other X programs: the compositor
// and the desktop's own programs keep their keys and the pointer. From the session's variables
// (WAYLAND_DISPLAY, XDG_SESSION_TYPE) and the Qt platform in use.
std::string QX_WindowSystemLimits(const char* waylandDisplay, const char* sessionType,
                                  const std::string& qtPlatform);
// The same from this process's environment and application.
std::string QX_WindowSystemLimits();

// On X11 (and not under Wayland) installs the keyboard and pointer lock for the platform
// lock-down (once); elsewhere logs what cannot be done (keys are filtered inside the application
// only, the pointer is not confined), so the lock-down's grabs report unsupported. True when
// installed.
bool InstallWindowSystemLock();
// Removes it again (before the application goes).
void RemoveWindowSystemLock();

}  // namespace qx::link
