/*
 * Hands the C library's unused heap memory back to the system, at once or from a zero-delay timer.
 */
#include "window/core/FreedMemory.h"

#include <QCoreApplication>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vazu {

void releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void releaseFreedMemorySoon()
{
    static bool pending = false;
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        releaseFreedMemory();
        return;
    }
    if (pending)
        return;
    pending = true;
    QTimer::singleShot(0, application, [] {
        // Cleared inside the callback, so a request made after this turn schedules a new run.
        pending = false;
        releaseFreedMemory();
    });
}

} // namespace vazu
