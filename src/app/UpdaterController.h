#pragma once

// UpdaterController: the launcher's updater with its user interface. It
// owns the Updater (platform/Updater.h), starts its scheduled checks at
// creation and shows what a check found in an UpdateResultDialog: always for
// a check the user asked for (the dialog comes up at once, saying the check
// is under way, since a feed that does not answer takes up to 30 s), and for
// a scheduled one only when it found a newer version. Pages the dialog
// offers open in the browser.
//
//     auto *controller = new UpdaterController(this);   // launch step 2
//     controller->checkForUpdates();                     // the tray item, Ctrl+U
//     controller->updater().setAutomaticallyDownloadsUpdates(true);
//
// The feed address is read from the updater's feed key when a check starts
// (applyUpdateFeedURL() writes it). Main thread.

#include "platform/Updater.h"

#include <QObject>
#include <QPointer>

namespace vazu {

class UpdateResultDialog;

class UpdaterController : public QObject {
    Q_OBJECT
public:
    explicit UpdaterController(QObject *parent = nullptr,
                               platform::Updater::Config config = platform::Updater::Config());
    ~UpdaterController() override;

    platform::Updater &updater() { return updater_; }
    // Shows the dialog at once saying a check is under way, then checks.
    void checkForUpdates();
    void showCheckUnderWay();

    // The dialog, once a result was shown (tests).
    UpdateResultDialog *dialog() const;

signals:
    void resultShown(const vazu::platform::UpdateCheckResult &result);

private:
    void onCheckFinished(const platform::UpdateCheckResult &result);
    UpdateResultDialog *ensureDialog();

    platform::Updater updater_;
    QPointer<UpdateResultDialog> dialog_;
};

} // namespace vazu
