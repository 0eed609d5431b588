#include "platform/WindowPlacement.h"
#include "window/BorderlessWindow.h"
#include "window/ScreenUnderMouse.h"

#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using vazu::BorderlessWindow;
using vazu::MainUIMode;

namespace {

TEST(BorderlessWindowTest, SizesAndFlagsByMode)
{
    BorderlessWindow lite(MainUIMode::lite);
    EXPECT_EQ(lite.size(), QSize(600, 56));
    EXPECT_EQ(lite.minimumSize(), QSize(400, 56));
    EXPECT_TRUE(lite.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(lite.windowFlags() & Qt::WindowType_Mask, Qt::Tool);

    BorderlessWindow classic(MainUIMode::classic);
    EXPECT_EQ(classic.size(), QSize(600, 140));
    EXPECT_EQ(classic.minimumSize(), QSize(520, 140));
    EXPECT_FALSE(classic.windowFlags() & Qt::FramelessWindowHint);

    // Switching the mode keeps the size.
    lite.resize(700, 160);
    lite.applyUIMode(MainUIMode::classic);
    EXPECT_EQ(lite.size(), QSize(700, 160));
    EXPECT_EQ(lite.minimumSize(), QSize(520, 140));
}

TEST(BorderlessWindowTest, ContentWidthKeepsTheCentreAndContentHeightTheTop)
{
    BorderlessWindow window(MainUIMode::lite);
    window.setGeometry(100, 100, 600, 56);
    window.show();

    window.setContentWidth(601);
    EXPECT_EQ(window.geometry(), QRect(100, 100, 600, 56));
    window.setContentWidth(602);
    EXPECT_EQ(window.geometry(), QRect(99, 100, 602, 56));
    window.setContentWidth(1002);
    EXPECT_EQ(window.geometry(), QRect(-101, 100, 1002, 56));

    window.setContentHeight(57);
    EXPECT_EQ(window.height(), 56);
    window.setContentHeight(160);
    EXPECT_EQ(window.geometry().top(), 100);
    EXPECT_EQ(window.height(), 160);
}

TEST(BorderlessWindowTest, EnsureOnScreenBringsBackOnlyAWindowThatLeftTheScreen)
{
    QScreen *screen = vazu::screenUnderMouse();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    BorderlessWindow window(MainUIMode::lite);
    window.show();

    const QRect inside(area.x() + 10, area.y() + 10, 700, 56);
    window.setGeometry(inside);
    window.ensureOnScreen();
    EXPECT_EQ(window.geometry(), inside);

    window.setGeometry(area.right() - 300, area.y() + 50, 700, 120);
    window.ensureOnScreen();
    EXPECT_EQ(window.geometry(), vazu::platform::initialWindowFrame(area, 600, 120).toRect());
}

TEST(BorderlessWindowTest, ClosingHidesAndReports)
{
    BorderlessWindow window(MainUIMode::lite);
    window.show();
    int closes = 0;
    QObject::connect(&window, &BorderlessWindow::willClose, [&] { ++closes; });
    window.close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
