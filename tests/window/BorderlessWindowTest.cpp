#include "platform/WindowPlacement.h"
#include "window/BorderlessWindow.h"
#include "window/ScreenUnderMouse.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleHints>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include <vector>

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
    QScreen *screen = vazu::screenUnderMouse();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    ASSERT_GE(area.width(), 700);
    BorderlessWindow window(MainUIMode::lite);
    const QPoint at(area.x() + 50, area.y() + 100);
    window.setGeometry(QRect(at, QSize(600, 56)));
    window.show();

    window.setContentWidth(601);
    EXPECT_EQ(window.geometry(), QRect(at, QSize(600, 56)));
    window.setContentWidth(602);
    EXPECT_EQ(window.geometry(), QRect(at.x() - 1, at.y(), 602, 56));

    window.setContentHeight(57);
    EXPECT_EQ(window.height(), 56);
    window.setContentHeight(160);
    EXPECT_EQ(window.geometry().top(), at.y());
    EXPECT_EQ(window.height(), 160);
}

TEST(BorderlessWindowTest, GrowingKeepsTheWindowInsideTheAvailableArea)
{
    const QRect area(0, 30, 1280, 770); // a panel along the top
    const struct {
        const char *name;
        QRect frame;
        QRect kept;
    } cases[] = {
        {"inside", QRect(100, 100, 600, 56), QRect(100, 100, 600, 56)},
        {"past the left edge", QRect(-101, 100, 1002, 56), QRect(0, 100, 1002, 56)},
        {"past the right edge", QRect(1000, 100, 600, 56), QRect(680, 100, 600, 56)},
        {"past the bottom", QRect(100, 700, 600, 220), QRect(100, 580, 600, 220)},
        {"under the panel", QRect(100, 0, 600, 56), QRect(100, 30, 600, 56)},
        {"wider than the area", QRect(-50, 100, 1400, 56), QRect(0, 100, 1280, 56)},
        {"taller than the area", QRect(100, 100, 600, 900), QRect(100, 30, 600, 770)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BorderlessWindow::keptInside(c.frame, area), c.kept) << c.name;

    // A window near the left edge that grows to the widest output keeps its
    // left part (and the input field) on screen.
    QScreen *screen = vazu::screenUnderMouse();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    BorderlessWindow window(MainUIMode::lite);
    window.setGeometry(available.x() + 10, available.y() + 100, 600, 56);
    window.show();
    window.setContentWidth(1200);
    window.setContentHeight(2000);
    EXPECT_TRUE(available.contains(window.geometry())) << window.geometry().x() << "," << window.geometry().y();
    EXPECT_EQ(window.width(), std::min(1200, available.width()));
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

// A press on the background hands the move to the window system only once
// the pointer has gone the drag distance with the button down: a plain click
// starts no move (the window system would take the focus after the click's
// release, and the launcher would read as left), a drag starts one once.
TEST(BorderlessWindowTest, OnlyADragOnTheBackgroundStartsAMove)
{
    struct Window : BorderlessWindow {
        Window() : BorderlessWindow(MainUIMode::lite) {}
        std::vector<QPoint> starts; // the point each move starts from
        int cancels = 0;
        bool startWindowSystemMove(QPoint pressedAt) override { return starts.push_back(pressedAt), true; }
        void cancelWindowSystemMove() override { ++cancels; }
    } window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    const QPoint at(10, 10);
    auto send = [&window](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, window.mapToGlobal(local), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    };

    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, at + QPoint(distance - 1, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + QPoint(distance - 1, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(window.starts.empty()) << "a click is no move";
    EXPECT_FALSE(window.isBeingMoved());
    EXPECT_EQ(window.cancels, 0) << "nothing to cancel after a click";

    send(QEvent::MouseMove, at + QPoint(3 * distance, 0), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(window.starts.empty()) << "no button, no move";

    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, at + QPoint(0, distance), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(window.starts.size(), 1u);
    // From the point pressed, not from where the drag distance was crossed:
    // the window manager keeps that point under the pointer.
    EXPECT_EQ(window.starts.front(), window.mapToGlobal(at));
    EXPECT_TRUE(window.isBeingMoved());
    send(QEvent::MouseMove, at + QPoint(0, 3 * distance), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.starts.size(), 1u) << "one move per drag";
    // A release that still reaches the window came before the window system
    // took the pointer: its move is called off, or it would go on with no
    // button held.
    send(QEvent::MouseButtonRelease, at + QPoint(0, 3 * distance), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(window.isBeingMoved());
    EXPECT_EQ(window.cancels, 1);
}

// A move by the window system ends with the button, with the window active
// again, or with the window hidden; a press the window system does not take
// (no window manager here) starts none.
TEST(BorderlessWindowTest, AMoveEndsWithTheButtonActivationOrHiding)
{
    BorderlessWindow window(MainUIMode::lite);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(window.isBeingMoved());

    const std::function<void(BorderlessWindow &)> ends[] = {
        [](BorderlessWindow &w) { QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(10, 10)); },
        [](BorderlessWindow &w) {
            QWidget manager; // holds the focus during the move
            manager.show();
            manager.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&manager));
            EXPECT_TRUE(w.isBeingMoved());
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        },
        [](BorderlessWindow &w) { w.hide(); },
    };
    for (const auto &end : ends) {
        window.show();
        window.setBeingMoved(true);
        QCoreApplication::processEvents();
        ASSERT_TRUE(window.isBeingMoved());
        end(window);
        EXPECT_FALSE(window.isBeingMoved());
    }
}
