/*
 * Polls a condition, a picture or a widget layout while Qt's events are handled on the calling
 * thread. The condition and picture waits pause through runEventsFor(), which never plans past
 * their deadline. The layout wait has no pause: it compares snapshots taken before and after each
 * round of events.
 */
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRect>
#include <QThread>
#include <QWidget>

#include <tuple>
#include <vector>

namespace vazu::test {

namespace {

// Runs the event loop for `interval`, or less when `timer` ends first.
void runEventsFor(std::chrono::milliseconds interval, const QDeadlineTimer &timer)
{
    // With an interval of 100 ms and 30 ms left, the pause is 30 ms.
    const QDeadlineTimer pause(std::min<qint64>(interval.count(), timer.remainingTime()));
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(pause.remainingTime()));
        // processEvents() does not by itself carry out every pending deleteLater(), so those are
        // sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // processEvents() returns early once nothing is pending; sleeping at most 5 ms keeps the
        // loop from spinning yet responsive.
        if (!pause.hasExpired())
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(5, pause.remainingTime())));
    } while (!pause.hasExpired());
}

// Every widget under `root` (itself included) with its geometry and visibility.
std::vector<std::tuple<const QWidget *, QRect, bool>> layoutOf(const QWidget *root)
{
    // The pointers serve only for comparison, so a widget deleted between two snapshots is never
    // dereferenced.
    std::vector<std::tuple<const QWidget *, QRect, bool>> all{{root, root->geometry(), root->isVisible()}};
    for (const QWidget *widget : root->findChildren<QWidget *>())
        all.emplace_back(widget, widget->geometry(), widget->isVisible());
    return all;
}

} // namespace

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds deadline,
               std::chrono::milliseconds interval)
{
    const QDeadlineTimer timer(deadline.count());
    while (!done()) {
        if (timer.hasExpired())
            return false;
        runEventsFor(interval, timer);
    }
    return true;
}

bool waitForSteadyLayout(QWidget *root, std::chrono::milliseconds deadline)
{
    const QDeadlineTimer timer(deadline.count());
    for (;;) {
        const auto before = layoutOf(root);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (layoutOf(root) == before)
            return true;
        if (timer.hasExpired())
            return false;
    }
}

QImage waitForSteadyPicture(const std::function<QImage()> &take, const std::function<bool(const QImage &)> &wanted,
                            std::chrono::milliseconds deadline, std::chrono::milliseconds interval)
{
    const QDeadlineTimer timer(deadline.count());
    QImage previous = take();
    for (;;) {
        if (timer.hasExpired())
            return previous;
        runEventsFor(interval, timer);
        QImage current = take();
        // A null picture never counts as steady, and `wanted` is asked only about a repeated one.
        if (!current.isNull() && current == previous && (!wanted || wanted(current)))
            return current;
        previous = std::move(current);
    }
}

} // namespace vazu::test
