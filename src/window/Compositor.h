#pragma once

namespace vazu {

// Whether a compositing manager draws the desktop, so that a translucent
// window's see-through pixels show what lies behind it. Under X11 without
// one they show black: a rounded panel then draws its corners opaque.
// Asked of the X server each time (a compositor can start or stop); other
// platforms (Wayland composites by itself, offscreen) answer true.
bool compositorRunning();

} // namespace vazu
