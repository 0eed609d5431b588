#include "window/AdaptiveWindowBackground.h"

#include "platform/SystemVersion.h"
#include "window/VisualEffectView.h"

#include <QPainter>

namespace vazu {

AdaptiveWindowBackground::AdaptiveWindowBackground(AppearanceStyle style, QWidget *parent)
    : QWidget(parent), m_style(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyle(style);
}

AppearanceStyle AdaptiveWindowBackground::effectiveStyle(AppearanceStyle style)
{
    if (style == AppearanceStyle::liquidGlass && !platform::systemSupportsLiquidGlass())
        return AppearanceStyle::frostedGlass;
    return style;
}

void AdaptiveWindowBackground::setStyle(AppearanceStyle style)
{
    m_style = style;
    // Checked on every change: no choice is cached.
    const bool frosted = effectiveStyle(style) == AppearanceStyle::frostedGlass;
    if (frosted && !m_effect) {
        m_effect = new VisualEffectView(VisualEffectView::Sidebar, VisualEffectView::BehindWindow, true, this);
        m_effect->setGeometry(rect());
        m_effect->show();
    } else if (!frosted && m_effect) {
        delete m_effect;
        m_effect = nullptr;
    }
    update();
}

void AdaptiveWindowBackground::paintEvent(QPaintEvent *)
{
    if (m_effect)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Active, QPalette::Window));
}

void AdaptiveWindowBackground::resizeEvent(QResizeEvent *)
{
    if (m_effect)
        m_effect->setGeometry(rect());
}

} // namespace vazu
