#pragma once

#include <QPoint>
#include <QRect>

#include <optional>

class QWindow;

namespace vazu::x11 {

// Where the X server has a top-level window's own area (its frame left
// out), asked with round trips each time, in Qt's device-independent pixels.
// Qt's own idea can be stale: it reads a window's position with a round
// trip when it handles a configure event, and under openbox the first
// window of a process can get one while openbox is still framing it; read
// then, the position is 0,0, and nothing corrects it until the window moves
// (a hide and a second show keep it). Nothing off X11, for a window without
// a native window or not yet viewable (the window manager may still be
// placing it), or when the server does not answer.
std::optional<QRect> serverGeometry(const QWindow &window);

enum class MoveStart { started, unsupported, notX11 };
// Asks the window manager to move the window with the pointer, the button
// being held, as from the root point `pressedAt` (Qt's device-independent
// pixels): the window manager moves the window by the pointer's travel from
// there, so the point pressed stays under the pointer. The caller's pointer
// grab is given up first, or the window manager could not take the pointer.
// unsupported when the window manager does not say it can; notX11 off X11.
MoveStart startMove(const QWindow &window, QPoint pressedAt);
// Tells the window manager to end a move it has not taken the pointer for
// (the button was released before it did).
void cancelMove(const QWindow &window);

} // namespace vazu::x11
