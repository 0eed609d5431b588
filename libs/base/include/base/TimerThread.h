#pragma once

// TimerThread: a TimerQueue with a thread of its own that sleeps until the
// first deadline and runs the due jobs there, one at a time (the time source
// behind the link library's system clock).
//
//     base::TimerThread timers;
//     auto once = timers.add(1.5, [] { ... });          // in 1.5 s
//     auto ticker = timers.add(30, [] { ... }, 30);     // every 30 s
//     ticker.cancel();
//
// Threads: any thread may add and cancel. Jobs run on the timer thread and
// must not block (a late job delays every other timer) nor throw; a job may
// add and cancel timers, its own included. Repeating timers keep their rate
// (see TimerQueue).
//
// Lifetime: the destructor drops the timers that have not run and joins the
// thread; a job that is running finishes first. The last owner may let the
// TimerThread go from one of its own jobs: the thread then ends on its own
// after that job, without joining itself. Handles may outlive it.

#include "base/TimerQueue.h"

#include <memory>
#include <thread>

namespace base {

class TimerThread {
public:
    TimerThread();
    ~TimerThread();
    TimerThread(const TimerThread &) = delete;
    TimerThread &operator=(const TimerThread &) = delete;

    // As TimerQueue::add; wakes the thread when the deadline is the first.
    TimerQueue::Handle add(double seconds, std::function<void()> job, double period = 0);

private:
    struct State;

    std::shared_ptr<State> state_; // shared with the thread
    std::thread worker_;
};

} // namespace base
