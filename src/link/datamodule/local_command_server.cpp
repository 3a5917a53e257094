#include "link/datamodule/local_command_server.h"

#include "platform/process/instance_lock.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace qx {

namespace {
// The peer's user id must be ours, whatever the socket file's mode says.
bool peerIsOurUser(QLocalSocket* s) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    const int fd = static_cast<int>(s->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == getuid();
}
}  // namespace

TLocalCommandServer::TLocalCommandServer(TCommand onCommand) : m_onCommand(std::move(onCommand)) {}

TLocalCommandServer::~TLocalCommandServer() {
    if (m_server) m_server->close();
}

bool TLocalCommandServer::Listen(const QString& name, const QString& folder) {
    const QString dir = folder.isEmpty() ? QString::fromStdString(platform::UserRuntimeFolder()) : folder;
    if (dir.isEmpty()) {
        m_error = "no private runtime folder";
        return false;
    }
    const QString path = QDir(dir).filePath(name);
    QLocalServer::removeServer(path);  // a socket file left by a crashed run of ours
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        m_error = m_server->errorString();
        m_server.reset();
        return false;
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            if (!peerIsOurUser(s)) {
                s->abort();
                s->deleteLater();
                continue;
            }
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] {
                while (s->canReadLine()) {
                    const QList<QByteArray> f = s->readLine(256).trimmed().split(' ');
                    bool ok1 = false, ok2 = true, ok3 = true;
                    const int msg = f.value(0).toInt(&ok1);
                    const qint64 w = f.size() > 1 ? f[1].toLongLong(&ok2) : 0;
                    const qint64 l = f.size() > 2 ? f[2].toLongLong(&ok3) : 0;
                    if (ok1 && ok2 && ok3 && m_onCommand) m_onCommand(msg, w, l);
                }
                if (s->bytesAvailable() > 256) s->abort();  // not a command line
            });
        }
    });
    return true;
}

QString TLocalCommandServer::fullServerName() const { return m_server ? m_server->fullServerName() : QString(); }

bool QX_SendLocalCommand(const QString& path, int msg, qint64 wParam, qint64 lParam, int timeoutMs) {
    QLocalSocket s;
    s.connectToServer(path);
    if (!s.waitForConnected(timeoutMs)) return false;
    s.write(QByteArray::number(msg) + ' ' + QByteArray::number(wParam) + ' ' + QByteArray::number(lParam) + '\n');
    const bool ok = s.waitForBytesWritten(timeoutMs);
    s.disconnectFromServer();
    return ok;
}

}  // namespace qx
