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

std::function<void(QWidget *)> &SessionWindow::becameKeyHook()
{
    static std::function<void(QWidget *)> hook;
    return hook;
}

SessionWindow::SessionWindow(bool sessionModeWanted, QObject *parent)
    : QObject(parent), m_id(QUuid::createUuid())
{
    m_viewModel = new CommandViewModel(this);
    QPointer<SessionWindow> self(this);
    QPointer<CommandViewModel> model(m_viewModel);
    SessionRouter::Hooks routing;
    routing.activeRemoteHostId = [model] {
        return model ? model->activeRemoteHostId().value_or(QString()) : QString();
    };
    routing.showOutputText = [model](const QString &text) {
        if (model)
            model->setOutputText(text);
    };
    routing.refreshTitle = [self] {
        if (self)
            self->setCurrentWorkingDirectory(self->m_router->currentWorkingDirectory());
    };
    m_router = std::make_unique<SessionRouter>(sessionModeWanted, routing);
    m_usesSessionMode = m_router->usesSessionMode();
    m_currentWorkingDirectory = m_router->currentWorkingDirectory();
    if (m_currentWorkingDirectory.isEmpty())
        m_currentWorkingDirectory = AppSettings::defaultWorkingDirectory();
    m_baseTitle = m_usesSessionMode ? platform::localized("window.title.session") : QStringLiteral("Zendarlowe");
    m_viewModel->setWorkingDirectory(m_currentWorkingDirectory);

    const MainUIMode mode = AppSettings::mainUIMode();
    m_window = new BorderlessWindow(mode);
    m_window->setWindowTitle(m_baseTitle);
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
    m_content = new ContentView(m_viewModel, hooks, m_window);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    m_viewModel->setSession(this);
    m_viewModel->setExecuteHandler(m_router->executeHandler());
    m_viewModel->setCancelHandler(m_router->cancelHandler());
}

SessionWindow::~SessionWindow()
{
    // The router stops its shell (waiting for it), the sudo run and the
    // one-shot process as it goes.
    m_router.reset();
    if (m_content && m_content->suggestionPanel())
        m_content->suggestionPanel()->hide();
    if (m_window) {
        m_window->disconnect(this);
        delete m_window.data();
    }
}

void SessionWindow::setCurrentWorkingDirectory(const QString &directory)
{
    m_currentWorkingDirectory = directory;
    m_viewModel->setWorkingDirectory(directory);
    refreshTitle();
}

QString SessionWindow::composeTitle(const QString &base, const std::optional<QString> &hostName,
                                    const std::optional<QString> &directory)
{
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
    if (const auto &id = m_viewModel->activeRemoteHostId()) {
        if (const auto host = RemoteHostStore::shared().hostForID(*id))
            hostName = host->name;
    }
    std::optional<QString> directory;
    if (m_usesSessionMode)
        directory = m_currentWorkingDirectory;
    if (m_window)
        m_window->setWindowTitle(composeTitle(m_baseTitle, hostName, directory));
}

void SessionWindow::installWindowObservers()
{
    if (m_observing || !m_window)
        return;
    m_observing = true;
    connect(m_window, &BorderlessWindow::willClose, this, &SessionWindow::handleWindowWillClose);
    connect(m_window, &BorderlessWindow::becameKey, this, &SessionWindow::handleWindowDidBecomeKey);
}

void SessionWindow::handleWindowWillClose()
{
    if (!hasShown)
        return;
    dismissSuggestions();
    if (onClose)
        onClose();
}

void SessionWindow::handleWindowDidBecomeKey()
{
    if (onBecomeKey)
        onBecomeKey();
    if (becameKeyHook() && m_window)
        becameKeyHook()(m_window);
    QPointer<SessionWindow> self(this);
    QTimer::singleShot(50, this, [self] {
        if (self)
            self->focusInput();
    });
}

void SessionWindow::focusInput()
{
    if (!m_content || !m_content->inputField() || !m_window)
        return;
    RunTextField *field = m_content->inputField();
    if (!field->hasFocus())
        field->setFocus(Qt::OtherFocusReason);
}

void SessionWindow::dismissSuggestions()
{
    m_viewModel->setSuggestions({});
    m_viewModel->setSelectedIndex(0);
    if (m_content)
        m_content->suggestionPanel()->hide();
}

void SessionWindow::ensureOnScreen()
{
    if (m_window)
        m_window->ensureOnScreen();
}

void SessionWindow::setContentWidth(qreal width)
{
    if (m_window)
        m_window->setContentWidth(width);
}

void SessionWindow::setContentHeight(qreal height)
{
    if (m_window)
        m_window->setContentHeight(height);
}

void SessionWindow::updateUIMode()
{
    QPointer<SessionWindow> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_window)
            return;
        self->m_window->applyUIMode(AppSettings::mainUIMode());
        self->m_window->setWindowTitle(self->m_baseTitle);
    });
}

void SessionWindow::stopPersistentShell()
{
    if (m_router && m_router->persistentShell())
        m_router->persistentShell()->stop();
}

bool SessionWindow::hasPersistentShell() const
{
    return m_router && m_router->persistentShell();
}

} // namespace vazu
