/*
 * Connects the chord recorder of the settings to a GlobalHotKey and rolls back a recorded chord
 * that fails to register. setToggleShortcut() remembers the old chord and raises changing_; the
 * handler set up in attach() uses both. Without a hot key, reads give the default and writes do
 * nothing.
 */
#include "app/HotKeySettingsServices.h"

#include "app/GlobalHotKey.h"
#include "app/LocalKeyMonitor.h"
#include "app/OpenInBrowser.h"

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
        // changing_ is already down, so a failure while the old chord registers again starts no
        // second rollback.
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

void HotKeySettingsServices::openLink(const QUrl &url)
{
    (void)openInBrowser(url);
}

QList<QKeySequence> HotKeySettingsServices::reservedShortcuts() const
{
    // Asked of the monitor itself, so a key it learns is refused here too.
    QList<QKeySequence> keys;
    // Scans printable ASCII, 0x20 to 0x7e; a command on a key outside it, such as F1, would not be
    // listed.
    for (int key = Qt::Key_Space; key <= Qt::Key_AsciiTilde; ++key)
        if (LocalKeyMonitor::commandFor(key, Qt::ControlModifier))
            keys.append(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key(key))));
    return keys;
}

void HotKeySettingsServices::setToggleShortcut(const QKeySequence &shortcut)
{
    if (!hotKey_)
        return;
    // Read first, because setShortcut() overwrites the stored text this comes from.
    previous_ = hotKey_->shortcut();
    changing_ = true;
    hotKey_->setShortcut(shortcut);
}

} // namespace vazu
