/*
 * Holds one inhibit cookie of the desktop's screen-saver service: Inhibit gets it, Release gives
 * it back, and the destructor releases what is still held.
 */
#include "session/mainwin/keep_awake_dbus.h"

#include "platform/platform_log.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>

namespace qx {

TDBusKeepAwake::TDBusKeepAwake(QDBusConnection bus) : m_bus(std::move(bus)) {}

TDBusKeepAwake::~TDBusKeepAwake() { Release(); }

platform::DesktopResult TDBusKeepAwake::Inhibit(const std::string& application, const std::string& reason) {
    using platform::DesktopResult;
    // A second request keeps the held cookie; asking again would overwrite it and leave the first
    // inhibition with no way to undo it.
    if (m_cookie) return DesktopResult::Ok;
    if (!m_bus.isConnected() || !m_bus.interface() || !m_bus.interface()->isServiceRegistered(kService)) {
        platform::log(lt_Info, "TDBusKeepAwake.Inhibit", "unsupported: no screen-saver service");
        return DesktopResult::Unsupported;
    }
    QDBusInterface iface(kService, kPath, kService, m_bus);
    iface.setTimeout(3000);
    const QDBusReply<uint32_t> reply =
        iface.call("Inhibit", QString::fromStdString(application), QString::fromStdString(reason));
    if (!reply.isValid()) {
        platform::log(lt_Warn, "TDBusKeepAwake.Inhibit",
                      "the screen-saver service refused: " + reply.error().message().toStdString());
        return DesktopResult::Failed;
    }
    m_cookie = reply.value();
    return DesktopResult::Ok;
}

void TDBusKeepAwake::Release() {
    if (!m_cookie) return;
    QDBusInterface iface(kService, kPath, kService, m_bus);
    iface.setTimeout(3000);
    // NoBlock sends the call without waiting for a reply, so the program's end is not held up; the
    // cookie is dropped whatever the service does.
    iface.call(QDBus::NoBlock, "UnInhibit", *m_cookie);
    m_cookie.reset();
}

}  // namespace qx
