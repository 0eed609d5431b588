#pragma once

// ShellStore: the login shells the user can pick and the choice, kept in the
// settings "vazu.shell.path" and "vazu.shell.path.custom". No state of its
// own: every call looks at the file system and the settings afresh. Called by
// the settings window on the main thread; the runners read the choice
// through AppSettings::shellPath().
//
//     for (const ShellStore::Entry &shell : ShellStore::availableShells())
//         addRow(shell.name(), shell.path);
//     ShellStore::selectShell("/usr/bin/fish");   // only an executable file
//     ShellStore::setCustomShell(pickedPath);      // also selects it
//     // then announce ShellStore::shellDidChange() to the panes
//
// Paths are stored with symbolic links resolved.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vazu {

class ShellStore {
public:
    ShellStore() = delete;

    struct Entry {
        // The shell's executable, symbolic links resolved; also its identity.
        QString path;

        QString id() const { return path; }
        // The last path component, shown and sorted by.
        QString name() const;
        friend bool operator==(const Entry &a, const Entry &b) { return a.path == b.path; }
    };

    // The name of the change announcement, "Zendarlowe.shellDidChange".
    static QString shellDidChange();

    // The well-known places tested, in order.
    static const QStringList &candidatePaths();

    // The executable candidates, then the custom and the current shell, each
    // resolved and listed once, sorted by name.
    static QList<Entry> availableShells();
    // The same over another candidate list.
    static QList<Entry> availableShells(const QStringList &candidates);

    // "vazu.shell.path.custom" when set and not empty.
    static std::optional<QString> customShellPath();
    static void selectShell(const QString &path);
    static void setCustomShell(const QString &path);

    // Stable, by name as a file browser sorts them: ignoring case, digit runs
    // by their value ("shell2" before "shell10").
    static void sortShells(QList<Entry> &entries);
    // <0, 0, >0 in that order.
    static int compareNames(const QString &a, const QString &b);
};

} // namespace vazu
