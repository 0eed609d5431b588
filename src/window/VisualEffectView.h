#pragma once

#include <QWidget>

namespace vazu {

// A frosted surface: the window colour made partly transparent, so that what
// lies behind a translucent window shows through. The compositor decides
// whether it is blurred. It looks the same whether or not its window is
// active. Materials and blending modes keep the numbering of the settings
// they come from (material 7 the sidebar, 13 the heads-up display; blending
// 0 behind the window, 1 within it).
class VisualEffectView : public QWidget {
    Q_OBJECT
public:
    enum Material { Sidebar = 7, HudWindow = 13 };
    enum BlendingMode { BehindWindow = 0, WithinWindow = 1 };

    VisualEffectView(int material, int blendingMode, bool emphasized, QWidget *parent = nullptr);

    int material() const { return m_material; }
    int blendingMode() const { return m_blendingMode; }
    bool isEmphasized() const { return m_emphasized; }
    void setMaterial(int material, int blendingMode, bool emphasized);

    // The colour painted for the current palette.
    QColor fillColor() const;

    // Corner radius of the painted shape (0: the whole rectangle).
    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_material;
    int m_blendingMode;
    bool m_emphasized;
    qreal m_radius = 0;
};

} // namespace vazu
