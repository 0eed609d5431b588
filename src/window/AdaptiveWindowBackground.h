#pragma once

#include "stores/AppearanceStyle.h"

#include <QWidget>

namespace vazu {

class VisualEffectView;

// The background of a whole window (the classic launcher and the settings,
// help and about windows), square-cornered in every style: the window
// colour for none, a frosted sidebar surface for frostedGlass, and the same
// for liquidGlass, which this system draws as frostedGlass.
class AdaptiveWindowBackground : public QWidget {
    Q_OBJECT
public:
    explicit AdaptiveWindowBackground(AppearanceStyle style, QWidget *parent = nullptr);

    AppearanceStyle style() const { return m_style; }
    void setStyle(AppearanceStyle style);

    // The style as this system draws it: liquidGlass becomes frostedGlass
    // where the system has no glass effect. Asked afresh on every call.
    static AppearanceStyle effectiveStyle(AppearanceStyle style);

    // The frosted surface, or nothing for the style none.
    VisualEffectView *effectView() const { return m_effect; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    AppearanceStyle m_style;
    VisualEffectView *m_effect = nullptr;
};

} // namespace vazu
