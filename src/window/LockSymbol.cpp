/*
 * Draws lock icons as vector shapes scaled to a requested pixel size, so no image files or theme
 * icons are needed. lockSymbolIcon calls render for each pixmap, and render places drawPadlock
 * either alone or inside a shield outline. All coordinates are fractions of the given box.
 */
#include "window/LockSymbol.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace vazu {

namespace {

// A padlock in the box: the shackle an arch over the upper part, the body a
// rounded rectangle over the lower part.
void drawPadlock(QPainter &painter, const QRectF &box, const QColor &color, bool filledBody)
{
    // A box 14 wide gets a stroke of 2; below 7 the stroke stays at 1 so that it remains visible.
    const qreal stroke = std::max<qreal>(1.0, box.width() / 7);
    const QRectF body(box.left(), box.top() + box.height() * 0.45, box.width(), box.height() * 0.55);
    const QRectF shackle(box.left() + box.width() * 0.2, box.top() + stroke / 2, box.width() * 0.6, box.height() * 0.7);
    painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    QPainterPath arch;
    arch.moveTo(shackle.left(), body.top());
    arch.lineTo(shackle.left(), shackle.top() + shackle.width() / 2);
    // Qt counts angles counter-clockwise from the right, so this runs from the left end clockwise
    // over the top. The square's half height equals the y of the line before, so the arc joins it
    // without a step.
    arch.arcTo(QRectF(shackle.left(), shackle.top(), shackle.width(), shackle.width()), 180, -180);
    arch.lineTo(shackle.right(), body.top());
    painter.drawPath(arch);
    painter.setPen(filledBody ? Qt::NoPen : QPen(color, stroke));
    // Painted after the arch, so the fill covers the lower halves of the round caps.
    painter.setBrush(filledBody ? QBrush(color) : QBrush(Qt::NoBrush));
    const qreal radius = box.width() / 8;
    // An outline is centred on its path; moving it in by half a stroke keeps it inside the body.
    painter.drawRoundedRect(filledBody ? body : body.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), radius,
                            radius);
}

QPixmap render(LockSymbol symbol, const QColor &color, int pixels)
{
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = pixels;
    if (symbol == LockSymbol::fill) {
        drawPadlock(painter, QRectF(s * 0.18, s * 0.06, s * 0.64, s * 0.88), color, true);
        return pixmap;
    }
    const qreal stroke = std::max<qreal>(1.0, s / 12);
    QPainterPath shield;
    // Points near the edges are inset by a stroke (2 at 24 pixels), so the pixmap does not cut the
    // outline.
    shield.moveTo(s * 0.5, stroke);
    shield.lineTo(s - stroke, s * 0.18);
    shield.cubicTo(s - stroke, s * 0.6, s * 0.75, s * 0.85, s * 0.5, s - stroke);
    shield.cubicTo(s * 0.25, s * 0.85, stroke, s * 0.6, stroke, s * 0.18);
    shield.closeSubpath();
    painter.setPen(QPen(color, stroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shield);
    drawPadlock(painter, QRectF(s * 0.34, s * 0.26, s * 0.32, s * 0.42), color, true);
    return pixmap;
}

} // namespace

QIcon lockSymbolIcon(LockSymbol symbol, const QColor &color, int size)
{
    QIcon icon;
    // Sharp at the size asked for and on a doubled-density screen.
    icon.addPixmap(render(symbol, color, size));
    icon.addPixmap(render(symbol, color, size * 2));
    return icon;
}

const char *lockSymbolName(LockSymbol symbol)
{
    return symbol == LockSymbol::fill ? "lock.fill" : "lock.shield";
}

} // namespace vazu
