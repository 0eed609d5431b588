#include "EventThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <thread>

namespace velmorane::detail {

EventThread::EventThread(const QString &label) : thread_(new QThread), poster_(std::make_shared<Poster>())
{
    thread_->setObjectName(label);
    context_ = new QObject;
    context_->moveToThread(thread_);
    poster_->context_ = context_;
    thread_->start();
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
    QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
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
        std::lock_guard lock(poster_->mutex_);
        if (!poster_->open_)
            return;
    }
    QMetaObject::invokeMethod(context_, job, Qt::BlockingQueuedConnection);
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
    poster_->close();

    QObject *context = context_;
    auto last = [cleanup, context] {
        if (cleanup)
            cleanup();
        // Deferred deletes run as the thread finishes, after its last events.
        context->deleteLater();
    };
    if (isCurrent()) {
        last();
        thread_->quit();
        QThread *thread = thread_;
        std::thread([thread] {
            thread->wait();
            delete thread;
        }).detach();
        return;
    }
    QMetaObject::invokeMethod(context_, last, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
}

} // namespace velmorane::detail
