#include "execution/MainLoopReactor.h"

#include "base/QueuedCall.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <sys/epoll.h>

namespace vazu {

MainLoopReactor &MainLoopReactor::shared()
{
    // Never destroyed, like the process reactor: a child may still be
    // watched while the program's static objects go away.
    static MainLoopReactor *reactor = [] {
        auto *created = new MainLoopReactor;
        if (auto *app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return *reactor;
}

MainLoopReactor::MainLoopReactor() : timer_(this)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &MainLoopReactor::runDueTimers);
}

bool MainLoopReactor::isCurrent() const
{
    return QThread::currentThread() == thread();
}

void MainLoopReactor::post(std::function<void()> job)
{
    base::postTo(this, std::move(job));
}

bool MainLoopReactor::watch(int fd, std::uint32_t events, FdHandler handler)
{
    if (fd < 0 || !(events & EPOLLIN) || notifiers_.count(fd))
        return false;
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    auto shared = std::make_shared<FdHandler>(std::move(handler));
    connect(notifier, &QSocketNotifier::activated, this, [shared] { (*shared)(EPOLLIN); });
    notifiers_.emplace(fd, notifier);
    return true;
}

void MainLoopReactor::unwatch(int fd)
{
    auto it = notifiers_.find(fd);
    if (it == notifiers_.end())
        return;
    // Disabled at once, so a descriptor closed and reused right after never
    // reaches this watcher; deleted later, as it may be the one calling.
    it->second->setEnabled(false);
    it->second->deleteLater();
    notifiers_.erase(it);
}

std::uint64_t MainLoopReactor::addTimer(double seconds, std::function<void()> job)
{
    const auto added = timers_.add(seconds, std::move(job));
    if (added.isEarliest)
        runOrPost([this] { rearm(); });
    return added.id;
}

void MainLoopReactor::cancelTimer(std::uint64_t id)
{
    // A cancelled first deadline leaves the QTimer armed for it; it then
    // finds nothing due and arms itself for the next one.
    timers_.cancel(id);
}

void MainLoopReactor::rearm()
{
    const auto wait = timers_.msUntilNext();
    if (!wait)
        timer_.stop();
    else
        timer_.start(*wait);
}

void MainLoopReactor::runDueTimers()
{
    while (auto job = timers_.takeDue())
        job();
    rearm();
}

} // namespace vazu
