#include "launcher/run_once.h"

#include <QLocalSocket>

namespace qx::launcher {
namespace {
constexpr char kRaiseRequest[] = "raise\n";
}

TRunOnce::TRunOnce(const std::string& folder)
    : m_lock(QString::fromStdString(folder + "launcher.lock")), m_socketPath(folder + "launcher.sock") {
    // A lock whose process has gone is taken over at once, however young it is.
    m_lock.setStaleLockTime(0);
}

TRunOnce::~TRunOnce() { FreeMapFile(); }

bool TRunOnce::AppHasRun(std::function<void()> onRaise) {
    const QString path = QString::fromStdString(m_socketPath);
    if (!m_lock.tryLock(0)) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(2000)) {
            socket.write(kRaiseRequest);
            socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
        }
        return true;
    }
    m_onRaise = std::move(onRaise);
    // We hold the lock, so a socket file left there belongs to a launcher that has gone.
    QLocalServer::removeServer(path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] {
                if (s->readAll().contains("raise") && m_onRaise) m_onRaise();
            });
            if (s->bytesAvailable() > 0 || s->waitForReadyRead(0))
                if (s->readAll().contains("raise") && m_onRaise) m_onRaise();
        }
    });
    m_server->listen(path);
    return false;
}

void TRunOnce::FreeMapFile() {
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
    if (m_lock.isLocked()) m_lock.unlock();
}

}  // namespace qx::launcher
