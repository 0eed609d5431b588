#pragma once

// UpdatesPane: the running version, the update channel with the custom feed
// address, and the updater's automatic check and download options.
//
//     new UpdatesPane([] { return controller ? &controller->updater() : nullptr; });
//
// The channel and the address are this program's settings
// ("vazu.updates.channel", "vazu.updates.customURL"): choosing a channel
// stores both and rewrites the feed address at once; the address field is
// stored, as typed (not trimmed, not checked: the updater fetches only
// https), when Return is pressed or the channel changes. The two toggles are
// the updater's own options, read from it whenever the pane is shown and set
// on it when clicked; with no updater they show on and off and do nothing.
// Main thread.

#include "platform/Updater.h"
#include "stores/AppSettings.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace vazu::settings {

class UpdatesPane : public QWidget {
    Q_OBJECT
public:
    using UpdaterProvider = std::function<platform::Updater *()>;
    enum class Option { automaticCheck, automaticDownload };

    explicit UpdatesPane(UpdaterProvider updater = {}, QWidget *parent = nullptr);

    // "<short version> (<build>)", "?" for a part that is missing.
    static QString versionText(const QString &shortVersion, const QString &build);

    void storeChannel(AppSettings::UpdateChannel channel);
    void applyUpdateChannel();
    void setUpdaterOption(Option option, bool on);
    void loadUpdaterOptions();

    QComboBox *channelPicker() const { return channel_; }
    QLineEdit *customURLField() const { return customURL_; }
    QCheckBox *automaticCheckToggle() const { return autoCheck_; }
    QCheckBox *automaticDownloadToggle() const { return autoDownload_; }
    QLabel *versionLabel() const { return version_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    platform::Updater *updater() const;

    UpdaterProvider updaterProvider_;
    AppSettings::UpdateChannel updateChannel_;
    QLabel *version_ = nullptr;
    QComboBox *channel_ = nullptr;
    QLineEdit *customURL_ = nullptr;
    QCheckBox *autoCheck_ = nullptr;
    QCheckBox *autoDownload_ = nullptr;
};

} // namespace vazu::settings
