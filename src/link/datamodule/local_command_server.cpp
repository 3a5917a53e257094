#include "link/datamodule/local_command_server.h"

#include "platform/network/local_socket.h"
#include "platform/process/instance_lock.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QSocketNotifier>

#include <algorithm>

namespace qx {

namespace {
// A command line is short; more than this without its end is not one.
constexpr qsizetype kLineLimit = 256;

// A notifier may be retired inside its own signal: it is switched off at once and deleted from
// the event loop.
void retire(QSocketNotifier*& n) {
    if (!n) return;
    n->setEnabled(false);
    n->disconnect();
    n->deleteLater();
    n = nullptr;
}
}  // namespace

struct TLocalCommandServer::Connection {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QByteArray pending;
};

TLocalCommandServer::TLocalCommandServer(TCommand onCommand) : m_onCommand(std::move(onCommand)) {}

TLocalCommandServer::~TLocalCommandServer() { Close(); }

void TLocalCommandServer::Close() {
    *m_alive = false;
    m_alive = std::make_shared<bool>(true);
    for (const auto& c : m_connections) {
        retire(c->notifier);
        platform::CloseDescriptor(c->fd);
        c->fd = -1;
    }
    m_connections.clear();
    retire(m_acceptNotifier);
    m_listener.reset();  // removes the socket file
}

bool TLocalCommandServer::Listen(const QString& name, const QString& folder) {
    Close();
    const QString dir = folder.isEmpty() ? QString::fromStdString(platform::UserRuntimeFolder()) : folder;
    if (dir.isEmpty()) {
        m_error = "no private runtime folder";
        return false;
    }
    const QString path = QDir(dir).filePath(name);
    auto listener = std::make_unique<platform::LocalStreamListener>();
    std::string why;
    if (!listener->Listen(QFile::encodeName(path).toStdString(), &why)) {
        m_error = QString::fromStdString(why);
        return false;
    }
    m_listener = std::move(listener);
    m_acceptNotifier =
        new QSocketNotifier(static_cast<qintptr>(m_listener->Descriptor()), QSocketNotifier::Read);
    QObject::connect(m_acceptNotifier, &QSocketNotifier::activated, m_acceptNotifier,
                     [this] { AcceptPending(); });
    return true;
}

QString TLocalCommandServer::fullServerName() const {
    return m_listener ? QFile::decodeName(QByteArray::fromStdString(m_listener->Path())) : QString();
}

void TLocalCommandServer::AcceptPending() {
    while (m_listener) {
        const int fd = m_listener->AcceptOwnUser();  // other users' connections are closed unread
        if (fd < 0) return;
        auto c = std::make_shared<Connection>();
        c->fd = fd;
        c->notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read);
        std::weak_ptr<Connection> weak = c;
        QObject::connect(c->notifier, &QSocketNotifier::activated, c->notifier, [this, weak] {
            if (auto conn = weak.lock()) ReadFrom(conn);
        });
        m_connections.push_back(std::move(c));
    }
}

void TLocalCommandServer::ReadFrom(const std::shared_ptr<Connection>& c) {
    const auto alive = m_alive;
    char buf[512];
    for (;;) {
        const long n = platform::ReadAvailable(c->fd, buf, sizeof buf);
        if (n < 0) return;  // all read for now
        if (n == 0) break;  // the peer is done; an unfinished last line is no command
        c->pending.append(buf, static_cast<qsizetype>(n));
        qsizetype end;
        while ((end = c->pending.indexOf('\n')) >= 0) {
            const QByteArray line = c->pending.left(end + 1);
            c->pending.remove(0, end + 1);
            if (line.size() > kLineLimit) break;  // not a command line
            const QList<QByteArray> f = line.trimmed().split(' ');
            bool ok1 = false, ok2 = true, ok3 = true;
            const int msg = f.value(0).toInt(&ok1);
            const qint64 w = f.size() > 1 ? f[1].toLongLong(&ok2) : 0;
            const qint64 l = f.size() > 2 ? f[2].toLongLong(&ok3) : 0;
            if (ok1 && ok2 && ok3 && m_onCommand) m_onCommand(msg, w, l);
            if (!*alive || c->fd < 0) return;  // the command ended the server
        }
        if (end >= 0 || c->pending.size() > kLineLimit) break;  // not a command line
    }
    Drop(c);
}

void TLocalCommandServer::Drop(const std::shared_ptr<Connection>& c) {
    retire(c->notifier);
    platform::CloseDescriptor(c->fd);
    c->fd = -1;
    std::erase(m_connections, c);
}

bool QX_SendLocalCommand(const QString& path, int msg, qint64 wParam, qint64 lParam, int timeoutMs) {
    // A bare name is looked for in the temporary folder, as local socket names always were.
    const QString full = QDir::isAbsolutePath(path) ? path : QDir(QDir::tempPath()).filePath(path);
    const QByteArray line =
        QByteArray::number(msg) + ' ' + QByteArray::number(wParam) + ' ' + QByteArray::number(lParam) + '\n';
    return platform::SendToLocalSocket(QFile::encodeName(full).toStdString(), line.toStdString(), timeoutMs);
}

}  // namespace qx
