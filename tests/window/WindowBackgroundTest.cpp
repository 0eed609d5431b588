/*
 * Paints the window and glass backgrounds into clear images and reads single pixels to check each
 * appearance style. The corner pixel tells square from rounded shapes, and the centre pixel tells
 * an opaque fill from a see-through one. The widgets are never shown; render() gives them a size
 * and paints them directly.
 */
#include "window/AdaptiveWindowBackground.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace vazu;

namespace {

QImage render(QWidget &widget)
{
    widget.resize(100, 60);
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out DrawWindowBackground, so Qt does not fill in the
    // palette background first. What ends up in the image is the widget's own painting, and
    // untouched pixels keep alpha 0.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(WindowBackgroundTest, StyleNoneIsTheWindowColourWithoutAFrostedSurface)
{
    AdaptiveWindowBackground window(AppearanceStyle::none);
    AdaptiveGlassBackground glass(AppearanceStyle::none, AdaptiveGlassBackground::HudWindow,
                                  AdaptiveGlassBackground::BehindWindow, 10);
    EXPECT_FALSE(window.isFrosted());
    EXPECT_FALSE(glass.isFrosted());
    const QColor windowColour = window.palette().color(QPalette::Window);
    EXPECT_EQ(render(window).pixelColor(0, 0), windowColour); // square corners
    EXPECT_EQ(render(glass).pixelColor(50, 30), windowColour);
    EXPECT_EQ(render(glass).pixelColor(0, 0).alpha(), 0); // rounded corners
}

TEST(WindowBackgroundTest, LiquidGlassLooksExactlyLikeFrostedGlass)
{
    QImage windowLooks, glassLooks;
    for (AppearanceStyle style : {AppearanceStyle::frostedGlass, AppearanceStyle::liquidGlass}) {
        AdaptiveWindowBackground window(style);
        ASSERT_TRUE(window.isFrosted());
        EXPECT_EQ(window.material(), AdaptiveWindowBackground::Sidebar);
        EXPECT_TRUE(window.isEmphasized());
        const QImage windowImage = render(window);
        EXPECT_GT(windowImage.pixelColor(0, 0).alpha(), 0); // square corners
        EXPECT_LT(windowImage.pixelColor(50, 30).alpha(), 255);

        AdaptiveGlassBackground glass(style, AdaptiveGlassBackground::HudWindow, AdaptiveGlassBackground::BehindWindow,
                                      10);
        ASSERT_TRUE(glass.isFrosted());
        EXPECT_EQ(glass.material(), AdaptiveGlassBackground::HudWindow);
        EXPECT_FALSE(glass.isEmphasized());
        const QImage image = render(glass);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_GT(image.pixelColor(50, 30).alpha(), 0);
        EXPECT_LT(image.pixelColor(50, 30).alpha(), 255); // see-through
        // The frosted style comes first in the list and stores its images; the liquid pass then
        // compares against them pixel by pixel. Swapping the two styles would compare with null
        // images.
        if (style == AppearanceStyle::frostedGlass) {
            windowLooks = windowImage;
            glassLooks = image;
        } else {
            EXPECT_EQ(windowImage, windowLooks);
            EXPECT_EQ(image, glassLooks);
        }
    }
    AdaptiveWindowBackground switching(AppearanceStyle::frostedGlass);
    // A style set after construction must change both the frosted state and the next painting.
    switching.setStyle(AppearanceStyle::none);
    EXPECT_FALSE(switching.isFrosted());
    EXPECT_EQ(render(switching).pixelColor(50, 30), switching.palette().color(QPalette::Window));
}

TEST(WindowBackgroundTest, FrostedSurfaceDoesNotDimWithAnInactiveWindow)
{
    AdaptiveWindowBackground view(AppearanceStyle::frostedGlass);
    QPalette palette = view.palette();
    // The two groups get clearly different colours, so a fill taken from the inactive group would
    // show up as red.
    palette.setColor(QPalette::Inactive, QPalette::Window, Qt::red);
    palette.setColor(QPalette::Active, QPalette::Window, Qt::blue);
    view.setPalette(palette);
    EXPECT_EQ(view.fillColor().rgb(), QColor(Qt::blue).rgb());
}

} // namespace
