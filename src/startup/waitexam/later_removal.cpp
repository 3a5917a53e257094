/*
 * Takes a path out of its place by renaming it into the trash folder on the calling thread, then
 * queues the new name for deletion. One background thread, started by the first Add, deletes the
 * entries in order. The queue, the pending count and the stop flag are guarded by m_lock, and
 * waiting for removals means waiting for that count to reach zero.
 */
#include "startup/waitexam/later_removal.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace qx {
namespace {

namespace fs = std::filesystem;

class TRemover {
public:
    ~TRemover() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    void Add(fs::path p) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_queue.push_back(std::move(p));
            ++m_pending;
            if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
        }
        m_wake.notify_all();
    }

    void Wait() {
        std::unique_lock<std::mutex> g(m_lock);
        m_done.wait(g, [this] { return m_pending == 0; });
    }

private:
    void run() {
        std::unique_lock<std::mutex> g(m_lock);
        for (;;) {
            m_wake.wait(g, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty()) return;  // stopping, with nothing left to remove
            const fs::path p = std::move(m_queue.front());
            m_queue.pop_front();
            // The lock is released during the deletion so that Add need not wait for the disk.
            // m_pending still counts this entry, which keeps Wait blocked although the queue may
            // be empty.
            g.unlock();
            std::error_code ec;
            fs::remove_all(p, ec);
            g.lock();
            if (--m_pending == 0) m_done.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake, m_done;
    std::deque<fs::path> m_queue;
    int m_pending = 0;
    bool m_stop = false;
    std::thread m_thread;
};

TRemover& remover() {
    static TRemover r;
    return r;
}

}  // namespace

void QX_RemoveLater(const std::string& path, const std::string& trashFolder) {
    if (path.empty()) return;
    std::error_code ec;
    // With a trailing slash filename() would be empty: "/a/b/" is cut to "/a/b", so the trash name
    // ends in "b".
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const fs::path from(trimmed);
    // symlink_status does not follow links, so a dangling link still counts as existing and is
    // removed.
    if (!fs::exists(fs::symlink_status(from, ec))) return;
    static std::atomic<unsigned> serial{0};
    const fs::path to =
        fs::path(trashFolder) / (".qxgone-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(serial.fetch_add(1)) + "-" + from.filename().string());
    if (!trashFolder.empty() && (fs::rename(from, to, ec), !ec)) {
        remover().Add(to);
        return;
    }
    fs::remove_all(from, ec);
}

void QX_WaitForRemovals() { remover().Wait(); }

}  // namespace qx
