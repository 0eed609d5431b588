#pragma once

class QWidget;

namespace vazu {

// Places a dialog of a launcher window like a sheet: its top at the top of
// the window's content, under the title bar, centred across the window and
// kept on the window's screen. Left to the desktop, a dialog is centred on
// its window, which is lower than the sheet in both modes, so it stood out
// above the title bar (or, under some window managers, went to the top of
// the screen). Call it before showing the sheet; it sizes the sheet first.
void placeAsSheet(QWidget *sheet);

} // namespace vazu
