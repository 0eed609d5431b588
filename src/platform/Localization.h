#pragma once

// Localised texts: one function from a dotted key to the text shown.
//
//     ui->setText(vazu::platform::localized("error.timeout"));
//     vazu::platform::localizedFormat("suggestion.history.count", qint64(3));
//     vazu::platform::localizedFormat("%lld/%lld", index + 1, total);
//     vazu::platform::localizedFormat("error.remote.blocked.word", word);
//
// The English tables are resources/i18n/en/*.json, one flat JSON object
// (key -> text) per area: stores.json, execution.json, window.json, app.json,
// remote.json, settings.json ... Every file in that folder is compiled into
// vazu_platform; add a file for a new area rather than editing another
// area's. A key found in no table is shown as the key itself, so a key shaped
// like a format ("%lld/%lld") works without a table entry.
//
// Formats take "%@" (a string), "%d", "%i", "%u", "%ld", "%lld", "%lu",
// "%llu" (integers), positional forms such as "%1$@" or "%2$lld", and "%%".
// The arguments are used in order; a missing argument leaves the specifier
// as written. Safe from any thread.

#include <QString>
#include <QStringList>

#include <concepts>
#include <type_traits>

namespace vazu::platform {

QString localized(const QString &key);

// Fills a format with already rendered arguments.
QString formatString(const QString &format, const QStringList &arguments);

namespace detail {
inline QString formatArgument(const QString &value)
{
    return value;
}
inline QString formatArgument(const char *value)
{
    return QString::fromUtf8(value);
}
template <typename T>
requires std::integral<T> QString formatArgument(T value)
{
    return QString::number(value);
}
template <typename T>
requires std::floating_point<T> QString formatArgument(T value)
{
    return QString::number(value);
}
} // namespace detail

template <typename... Args>
QString localizedFormat(const QString &key, const Args &...arguments)
{
    return formatString(localized(key), QStringList{detail::formatArgument(arguments)...});
}

} // namespace vazu::platform
