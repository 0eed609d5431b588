#pragma once

#include <QtGlobal>

namespace vazu {

// The C library keeps freed memory for later allocations, and after large
// blocks were freed it keeps much more of it: a launcher that has dropped a
// large output would stay tens of MB bigger than it needs to be. Whoever
// drops a text of more than `LargeOutputText` UTF-16 units gives that memory
// back to the system.
//
//     releaseFreedMemory();     // now: the text is gone already
//     releaseFreedMemorySoon(); // on the next turn of the event loop, once
//                               // the objects going with this one are gone
//
// Nothing happens without glibc. Main thread only; the later form runs
// once however often it is asked for in one turn, and at once when there is
// no application object.
inline constexpr qsizetype LargeOutputText = qsizetype(1) << 20;

void releaseFreedMemory();
void releaseFreedMemorySoon();

} // namespace vazu
