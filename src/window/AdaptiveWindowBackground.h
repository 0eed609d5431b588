#pragma once

#include "stores/AppearanceStyle.h"

#include <QWidget>

namespace vazu {

// The background of the program's windows and panels, drawn by the
// appearance style: the window colour for none; for frostedGlass a frosted
// surface, the window colour made partly transparent so that what lies
// behind a translucent window shows through (the compositor decides whether
// it is blurred); liquidGlass is drawn as frostedGlass here. The frosted
// surface looks the same whether or not its window is active.
//
// A whole window (the classic launcher, the settings, help and about
// windows) is square-cornered, with the sidebar material behind the window,
// emphasised. A rounded panel (the suggestion panel) names its material,
// blending and corner radius, and is not emphasised; both of its renderings
// are clipped to that rounded rectangle.
//
// Materials and blending modes keep the numbering of the settings they come
// from (material 7 the sidebar, 13 the heads-up display; blending 0 behind
// the window, 1 within it). The style is judged afresh at every paint.
class AdaptiveWindowBackground : public QWidget {
    Q_OBJECT
public:
    enum Material { Sidebar = 7, HudWindow = 13 };
    enum BlendingMode { BehindWindow = 0, WithinWindow = 1 };

    // A whole window.
    explicit AdaptiveWindowBackground(AppearanceStyle style, QWidget *parent = nullptr);
    // A rounded panel.
    AdaptiveWindowBackground(AppearanceStyle style, int material, int blendingMode, qreal cornerRadius,
                             QWidget *parent = nullptr);

    AppearanceStyle style() const { return style_; }
    void setStyle(AppearanceStyle style);

    // The style as this system draws it: liquidGlass becomes frostedGlass
    // where the system has no glass effect. Asked afresh on every call.
    static AppearanceStyle effectiveStyle(AppearanceStyle style);

    // Whether the frosted surface is drawn (false: the plain window colour).
    bool isFrosted() const;
    int material() const { return material_; }
    int blendingMode() const { return blendingMode_; }
    bool isEmphasized() const { return emphasized_; }
    qreal cornerRadius() const { return cornerRadius_; }

    // The colour painted for the current style and palette.
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppearanceStyle style_;
    int material_;
    int blendingMode_;
    bool emphasized_;
    qreal cornerRadius_;
};

// The rounded-panel form goes by this name where it is used.
using AdaptiveGlassBackground = AdaptiveWindowBackground;

} // namespace vazu
