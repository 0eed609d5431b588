#include "window/AdaptiveGlassBackground.h"
#include "window/AdaptiveWindowBackground.h"
#include "window/VisualEffectView.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace vazu;

namespace {

QImage render(QWidget &widget)
{
    widget.resize(100, 60);
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(WindowBackgroundTest, StyleNoneIsTheWindowColourWithoutAFrostedSurface)
{
    AdaptiveWindowBackground window(AppearanceStyle::none);
    AdaptiveGlassBackground glass(AppearanceStyle::none, VisualEffectView::HudWindow,
                                  VisualEffectView::BehindWindow, 10);
    EXPECT_EQ(window.effectView(), nullptr);
    EXPECT_EQ(glass.effectView(), nullptr);
    EXPECT_TRUE(window.findChildren<VisualEffectView *>().isEmpty());
    const QColor windowColour = window.palette().color(QPalette::Window);
    EXPECT_EQ(render(window).pixelColor(0, 0), windowColour); // square corners
    EXPECT_EQ(render(glass).pixelColor(50, 30), windowColour);
    EXPECT_EQ(render(glass).pixelColor(0, 0).alpha(), 0); // rounded corners
}

TEST(WindowBackgroundTest, LiquidGlassLooksExactlyLikeFrostedGlass)
{
    for (AppearanceStyle style : {AppearanceStyle::frostedGlass, AppearanceStyle::liquidGlass}) {
        AdaptiveWindowBackground window(style);
        ASSERT_NE(window.effectView(), nullptr);
        EXPECT_EQ(window.effectView()->material(), VisualEffectView::Sidebar);
        EXPECT_TRUE(window.effectView()->isEmphasized());
        EXPECT_GT(render(window).pixelColor(0, 0).alpha(), 0);

        AdaptiveGlassBackground glass(style, VisualEffectView::HudWindow, VisualEffectView::BehindWindow, 10);
        ASSERT_NE(glass.effectView(), nullptr);
        EXPECT_EQ(glass.effectView()->material(), VisualEffectView::HudWindow);
        EXPECT_FALSE(glass.effectView()->isEmphasized());
        const QImage image = render(glass);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_GT(image.pixelColor(50, 30).alpha(), 0);
        EXPECT_LT(image.pixelColor(50, 30).alpha(), 255); // see-through
    }
    AdaptiveWindowBackground switching(AppearanceStyle::frostedGlass);
    switching.setStyle(AppearanceStyle::none);
    EXPECT_EQ(switching.effectView(), nullptr);
}

TEST(WindowBackgroundTest, FrostedSurfaceDoesNotDimWithAnInactiveWindow)
{
    VisualEffectView view(VisualEffectView::Sidebar, VisualEffectView::BehindWindow, true);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Inactive, QPalette::Window, Qt::red);
    palette.setColor(QPalette::Active, QPalette::Window, Qt::blue);
    view.setPalette(palette);
    EXPECT_EQ(view.fillColor().rgb(), QColor(Qt::blue).rgb());
}

} // namespace
