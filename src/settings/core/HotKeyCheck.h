#pragma once

// Which chords may become the launcher's global hot key. A global key is
// taken from every program on the desktop, so it must hold Ctrl, Alt or
// Super: a bare letter, Escape, a function key or Shift with a letter would
// stop that key from working anywhere else. The launcher's own Ctrl keys
// are refused too, since the hot key would swallow them in its windows.
//
//     if (auto reason = core::hotKeyRefusal(chord, services->reservedShortcuts()))
//         showRefusal(*reason);

#include <QKeyCombination>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>

namespace vazu::settings::core {

// The localised reason `chord` cannot be the hot key, or nothing.
std::optional<QString> hotKeyRefusal(QKeyCombination chord, const QList<QKeySequence> &reserved);

} // namespace vazu::settings::core
