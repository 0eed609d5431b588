#include "app/AuxiliaryWindows.h"

#include "platform/Localization.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace vazu {

namespace {

struct Frame {
    const char *titleKey;
    QSize size; // empty: the content's own size, fixed
    QSize minimum;
};

Frame frameOf(AuxiliaryWindows::Kind kind)
{
    switch (kind) {
    case AuxiliaryWindows::Kind::Settings:
        // As small as its content allows, for small screens.
        return {"window.settings.title", {720, 480}, {}};
    case AuxiliaryWindows::Kind::Help:
        return {"window.help.title", {720, 480}, {680, 400}};
    case AuxiliaryWindows::Kind::About:
        break;
    }
    return {"window.about.title", {}, {}};
}

// Tells when a window is closed (it is only hidden, and reused later).
class CloseWatcher : public QObject {
public:
    CloseWatcher(QWidget *window, std::function<void()> closed) : QObject(window), closed_(std::move(closed))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            closed_();
        return false;
    }

private:
    std::function<void()> closed_;
};

} // namespace

AuxiliaryWindows::AuxiliaryWindows(QObject *parent) : QObject(parent)
{
}

AuxiliaryWindows::~AuxiliaryWindows()
{
    for (Slot &slot : slots_)
        delete slot.window.data();
}

void AuxiliaryWindows::setContentFactory(Kind kind, ContentFactory factory)
{
    slots_[static_cast<size_t>(kind)].factory = std::move(factory);
}

QWidget *AuxiliaryWindows::window(Kind kind) const
{
    return slots_[static_cast<size_t>(kind)].window;
}

QWidget *AuxiliaryWindows::make(Kind kind)
{
    const Frame frame = frameOf(kind);
    Slot &slot = slots_[static_cast<size_t>(kind)];
    QWidget *content = slot.factory ? slot.factory() : nullptr;

    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QString::fromLatin1(frame.titleKey));
    window->setWindowTitle(platform::localized(frame.titleKey));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content ? content : new QWidget);
    if (frame.size.isEmpty()) {
        // Exactly the content's own size: a larger frame would show a strip
        // without the content's background.
        window->adjustSize();
        window->setFixedSize(window->sizeHint());
    } else {
        // Never below what the content needs (the settings view is 720
        // wide and 480 high at least): a smaller frame would clip it.
        window->setMinimumSize(frame.minimum.expandedTo(window->minimumSizeHint()));
        window->resize(frame.size.expandedTo(window->minimumSize()));
        // On a screen smaller than the usual size, as large as it allows.
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QSize room = screen->availableGeometry().size() - QSize(16, 48); // the frame's title and borders
            if (room.isValid())
                window->resize(window->size().boundedTo(room).expandedTo(window->minimumSize()));
        }
    }
    watchClose(kind, window);
    return window;
}

QWidget *AuxiliaryWindows::open(Kind kind, QWidget *launcherWindow)
{
    QPointer<QWidget> &window = slots_[static_cast<size_t>(kind)].window;
    if (!window) {
        window = make(kind);
        window->winId();
        if (QScreen *screen = launcherWindow ? launcherWindow->screen() : QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void AuxiliaryWindows::hideAll()
{
    for (Slot &slot : slots_) {
        if (slot.window)
            slot.window->hide();
    }
}

void AuxiliaryWindows::watchClose(Kind kind, QWidget *window)
{
    QPointer<AuxiliaryWindows> self(this);
    new CloseWatcher(window, [self, kind] {
        if (self)
            emit self->windowClosed(kind);
    });
}

} // namespace vazu
