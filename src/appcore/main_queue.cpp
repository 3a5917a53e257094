#include "appcore/main_queue.h"

#include "platform/platform_log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <algorithm>

namespace qx {

namespace {
QEvent::Type taskEventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}
}  // namespace

// Receives one event per queued task and runs the task at the front. Only the queue posts custom
// events to it; the event itself carries nothing (the task is taken under the queue's lock), so
// nothing crosses threads outside that lock.
class TMainQueueReceiver : public QObject {
public:
    explicit TMainQueueReceiver(std::shared_ptr<TMainQueue::TShared> shared) : m_shared(std::move(shared)) {}

protected:
    void customEvent(QEvent*) override { m_shared->runOne(); }

private:
    std::shared_ptr<TMainQueue::TShared> m_shared;
};

TMainQueue::TMainQueue()
    : m_shared(std::make_shared<TShared>()),
      m_owner(QThread::currentThread()),
      m_receiver(new TMainQueueReceiver(m_shared)) {}

TMainQueue::~TMainQueue() {
    close();
    if (onOwnerThread()) delete m_receiver;  // its events still queued go with it
    else m_receiver->deleteLater();          // the owner's loop frees it
}

bool TMainQueue::onOwnerThread() const { return QThread::currentThread() == m_owner; }

bool TMainQueue::enqueue(TTask task) {
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_shared->closed) return false;
        m_shared->tasks.push_back(std::move(task));
    }
    QCoreApplication::postEvent(m_receiver, new QEvent(taskEventType()));
    return true;
}

bool TMainQueue::withdraw(const std::shared_ptr<int>& token) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    auto& tasks = m_shared->tasks;
    const auto it =
        std::find_if(tasks.begin(), tasks.end(), [&](const TTask& t) { return t.token == token; });
    if (it == tasks.end()) return false;
    tasks.erase(it);  // its event finds another task or none
    return true;
}

bool TMainQueue::post(std::function<void()> fn) {
    TTask task;
    task.run = [f = std::move(fn)] {
        try {
            f();
        } catch (const std::exception& e) {
            platform::log(lt_Error, "TMainQueue", std::string("posted task failed: ") + e.what());
        } catch (...) {
            platform::log(lt_Error, "TMainQueue", "posted task failed");
        }
    };
    return enqueue(std::move(task));
}

void TMainQueue::TShared::runOne() {
    TTask task;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
    }
    task.run();
}

void TMainQueue::runPending() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            if (m_shared->tasks.empty()) return;
        }
        m_shared->runOne();
    }
}

void TMainQueue::close() {
    std::deque<TTask> dropped;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->closed = true;
        dropped.swap(m_shared->tasks);
    }
    for (TTask& t : dropped)
        if (t.abandon) t.abandon();
}

void TMainQueue::reopen() {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->closed = false;
}

bool TMainQueue::isClosed() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->closed;
}

}  // namespace qx
