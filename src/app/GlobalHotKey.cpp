/*
 * Keeps a shortcut's stored choice registered with the desktop through one of two backends.
 * shortcut() reads the choice from the user defaults at each call, start() offers it to an X11
 * grab where that can work, and startPortal() takes over otherwise. setShortcut() has to write
 * before it calls start() again, because start() takes no argument and rereads the stored text.
 * The release signals of both backends end in activated().
 */
#include "app/GlobalHotKey.h"

#include "app/PortalGlobalShortcut.h"
#include "app/X11HotKeyGrab.h"

#include <QGuiApplication>
#include "platform/UserDefaults.h"

namespace vazu {

namespace {
bool onWayland()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    // Any other platform plugin, such as offscreen, is judged by the session type; xcb counts as
    // X11 even inside a Wayland session.
    return platform != QLatin1String("xcb") && qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}
} // namespace

QKeySequence GlobalHotKey::defaultToggleShortcut()
{
    return QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_R);
}

GlobalHotKey::GlobalHotKey(QString name, QKeySequence defaultShortcut, QObject *parent)
    : QObject(parent), name_(std::move(name)), default_(std::move(defaultShortcut))
{
}

GlobalHotKey::~GlobalHotKey() = default;

QKeySequence GlobalHotKey::shortcut() const
{
    const QString stored = platform::UserDefaults::standard().stringValue(settingsKey(name_));
    if (stored.isEmpty())
        return default_;
    const QKeySequence sequence = QKeySequence::fromString(stored, QKeySequence::PortableText);
    // Text that does not parse, or that holds several chords such as "Ctrl+K, Ctrl+C", gives the
    // default.
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown || sequence.count() != 1)
        return default_;
    return sequence;
}

void GlobalHotKey::setShortcut(const QKeySequence &shortcut)
{
    auto &defaults = platform::UserDefaults::standard();
    if (shortcut.isEmpty())
        defaults.remove(settingsKey(name_));
    else
        defaults.setString(settingsKey(name_), QKeySequence(shortcut[0]).toString(QKeySequence::PortableText));
    if (started_)
        start();
}

void GlobalHotKey::start()
{
    started_ = true;
    const QKeySequence sequence = shortcut();
    if (!onWayland()) {
        // Made once and reused, so released is connected a single time however often start() runs.
        if (!x11_) {
            x11_ = new X11HotKeyGrab(this);
            connect(x11_, &X11HotKeyGrab::released, this, &GlobalHotKey::activated);
        }
        if (x11_->grab(sequence)) {
            backend_ = Backend::X11;
            return;
        }
    }
    startPortal();
}

void GlobalHotKey::startPortal()
{
    // Stays None until the portal reports ready, so None covers both a pending and a failed
    // request.
    backend_ = Backend::None;
    if (portal_)
        portal_->deleteLater();
    portal_ = new PortalGlobalShortcut(name_, QStringLiteral("Show or hide the launcher window"),
                                       QDBusConnection::sessionBus(), this);
    connect(portal_, &PortalGlobalShortcut::ready, this, [this] { backend_ = Backend::Portal; });
    connect(portal_, &PortalGlobalShortcut::failed, this, &GlobalHotKey::registrationFailed);
    connect(portal_, &PortalGlobalShortcut::released, this, &GlobalHotKey::activated);
    portal_->start(PortalGlobalShortcut::triggerFor(shortcut()));
}

} // namespace vazu
