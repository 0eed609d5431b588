/*
 * Centres a dialog on its owner's window, then clamps it to the usable screen area; a dialog
 * without a parent is left alone.
 */
#include "window/SheetPlacement.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace vazu {

void placeAsSheet(QWidget *sheet)
{
    QWidget *owner = sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr;
    if (!owner)
        return;
    sheet->adjustSize();
    const QRect content = owner->geometry();
    const QSize outer = sheet->frameGeometry().size().expandedTo(sheet->size());
    QRect place(QPoint(content.center().x() - outer.width() / 2, content.top()), outer);
    if (const QScreen *screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        // For a sheet wider than the area the upper bound would fall below the lower one, which
        // std::clamp forbids; max pins it to the left edge.
        place.moveLeft(std::clamp(place.left(), area.left(), std::max(area.left(), area.right() - place.width() + 1)));
        place.moveTop(std::clamp(place.top(), area.top(), std::max(area.top(), area.bottom() - place.height() + 1)));
    }
    sheet->move(place.topLeft());
}

} // namespace vazu
