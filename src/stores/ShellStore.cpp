#include "stores/ShellStore.h"

#include "platform/Executable.h"
#include "stores/AppSettings.h"

#include <QSet>

#include <algorithm>

namespace vazu {

QString ShellStore::Entry::name() const
{
    return path.section(u'/', -1);
}

QString ShellStore::shellDidChange()
{
    return QStringLiteral("Zendarlowe.shellDidChange");
}

const QStringList &ShellStore::candidatePaths()
{
    static const QStringList candidates{
        QStringLiteral("/bin/zsh"),
        QStringLiteral("/bin/bash"),
        QStringLiteral("/bin/sh"),
        QStringLiteral("/bin/dash"),
        QStringLiteral("/bin/ksh"),
        QStringLiteral("/bin/csh"),
        QStringLiteral("/bin/tcsh"),
        QStringLiteral("/usr/bin/fish"),
        QStringLiteral("/usr/local/bin/fish"),
        QStringLiteral("/opt/homebrew/bin/fish"),
        QStringLiteral("/usr/local/bin/bash"),
        QStringLiteral("/opt/homebrew/bin/bash"),
        QStringLiteral("/usr/local/bin/zsh"),
        QStringLiteral("/opt/homebrew/bin/zsh"),
        QStringLiteral("/usr/local/bin/nu"),
        QStringLiteral("/opt/homebrew/bin/nu"),
        QStringLiteral("/usr/local/bin/elvish"),
        QStringLiteral("/opt/homebrew/bin/elvish"),
        QStringLiteral("/usr/local/bin/xonsh"),
        QStringLiteral("/opt/homebrew/bin/xonsh"),
        QStringLiteral("/usr/local/bin/oil"),
        QStringLiteral("/opt/homebrew/bin/oil"),
    };
    return candidates;
}

QList<ShellStore::Entry> ShellStore::availableShells()
{
    return availableShells(candidatePaths());
}

QList<ShellStore::Entry> ShellStore::availableShells(const QStringList &candidates)
{
    QList<Entry> result;
    QSet<QString> seen;
    auto add = [&](const QString &path) {
        if (!platform::isExecutableFile(path))
            return;
        const QString resolved = platform::resolveSymlinks(path);
        if (seen.contains(resolved))
            return;
        seen.insert(resolved);
        result.append(Entry{resolved});
    };
    for (const QString &candidate : candidates)
        add(candidate);
    if (auto custom = customShellPath())
        add(*custom);
    QString current = AppSettings::shellPath();
    if (!platform::isExecutableFile(current))
        current = QStringLiteral("/bin/zsh");
    add(current);
    sortShells(result);
    return result;
}

std::optional<QString> ShellStore::customShellPath()
{
    const QString stored = AppSettings::defaults().stringValue(AppSettings::Key::shellPathCustom);
    if (stored.isEmpty())
        return std::nullopt;
    return stored;
}

void ShellStore::selectShell(const QString &path)
{
    const QString resolved = platform::resolveSymlinks(path);
    if (!platform::isExecutableFile(resolved))
        return;
    AppSettings::defaults().setString(AppSettings::Key::shellPath, resolved);
}

void ShellStore::setCustomShell(const QString &path)
{
    const QString resolved = platform::resolveSymlinks(path);
    if (!platform::isExecutableFile(resolved))
        return;
    AppSettings::defaults().setString(AppSettings::Key::shellPathCustom, resolved);
    AppSettings::defaults().setString(AppSettings::Key::shellPath, resolved);
}

int ShellStore::compareNames(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const QChar ca = a.at(i);
        const QChar cb = b.at(j);
        if (ca.isDigit() && cb.isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Compare the runs by value: skip leading zeros, then length, then digits.
            qsizetype si = i;
            qsizetype sj = j;
            while (si < ei - 1 && a.at(si) == u'0')
                ++si;
            while (sj < ej - 1 && b.at(sj) == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (; si < ei; ++si, ++sj) {
                if (a.at(si) != b.at(sj))
                    return a.at(si) < b.at(sj) ? -1 : 1;
            }
            i = ei;
            j = ej;
            continue;
        }
        const QString la = QString(ca).toCaseFolded();
        const QString lb = QString(cb).toCaseFolded();
        if (la != lb)
            return la < lb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

void ShellStore::sortShells(QList<Entry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return compareNames(a.name(), b.name()) < 0; });
}

} // namespace vazu
