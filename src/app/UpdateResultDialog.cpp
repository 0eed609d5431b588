/*
 * Builds one window and refills it for each update check. The constructor creates the labels and
 * buttons once; showChecking() and showResult() then set the texts, hide what does not apply and
 * end with the same steps: fit, show, raise, activate. The two URL members are the shared state:
 * the link and the button read them at click time, and an empty one keeps its control hidden.
 */
#include "app/UpdateResultDialog.h"

#include "platform/BuildConfig.h"
#include "platform/Localization.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vazu {

using platform::localized;
using platform::localizedFormat;
using platform::UpdateCheckResult;

namespace {

// An empty or invalid address gives false, as does a scheme such as http or file; showResult()
// then leaves its own URL empty.
bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// The fixed plain format stops QLabel from detecting markup by itself: a "<b>" in a version or an
// error shows as typed.
QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

UpdateResultDialog::UpdateResultDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(localized("update.dialog.title"));
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    heading_ = plainLabel(this);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    message_ = plainLabel(this);
    download_ = plainLabel(this);
    notesLink_ = new QLabel(this);
    notesLink_->setTextFormat(Qt::RichText);
    // With this off, a click emits linkActivated instead of opening the page here. The handler
    // ignores the href it is given and sends the stored URL.
    notesLink_->setOpenExternalLinks(false);
    connect(notesLink_, &QLabel::linkActivated, this, [this] { emit openRequested(releaseNotes_); });
    layout->addWidget(heading_);
    layout->addWidget(message_);
    layout->addWidget(download_);
    layout->addWidget(notesLink_);

    auto *buttons = new QDialogButtonBox(this);
    downloadButton_ = buttons->addButton(localized("update.openDownloadPage"), QDialogButtonBox::ActionRole);
    connect(downloadButton_, &QPushButton::clicked, this, [this] { emit openRequested(downloadPage_); });
    QPushButton *close = buttons->addButton(localized("update.close"), QDialogButtonBox::RejectRole);
    // Enter closes the window rather than opening the download page.
    close->setDefault(true);
    // Hiding keeps the object and its widgets for the next check.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    layout->addWidget(buttons);
}

QString UpdateResultDialog::headingText() const
{
    return heading_->text();
}

QString UpdateResultDialog::messageText() const
{
    return message_->text();
}

void UpdateResultDialog::showResult(const UpdateCheckResult &result)
{
    // Both are reset first because only the updateAvailable case sets them; otherwise "up to date"
    // would still offer the pages of an earlier result.
    releaseNotes_ = QUrl();
    downloadPage_ = QUrl();
    const QString running = QString::fromUtf8(platform::buildconfig::shortVersion);
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::updateAvailable:
        heading_->setText(localizedFormat("update.available.title", result.item.displayVersion()));
        message_->setText(localizedFormat("update.available.message", running));
        if (isHttps(result.item.releaseNotesLink))
            releaseNotes_ = result.item.releaseNotesLink;
        // The item's page is preferred to the file itself. With an http page and an https
        // enclosure the enclosure is offered; with neither on https the URL stays empty and the
        // button is hidden.
        if (isHttps(result.item.link))
            downloadPage_ = result.item.link;
        else if (isHttps(result.item.enclosureUrl))
            downloadPage_ = result.item.enclosureUrl;
        break;
    case UpdateCheckResult::Outcome::upToDate:
        heading_->setText(localized("update.uptodate.title"));
        message_->setText(localizedFormat("update.uptodate.message", running));
        break;
    case UpdateCheckResult::Outcome::failed:
        heading_->setText(localized("update.failed.title"));
        message_->setText(result.error);
        break;
    }
    // The download state is independent of the outcome, so a newer version can also say where its
    // file was saved or why it was refused.
    switch (result.download) {
    case UpdateCheckResult::Download::none:
        download_->clear();
        break;
    case UpdateCheckResult::Download::saved:
        download_->setText(localizedFormat("update.download.saved", result.downloadPath));
        break;
    case UpdateCheckResult::Download::refused:
        download_->setText(localizedFormat("update.download.refused", result.downloadError));
        break;
    }
    download_->setVisible(result.download != UpdateCheckResult::Download::none);
    // The link's text is ours; the address only goes into the href.
    notesLink_->setText(releaseNotes_.isEmpty() ? QString()
                                                : QStringLiteral("<a href=\"%1\">%2</a>")
                                                      .arg(releaseNotes_.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                                           localized("update.releaseNotes").toHtmlEscaped()));
    notesLink_->setVisible(!releaseNotes_.isEmpty());
    downloadButton_->setVisible(!downloadPage_.isEmpty());
    // This comes after the texts and the visibility are set, since the layout measures only
    // visible widgets.
    fitToText();
    show();
    raise();
    activateWindow();
}

void UpdateResultDialog::fitToText()
{
    // adjustSize() sizes wrapped labels for a guessed width; at the width
    // the dialog then has, the spare height went between the headline and
    // its body. The height is the one the text needs at the actual width.
    adjustSize();
    const int width = std::max(this->width(), minimumWidth());
    // heightForWidth() gives -1 when no height depends on the width; the minimum hint then
    // decides.
    resize(width, std::max(heightForWidth(width), minimumSizeHint().height()));
}

void UpdateResultDialog::showChecking()
{
    releaseNotes_ = QUrl();
    downloadPage_ = QUrl();
    heading_->setText(localized("update.checking.title"));
    message_->setText(localized("update.checking.message"));
    download_->clear();
    download_->hide();
    notesLink_->clear();
    notesLink_->hide();
    downloadButton_->hide();
    fitToText();
    show();
    raise();
    activateWindow();
}

} // namespace vazu
