#pragma once

// The checks of the alias and workflow editor sheets, apart from the sheets.
//
//     nameError(aliasErrorKeys(), "  gs ", "", {"gs", "ll"})    -> "settings.aliases.error.duplicate"
//     nameError(aliasErrorKeys(), "git st", "", {})             -> "settings.aliases.error.space"
//     nameError(aliasErrorKeys(), "gs", "gs", {"gs"})           -> nothing (its own name)
//     workflowCanSave(workflowErrorKeys(), "deploy", "", {}, " \n ") -> false
//
// The answers are localisation keys; the sheets show their texts.

#include <QString>
#include <QStringList>

#include <optional>

namespace vazu::settings::core {

struct NameErrorKeys {
    const char *empty;
    const char *space;
    const char *duplicate;
};

NameErrorKeys aliasErrorKeys();
NameErrorKeys workflowErrorKeys();

// Spaces and tabs removed from both ends; line breaks stay.
QString trimSpacesAndTabs(const QString &text);
// All white space and line breaks removed from both ends.
QString trimWhitespaceAndNewlines(const QString &text);

// The first rule that matches: empty after trimming; a space inside; the
// name the record had when the sheet opened (no error); a name already
// listed (exact, case-sensitive); otherwise no error.
std::optional<QString> nameError(const NameErrorKeys &keys, const QString &name, const QString &originalName,
                                 const QStringList &existingNames);

// The alias expansion: "settings.aliases.error.empty" when only spaces and
// tabs are typed.
std::optional<QString> expansionError(const QString &expansion);

bool aliasCanSave(const QString &name, const QString &originalName, const QStringList &existingNames,
                  const QString &expansion);
// No name error and commands that are not blank (line breaks count as blank).
bool workflowCanSave(const QString &name, const QString &originalName, const QStringList &existingNames,
                     const QString &commands);

} // namespace vazu::settings::core
