#pragma once

#include "stores/AppearanceStyle.h"

#include <QWidget>

namespace vazu {

class VisualEffectView;

// The background of a rounded panel (the suggestion panel): the window
// colour for none, a frosted surface of the given material and blending for
// frostedGlass (and for liquidGlass, drawn as frostedGlass here), clipped to
// a rounded rectangle of the corner radius.
class AdaptiveGlassBackground : public QWidget {
    Q_OBJECT
public:
    AdaptiveGlassBackground(AppearanceStyle style, int material, int blendingMode, qreal cornerRadius,
                            QWidget *parent = nullptr);

    AppearanceStyle style() const { return m_style; }
    void setStyle(AppearanceStyle style);
    qreal cornerRadius() const { return m_radius; }
    VisualEffectView *effectView() const { return m_effect; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    AppearanceStyle m_style;
    int m_material;
    int m_blendingMode;
    qreal m_radius;
    VisualEffectView *m_effect = nullptr;
};

} // namespace vazu
