/*
 * Runs posted tasks one at a time, in queue order, on a thread pool. post() starts a drain only
 * when none is active, and that drain takes tasks until the queue is empty. m_lock guards both the
 * queue and m_running.
 */
#include "corvessan/SerialExecutor.h"

#include <QThreadPool>

#include <cassert>

namespace corvessan {

namespace {
thread_local const SerialExecutor *t_current = nullptr;
}

std::shared_ptr<SerialExecutor> SerialExecutor::create(QThreadPool *pool)
{
    return std::shared_ptr<SerialExecutor>(new SerialExecutor(pool ? pool : QThreadPool::globalInstance()));
}

SerialExecutor::SerialExecutor(QThreadPool *pool) : m_pool(pool) {}

void SerialExecutor::post(std::function<void()> task)
{
    bool start = false;
    {
        std::lock_guard guard(m_lock);
        m_tasks.push_back(std::move(task));
        if (!m_running) {
            m_running = true;
            start = true;
        }
    }
    if (start) {
        // The running drain keeps the executor alive until the queue is empty.
        auto self = shared_from_this();
        m_pool->start([self] { self->drain(); });
    }
}

void SerialExecutor::drain()
{
    const SerialExecutor *outer = t_current;
    t_current = this;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard guard(m_lock);
            // Testing for empty and clearing m_running under one lock means a concurrent post()
            // either reaches this drain or starts another.
            if (m_tasks.empty()) {
                m_running = false;
                m_idle.notify_all();
                break;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs unlocked, so a task may itself call post().
        task();
    }
    t_current = outer;
}

bool SerialExecutor::isCurrent() const
{
    return t_current == this;
}

void SerialExecutor::flush()
{
    // A task waiting here would keep its own drain running forever.
    assert(!isCurrent());
    std::unique_lock guard(m_lock);
    m_idle.wait(guard, [this] { return !m_running && m_tasks.empty(); });
}

} // namespace corvessan
