/*
 * Paints a single translucent shape in the window colour. The setters store their values and
 * request a repaint, and painting derives the colour afresh from the palette, so no cached colour
 * can go stale.
 */
#include "window/VisualEffectView.h"

#include <QPainter>
#include <QPainterPath>

namespace vazu {

VisualEffectView::VisualEffectView(int material, int blendingMode, bool emphasized, QWidget *parent)
    : QWidget(parent), m_material(material), m_blendingMode(blendingMode), m_emphasized(emphasized)
{
    // Mouse events go to whatever lies beneath, and child widgets of this surface get none either.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VisualEffectView::setMaterial(int material, int blendingMode, bool emphasized)
{
    m_material = material;
    m_blendingMode = blendingMode;
    m_emphasized = emphasized;
    update();
}

void VisualEffectView::setCornerRadius(qreal radius)
{
    m_radius = radius;
    update();
}

QColor VisualEffectView::fillColor() const
{
    // Always the active palette: the surface does not dim with its window.
    QColor color = palette().color(QPalette::Active, QPalette::Window);
    qreal alpha = m_material == HudWindow ? 0.88 : 0.80;
    if (m_emphasized)
        alpha += 0.06;
    // This replaces the sum instead of adding to it: an emphasized HudWindow has 0.88 + 0.06 =
    // 0.94 behind the window but 0.95 within it.
    if (m_blendingMode == WithinWindow)
        alpha = 0.95;
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

void VisualEffectView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (m_radius > 0)
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    else
        path.addRect(QRectF(rect()));
    painter.fillPath(path, fillColor());
}

} // namespace vazu
