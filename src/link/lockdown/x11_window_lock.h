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

// On X11 installs the keyboard and pointer lock for the platform lock-down (once); elsewhere
// logs that keys are filtered inside the application only. True on X11.
bool InstallWindowSystemLock();
// Removes it again (before the application goes).
void RemoveWindowSystemLock();

}  // namespace qx::link
