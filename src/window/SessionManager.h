#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

namespace vazu {

class SessionWindow;

// The open launcher windows, one SessionWindow each, in creation order. The
// manager owns them; a session leaves when its shown window is closed, or
// at shutdownAll. activeSession() is the one commands and menu items go to:
// the one whose window was last active or opened, else the newest.
class SessionManager : public QObject {
    Q_OBJECT
public:
    explicit SessionManager(QObject *parent = nullptr);
    ~SessionManager() override;

    // A new hidden session (session mode when zsh is the shell and
    // "vazu.session.enabled" is on); lastActiveSession is not changed.
    SessionWindow *createSession();
    // createSession, then the first placement under the mouse, then shown
    // and made active; it becomes lastActiveSession.
    SessionWindow *openNewSessionWindow();
    SessionWindow *activeSession() const;
    void removeSession(SessionWindow *session);
    // Stops every persistent shell in order, waiting for each, then lets
    // every session go.
    void shutdownAll();

    QList<SessionWindow *> sessions() const;
    SessionWindow *lastActiveSession() const { return lastActive_; }
    void setLastActiveSession(SessionWindow *session) { lastActive_ = session; }

signals:
    // A session's window became the active window (after lastActiveSession
    // moved to it).
    void sessionWindowActivated(QWidget *window);

private:
    std::vector<std::unique_ptr<SessionWindow>> sessions_;
    QPointer<SessionWindow> lastActive_;
};

} // namespace vazu
