#include "startup/ime/fcitx_input_methods.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

#include <map>

namespace qx {

namespace {
constexpr int kCallMs = 2000;

// The names are static strings (QStringLiteral), never heap copies: QtDBus's own thread sends and
// frees the message, and a heap string shared with it would be released there through Qt's
// reference count, which ThreadSanitizer does not see.
QDBusMessage call(const QString& method, const QList<QVariant>& args, std::string& error) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"),
                                       QStringLiteral("org.fcitx.Fcitx.Controller1"), method);
    m.setArguments(args);
    // Asking must not start Fcitx (the bus would start it for a desktop that runs IBus).
    m.setAutoStartService(false);
    QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, kCallMs);
    if (r.type() == QDBusMessage::ErrorMessage) error = r.errorMessage().toStdString();
    return r;
}
}  // namespace

std::vector<platform::InputMethodInfo> TFcitxInputMethods::List() {
    std::vector<platform::InputMethodInfo> out;
    m_lastError.clear();
    if (!QDBusConnection::sessionBus().isConnected()) {
        m_lastError = "no session bus";
        return out;
    }
    // Names and languages of every input method Fcitx knows: a(ssssssb).
    std::map<QString, std::pair<QString, QString>> known;
    QDBusMessage r = call(QStringLiteral("AvailableInputMethods"), {}, m_lastError);
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) {
        if (m_lastError.empty()) m_lastError = "Fcitx 5 does not answer";
        return out;
    }
    {
        const QDBusArgument arg = r.arguments().at(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QString unique, name, native, icon, label, lang;
            bool configurable = false;
            arg.beginStructure();
            arg >> unique >> name >> native >> icon >> label >> lang >> configurable;
            arg.endStructure();
            known[unique] = {name, lang};
        }
        arg.endArray();
    }
    // The enabled ones: the current group, in its order.
    QDBusMessage g = call(QStringLiteral("CurrentInputMethodGroup"), {}, m_lastError);
    const QString group = g.arguments().isEmpty() ? QString() : g.arguments().at(0).toString();
    QDBusMessage info = call(QStringLiteral("InputMethodGroupInfo"), {group}, m_lastError);
    if (info.type() != QDBusMessage::ReplyMessage || info.arguments().size() < 2) return out;
    const QDBusArgument items = info.arguments().at(1).value<QDBusArgument>();
    items.beginArray();
    while (!items.atEnd()) {
        QString im, layout;
        items.beginStructure();
        items >> im >> layout;
        items.endStructure();
        const auto it = known.find(im);
        platform::InputMethodInfo m;
        m.id = im.toStdString();
        m.name = it != known.end() ? it->second.first.toStdString() : m.id;
        m.language = it != known.end() ? it->second.second.toStdString() : std::string();
        out.push_back(m);
    }
    items.endArray();
    return out;
}

std::string TFcitxInputMethods::Current() {
    std::string error;
    QDBusMessage r = call(QStringLiteral("CurrentInputMethod"), {}, error);
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return {};
    return r.arguments().at(0).toString().toStdString();
}

bool TFcitxInputMethods::Activate(const std::string& id) {
    m_lastError.clear();
    QDBusMessage r = call(QStringLiteral("SetCurrentIM"), {QString::fromStdString(id)}, m_lastError);
    return r.type() == QDBusMessage::ReplyMessage;
}

}  // namespace qx
