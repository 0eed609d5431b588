/*
 * Creates launcher sessions, keeps them in a vector that owns them, and destroys them after their
 * windows have closed. Each session gets callbacks that report closing and activation back here,
 * and a close passes through the event loop before removeSession runs. lastActive_ is only a
 * guarded pointer beside that vector, so activeSession looks it up there before returning it.
 */
#include "window/SessionManager.h"

#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "window/BorderlessWindow.h"
#include "window/SessionWindow.h"

#include <QTimer>

namespace vazu {

SessionManager::SessionManager(QObject *parent) : QObject(parent)
{
}

SessionManager::~SessionManager()
{
    sessions_.clear();
}

QList<SessionWindow *> SessionManager::sessions() const
{
    QList<SessionWindow *> list;
    for (const auto &session : sessions_)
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
        if (!self || !weak)
            return;
        self->lastActive_ = weak;
        if (QWidget *window = weak->window())
            emit self->sessionWindowActivated(window);
    };
    // The callbacks are in place before the observers connect. raw outlives the move, because a
    // growing vector moves the owning pointers and not the sessions.
    sessions_.push_back(std::move(session));
    raw->installWindowObservers();
    return raw;
}

SessionWindow *SessionManager::openNewSessionWindow()
{
    SessionWindow *session = createSession();
    // hasShown must be true before the window can close: the session ignores the close of a window
    // without it.
    if (!session->hasShown) {
        session->hasShown = true;
        session->window()->placeForFirstShow();
    }
    session->window()->show();
    session->window()->raise();
    session->window()->activateWindow();
    lastActive_ = session;
    return session;
}

SessionWindow *SessionManager::activeSession() const
{
    // setLastActiveSession accepts any pointer, so it counts only if the vector still holds it.
    if (lastActive_) {
        for (const auto &session : sessions_) {
            if (session.get() == lastActive_)
                return session.get();
        }
    }
    return sessions_.empty() ? nullptr : sessions_.back().get();
}

void SessionManager::removeSession(SessionWindow *session)
{
    // The session leaves the vector and lastActive_ first and is destroyed last, so nothing its
    // destructor triggers can find it here.
    std::unique_ptr<SessionWindow> leaving;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->get() == session) {
            leaving = std::move(*it);
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
    if (lastActive_ == session)
        lastActive_ = sessions_.empty() ? nullptr : sessions_.back().get();
    leaving.reset();
}

void SessionManager::shutdownAll()
{
    for (const auto &session : sessions_) {
        if (session->hasPersistentShell())
            session->stopPersistentShell();
    }
    lastActive_ = nullptr;
    auto leaving = std::move(sessions_);
    sessions_.clear();
    leaving.clear();
}

} // namespace vazu
