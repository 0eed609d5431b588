#pragma once

#include "stores/MainUIMode.h"

#include <QTimer>
#include <QWidget>

#include <optional>

namespace vazu {

// The top-level window of one launcher session.
//
// Lite: a frameless bar, 600 x 56 at first, at least 400 x 56. Classic: a
// window with the desktop's title bar, 600 x 140 at first, at least
// 520 x 140. Both are translucent, keep out of the taskbar, can be dragged
// by their background, and only hide when closed (the session keeps them).
//
// Geometry is the client area in Qt's coordinates (y grows downwards).
class BorderlessWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int firstContentWidth = 600;
    static int firstContentHeight(MainUIMode mode) { return mode == MainUIMode::lite ? 56 : 140; }
    static QSize minimumContentSize(MainUIMode mode)
    {
        return mode == MainUIMode::lite ? QSize(400, 56) : QSize(520, 140);
    }

    explicit BorderlessWindow(MainUIMode mode, QWidget *parent = nullptr);

    MainUIMode mode() const { return mode_; }
    // Window flags and minimum size of the mode; the size and place are
    // kept (a shown window keeps its native window).
    void applyUIMode(MainUIMode mode);

    // The height a placement uses: the current one, else the mode's first.
    int placementHeight() const;

    // Places the window for its first show on the screen under the mouse,
    // 600 wide (nothing without a screen, or where clients cannot place).
    void placeForFirstShow();

    // Brings the window back, 600 wide, when it is not wholly inside the
    // available area of the screen under the mouse.
    void ensureOnScreen();

    // Widens or narrows the window about its horizontal centre; a change of
    // 1 or less is ignored.
    void setContentWidth(qreal width);
    // Makes the window taller or shorter, its top edge staying put; a change
    // of 1 or less is ignored.
    // Both keep the window, title bar included, inside the available area of
    // its screen: moved back in, and no larger than the area.
    void setContentHeight(qreal height);

    // The frame moved (and, where it is larger, shrunk) into the area.
    static QRect keptInside(const QRect &frame, const QRect &area);

    // The client area as last asked for, until the window system has
    // answered with it (meanwhile geometry() can show the answer to an
    // earlier request: a resize computed from it would undo the one under
    // way); then geometry().
    QRect currentGeometry() const;

    // Makes Qt's idea of where the shown window is the X server's (under
    // openbox Qt can keep 0,0 after a first show, and would then place
    // sheets, panels and every resize from the screen's corner). Done when
    // the window is exposed or activated and before each change of its
    // geometry; nothing while a request or a move is under way, off X11, or
    // before the window is viewable.
    void followServerPosition();

    bool isKeyWindow() const { return isActiveWindow(); }

    // True while the window system moves the window for the user: from the
    // drag on the background that starts the move until the button is
    // released, the window is active again or hidden. Meanwhile the window
    // manager may hold the focus, and the program seeming to lose it is no
    // leaving. (Set when the window system takes the move.) A press starts
    // no move until the pointer has gone the drag distance with the button
    // down: a plain click is no move, and the window system would otherwise
    // take the focus after the click's release has already come. The move
    // starts from the point pressed, so that point stays under the pointer.
    bool isBeingMoved() const { return moving_; }
    void setBeingMoved(bool moving) { moving_ = moving; }

signals:
    // The user closed the window (it is hidden, not destroyed).
    void willClose();
    // The window became the active one.
    void becameKey();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Hands the move to the window system, as from the global point
    // pressed; false when it does not take it.
    virtual bool startWindowSystemMove(QPoint pressedAt);
    // Ends a move the window system has not taken the pointer for: the
    // release came to the window first.
    virtual void cancelWindowSystemMove();

private:
    // Sets the client area, kept inside the available area of its screen.
    void setGeometryOnScreen(const QRect &wanted);
    void requestGeometry(const QRect &frame);
    void takeAnswer();

    QRect requested_;
    bool requesting_ = false;
    QTimer requestExpiry_;
    bool moving_ = false;
    std::optional<QPoint> pressedAt_; // a press on the background, no drag yet

    MainUIMode mode_;
};

} // namespace vazu
