#include "app/RemoteHostPrompts.h"

#include "app/Alert.h"
#include "platform/Localization.h"
#include "window/BorderlessWindow.h"
#include "window/SessionWindow.h"
#include "window/core/CommandViewModel.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace vazu {

using platform::localized;
using platform::localizedFormat;

RemoteHostPrompts::RemoteHostPrompts(QObject *parent) : QObject(parent)
{
}

bool RemoteHostPrompts::confirmDiscoveredHost(const QString &host)
{
    auto box = makeAlert(QMessageBox::Question, localized("settings.remote.discovered.title"),
                         localizedFormat("settings.remote.discovered.message", host));
    QAbstractButton *add = box->addButton(localized("settings.remote.discovered.action"), QMessageBox::AcceptRole);
    box->addButton(localized("button.cancel"), QMessageBox::RejectRole);
    box->exec();
    return box->clickedButton() == add;
}

void RemoteHostPrompts::showPairingCode(const QString &code, SessionWindow *session)
{
    QMessageBox *box = makeAlert(QMessageBox::Information, localized("notification.pairing.title"),
                                 localizedFormat("settings.remote.pairingCodeIs", code))
                           .release();
    box->addButton(localized("button.ok"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (!session || !session->window()->isVisible()) {
        box->exec();
        return;
    }
    QWidget *window = session->window();
    box->setParent(window, box->windowFlags());
    box->setWindowModality(Qt::WindowModal);
    // The input takes the keyboard back once the sheet ends.
    QPointer<SessionWindow> weak(session);
    connect(box, &QDialog::finished, this, [this, weak] {
        QTimer::singleShot(50, this, [weak] {
            if (weak) {
                weak->focusInput();
                weak->viewModel()->activateAndFocus();
            }
        });
    });
    window->show();
    window->raise();
    window->activateWindow();
    box->open();
}

} // namespace vazu
