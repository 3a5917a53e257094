#pragma once
// Desktop-wide hot keys on X11: a passive key grab on the root window, so the combination reaches
// the client whichever program has the focus. The X server answers a grab that another client
// already holds with BadAccess: that combination is taken. Each combination is grabbed with and
// without Caps Lock and Num Lock, so the keys work whatever lock the examinee left on. The X
// server gives every grab back when the client's connection ends, also when it crashes.
#include "platform/input/hot_keys.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;
typedef struct _XDisplay Display;

namespace qx::link {

class TX11HotKeys : public QObject, public platform::IHotKeys, public QAbstractNativeEventFilter {
public:
    // nullptr when the application does not run on X11.
    static std::unique_ptr<TX11HotKeys> Create();
    ~TX11HotKeys() override;
    TX11HotKeys(const TX11HotKeys&) = delete;
    TX11HotKeys& operator=(const TX11HotKeys&) = delete;

    platform::HotKeyResult Test(uint32_t code) override;
    platform::HotKeyResult Register(uint32_t code, std::function<void()> pressed) override;
    void Unregister(uint32_t code) override;
    // Gives every combination back and stops listening, before the application's connection goes;
    // later calls report Unsupported.
    void Close();
    bool Closed() const { return m_closed; }
    // Whether this program holds the key with exactly these modifiers (lock modifiers aside).
    bool Holds(uint8_t keycode, uint16_t mods) const;
    // The installed ones, if any and not closed.
    static TX11HotKeys* Installed();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Combination {
        uint8_t keycode = 0;
        uint16_t mods = 0;
    };
    struct Item {
        Combination combination;
        std::function<void()> pressed;
        bool down = false;        // pressed, not yet released
        uint32_t releasedAt = 0;  // the server time of its last release
    };

    TX11HotKeys(Display* display, xcb_connection_t* connection);
    std::optional<Combination> combination(uint32_t code) const;
    std::vector<uint16_t> lockVariants() const;
    platform::HotKeyResult grab(const Combination& c);
    void ungrab(const Combination& c);
    // Clears the press of every key that is up now (a round trip, only while one is marked).
    void forgetKeysNowUp();

    Display* m_display;
    xcb_connection_t* m_connection;
    uint32_t m_root = 0;
    uint16_t m_numLockMask = 0;
    bool m_closed = false;
    std::map<uint32_t, Item> m_items;
};

// On X11 (not under Wayland) installs the root-window key grabs as the process's hot keys (once);
// elsewhere the hot keys stay unsupported and the log says so. True when installed.
bool InstallDesktopHotKeys();
// Gives every combination back and removes them again (before the application goes).
void RemoveDesktopHotKeys();

}  // namespace qx::link
