#pragma once

// Waiting for a condition in a test, with a deadline, instead of sleeping
// for a guessed while. Both run the Qt event loop on the calling thread
// (deferred deletes too) between checks, so that queued signals, timers and
// sockets make progress; both return as soon as the condition holds.
//
//     ASSERT_TRUE(waitUntil([&] { return spy.count() == 1; }, 5s));
//     const QImage picture = waitForSteadyPicture([&] { return grab(); }, [](const QImage &p) { ... }, 5s);
//
// `interval` is the pause between checks: keep it short for cheap checks,
// longer for ones that start a program (xdotool, import).

#include <QImage>

class QWidget;

#include <chrono>
#include <functional>

namespace vazu::test {

using namespace std::chrono_literals;

// True once `done` holds; false when `deadline` passed first (checked once
// more at the deadline).
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds deadline,
               std::chrono::milliseconds interval = 10ms);

// Takes pictures with `take` until two in a row are the same and `wanted`
// (when given) holds for it: a picture of a window that has finished
// painting what it was asked to. Returns that picture, or the last one taken
// when the deadline passed first (check it with `wanted` again to report).
QImage waitForSteadyPicture(const std::function<QImage()> &take, const std::function<bool(const QImage &)> &wanted,
                            std::chrono::milliseconds deadline, std::chrono::milliseconds interval = 100ms);

// Runs the event loop in rounds until the widgets under `root` stand still:
// a round that handled every posted event (layout requests, queued calls,
// deferred deletes) and the timers due left each widget's geometry and
// visibility as they were, and no widget came or went. True then; false
// when `deadline` passed first.
bool waitForSteadyLayout(QWidget *root, std::chrono::milliseconds deadline = 5s);

} // namespace vazu::test
