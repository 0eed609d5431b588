#pragma once

class QScreen;

namespace vazu {

// The screen that holds the mouse pointer, in the order Qt lists the
// screens; the primary screen when none does (nothing without screens).
QScreen *screenUnderMouse();

// False where a client cannot place its own windows (Wayland): callers then
// leave the position to the compositor.
bool windowPlacementSupported();

} // namespace vazu
