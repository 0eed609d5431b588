#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vazu {

class BorderlessWindow;
class CommandViewModel;
class ContentView;
class SessionRouter;

// One launcher window with everything that belongs to it: the window, its
// view model and content view, and the run routing (one-shot, sudo, the
// window's persistent zsh in session mode, or a remote host).
//
// A session is created hidden: its openers place the window on the screen
// under the mouse the first time and set hasShown. Closing the shown window
// reports it through onClose (the session manager then lets it go);
// becoming the active window through onBecomeKey.
//
// The title is the base title (the session title in session mode, else
// "Zendarlowe"), then "🌐 " and the selected remote host's name, then "— "
// and the working directory with the home folder as "~", joined by spaces.
class SessionWindow : public QObject {
    Q_OBJECT
public:
    explicit SessionWindow(bool sessionModeWanted, QObject *parent = nullptr);
    ~SessionWindow() override;

    QUuid id() const { return id_; }
    BorderlessWindow *window() const { return window_; }
    CommandViewModel *viewModel() const { return viewModel_; }
    ContentView *contentView() const { return content_; }

    bool usesSessionMode() const { return usesSessionMode_; }
    QString currentWorkingDirectory() const { return currentWorkingDirectory_; }
    void setCurrentWorkingDirectory(const QString &directory);
    QString baseTitle() const { return baseTitle_; }

    bool hasShown = false;
    std::function<void()> onClose;
    std::function<void()> onBecomeKey;

    void refreshTitle();
    void installWindowObservers();
    void ensureOnScreen();
    void setContentWidth(qreal width);
    void setContentHeight(qreal height);
    void updateUIMode();
    void focusInput();
    // Empties the completion list and hides its panel.
    void dismissSuggestions();

    // Stops the window's persistent shell (if any), waiting until it ended.
    void stopPersistentShell();
    bool hasPersistentShell() const;

    static QString composeTitle(const QString &base, const std::optional<QString> &hostName,
                                const std::optional<QString> &directory);

private:
    void handleWindowWillClose();
    void handleWindowDidBecomeKey();

    QUuid id_;
    QPointer<BorderlessWindow> window_;
    CommandViewModel *viewModel_ = nullptr;
    ContentView *content_ = nullptr;
    std::unique_ptr<SessionRouter> router_;
    bool usesSessionMode_ = false;
    QString currentWorkingDirectory_;
    QString baseTitle_;
    bool observing_ = false;
};

} // namespace vazu
