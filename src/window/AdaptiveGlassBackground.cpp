/*
 * Gives a rounded panel its background in one of two ways: a child VisualEffectView when the
 * effective style is frosted, or a rounded fill painted here otherwise. Whether m_effect is null
 * selects the way, and setStyle() alone creates or deletes it.
 */
#include "window/AdaptiveGlassBackground.h"

#include "window/AdaptiveWindowBackground.h"
#include "window/VisualEffectView.h"

#include <QPainter>
#include <QPainterPath>

namespace vazu {

AdaptiveGlassBackground::AdaptiveGlassBackground(AppearanceStyle style, int material, int blendingMode,
                                                 qreal cornerRadius, QWidget *parent)
    : QWidget(parent), m_style(style), m_material(material), m_blendingMode(blendingMode), m_radius(cornerRadius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyle(style);
}

void AdaptiveGlassBackground::setStyle(AppearanceStyle style)
{
    m_style = style;
    const bool frosted = AdaptiveWindowBackground::effectiveStyle(style) == AppearanceStyle::frostedGlass;
    if (frosted && !m_effect) {
        // A new child starts without this widget's size, and resizeEvent only reports later
        // changes, so the geometry is set here. The explicit show() is needed when the parent is
        // already visible.
        m_effect = new VisualEffectView(m_material, m_blendingMode, false, this);
        m_effect->setCornerRadius(m_radius);
        m_effect->setGeometry(rect());
        m_effect->show();
    } else if (!frosted && m_effect) {
        // The pointer must be cleared, since paintEvent and resizeEvent test it.
        delete m_effect;
        m_effect = nullptr;
    }
    update();
}

void AdaptiveGlassBackground::paintEvent(QPaintEvent *)
{
    if (m_effect)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, palette().color(QPalette::Active, QPalette::Window));
}

void AdaptiveGlassBackground::resizeEvent(QResizeEvent *)
{
    if (m_effect)
        m_effect->setGeometry(rect());
}

} // namespace vazu
