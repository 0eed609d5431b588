/*
 * Binds a shortcut through a chain of asynchronous D-Bus steps: start() asks for a session,
 * onSessionResponse() stores its handle and subscribes to the key signals, bind() asks for the
 * shortcut, and onBindResponse() reports ready(). Both requests are answered twice, by a method
 * reply that is watched just for errors and by a Response signal that carries the outcome. A
 * refused request emits failed() and the chain goes no further. Once bound, onActivated() and
 * onDeactivated() pass on the signals that match this session and id.
 */
#include "app/PortalGlobalShortcut.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QKeySequence>
#include <QRandomGenerator>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// One entry of the portal's shortcut list, D-Bus type (sa{sv}). The field order in the two
// operators is the wire format, so they must change together.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Nothing here reads a PortalShortcut back, but qDBusRegisterMetaType() requires both directions.
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Gives a name such as "vazu305419896" from a 32-bit random number, so that requests on one
// connection get paths of their own. It becomes part of an object path, where only letters, digits
// and underscores are allowed.
QString freshToken()
{
    return QStringLiteral("vazu%1").arg(QRandomGenerator::global()->generate());
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace vazu {

PortalGlobalShortcut::PortalGlobalShortcut(QString id, QString description, QDBusConnection connection, QObject *parent)
    : QObject(parent), id_(std::move(id)), description_(std::move(description)), connection_(std::move(connection))
{
    // QtDBus can marshal a custom type only once it is registered, so this has to precede bind();
    // the list needs a registration of its own.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

QString PortalGlobalShortcut::triggerFor(const QKeySequence &sequence)
{
    if (sequence.isEmpty())
        return QString();
    // Only the first chord is used. Ctrl+Alt+R gives the parts CTRL, ALT and r, joined to
    // "CTRL+ALT+r".
    const QKeyCombination combination = sequence[0];
    QStringList parts;
    const auto mods = combination.keyboardModifiers();
    if (mods & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (mods & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (mods & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (mods & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    parts << QKeySequence(combination.key()).toString(QKeySequence::PortableText).toLower();
    return parts.join(QLatin1Char('+'));
}

// Works out in advance the object path on which the portal will answer a request. For the unique
// name ":1.42" and the token "vazu7" it ends in "request/1_42/vazu7".
QString PortalGlobalShortcut::requestPath(const QString &token) const
{
    QString sender = connection_.baseService();
    sender.remove(0, 1); // the leading ':'
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalGlobalShortcut::start(const QString &preferredTrigger)
{
    trigger_ = preferredTrigger;
    if (!connection_.isConnected() || !connection_.interface()
        || !connection_.interface()->isServiceRegistered(kService).value()) {
        // Queued, so that failed() reaches the caller after start() has returned, as the
        // asynchronous failures do.
        QMetaObject::invokeMethod(
            this, [this] { emit failed(QStringLiteral("no desktop portal")); }, Qt::QueuedConnection);
        return;
    }
    const QString token = freshToken();
    // Subscribed before the call goes out; otherwise a quick Response could be missed and neither
    // ready() nor failed() would come.
    connection_.connect(kService, requestPath(token), kRequest, QStringLiteral("Response"), this,
                        SLOT(onSessionResponse(uint, QVariantMap)));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("session_handle_token"), freshToken());
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CreateSession"));
    call << options;
    auto *watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError())
            emit failed(w->error().message());
    });
}

void PortalGlobalShortcut::onSessionResponse(uint response, const QVariantMap &results)
{
    if (response != 0) {
        emit failed(QStringLiteral("the portal refused a session"));
        return;
    }
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // The handle is taken either as an object path or as a plain string.
    session_ = QDBusObjectPath(handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                    : handle.toString());
    if (session_.path().isEmpty()) {
        emit failed(QStringLiteral("the portal gave no session"));
        return;
    }
    // Subscribed before bind(), so the first key press after binding is not lost. SLOT()
    // signatures are matched as text at run time: a changed parameter type must be changed here
    // too, and the compiler will not notice if it is not.
    connection_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                        SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    connection_.connect(kService, kPath, kInterface, QStringLiteral("Deactivated"), this,
                        SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bind();
}

void PortalGlobalShortcut::bind()
{
    const QString token = freshToken();
    connection_.connect(kService, requestPath(token), kRequest, QStringLiteral("Response"), this,
                        SLOT(onBindResponse(uint, QVariantMap)));
    PortalShortcut shortcut;
    shortcut.id = id_;
    shortcut.properties.insert(QStringLiteral("description"), description_);
    if (!trigger_.isEmpty())
        shortcut.properties.insert(QStringLiteral("preferred_trigger"), trigger_);
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("BindShortcuts"));
    // The portal fixes this order: session, shortcuts, parent window, options.
    call << QVariant::fromValue(session_) << QVariant::fromValue(QList<PortalShortcut>{shortcut}) << QString()
         << options;
    auto *watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError())
            emit failed(w->error().message());
    });
}

void PortalGlobalShortcut::onBindResponse(uint response, const QVariantMap &)
{
    // Zero is the portal's code for success; another code can also mean that the user dismissed
    // the desktop's dialog.
    if (response != 0) {
        emit failed(QStringLiteral("the shortcut was not bound"));
        return;
    }
    bound_ = true;
    emit ready();
}

void PortalGlobalShortcut::onActivated(const QDBusObjectPath &session, const QString &id, qulonglong,
                                       const QVariantMap &)
{
    // The subscription is not limited to one session or shortcut, so both are compared here.
    if (session == session_ && id == id_)
        emit pressed();
}

void PortalGlobalShortcut::onDeactivated(const QDBusObjectPath &session, const QString &id, qulonglong,
                                         const QVariantMap &)
{
    if (session == session_ && id == id_)
        emit released();
}

} // namespace vazu
