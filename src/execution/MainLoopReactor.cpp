#include "execution/MainLoopReactor.h"

#include "base/QueuedCall.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <sys/epoll.h>
#include <unistd.h>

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

MainLoopReactor::MainLoopReactor() : timer_(this), epoll_(epoll_create1(EPOLL_CLOEXEC))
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
    if (fd < 0 || epoll_ < 0 || !(events & EPOLLIN) || tokens_.count(fd))
        return false;
    if (!notifier_) {
        notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &MainLoopReactor::dispatch);
    }
    const std::uint64_t token = nextToken_++;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = token;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0)
        return false;
    tokens_[fd] = token;
    handlers_[token] = std::make_shared<FdHandler>(std::move(handler));
    return true;
}

void MainLoopReactor::unwatch(int fd)
{
    auto it = tokens_.find(fd);
    if (it == tokens_.end())
        return;
    handlers_.erase(it->second);
    tokens_.erase(it);
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

void MainLoopReactor::dispatch()
{
    // Level-triggered: what one round leaves ready reports the set again.
    epoll_event events[32];
    const int n = epoll_wait(epoll_, events, 32, 0);
    for (int i = 0; i < n; ++i) {
        auto it = handlers_.find(events[i].data.u64);
        if (it == handlers_.end())
            continue;              // removed by an earlier handler of this round
        auto handler = it->second; // keeps it alive while it runs
        (*handler)(events[i].events);
    }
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
