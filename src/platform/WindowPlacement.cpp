#include "platform/WindowPlacement.h"

#include <algorithm>

namespace vazu::platform {

QRectF initialWindowFrame(const QRectF &visible, qreal width, qreal height)
{
    const qreal top = visible.y();
    const qreal bottom = visible.y() + visible.height();

    qreal y = top + 0.25 * visible.height() - 0.5 * height;
    if (y < top + 40)
        y = top + 40;
    if (y + height > bottom - 20)
        y = bottom - 20 - height;

    const qreal left = visible.x();
    const qreal right = visible.x() + visible.width();
    qreal x = std::min(right - width - 20, left + visible.width() / 2 - width / 2);
    if (x < left + 20)
        x = left + 20;
    return QRectF(x, y, width, height);
}

} // namespace vazu::platform
