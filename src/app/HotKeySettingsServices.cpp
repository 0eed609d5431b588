#include "app/HotKeySettingsServices.h"

#include "app/GlobalHotKey.h"

namespace vazu {

void HotKeySettingsServices::attach(GlobalHotKey *hotKey)
{
    if (hotKey_ == hotKey)
        return;
    if (hotKey_)
        disconnect(hotKey_, nullptr, this, nullptr);
    hotKey_ = hotKey;
    if (!hotKey_)
        return;
    connect(hotKey_, &GlobalHotKey::registrationFailed, this, [this](const QString &reason) {
        if (!changing_)
            return;
        // Only a chord the user just recorded is taken back.
        changing_ = false;
        hotKey_->setShortcut(previous_);
        emit toggleShortcutRefused(reason);
    });
}

QKeySequence HotKeySettingsServices::toggleShortcut() const
{
    return hotKey_ ? hotKey_->shortcut() : defaultToggleShortcut();
}

QKeySequence HotKeySettingsServices::defaultToggleShortcut() const
{
    return GlobalHotKey::defaultToggleShortcut();
}

void HotKeySettingsServices::setToggleShortcut(const QKeySequence &shortcut)
{
    if (!hotKey_)
        return;
    previous_ = hotKey_->shortcut();
    changing_ = true;
    hotKey_->setShortcut(shortcut);
}

} // namespace vazu
