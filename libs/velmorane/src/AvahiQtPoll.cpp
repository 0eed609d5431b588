/*
 * Lets Avahi run on a Qt event loop by supplying the socket watches and timers it asks for. A
 * watch is a pair of QSocketNotifiers on one descriptor, a timeout a single-shot QTimer; when
 * either fires, its lambda calls straight back into Avahi. Avahi may free a watch or timeout from
 * inside that very call, so the free functions silence the Qt object and defer its deletion, while
 * the struct itself goes at once.
 */
#include "AvahiQtPoll.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <avahi-common/timeval.h>

#include <algorithm>

// Avahi only declares this type and leaves its definition to the poll's provider, hence the global
// namespace. `events` is what Avahi asked for, `current` what was last delivered.
struct AvahiWatch {
    QPointer<QSocketNotifier> read;
    QPointer<QSocketNotifier> write;
    AvahiWatchEvent events = static_cast<AvahiWatchEvent>(0);
    AvahiWatchEvent current = static_cast<AvahiWatchEvent>(0);
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    int fd = -1;
};

struct AvahiTimeout {
    QPointer<QTimer> timer;
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
};

namespace velmorane::detail {

namespace {

void dispatch(AvahiWatch *watch, AvahiWatchEvent event)
{
    // Set before the call, because the callback may ask for it through watchGetEvents().
    watch->current = event;
    watch->callback(watch, watch->fd, event, watch->userdata);
    // The callback may have freed the watch: touch nothing after it.
}

void applyEvents(AvahiWatch *watch, AvahiWatchEvent events)
{
    watch->events = events;
    if (watch->read)
        watch->read->setEnabled(events & AVAHI_WATCH_IN);
    // A socket is writable nearly all the time, so a write notifier left enabled without
    // AVAHI_WATCH_OUT would fire on every turn of the loop.
    if (watch->write)
        watch->write->setEnabled(events & AVAHI_WATCH_OUT);
}

AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void *userdata)
{
    auto *watch = new AvahiWatch;
    watch->fd = fd;
    watch->callback = callback;
    watch->userdata = userdata;
    watch->read = new QSocketNotifier(fd, QSocketNotifier::Read);
    watch->write = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(watch->read, &QSocketNotifier::activated, watch->read,
                     [watch] { dispatch(watch, AVAHI_WATCH_IN); });
    QObject::connect(watch->write, &QSocketNotifier::activated, watch->write,
                     [watch] { dispatch(watch, AVAHI_WATCH_OUT); });
    // A new notifier starts enabled; this switches off the directions not asked for before the
    // loop can run.
    applyEvents(watch, events);
    return watch;
}

void watchUpdate(AvahiWatch *watch, AvahiWatchEvent events)
{
    applyEvents(watch, events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch *watch)
{
    return watch->current;
}

void watchFree(AvahiWatch *watch)
{
    // Possibly called from inside a notifier's own signal: defer the deletes.
    for (QSocketNotifier *notifier : {watch->read.data(), watch->write.data()}) {
        if (!notifier)
            continue;
        notifier->setEnabled(false);
        // The lambdas hold the raw watch, deleted below, while the notifier lives on until the
        // loop deletes it.
        QObject::disconnect(notifier, nullptr, nullptr, nullptr);
        notifier->deleteLater();
    }
    delete watch;
}

void timeoutUpdate(AvahiTimeout *timeout, const struct timeval *tv)
{
    if (!timeout->timer)
        return;
    // No time means disarmed, not freed: a later update can start the same timer again.
    if (!tv) {
        timeout->timer->stop();
        return;
    }
    // avahi_age: microseconds since tv; negative while tv lies ahead.
    const AvahiUsec ahead = -avahi_age(tv);
    // Rounds up so that the timer is not set short: 1500 µs ahead gives 2 ms. A time already past
    // gives 0, which fires on the next turn of the loop.
    const AvahiUsec ms = std::clamp<AvahiUsec>((ahead + 999) / 1000, 0, 2147483647);
    timeout->timer->start(static_cast<int>(ms));
}

AvahiTimeout *timeoutNew(const AvahiPoll *, const struct timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
    auto *timeout = new AvahiTimeout;
    timeout->callback = callback;
    timeout->userdata = userdata;
    timeout->timer = new QTimer;
    timeout->timer->setSingleShot(true);
    QObject::connect(timeout->timer, &QTimer::timeout, timeout->timer,
                     [timeout] { timeout->callback(timeout, timeout->userdata); });
    timeoutUpdate(timeout, tv);
    return timeout;
}

void timeoutFree(AvahiTimeout *timeout)
{
    if (QTimer *timer = timeout->timer) {
        timer->stop();
        QObject::disconnect(timer, nullptr, nullptr, nullptr);
        timer->deleteLater();
    }
    delete timeout;
}

} // namespace

AvahiQtPoll::AvahiQtPoll()
{
    poll_.userdata = this;
    poll_.watch_new = watchNew;
    poll_.watch_update = watchUpdate;
    poll_.watch_get_events = watchGetEvents;
    poll_.watch_free = watchFree;
    poll_.timeout_new = timeoutNew;
    poll_.timeout_update = timeoutUpdate;
    poll_.timeout_free = timeoutFree;
}

} // namespace velmorane::detail
