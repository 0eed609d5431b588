#pragma once

// SerialQueue: one worker thread running jobs one after another, in the
// order they were queued (a serial background queue with a label).
//
//     base::SerialQueue queue("com.zendarlowe.aliases");
//     queue.async([copy] { write(copy); });
//     if (!queue.runNowIfIdle(step))   // here and now, if nothing else runs
//         queue.async(step);
//     queue.flush();                   // every job queued before has run
//
// A queue made with Priority::background runs its worker at a lower
// scheduling priority (nice 10), so that waking it never takes the CPU from
// the thread that queued the job (the stores' saves).
//
// runNowIfIdle() runs a job on the calling thread when no job is running and
// none is waiting; the job then still runs alone and in order, only without
// waking the worker for it (a thread wake-up costs tens of microseconds,
// which a persistent-shell round trip pays several times). It is for short
// jobs that never block: a job that may wait goes through async(). A job run
// this way may queue further jobs; they run after it.
//
// The worker is woken only when it waits for work: jobs queued while it runs
// (a burst from another thread) cost no wake-up of their own. A queue made
// with SharedPool has no worker of its own: it borrows a thread of a shared
// pool while it has jobs, and lets other pooled queues have a turn after a
// run of them.
//
// Lifetime: the destructor runs what is still queued, then joins the worker.
// The last owner may let the queue go from one of its own jobs (an object
// whose state lives on the queue, released by a job that held it): the
// worker then runs what is left on its own and ends, without joining itself.
// flush() and waitUntilIdle() called from a job of the same queue return at
// once (they cannot wait for themselves). Jobs must not throw.

#include <QString>

#include <functional>
#include <memory>
#include <thread>

namespace base {

class SerialQueue {
public:
    enum class Priority { normal, background };

    explicit SerialQueue(QString label, Priority priority = Priority::normal);

    // A queue without a thread of its own: its jobs run, still one at a time
    // and in order, on a pool of threads shared by every such queue of the
    // process (started as needed, at most one per core, at least four), at
    // normal priority. For many short-lived queues whose jobs never block.
    struct SharedPool {};
    SerialQueue(QString label, SharedPool);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const { return label_; }

    // Queues a job and returns at once.
    void async(std::function<void()> job);

    // True when `job` ran here; false (and `job` untouched) when the queue
    // was busy or stopping.
    bool runNowIfIdle(const std::function<void()> &job);

    // Blocks until every job queued before this call has finished.
    void flush();

    // Blocks until nothing runs and nothing waits, jobs queued meanwhile
    // (by the queue's own jobs, say) included.
    void waitUntilIdle();

    // True while a job of this queue runs on the calling thread.
    bool isCurrent() const;

private:
    struct State;

    QString label_;
    std::shared_ptr<State> state_; // shared with the worker
    std::thread worker_;
};

} // namespace base
