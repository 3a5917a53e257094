#pragma once
// Keeping the screen awake through the desktop's screen-saver service on the session bus
// (org.freedesktop.ScreenSaver Inhibit/UnInhibit). Where no such service answers, the request
// is reported as unsupported and logged.
#include "platform/system/desktop.h"

#include <QDBusConnection>

#include <cstdint>
#include <optional>

namespace qx {

class TDBusKeepAwake : public platform::IKeepAwake {
public:
    explicit TDBusKeepAwake(QDBusConnection bus = QDBusConnection::sessionBus());
    ~TDBusKeepAwake() override;
    platform::DesktopResult Inhibit(const std::string& application, const std::string& reason) override;
    void Release() override;
    bool held() const { return m_cookie.has_value(); }

    static constexpr const char* kService = "org.freedesktop.ScreenSaver";
    static constexpr const char* kPath = "/org/freedesktop/ScreenSaver";

private:
    QDBusConnection m_bus;
    std::optional<uint32_t> m_cookie;
};

}  // namespace qx
