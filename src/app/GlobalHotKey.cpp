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
    return platform != QLatin1String("xcb") && qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}
} // namespace

QKeySequence GlobalHotKey::defaultToggleShortcut()
{
    return QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_R);
}

GlobalHotKey::GlobalHotKey(QString name, QKeySequence defaultShortcut, QObject *parent)
    : QObject(parent), m_name(std::move(name)), m_default(std::move(defaultShortcut))
{
}

GlobalHotKey::~GlobalHotKey() = default;

QKeySequence GlobalHotKey::shortcut() const
{
    const QString stored = platform::UserDefaults::standard().stringValue(settingsKey(m_name));
    if (stored.isEmpty())
        return m_default;
    const QKeySequence sequence = QKeySequence::fromString(stored, QKeySequence::PortableText);
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown || sequence.count() != 1)
        return m_default;
    return sequence;
}

void GlobalHotKey::setShortcut(const QKeySequence &shortcut)
{
    auto &defaults = platform::UserDefaults::standard();
    if (shortcut.isEmpty())
        defaults.remove(settingsKey(m_name));
    else
        defaults.setString(settingsKey(m_name), QKeySequence(shortcut[0]).toString(QKeySequence::PortableText));
    if (m_started)
        start();
}

void GlobalHotKey::start()
{
    m_started = true;
    const QKeySequence sequence = shortcut();
    if (!onWayland()) {
        if (!m_x11) {
            m_x11 = new X11HotKeyGrab(this);
            connect(m_x11, &X11HotKeyGrab::released, this, &GlobalHotKey::activated);
        }
        if (m_x11->grab(sequence)) {
            m_backend = Backend::X11;
            return;
        }
    }
    startPortal();
}

void GlobalHotKey::startPortal()
{
    m_backend = Backend::None;
    if (m_portal)
        m_portal->deleteLater();
    m_portal = new PortalGlobalShortcut(m_name, QStringLiteral("Show or hide the launcher window"),
                                        QDBusConnection::sessionBus(), this);
    connect(m_portal, &PortalGlobalShortcut::ready, this, [this] { m_backend = Backend::Portal; });
    connect(m_portal, &PortalGlobalShortcut::failed, this, &GlobalHotKey::registrationFailed);
    connect(m_portal, &PortalGlobalShortcut::released, this, &GlobalHotKey::activated);
    m_portal->start(PortalGlobalShortcut::triggerFor(shortcut()));
}

} // namespace vazu
