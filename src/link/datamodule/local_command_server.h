#pragma once
// Commands from other programs of this system (the guard daemon asking the client to close):
// a local socket in the user's private runtime folder, reachable only by our own user. A command
// is one line "<message> <wParam> <lParam>", e.g. "2135 1 0".
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace qx {

namespace platform {
class LocalStreamListener;
}

class TLocalCommandServer {
public:
    using TCommand = std::function<void(int msg, qint64 wParam, qint64 lParam)>;
    explicit TLocalCommandServer(TCommand onCommand);
    ~TLocalCommandServer();
    TLocalCommandServer(const TLocalCommandServer&) = delete;
    TLocalCommandServer& operator=(const TLocalCommandServer&) = delete;

    // Listens at folder/name (folder empty: the user's runtime folder). False with the reason
    // in lastError().
    bool Listen(const QString& name, const QString& folder = {});
    // The socket's full path, which is what other programs are told in place of a window handle.
    QString fullServerName() const;
    const QString& lastError() const { return m_error; }

private:
    struct Connection;
    void Close();
    void AcceptPending();
    void ReadFrom(const std::shared_ptr<Connection>& c);
    void Drop(const std::shared_ptr<Connection>& c);

    TCommand m_onCommand;
    std::unique_ptr<platform::LocalStreamListener> m_listener;
    QSocketNotifier* m_acceptNotifier = nullptr;
    std::vector<std::shared_ptr<Connection>> m_connections;
    // Cleared when the server goes, so that a handler that ends it stops the reading under way.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QString m_error;
};

// Sends one command line to the server at path; false when it cannot be delivered.
bool QX_SendLocalCommand(const QString& path, int msg, qint64 wParam, qint64 lParam, int timeoutMs = 2000);

}  // namespace qx
