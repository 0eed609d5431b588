/*
 * Connects the controls to two separate places: the channel and the custom address go to the
 * application settings, the two toggles to the updater object. A channel choice runs through
 * storeChannel() to applyUpdateChannel(), which Return in the address field calls directly. The
 * updater is fetched through the provider at each use, and its options are loaded in showEvent(),
 * not in the constructor.
 */
#include "settings/UpdatesPane.h"

#include "settings/PaneKit.h"

#include "platform/BuildConfig.h"
#include "platform/Localization.h"
#include "stores/UpdateFeed.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>

namespace vazu::settings {

using platform::localized;

namespace {

// Custom leaves the switch and shares the last return, so the function has a label key for any
// value.
const char *channelLabelKey(AppSettings::UpdateChannel channel)
{
    switch (channel) {
    case AppSettings::UpdateChannel::github:
        return "updates.channel.github";
    case AppSettings::UpdateChannel::cloudflare:
        return "updates.channel.cloudflare";
    case AppSettings::UpdateChannel::custom:
        break;
    }
    return "updates.channel.custom";
}

} // namespace

UpdatesPane::UpdatesPane(UpdaterProvider updater, QWidget *parent)
    : QWidget(parent), updaterProvider_(std::move(updater)), updateChannel_(AppSettings::updateChannel())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto *versionSection = new FormSection({}, this);
    auto *versionRow = new QHBoxLayout;
    versionRow->addWidget(makeLabel(localized("settings.updates.currentVersion"), 13, this));
    versionRow->addStretch(1);
    version_ = makeLabel(versionText(QString::fromUtf8(platform::buildconfig::shortVersion),
                                     QString::fromUtf8(platform::buildconfig::buildVersion)),
                         12, this);
    version_->setFont(monospaceFont(12));
    QPalette palette = version_->palette();
    palette.setColor(QPalette::WindowText, Palette::secondaryText(version_));
    version_->setPalette(palette);
    versionRow->addWidget(version_);
    versionSection->addLayout(versionRow);
    layout->addWidget(versionSection);

    auto *channelSection = new FormSection(localized("settings.updates.channel"), this);
    auto *channelRow = new QHBoxLayout;
    channelRow->addWidget(makeLabel(localized("settings.updates.channel"), 13, this));
    channelRow->addStretch(1);
    channel_ = new QComboBox(this);
    // Each item carries the channel's raw value as data, so finding and storing a channel depends
    // neither on the item order nor on the translated label.
    for (AppSettings::UpdateChannel channel : AppSettings::allUpdateChannels)
        channel_->addItem(localized(channelLabelKey(channel)), AppSettings::rawValue(channel));
    channel_->setCurrentIndex(channel_->findData(AppSettings::rawValue(updateChannel_)));
    channelRow->addWidget(channel_);
    channelSection->addLayout(channelRow);
    customURL_ = new QLineEdit(this);
    customURL_->setPlaceholderText(localized("settings.updates.custom.url.placeholder"));
    // Filled in even while another channel hides the field, because applyUpdateChannel() writes
    // the field's text back for every channel; an empty field would erase the stored address.
    customURL_->setText(AppSettings::defaults().stringValue(AppSettings::Key::updatesCustomURL));
    customURL_->setVisible(updateChannel_ == AppSettings::UpdateChannel::custom);
    channelSection->addWidget(customURL_);
    layout->addWidget(channelSection);

    auto *automatic = new FormSection({}, this);
    autoCheck_ = makeToggle(QStringLiteral("settings.updates.autoCheck"), this);
    // Placeholder states until loadUpdaterOptions() runs at the first show.
    autoCheck_->setChecked(true);
    autoDownload_ = makeToggle(QStringLiteral("settings.updates.autoDownload"), this);
    autoDownload_->setChecked(false);
    automatic->addWidget(autoCheck_);
    automatic->addWidget(autoDownload_);
    automatic->addWidget(makeHint(QStringLiteral("settings.updates.note"), {}, this));
    layout->addWidget(automatic);
    layout->addStretch(1);

    // activated() and clicked() come from the user only. Choosing the
    // channel already shown is no change: nothing is stored, so a custom
    // address typed but not submitted stays unstored.
    connect(channel_, &QComboBox::activated, this, [this](int index) {
        if (auto channel = AppSettings::updateChannelFromRawValue(channel_->itemData(index).toString());
            channel && *channel != updateChannel_)
            storeChannel(*channel);
    });
    connect(customURL_, &QLineEdit::returnPressed, this, &UpdatesPane::applyUpdateChannel);
    connect(autoCheck_, &QCheckBox::clicked, this, [this](bool on) { setUpdaterOption(Option::automaticCheck, on); });
    connect(autoDownload_, &QCheckBox::clicked, this,
            [this](bool on) { setUpdaterOption(Option::automaticDownload, on); });
}

// Each part falls back alone: "0.1.0" with an empty build gives "0.1.0 (?)".
QString UpdatesPane::versionText(const QString &shortVersion, const QString &build)
{
    const QString shown = shortVersion.isEmpty() ? QStringLiteral("?") : shortVersion;
    return shown + QStringLiteral(" (") + (build.isEmpty() ? QStringLiteral("?") : build) + u')';
}

// updateChannel_ is set first because applyUpdateChannel() stores from it. Setting the picker
// matters when the call comes from code and not from the picker itself; setCurrentIndex() emits no
// activated(), so it doesn't lead back here.
void UpdatesPane::storeChannel(AppSettings::UpdateChannel channel)
{
    updateChannel_ = channel;
    AppSettings::defaults().setString(AppSettings::Key::updatesChannel, AppSettings::rawValue(channel));
    channel_->setCurrentIndex(channel_->findData(AppSettings::rawValue(channel)));
    customURL_->setVisible(channel == AppSettings::UpdateChannel::custom);
    applyUpdateChannel();
}

// The address is stored whatever the channel is: switching from custom to another channel also
// keeps text typed without Return. applyUpdateFeedURL() takes no arguments and runs last, once
// both settings are written.
void UpdatesPane::applyUpdateChannel()
{
    AppSettings::defaults().setString(AppSettings::Key::updatesChannel, AppSettings::rawValue(updateChannel_));
    AppSettings::defaults().setString(AppSettings::Key::updatesCustomURL, customURL_->text());
    applyUpdateFeedURL();
}

// Null both when no provider was given and when the provider has no updater at the moment. Callers
// ask again each time and keep no pointer, so the updater may come or go while the pane exists.
platform::Updater *UpdatesPane::updater() const
{
    return updaterProvider_ ? updaterProvider_() : nullptr;
}

// Without an updater the click is dropped, though the box keeps its new look until the next show
// resets it.
void UpdatesPane::setUpdaterOption(Option option, bool on)
{
    platform::Updater *target = updater();
    if (!target)
        return;
    if (option == Option::automaticCheck)
        target->setAutomaticallyChecksForUpdates(on);
    else
        target->setAutomaticallyDownloadsUpdates(on);
}

// setChecked() emits no clicked(), so loading the options doesn't write them back to the updater.
void UpdatesPane::loadUpdaterOptions()
{
    platform::Updater *source = updater();
    autoCheck_->setChecked(source ? source->automaticallyChecksForUpdates() : true);
    autoDownload_->setChecked(source ? source->automaticallyDownloadsUpdates() : false);
}

void UpdatesPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    loadUpdaterOptions();
}

} // namespace vazu::settings
