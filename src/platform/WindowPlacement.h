#pragma once

#include <QRectF>

namespace vazu::platform {

// Where a launcher window goes the first time it is shown on a screen, in
// Qt's coordinates (y grows downwards).
//
// Given the screen's available area, the window's centre lies a quarter of
// that area's height below its top edge; the window keeps at least 40 points
// between its top and the area's top, and at least 20 points between its
// bottom and the area's bottom (the bottom rule wins on a short screen).
// Horizontally it is centred, keeping 20 points free on the right and at
// least 20 on the left.
QRectF initialWindowFrame(const QRectF &visible, qreal width, qreal height);

} // namespace vazu::platform
