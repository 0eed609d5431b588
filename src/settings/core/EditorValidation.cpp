/*
 * Checks what is typed in the alias and workflow editors and answers with a localisation key or
 * nothing. Both kinds share nameError() and differ in their key sets; the two CanSave functions
 * add the check of the body.
 */
#include "settings/core/EditorValidation.h"

namespace vazu::settings::core {

NameErrorKeys aliasErrorKeys()
{
    return {"settings.aliases.error.empty", "settings.aliases.error.space", "settings.aliases.error.duplicate"};
}

NameErrorKeys workflowErrorKeys()
{
    return {"settings.workflows.error.empty", "settings.workflows.error.space", "settings.workflows.error.duplicate"};
}

// For " \tgs " begin stops at 2 and end at 4, which leaves "gs". Text that is all blank makes the
// two meet and gives an empty string.
QString trimSpacesAndTabs(const QString &text)
{
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString trimWhitespaceAndNewlines(const QString &text)
{
    return text.trimmed();
}

std::optional<QString> nameError(const NameErrorKeys &keys, const QString &name, const QString &originalName,
                                 const QStringList &existingNames)
{
    const QString trimmed = trimSpacesAndTabs(name);
    if (trimmed.isEmpty())
        return QString::fromLatin1(keys.empty);
    if (trimmed.contains(QLatin1Char(' ')))
        return QString::fromLatin1(keys.space);
    // Must come before the duplicate check, since the list may hold the record's own name. An
    // empty original name can't match here, as empty input has already returned.
    if (trimmed == originalName)
        return std::nullopt;
    if (existingNames.contains(trimmed, Qt::CaseSensitive))
        return QString::fromLatin1(keys.duplicate);
    return std::nullopt;
}

std::optional<QString> expansionError(const QString &expansion)
{
    if (trimSpacesAndTabs(expansion).isEmpty())
        return QString::fromLatin1(aliasErrorKeys().empty);
    return std::nullopt;
}

bool aliasCanSave(const QString &name, const QString &originalName, const QStringList &existingNames,
                  const QString &expansion)
{
    return !nameError(aliasErrorKeys(), name, originalName, existingNames) && !expansionError(expansion);
}

bool workflowCanSave(const QString &name, const QString &originalName, const QStringList &existingNames,
                     const QString &commands)
{
    // Trimming only spaces and tabs would leave the line break of " \n " and let blank commands
    // pass.
    return !nameError(workflowErrorKeys(), name, originalName, existingNames)
           && !trimWhitespaceAndNewlines(commands).isEmpty();
}

} // namespace vazu::settings::core
