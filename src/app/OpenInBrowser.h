#pragma once

// Opening a web page from an update feed in the user's browser, through
// xdg-open as a child of its own (the process layer), never waited for.
//
//     if (!openInBrowser(item.releaseNotesLink)) ...
//
// Only https addresses are opened: a feed could otherwise name a local file
// or another scheme that xdg-open would hand to some program. False when the
// address is refused or xdg-open cannot be started. Main thread.

#include <QUrl>

namespace vazu {

bool openInBrowser(const QUrl &url);

} // namespace vazu
