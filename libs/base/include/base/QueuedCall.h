#pragma once

// Jobs handed to the Qt event loop of another thread.
//
//     base::postTo(socket, [this] { ... });          // later, on the socket's thread, in order
//     base::runOn(context, [&] { port = listen(); }); // there, and waits for it
//
// Both are QMetaObject::invokeMethod (queued, or blocking queued): a job
// whose context is deleted first is dropped unrun, and runOn() must not be
// called on the context's own thread (it would wait for itself).
//
// Qt is not built with ThreadSanitizer, so the locks of its event queues
// order nothing in the checker's eyes, and every job would look like a race
// with the thread that queued it. Under -fsanitize=thread the job carries
// its own ordering marks: made once it is stored, taken before it runs or is
// destroyed, and handed back to the caller runOn() lets go. Without the
// checker the marks compile to nothing.

#include <QMetaObject>
#include <QObject>

#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace base {

namespace detail {

#if defined(__SANITIZE_THREAD__)
inline void orderAfter(const void *key)
{
    __tsan_acquire(const_cast<void *>(key));
}
inline void orderBefore(const void *key)
{
    __tsan_release(const_cast<void *>(key));
}
#else
inline void orderAfter(const void *)
{
}
inline void orderBefore(const void *)
{
}
#endif

template <typename F>
class Handoff {
public:
    explicit Handoff(F job, const void *done = nullptr) : job_(std::move(job)), done_(done) { orderBefore(this); }
    Handoff(Handoff &&other) noexcept(std::is_nothrow_move_constructible_v<F>)
        : job_(std::move(other.job_)), done_(other.done_)
    {
        orderBefore(this);
    }
    Handoff(const Handoff &other) : job_(other.job_), done_(other.done_) { orderBefore(this); }
    Handoff &operator=(const Handoff &) = delete;
    Handoff &operator=(Handoff &&) = delete;
    ~Handoff() { orderAfter(this); }

    void operator()()
    {
        orderAfter(this);
        const void *done = done_;
        job_();
        // Whichever thread destroys the job, or waits for it, comes after;
        // nothing of the job is read from here on.
        orderBefore(this);
        if (done)
            orderBefore(done);
    }

private:
    F job_;
    const void *done_;
};

} // namespace detail

template <typename F>
void postTo(QObject *context, F &&job)
{
    QMetaObject::invokeMethod(context, detail::Handoff<std::decay_t<F>>(std::forward<F>(job)), Qt::QueuedConnection);
}

template <typename F>
void runOn(QObject *context, F &&job)
{
    const char done = 0;
    QMetaObject::invokeMethod(context, detail::Handoff<std::decay_t<F>>(std::forward<F>(job), &done),
                              Qt::BlockingQueuedConnection);
    detail::orderAfter(&done);
}

} // namespace base
