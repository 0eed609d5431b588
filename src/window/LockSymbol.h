#pragma once

#include <QColor>
#include <QIcon>

namespace vazu {

// The padlock symbols of the sudo toggle, drawn in one colour so that they
// look the same under every icon theme (and where there is none):
// "lock.fill", a closed padlock with a filled body, and "lock.shield", a
// shield with a small padlock inside.
enum class LockSymbol { fill, shield };

QIcon lockSymbolIcon(LockSymbol symbol, const QColor &color, int size);

// The symbol's name, as the toggle reports it.
const char *lockSymbolName(LockSymbol symbol);

} // namespace vazu
