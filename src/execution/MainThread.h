#pragma once

// Delivery on the main thread: every completion of a run reaches its caller
// this way, as a step of its own on the Qt main event loop.

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace vazu {

template <typename F>
void onMainThread(F &&job)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(job), Qt::QueuedConnection);
}

} // namespace vazu
