#pragma once

// Delivery on the main thread: every completion of a run reaches its caller
// this way, as a step of its own on the Qt main event loop.

#include "base/QueuedCall.h"

#include <QCoreApplication>

#include <utility>

namespace vazu {

template <typename F>
void onMainThread(F &&job)
{
    base::postTo(QCoreApplication::instance(), std::forward<F>(job));
}

} // namespace vazu
