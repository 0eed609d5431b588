#pragma once

#include "settings/SettingsServices.h"

#include <QPointer>

namespace vazu {

class GlobalHotKey;

// The settings, help and about windows' services with the launcher's global
// hot key behind them: the general pane's recorder stores and registers the
// chord through GlobalHotKey; when the hot-key layer refuses it, the
// previous chord is put back and the pane is told. The hot key is attached
// once the application has made it (it may go away first). Main thread.
class HotKeySettingsServices : public settings::DesktopSettingsServices {
    Q_OBJECT
public:
    void attach(GlobalHotKey *hotKey);

    QKeySequence toggleShortcut() const override;
    QKeySequence defaultToggleShortcut() const override;
    void setToggleShortcut(const QKeySequence &shortcut) override;
    bool canRecordToggleShortcut() const override { return !hotKey_.isNull(); }
    // Through openInBrowser: https addresses only, by xdg-open.
    void openLink(const QUrl &url) override;
    // Every Ctrl key of LocalKeyMonitor.
    QList<QKeySequence> reservedShortcuts() const override;

private:
    QPointer<GlobalHotKey> hotKey_;
    QKeySequence previous_;
    bool changing_ = false;
};

} // namespace vazu
