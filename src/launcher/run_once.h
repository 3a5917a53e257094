#pragma once
// One launcher per user: a lock file in the launcher's private folder, and a local socket beside
// it through which a second launcher asks the first to come to the front.
#include <QLocalServer>
#include <QLockFile>

#include <functional>
#include <memory>
#include <string>

namespace qx::launcher {

class TRunOnce {
public:
    // folder: a private folder of ours with a final "/".
    explicit TRunOnce(const std::string& folder);
    ~TRunOnce();

    // False when this launcher is the first (it then holds the lock and calls onRaise whenever a
    // later launcher asks); true when another launcher runs, which has then been asked to raise.
    bool AppHasRun(std::function<void()> onRaise);
    // Gives the lock and the socket up.
    void FreeMapFile();

    std::string socketPath() const { return m_socketPath; }

private:
    QLockFile m_lock;
    std::string m_socketPath;
    std::unique_ptr<QLocalServer> m_server;
    std::function<void()> m_onRaise;
};

}  // namespace qx::launcher
