#include "window/SessionManager.h"

#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "window/BorderlessWindow.h"
#include "window/SessionWindow.h"

#include <QTimer>

namespace vazu {

SessionManager::SessionManager(QObject *parent) : QObject(parent) {}

SessionManager::~SessionManager()
{
    m_sessions.clear();
}

QList<SessionWindow *> SessionManager::sessions() const
{
    QList<SessionWindow *> list;
    for (const auto &session : m_sessions)
        list << session.get();
    return list;
}

SessionWindow *SessionManager::createSession()
{
    const bool sessionMode =
        AppSettings::isZsh() && platform::UserDefaults::standard().boolValue(AppSettings::Key::sessionEnabled, false);
    auto session = std::make_unique<SessionWindow>(sessionMode);
    SessionWindow *raw = session.get();
    QPointer<SessionManager> self(this);
    QPointer<SessionWindow> weak(raw);
    raw->onClose = [self, weak] {
        // The close arrives from inside the window's own close event: let
        // the session go once that event is over.
        QTimer::singleShot(0, self, [self, weak] {
            if (self && weak)
                self->removeSession(weak);
        });
    };
    raw->onBecomeKey = [self, weak] {
        if (self && weak)
            self->m_lastActive = weak;
    };
    m_sessions.push_back(std::move(session));
    raw->installWindowObservers();
    return raw;
}

SessionWindow *SessionManager::openNewSessionWindow()
{
    SessionWindow *session = createSession();
    if (!session->hasShown) {
        session->hasShown = true;
        session->window()->placeForFirstShow();
    }
    session->window()->show();
    session->window()->raise();
    session->window()->activateWindow();
    m_lastActive = session;
    return session;
}

SessionWindow *SessionManager::activeSession() const
{
    if (m_lastActive) {
        for (const auto &session : m_sessions) {
            if (session.get() == m_lastActive)
                return session.get();
        }
    }
    return m_sessions.empty() ? nullptr : m_sessions.back().get();
}

void SessionManager::removeSession(SessionWindow *session)
{
    std::unique_ptr<SessionWindow> leaving;
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->get() == session) {
            leaving = std::move(*it);
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
    if (m_lastActive == session)
        m_lastActive = m_sessions.empty() ? nullptr : m_sessions.back().get();
    leaving.reset();
}

void SessionManager::shutdownAll()
{
    for (const auto &session : m_sessions) {
        if (session->hasPersistentShell())
            session->stopPersistentShell();
    }
    m_lastActive = nullptr;
    auto leaving = std::move(m_sessions);
    m_sessions.clear();
    leaving.clear();
}

} // namespace vazu
