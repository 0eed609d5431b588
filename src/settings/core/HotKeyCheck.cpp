#include "settings/core/HotKeyCheck.h"

#include "platform/Localization.h"

namespace vazu::settings::core {

std::optional<QString> hotKeyRefusal(QKeyCombination chord, const QList<QKeySequence> &reserved)
{
    const Qt::KeyboardModifiers modifiers = chord.keyboardModifiers() & ~Qt::KeypadModifier;
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return platform::localized(QStringLiteral("settings.shortcut.needsModifier"));
    const QKeySequence asSequence(QKeyCombination(modifiers, chord.key()));
    if (reserved.contains(asSequence))
        return platform::localizedFormat(QStringLiteral("settings.shortcut.launcherKey"),
                                         asSequence.toString(QKeySequence::NativeText));
    return std::nullopt;
}

} // namespace vazu::settings::core
