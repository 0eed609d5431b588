#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThreadPool;

namespace corvessan {

// Runs posted tasks one at a time, in the order they were posted, on the
// threads of a QThreadPool (the global one by default). Nothing runs on the
// posting thread, so a task may post further tasks without recursion.
//
// Tasks should not block for long: they share the pool with everything
// else. The executor lives as long as it has work, even when its owner has
// let it go.
class SerialExecutor : public std::enable_shared_from_this<SerialExecutor> {
public:
    static std::shared_ptr<SerialExecutor> create(QThreadPool *pool = nullptr);

    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    void post(std::function<void()> task);

    // True while the calling thread is running one of this executor's tasks.
    bool isCurrent() const;

    // Waits until every task posted so far has run (for shutdown and tests;
    // never call it from one of the executor's own tasks).
    void flush();

private:
    explicit SerialExecutor(QThreadPool *pool);
    void drain();

    QThreadPool *m_pool;
    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    bool m_running = false;
};

} // namespace corvessan
