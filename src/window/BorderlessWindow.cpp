#include "window/BorderlessWindow.h"

#include "platform/WindowPlacement.h"
#include "window/ScreenUnderMouse.h"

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
        emit becameKey();
    }
    QWidget::changeEvent(event);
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
            pressedAt_.reset();
            requested_ = QRect(); // where the user puts it wins
            moving_ = startWindowSystemMove();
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
        moving_ = false;
    }
    QWidget::mouseReleaseEvent(event);
}

bool BorderlessWindow::startWindowSystemMove()
{
    return windowHandle() && windowHandle()->startSystemMove();
}

} // namespace vazu
