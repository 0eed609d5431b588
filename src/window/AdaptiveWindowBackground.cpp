/*
 * Paints a window or panel background as one fill whose opacity carries the frosted look. The two
 * constructors fix material, blending, emphasis and radius; only the style changes afterwards, and
 * each paint works out the colour again through fillColor().
 */
#include "window/AdaptiveWindowBackground.h"

#include "platform/SystemVersion.h"

#include <QPainter>
#include <QPainterPath>

namespace vazu {

AdaptiveWindowBackground::AdaptiveWindowBackground(AppearanceStyle style, QWidget *parent)
    : QWidget(parent), style_(style), material_(Sidebar), blendingMode_(BehindWindow), emphasized_(true),
      cornerRadius_(0)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

AdaptiveWindowBackground::AdaptiveWindowBackground(AppearanceStyle style, int material, int blendingMode,
                                                   qreal cornerRadius, QWidget *parent)
    : QWidget(parent), style_(style), material_(material), blendingMode_(blendingMode), emphasized_(false),
      cornerRadius_(cornerRadius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Only liquidGlass is ever replaced; where the system supports it, it comes back unchanged, and
// isFrosted() is then false.
AppearanceStyle AdaptiveWindowBackground::effectiveStyle(AppearanceStyle style)
{
    if (style == AppearanceStyle::liquidGlass && !platform::systemSupportsLiquidGlass())
        return AppearanceStyle::frostedGlass;
    return style;
}

void AdaptiveWindowBackground::setStyle(AppearanceStyle style)
{
    style_ = style;
    update();
}

bool AdaptiveWindowBackground::isFrosted() const
{
    return effectiveStyle(style_) == AppearanceStyle::frostedGlass;
}

QColor AdaptiveWindowBackground::fillColor() const
{
    // Always the active palette: the surface does not dim with its window.
    QColor color = palette().color(QPalette::Active, QPalette::Window);
    if (!isFrosted())
        return color;
    // Any material other than HudWindow gets 0.80. A whole window is Sidebar and emphasised, so it
    // ends at 0.80 + 0.06 = 0.86; a HudWindow panel behind the window stays at 0.88.
    qreal alpha = material_ == HudWindow ? 0.88 : 0.80;
    if (emphasized_)
        alpha += 0.06;
    // Replaces the sum instead of adding to it, so material and emphasis no longer matter here.
    if (blendingMode_ == WithinWindow)
        alpha = 0.95;
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

void AdaptiveWindowBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor color = fillColor();
    // A radius of zero or less means square corners, which need neither a path nor antialiasing.
    if (cornerRadius_ <= 0) {
        painter.fillRect(rect(), color);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    painter.fillPath(path, color);
}

} // namespace vazu
