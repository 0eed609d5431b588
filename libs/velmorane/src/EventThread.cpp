/*
 * Runs the jobs of library objects on a Qt event loop thread and takes everything down in an order
 * that leaves no job behind for a deleted context. Posted jobs pass through the shared Poster,
 * whose mutex guards the open flag. stop() closes it, runs the last job, deletes the context and
 * releases the loop, whose destructor ends the thread with its last owner.
 */
#include "EventThread.h"

#include "base/QueuedCall.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <thread>

namespace velmorane::detail {

EventLoop::EventLoop(const QString &label) : thread_(new QThread)
{
    thread_->setObjectName(label);
    dispatcher_ = new QObject;
    dispatcher_->moveToThread(thread_);
    thread_->start();
}

EventLoop::~EventLoop()
{
    // Deferred deletes run as the thread finishes, after its last events.
    dispatcher_->deleteLater();
    thread_->quit();
    // A thread cannot wait for its own end. The helper copies the pointer because this object is
    // gone by the time it runs on.
    if (isCurrent()) {
        QThread *thread = thread_;
        std::thread([thread] {
            thread->wait();
            delete thread;
        }).detach();
        return;
    }
    thread_->wait();
    delete thread_;
}

bool EventLoop::isCurrent() const
{
    return QThread::currentThread() == thread_;
}

EventThread::EventThread(const QString &label) : EventThread(std::make_shared<EventLoop>(label))
{
}

EventThread::EventThread(std::shared_ptr<EventLoop> loop)
    : loop_(std::move(loop)), thread_(loop_->thread()), poster_(std::make_shared<Poster>())
{
    context_ = new QObject;
    context_->moveToThread(loop_->thread());
    poster_->context_ = context_;
}

EventThread::~EventThread()
{
    stop();
}

void EventThread::Poster::post(std::function<void()> job)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return;
    base::postTo(context_, std::move(job));
}

void EventThread::Poster::close()
{
    std::lock_guard lock(mutex_);
    open_ = false;
}

void EventThread::post(std::function<void()> job) const
{
    poster_->post(std::move(job));
}

void EventThread::runSync(const std::function<void()> &job) const
{
    if (isCurrent()) {
        job();
        return;
    }
    {
        // The mutex is released before the wait: a job that calls post() takes it again and would
        // deadlock otherwise.
        std::lock_guard lock(poster_->mutex_);
        if (!poster_->open_)
            return;
    }
    base::runOn(context_, job);
}

bool EventThread::isCurrent() const
{
    return QThread::currentThread() == thread_;
}

void EventThread::stop(const std::function<void()> &cleanup)
{
    if (stopped_)
        return;
    stopped_ = true;
    // post() queues under the same mutex, so once close() returns no poster can still be using the
    // context deleted below.
    poster_->close();

    QObject *context = context_;
    auto last = [cleanup, context] {
        if (cleanup)
            cleanup();
        // On a shared loop the children may outlive this call by a turn of
        // the loop: nothing they emit may reach the owner's handlers.
        for (QObject *child : context->children())
            QObject::disconnect(child, nullptr, context, nullptr);
        QCoreApplication::removePostedEvents(context);
    };
    if (isCurrent()) {
        last();
        // This has to follow last(), whose removePostedEvents() would discard the deferred delete
        // as well.
        context->deleteLater();
    } else {
        // The job takes its own copy: the thread reads nothing of this frame.
        base::runOn(loop_->dispatcher(), [last, context] {
            // The job runs on the dispatcher because the context, deleted here, cannot host it.
            last();
            delete context;
        });
    }
    loop_.reset();
}

} // namespace velmorane::detail
