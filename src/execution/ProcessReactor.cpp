#include "execution/ProcessReactor.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <pthread.h>

namespace vazu {

ProcessReactor &ProcessReactor::shared()
{
    // Never destroyed: children may still be watched while static objects
    // of the program go away.
    static ProcessReactor *reactor = new ProcessReactor;
    return *reactor;
}

ProcessReactor::ProcessReactor()
{
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &ev);

    // The reactor thread takes no asynchronous signals: they belong to the
    // program's main thread.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    thread_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_setname_np(thread_.native_handle(), "process-reactor");
}

ProcessReactor::~ProcessReactor()
{
    stopping_ = true;
    wake();
    if (thread_.joinable())
        thread_.join();
    close(wakeFd_);
    close(epoll_);
}

bool ProcessReactor::isCurrent() const
{
    return std::this_thread::get_id() == thread_.get_id();
}

void ProcessReactor::wake()
{
    // One write until the reactor has seen it: whatever is posted or timed
    // meanwhile is picked up in the same round.
    if (wakePending_.exchange(true))
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
}

void ProcessReactor::post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(job));
    }
    wake();
}

bool ProcessReactor::watch(int fd, std::uint32_t events, FdHandler handler)
{
    // Events carry a token, not the descriptor: a descriptor closed and
    // reused within one round must not reach the new watcher.
    const std::uint64_t token = nextToken_++;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = token;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0)
        return false;
    tokens_[fd] = token;
    handlers_[token] = std::make_shared<FdHandler>(std::move(handler));
    return true;
}

void ProcessReactor::unwatch(int fd)
{
    auto it = tokens_.find(fd);
    if (it == tokens_.end())
        return;
    handlers_.erase(it->second);
    tokens_.erase(it);
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

std::uint64_t ProcessReactor::addTimer(double seconds, std::function<void()> job)
{
    const auto added = timers_.add(seconds, std::move(job));
    if (!added.isEarliest || isCurrent())
        return added.id; // on its own thread the reactor asks again anyway
    // Read after the timer is in: a reactor that has not yet stored its
    // next sleep either sees the timer or is reported awake here.
    const std::int64_t deadline =
        base::TimerQueue::nowNs() + static_cast<std::int64_t>(std::clamp(seconds, 0.0, 1e9) * 1e9);
    if (deadline < sleepsUntilNs_.load())
        wake(); // due before the deadline the reactor sleeps to
    return added.id;
}

void ProcessReactor::cancelTimer(std::uint64_t id)
{
    timers_.cancel(id);
}

int ProcessReactor::nextTimeoutMs()
{
    constexpr std::int64_t Awake = std::numeric_limits<std::int64_t>::min();
    sleepsUntilNs_ = Awake;
    {
        std::lock_guard lock(mutex_);
        if (!posted_.empty())
            return 0;
    }
    // The wait below never ends before the first deadline it was computed
    // from (milliseconds rounded up), nor later than a minute from now.
    const std::optional<std::int64_t> deadline = timers_.nextDeadlineNs();
    if (!deadline) {
        sleepsUntilNs_ = std::numeric_limits<std::int64_t>::max();
        return -1;
    }
    const std::int64_t now = base::TimerQueue::nowNs();
    const std::int64_t wait = *deadline - now;
    if (wait <= 0)
        return 0;
    constexpr std::int64_t MaxWaitMs = 60000;
    const std::int64_t ms = std::min<std::int64_t>((wait + 999999) / 1000000, MaxWaitMs);
    sleepsUntilNs_ = std::min(*deadline, now + MaxWaitMs * 1000000);
    return static_cast<int>(ms);
}

void ProcessReactor::runDueTimers()
{
    while (auto job = timers_.takeDue())
        job();
}

void ProcessReactor::runPosted()
{
    std::vector<std::function<void()>> jobs;
    {
        std::lock_guard lock(mutex_);
        jobs.swap(posted_);
    }
    for (auto &job : jobs)
        job();
}

void ProcessReactor::run()
{
    epoll_event events[32];
    while (!stopping_) {
        const int n = epoll_wait(epoll_, events, 32, nextTimeoutMs());
        if (n < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t token = events[i].data.u64;
            if (token == 0) {
                std::uint64_t count;
                [[maybe_unused]] auto r = read(wakeFd_, &count, sizeof count);
                wakePending_ = false; // before the posted jobs and timers are looked at
                continue;
            }
            auto it = handlers_.find(token);
            if (it == handlers_.end())
                continue;              // removed by an earlier handler of this round
            auto handler = it->second; // keeps it alive while it runs
            (*handler)(events[i].events);
        }
        runPosted();
        runDueTimers();
    }
}

} // namespace vazu
