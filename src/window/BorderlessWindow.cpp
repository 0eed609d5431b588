#include "window/BorderlessWindow.h"

#include "platform/WindowPlacement.h"
#include "window/ScreenUnderMouse.h"
#include "window/X11WindowPlace.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleHints>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace vazu {

BorderlessWindow::BorderlessWindow(MainUIMode mode, QWidget *parent) : QWidget(parent), mode_(mode)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    applyUIMode(mode);
    resize(firstContentWidth, firstContentHeight(mode));
    requestExpiry_.setSingleShot(true);
    requestExpiry_.setInterval(1000);
    connect(&requestExpiry_, &QTimer::timeout, this, [this] { requested_ = QRect(); });
}

void BorderlessWindow::applyUIMode(MainUIMode mode)
{
    mode_ = mode;
    const bool visible = isVisible();
    const QRect frame = geometry();
    // A tool window keeps out of the taskbar and the window switcher.
    Qt::WindowFlags flags = Qt::Tool;
    if (mode == MainUIMode::lite)
        flags |= Qt::FramelessWindowHint;
    else
        flags |= Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint;
    if (windowFlags() != flags) {
        if (QWindow *native = windowHandle()) {
            // Re-creating the native window (setWindowFlags) would leave Qt
            // with a stale idea of where the new one is: the next resize
            // would then move the window to the screen's corner. The
            // existing window takes the new flags in place.
            overrideWindowFlags(flags);
            native->setFlags(flags);
        } else {
            setWindowFlags(flags);
        }
        if (visible && !isVisible()) {
            setGeometry(frame);
            show();
        }
    }
    setMinimumSize(minimumContentSize(mode));
}

int BorderlessWindow::placementHeight() const
{
    return height() > 0 ? height() : firstContentHeight(mode_);
}

void BorderlessWindow::followServerPosition()
{
    QWindow *native = windowHandle();
    if (!native || !isVisible() || requested_.isValid() || moving_)
        return;
    const std::optional<QRect> server = x11::serverGeometry(*native);
    if (!server || server->topLeft() == geometry().topLeft())
        return;
    // Asking for the place the window has (Qt asks for the window's own
    // corner, not its frame's) moves nothing and sets Qt's idea.
    requestGeometry(QRect(server->topLeft(), geometry().size()));
}

void BorderlessWindow::placeForFirstShow()
{
    QScreen *screen = screenUnderMouse();
    if (!screen || !windowPlacementSupported())
        return;
    const QRectF frame =
        platform::initialWindowFrame(screen->availableGeometry(), firstContentWidth, placementHeight());
    requestGeometry(frame.toRect());
}

void BorderlessWindow::ensureOnScreen()
{
    QScreen *screen = screenUnderMouse();
    if (!screen || !windowPlacementSupported())
        return;
    followServerPosition();
    if (screen->availableGeometry().contains(currentGeometry()))
        return;
    const QRectF frame =
        platform::initialWindowFrame(screen->availableGeometry(), firstContentWidth, placementHeight());
    requestGeometry(frame.toRect());
}

QRect BorderlessWindow::currentGeometry() const
{
    return requested_.isValid() ? requested_ : geometry();
}

void BorderlessWindow::requestGeometry(const QRect &frame)
{
    // Asked for as the window can take it, so that the request can be met.
    requested_ = QRect(frame.topLeft(), frame.size().expandedTo(minimumSize()).boundedTo(maximumSize()));
    requesting_ = true;
    setGeometry(requested_);
    requesting_ = false;
    if (!isVisible() || !windowHandle()) {
        requested_ = QRect();
        return;
    }
    // Under way until the window system answers with it; one that grants
    // another geometry has the last word after a while.
    requestExpiry_.start();
}

void BorderlessWindow::takeAnswer()
{
    // Qt takes a request at once and then every answer of the window system
    // in turn: an answer to an earlier request shows the old geometry for a
    // moment, and only the answer with the requested one ends the request.
    if (!requesting_ && requested_.isValid() && geometry() == requested_)
        requested_ = QRect();
}

void BorderlessWindow::setContentWidth(qreal width)
{
    followServerPosition();
    QRect frame = currentGeometry();
    if (std::abs(frame.width() - width) <= 1)
        return;
    const int wanted = static_cast<int>(std::lround(width));
    const int delta = wanted - frame.width();
    frame.setX(frame.x() - delta / 2);
    frame.setWidth(wanted);
    setGeometryOnScreen(frame);
}

void BorderlessWindow::setContentHeight(qreal height)
{
    followServerPosition();
    QRect frame = currentGeometry();
    if (std::abs(frame.height() - height) <= 1)
        return;
    frame.setHeight(static_cast<int>(std::lround(height)));
    setGeometryOnScreen(frame);
}

QRect BorderlessWindow::keptInside(const QRect &frame, const QRect &area)
{
    if (area.isEmpty())
        return frame;
    QRect kept(frame.topLeft(), frame.size().boundedTo(area.size()));
    kept.moveLeft(std::clamp(kept.left(), area.left(), area.right() - kept.width() + 1));
    kept.moveTop(std::clamp(kept.top(), area.top(), area.bottom() - kept.height() + 1));
    return kept;
}

void BorderlessWindow::setGeometryOnScreen(const QRect &wanted)
{
    QScreen *screen = this->screen();
    if (!screen || !windowPlacementSupported()) {
        requestGeometry(wanted);
        return;
    }
    // The desktop's frame (the classic title bar) counts: it must stay
    // reachable too.
    const QMargins decoration(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                              frameGeometry().right() - geometry().right(),
                              frameGeometry().bottom() - geometry().bottom());
    const QRect outer = keptInside(wanted + decoration, screen->availableGeometry());
    requestGeometry(outer - decoration);
}

void BorderlessWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    takeAnswer();
}

void BorderlessWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    takeAnswer();
}

void BorderlessWindow::closeEvent(QCloseEvent *event)
{
    emit willClose();
    hide();
    event->ignore();
}

void BorderlessWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        moving_ = false; // the window manager gave the focus back
        followServerPosition();
        emit becameKey();
    }
    QWidget::changeEvent(event);
}

void BorderlessWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (QWindow *native = windowHandle())
        native->installEventFilter(this);
}

bool BorderlessWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The window manager places the window as it maps it.
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
        followServerPosition();
    return QWidget::eventFilter(watched, event);
}

void BorderlessWindow::hideEvent(QHideEvent *event)
{
    moving_ = false;
    pressedAt_.reset();
    QWidget::hideEvent(event);
}

void BorderlessWindow::mousePressEvent(QMouseEvent *event)
{
    // Movable by its background, once the press becomes a drag.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        pressedAt_ = event->globalPosition().toPoint();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void BorderlessWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (pressedAt_ && (event->buttons() & Qt::LeftButton)) {
        const QPoint travelled = event->globalPosition().toPoint() - *pressedAt_;
        if (travelled.manhattanLength() >= QGuiApplication::styleHints()->startDragDistance()) {
            const QPoint pressed = *pressedAt_;
            pressedAt_.reset();
            requested_ = QRect(); // where the user puts it wins
            moving_ = startWindowSystemMove(pressed);
        }
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void BorderlessWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        pressedAt_.reset();
        // The release reached us: the window system has not taken the
        // pointer, and would otherwise move the window with no button held.
        if (moving_)
            cancelWindowSystemMove();
        moving_ = false;
    }
    QWidget::mouseReleaseEvent(event);
}

bool BorderlessWindow::startWindowSystemMove(QPoint pressedAt)
{
    QWindow *native = windowHandle();
    if (!native)
        return false;
    // Qt's own move starts from where the pointer is now, placed by Qt's
    // idea of the window's position: the window would trail the pointer by
    // the drag distance, and jump where that idea is stale. Ours starts from
    // the press's root position, the X server's; Qt's request comes after it
    // all the same, for Qt's own part in the move (it gives the window the
    // button's release, which the window manager's grab would keep), and the
    // window manager leaves it, one move being under way already.
    switch (x11::startMove(*native, pressedAt)) {
    case x11::MoveStart::started:
        native->startSystemMove();
        return true;
    case x11::MoveStart::unsupported:
        return false;
    case x11::MoveStart::notX11:
        break;
    }
    return native->startSystemMove();
}

void BorderlessWindow::cancelWindowSystemMove()
{
    if (QWindow *native = windowHandle())
        x11::cancelMove(*native);
}

} // namespace vazu
