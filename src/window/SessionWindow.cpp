/*
 * Builds one launcher window and ties the command routing, the view model and the content view
 * together. The router's hooks read the selected host from the view model and send output and
 * directory changes back; the content view's hooks pass size, mode and title requests to the
 * window. These hooks hold guarded pointers, so a call after the session is gone does nothing.
 * Window events reach onClose and onBecomeKey only once installWindowObservers has run.
 */
#include "window/SessionWindow.h"

#include "execution/PersistentShell.h"
#include "execution/SessionRouter.h"
#include "platform/HomeFolder.h"
#include "platform/Localization.h"
#include "stores/AppSettings.h"
#include "stores/RemoteHostStore.h"
#include "window/BorderlessWindow.h"
#include "window/ContentView.h"
#include "window/RunTextField.h"
#include "window/SuggestionPanel.h"
#include "window/core/CommandViewModel.h"

#include <QTimer>
#include <QVBoxLayout>

namespace vazu {

SessionWindow::SessionWindow(bool sessionModeWanted, QObject *parent) : QObject(parent), id_(QUuid::createUuid())
{
    viewModel_ = new CommandViewModel(this);
    QPointer<SessionWindow> self(this);
    QPointer<CommandViewModel> model(viewModel_);
    SessionRouter::Hooks routing;
    // An empty string tells the router that no remote host is selected.
    routing.activeRemoteHostId = [model] {
        return model ? model->activeRemoteHostId().value_or(QString()) : QString();
    };
    routing.showOutputText = [model](const QString &text) {
        if (model)
            model->setOutputText(text);
    };
    routing.refreshTitle = [self] {
        if (self)
            self->setCurrentWorkingDirectory(self->router_->currentWorkingDirectory());
    };
    router_ = std::make_unique<SessionRouter>(sessionModeWanted, routing);
    // The mode is read back from the router, so the title follows what the router reports and not
    // what the caller wished for.
    usesSessionMode_ = router_->usesSessionMode();
    currentWorkingDirectory_ = router_->currentWorkingDirectory();
    if (currentWorkingDirectory_.isEmpty())
        currentWorkingDirectory_ = AppSettings::defaultWorkingDirectory();
    baseTitle_ = usesSessionMode_ ? platform::localized("window.title.session") : QStringLiteral("Zendarlowe");
    viewModel_->setWorkingDirectory(currentWorkingDirectory_);

    const MainUIMode mode = AppSettings::mainUIMode();
    // The window gets no parent, which is why the destructor deletes it explicitly.
    window_ = new BorderlessWindow(mode);
    window_->setWindowTitle(baseTitle_);
    ContentView::SessionHooks hooks;
    hooks.setContentWidth = [self](qreal width) {
        if (self)
            self->setContentWidth(width);
    };
    hooks.setContentHeight = [self](qreal height) {
        if (self)
            self->setContentHeight(height);
    };
    hooks.updateUIMode = [self] {
        if (self)
            self->updateUIMode();
    };
    hooks.refreshTitle = [self] {
        if (self)
            self->refreshTitle();
    };
    content_ = new ContentView(viewModel_, hooks, window_);
    auto *layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout puts the content view into the window's widget tree, so it dies with the window;
    // content_ is a plain pointer and must not be used after that.
    layout->addWidget(content_);
    viewModel_->setSession(this);
    viewModel_->setExecuteHandler(router_->executeHandler());
    viewModel_->setCancelHandler(router_->cancelHandler());
}

SessionWindow::~SessionWindow()
{
    // The router stops its shell (waiting for it), the sudo run and the
    // one-shot process as it goes.
    router_.reset();
    if (content_ && content_->suggestionPanel())
        content_->suggestionPanel()->hide();
    if (window_) {
        // Disconnecting first keeps signals sent while the window is being deleted from calling
        // handlers of a session that is itself being destroyed.
        window_->disconnect(this);
        delete window_.data();
    }
}

void SessionWindow::setCurrentWorkingDirectory(const QString &directory)
{
    // The field is set before the title is rebuilt, because refreshTitle reads it.
    currentWorkingDirectory_ = directory;
    viewModel_->setWorkingDirectory(directory);
    refreshTitle();
}

QString SessionWindow::composeTitle(const QString &base, const std::optional<QString> &hostName,
                                    const std::optional<QString> &directory)
{
    // Absent parts leave no gap: base "Zendarlowe" with host "nas" and no directory gives
    // "Zendarlowe 🌐 nas".
    QStringList parts{base};
    if (hostName)
        parts << QStringLiteral("🌐 ") + *hostName;
    if (directory)
        parts << QStringLiteral("— ") + platform::abbreviateWithTilde(*directory);
    return parts.join(QLatin1Char(' '));
}

void SessionWindow::refreshTitle()
{
    std::optional<QString> hostName;
    if (const auto &id = viewModel_->activeRemoteHostId()) {
        // An id that the store no longer knows leaves hostName unset, and the title then names no
        // host.
        if (const auto host = RemoteHostStore::shared().hostForID(*id))
            hostName = host->name;
    }
    std::optional<QString> directory;
    if (usesSessionMode_)
        directory = currentWorkingDirectory_;
    if (window_)
        window_->setWindowTitle(composeTitle(baseTitle_, hostName, directory));
}

void SessionWindow::installWindowObservers()
{
    // A second call must not connect again, or each close and activation would be reported twice.
    if (observing_ || !window_)
        return;
    observing_ = true;
    connect(window_, &BorderlessWindow::willClose, this, &SessionWindow::handleWindowWillClose);
    connect(window_, &BorderlessWindow::becameKey, this, &SessionWindow::handleWindowDidBecomeKey);
}

void SessionWindow::handleWindowWillClose()
{
    if (!hasShown)
        return;
    // The suggestions go first, since onClose starts the removal of this session.
    dismissSuggestions();
    if (onClose)
        onClose();
}

void SessionWindow::handleWindowDidBecomeKey()
{
    if (onBecomeKey)
        onBecomeKey();
    QPointer<SessionWindow> self(this);
    // The focus is set 50 ms after activation. With this as the timer's context, the call is
    // dropped if the session is destroyed in the meantime.
    QTimer::singleShot(50, this, [self] {
        if (self)
            self->focusInput();
    });
}

void SessionWindow::focusInput()
{
    if (!content_ || !content_->inputField() || !window_)
        return;
    RunTextField *field = content_->inputField();
    if (!field->hasFocus())
        field->setFocus(Qt::OtherFocusReason);
}

void SessionWindow::dismissSuggestions()
{
    viewModel_->setSuggestions({});
    viewModel_->setSelectedIndex(0);
    if (content_)
        content_->suggestionPanel()->hide();
}

void SessionWindow::ensureOnScreen()
{
    if (window_)
        window_->ensureOnScreen();
}

void SessionWindow::setContentWidth(qreal width)
{
    if (window_)
        window_->setContentWidth(width);
}

void SessionWindow::setContentHeight(qreal height)
{
    if (window_)
        window_->setContentHeight(height);
}

void SessionWindow::updateUIMode()
{
    QPointer<SessionWindow> self(this);
    // The mode change waits for the next turn of the event loop, so the caller inside the content
    // view returns before its window is altered.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->window_)
            return;
        self->window_->applyUIMode(AppSettings::mainUIMode());
        // The content reported the new mode's height while the old mode's
        // minimum still held the window (classic's 140 for a lite bar of 56).
        if (self->content_)
            self->window_->setContentHeight(self->content_->reportedHeight());
        self->window_->setWindowTitle(self->baseTitle_);
    });
}

void SessionWindow::stopPersistentShell()
{
    if (router_ && router_->persistentShell())
        router_->persistentShell()->stop();
}

bool SessionWindow::hasPersistentShell() const
{
    return router_ && router_->persistentShell();
}

} // namespace vazu
