#pragma once

// The small window that tells the user what an update check found: a newer
// version with its release notes link and an "open download page" button,
// "up to date", or why the check failed, and what became of an automatic
// download. Nothing is run or installed from here: the dialog asks its owner to open a page
// (openRequested), which does it through OpenInBrowser.h.
//
//     dialog->showChecking();       // at once, while the feed is asked
//     dialog->showResult(result);   // fills it, shows it and raises it
//
// Text from the feed is shown as plain text; links are offered only for
// https addresses. Closing only hides it. Main thread.

#include "platform/Updater.h"

#include <QDialog>
#include <QUrl>

class QLabel;
class QPushButton;

namespace vazu {

class UpdateResultDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateResultDialog(QWidget *parent = nullptr);

    void showResult(const platform::UpdateCheckResult &result);
    // A check the user asked for is under way (the result replaces it).
    void showChecking();

    // What the two links open (empty when not offered); for tests.
    QUrl releaseNotesUrl() const { return releaseNotes_; }
    QUrl downloadPageUrl() const { return downloadPage_; }
    QString headingText() const;
    QString messageText() const;

signals:
    // The user asked for a page (an https one); its owner opens it.
    void openRequested(const QUrl &url);

private:
    void fitToText();
    QLabel *heading_ = nullptr;
    QLabel *message_ = nullptr;
    QLabel *download_ = nullptr;
    QLabel *notesLink_ = nullptr;
    QPushButton *downloadButton_ = nullptr;
    QUrl releaseNotes_;
    QUrl downloadPage_;
};

} // namespace vazu
