#include "window/BorderlessWindow.h"

#include "platform/WindowPlacement.h"
#include "window/ScreenUnderMouse.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QScreen>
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
        setWindowFlags(flags);
        if (visible) {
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
    setGeometry(frame.toRect());
}

void BorderlessWindow::ensureOnScreen()
{
    QScreen *screen = screenUnderMouse();
    if (!screen || !windowPlacementSupported())
        return;
    if (screen->availableGeometry().contains(geometry()))
        return;
    const QRectF frame =
        platform::initialWindowFrame(screen->availableGeometry(), firstContentWidth, placementHeight());
    setGeometry(frame.toRect());
}

void BorderlessWindow::setContentWidth(qreal width)
{
    const qreal current = this->width();
    if (std::abs(current - width) <= 1)
        return;
    const int wanted = static_cast<int>(std::lround(width));
    const int delta = wanted - this->width();
    QRect frame = geometry();
    frame.setX(frame.x() - delta / 2);
    frame.setWidth(wanted);
    setGeometryOnScreen(frame);
}

void BorderlessWindow::setContentHeight(qreal height)
{
    const qreal current = this->height();
    if (std::abs(current - height) <= 1)
        return;
    QRect frame = geometry();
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
        setGeometry(wanted);
        return;
    }
    // The desktop's frame (the classic title bar) counts: it must stay
    // reachable too.
    const QMargins decoration(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                              frameGeometry().right() - geometry().right(),
                              frameGeometry().bottom() - geometry().bottom());
    const QRect outer = keptInside(wanted + decoration, screen->availableGeometry());
    setGeometry(outer - decoration);
}

void BorderlessWindow::closeEvent(QCloseEvent *event)
{
    emit willClose();
    hide();
    event->ignore();
}

void BorderlessWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        emit becameKey();
    QWidget::changeEvent(event);
}

void BorderlessWindow::mousePressEvent(QMouseEvent *event)
{
    // Movable by its background.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace vazu
