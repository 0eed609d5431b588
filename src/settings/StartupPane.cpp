/*
 * Shows two toggles over state that is kept elsewhere. The login toggle reflects
 * launchAtLoginEnabled() and is read again on each show and after a failed switch; the hide toggle
 * is read from the settings once, when the pane is made. A click on either acts at once, so there
 * is no separate step that saves the pane.
 */
#include "settings/StartupPane.h"

#include "settings/PaneKit.h"

#include "stores/AppSettings.h"
#include "stores/LaunchAtLogin.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace vazu::settings {

StartupPane::StartupPane(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto *login = new FormSection({}, this);
    launchAtLogin_ = makeToggle(QStringLiteral("settings.startup.launchAtLogin"), this);
    launchAtLogin_->setObjectName(QString::fromLatin1(AppSettings::Key::launchAtLogin));
    launchAtLogin_->setChecked(launchAtLoginEnabled());
    login->addWidget(launchAtLogin_);
    login->addWidget(makeHint(QStringLiteral("settings.startup.launchAtLogin.hint"), {}, this));
    launchError_ = makeHint(QStringLiteral("settings.startup.launchAtLogin.error"), Palette::red(), this);
    launchError_->setVisible(false);
    login->addWidget(launchError_);
    layout->addWidget(login);

    const QString hideKey = QString::fromLatin1(AppSettings::Key::hideOnLaunch);
    auto *hide = new FormSection({}, this);
    hideOnLaunch_ = makeToggle(QStringLiteral("settings.startup.hideOnLaunch"), this);
    hideOnLaunch_->setObjectName(hideKey);
    hideOnLaunch_->setChecked(AppSettings::defaults().boolValue(hideKey, false));
    hide->addWidget(hideOnLaunch_);
    hide->addWidget(makeHint(QStringLiteral("settings.startup.hideOnLaunch.hint"), {}, this));
    layout->addWidget(hide);
    layout->addStretch(1);

    // clicked() comes from the user only: putting the toggle back after a
    // failed switch does not ask again.
    connect(launchAtLogin_, &QCheckBox::clicked, this, &StartupPane::requestLaunchAtLogin);
    connect(hideOnLaunch_, &QCheckBox::clicked, this,
            [hideKey](bool on) { AppSettings::defaults().setBool(hideKey, on); });
}

bool StartupPane::showsLaunchError() const
{
    return showLaunchError_;
}

// The autostart state can change while the pane is hidden. setChecked() emits no clicked(), so
// this refresh starts no switch; an error line from an earlier failure is left as it was.
void StartupPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    launchAtLogin_->setChecked(launchAtLoginEnabled());
}

void StartupPane::requestLaunchAtLogin(bool wanted)
{
    if (setLaunchAtLogin(wanted)) {
        showLaunchError_ = false;
    } else {
        // The click has already flipped the box. Reading the state back, instead of using !wanted,
        // shows what is in effect whatever the failed switch left behind.
        launchAtLogin_->setChecked(launchAtLoginEnabled());
        showLaunchError_ = true;
    }
    launchError_->setVisible(showLaunchError_);
}

} // namespace vazu::settings
