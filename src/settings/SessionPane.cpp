#include "settings/SessionPane.h"

#include "settings/PaneKit.h"

#include "platform/AppNotifications.h"
#include "platform/Localization.h"
#include "stores/AppSettings.h"
#include "stores/ShellStore.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vazu::settings {

SessionPane::SessionPane(QWidget *parent) : QWidget(parent)
{
    const QString key = QString::fromLatin1(AppSettings::Key::sessionEnabled);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *section = new FormSection({}, this);
    toggle_ = makeToggle(QStringLiteral("settings.session.enabled"), this);
    toggle_->setObjectName(key);
    toggle_->setChecked(AppSettings::isZsh() && AppSettings::defaults().boolValue(key));
    section->addWidget(toggle_);
    section->addWidget(makeHint(QStringLiteral("settings.session.description"), {}, this));
    requiresZsh_ = makeHint(QStringLiteral("settings.session.requiresZsh"), Palette::orange(), this);
    section->addWidget(requiresZsh_);
    section->addWidget(makeHint(QStringLiteral("settings.session.new.window.hint"), {}, this));
    layout->addWidget(section);
    layout->addStretch(1);
    refresh();

    connect(toggle_, &QCheckBox::toggled, this, [key](bool on) { AppSettings::defaults().setBool(key, on); });
    connect(&platform::AppNotifications::shared(), &platform::AppNotifications::posted, this,
            [this](const QString &name) {
                if (name == ShellStore::shellDidChange())
                    refresh();
            });
}

void SessionPane::refresh()
{
    const bool zsh = AppSettings::isZsh();
    toggle_->setEnabled(zsh);
    requiresZsh_->setVisible(!zsh);
    if (!zsh) {
        // Shown off, not stored: the user's choice waits for zsh.
        const QSignalBlocker blocker(toggle_);
        toggle_->setChecked(false);
    }
}

SudoPane::SudoPane(bool defaultSudo, QWidget *parent) : QWidget(parent)
{
    const QString key = QString::fromLatin1(AppSettings::Key::sudoDefault);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto *first = new FormSection({}, this);
    auto *toggle = makeToggle(QStringLiteral("settings.sudo.default"), this);
    toggle->setObjectName(key);
    toggle->setChecked(defaultSudo);
    first->addWidget(toggle);
    first->addWidget(makeHint(QStringLiteral("settings.sudo.default.hint"), {}, this));
    layout->addWidget(first);
    auto *second = new FormSection({}, this);
    second->addWidget(makeHint(QStringLiteral("settings.sudo.hint"), {}, this));
    layout->addWidget(second);
    layout->addStretch(1);
    connect(toggle, &QCheckBox::toggled, this, [key](bool on) { AppSettings::defaults().setBool(key, on); });
}

} // namespace vazu::settings
