/*
 * Joins the updater to a single dialog that is created when first needed. A requested check shows
 * the waiting text before the updater starts; the finished signal then fills the same dialog
 * through onCheckFinished().
 */
#include "app/UpdaterController.h"

#include "app/AppIcon.h"
#include "app/OpenInBrowser.h"
#include "app/UpdateResultDialog.h"
#include "platform/UserDefaults.h"

namespace vazu {

using platform::UpdateCheckResult;

UpdaterController::UpdaterController(QObject *parent, platform::Updater::Config config)
    : QObject(parent), updater_(platform::UserDefaults::standard(), std::move(config))
{
    // Connected before the updater starts, so that no result can arrive unheard.
    connect(&updater_, &platform::Updater::checkFinished, this, &UpdaterController::onCheckFinished);
    updater_.startUpdater();
}

UpdaterController::~UpdaterController()
{
    // The dialog has no parent to delete it. The pointer is null if none was made, and deleting
    // null does nothing.
    delete dialog_.data();
}

UpdateResultDialog *UpdaterController::dialog() const
{
    return dialog_.data();
}

void UpdaterController::checkForUpdates()
{
    showCheckUnderWay();
    updater_.checkForUpdates();
}

void UpdaterController::showCheckUnderWay()
{
    ensureDialog()->showChecking();
}

UpdateResultDialog *UpdaterController::ensureDialog()
{
    if (!dialog_) {
        dialog_ = new UpdateResultDialog;
        dialog_->setWindowIcon(appIcon());
        connect(dialog_, &UpdateResultDialog::openRequested, this, [](const QUrl &url) { openInBrowser(url); });
    }
    return dialog_;
}

void UpdaterController::onCheckFinished(const UpdateCheckResult &result)
{
    if (!result.userInitiated && result.outcome != UpdateCheckResult::Outcome::updateAvailable)
        return;
    ensureDialog()->showResult(result);
    emit resultShown(result);
}

} // namespace vazu
