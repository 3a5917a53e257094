#pragma once
// Commands from other programs of this system (the guard daemon asking the client to close):
// a local socket in the user's private runtime folder, reachable only by our own user. A command
// is one line "<message> <wParam> <lParam>", e.g. "2135 1 0".
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace qx {

class TLocalCommandServer {
public:
    using TCommand = std::function<void(int msg, qint64 wParam, qint64 lParam)>;
    explicit TLocalCommandServer(TCommand onCommand);
    ~TLocalCommandServer();

    // Listens at folder/name (folder empty: the user's runtime folder). False with the reason
    // in lastError().
    bool Listen(const QString& name, const QString& folder = {});
    // The socket's full path, which is what other programs are told in place of a window handle.
    QString fullServerName() const;
    const QString& lastError() const { return m_error; }

private:
    TCommand m_onCommand;
    std::unique_ptr<QLocalServer> m_server;
    QString m_error;
};

// Sends one command line to the server at path; false when it cannot be delivered.
bool QX_SendLocalCommand(const QString& path, int msg, qint64 wParam, qint64 lParam, int timeoutMs = 2000);

}  // namespace qx
