#include "startup/ime/ibus_input_methods.h"

#include "startup/ime/ibus_settings.h"
#include "platform/system/environment.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdlib>

namespace qx {

namespace {
constexpr const char* kService = "org.freedesktop.IBus";
constexpr const char* kPath = "/org/freedesktop/IBus";
constexpr const char* kInterface = "org.freedesktop.IBus";
constexpr const char* kConnection = "qx-ibus";
constexpr int kCallMs = 2000;

QString machineId() {
    for (const char* f : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly)) return QString::fromLatin1(file.readAll()).trimmed();
    }
    return {};
}

// One engine description as IBus serialises it: ("IBusEngineDesc", attachments, name, long name,
// description, language, ...). Only the first four fields are read.
platform::InputMethodInfo readEngine(const QVariant& v) {
    QVariant inner = v;
    if (inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    platform::InputMethodInfo info;
    if (inner.userType() != qMetaTypeId<QDBusArgument>()) return info;
    const QDBusArgument arg = inner.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::StructureType) return info;
    QString type, name, longName, description, language;
    QVariantMap attachments;
    arg.beginStructure();
    arg >> type >> attachments >> name >> longName >> description >> language;
    arg.endStructure();
    if (type != "IBusEngineDesc") return info;
    info.id = name.toStdString();
    info.name = (longName.isEmpty() ? name : longName).toStdString();
    info.language = language.toStdString();
    return info;
}
}  // namespace

QString QX_IBusAddress() {
    if (const std::string a = platform::EnvironmentText("IBUS_ADDRESS"); !a.empty())
        return QString::fromLocal8Bit(a.c_str());
    // DISPLAY is [host]:number[.screen].
    const QString display = QString::fromLocal8Bit(platform::EnvironmentText("DISPLAY").c_str());
    const int colon = display.lastIndexOf(':');
    const QString id = machineId();
    if (colon < 0 || id.isEmpty()) return {};
    const QString host = colon == 0 ? QStringLiteral("unix") : display.left(colon);
    const QString number = display.mid(colon + 1).section('.', 0, 0);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QFile file(QDir(config).filePath("ibus/bus/" + id + "-" + host + "-" + number));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    while (!file.atEnd()) {
        const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
        if (line.startsWith("IBUS_ADDRESS=")) return line.mid(13);
    }
    return {};
}

bool TIBusInputMethods::connect() {
    const QString address = QX_IBusAddress();
    if (address.isEmpty()) {
        m_lastError = "IBus: no bus address (IBus is not running for this display)";
        return false;
    }
    if (address != m_address) {
        QDBusConnection::disconnectFromBus(kConnection);
        m_address = address;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address, kConnection);
    if (!bus.isConnected()) {
        m_lastError = "IBus: bus " + address.toStdString() + " cannot be reached";
        QDBusConnection::disconnectFromBus(kConnection);
        m_address.clear();
        return false;
    }
    return true;
}

namespace {
QDBusMessage call(const QString& method, const QList<QVariant>& args, std::string& error) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    m.setArguments(args);
    QDBusMessage r = QDBusConnection(kConnection).call(m, QDBus::Block, kCallMs);
    if (r.type() == QDBusMessage::ErrorMessage) error = "IBus: " + r.errorMessage().toStdString();
    return r;
}
}  // namespace

namespace {
std::vector<platform::InputMethodInfo> readEngines(const QDBusMessage& r) {
    std::vector<platform::InputMethodInfo> out;
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return out;
    const QDBusArgument engines = r.arguments().at(0).value<QDBusArgument>();
    engines.beginArray();
    while (!engines.atEnd()) {
        QDBusVariant v;
        engines >> v;
        platform::InputMethodInfo info = readEngine(v.variant());
        if (!info.id.empty()) out.push_back(info);
    }
    engines.endArray();
    return out;
}
}  // namespace

std::vector<platform::InputMethodInfo> TIBusInputMethods::List() {
    std::vector<platform::InputMethodInfo> out;
    m_lastError.clear();
    if (!connect()) return out;
    // An IBus before 1.5 keeps the enabled engines itself; a current one answers this (deprecated)
    // call with an empty list and leaves the list to its settings.
    std::string error;
    out = readEngines(call("ListActiveEngines", {}, error));
    if (!out.empty()) return out;
    std::string why;
    const std::vector<std::string> names =
        preloadEngines ? preloadEngines(&why) : QX_IBusPreloadEngines(&why);
    if (names.empty()) {
        m_lastError = "IBus: no engine enabled (" + why + ")";
        return out;
    }
    QStringList wanted;
    for (const std::string& n : names) wanted << QString::fromStdString(n);
    const QDBusMessage r = call("GetEnginesByNames", {wanted}, m_lastError);
    if (r.type() != QDBusMessage::ReplyMessage) {
        if (m_lastError.empty()) m_lastError = "IBus does not answer";
        return out;
    }
    // The daemon leaves out the engines it does not know (an engine since uninstalled).
    out = readEngines(r);
    if (out.empty()) m_lastError = "IBus: none of the enabled engines is installed";
    return out;
}

std::string TIBusInputMethods::Current() {
    std::string error;
    if (!connect()) return {};
    QDBusMessage r = call("GetGlobalEngine", {}, error);
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return {};
    return readEngine(r.arguments().at(0)).id;
}

bool TIBusInputMethods::Activate(const std::string& id) {
    m_lastError.clear();
    if (!connect()) return false;
    QDBusMessage r = call("SetGlobalEngine", {QString::fromStdString(id)}, m_lastError);
    return r.type() == QDBusMessage::ReplyMessage;
}

}  // namespace qx
