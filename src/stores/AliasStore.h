#pragma once

// AliasStore: the user's aliases in their order, kept in "aliases.yml" in the
// support folder (written on the "com.zendarlowe.aliases" queue). An empty
// list at start-up is replaced by four defaults (gs, gp, ll, serve); an older
// "aliases.json" is taken over once.
//
//     auto &store = AliasStore::shared();
//     store.expandAlias("gs -s");            // "git status -s"
//     store.setAlias("gco", "git checkout"); // replaces or appends, saves
//     store.aliasesWithPrefix("g");          // in list order
//
// Changing the list directly (the Aliases pane, the remote host's handlers)
// happens on the main thread, followed by saveAliases():
//
//     auto list = store.aliases();
//     list.removeAt(row);
//     store.setAliases(list);
//     store.saveAliases();
//
// Readers on any thread (the completion engine) get a whole list: the one
// before a change or the one after it.

#include "stores/CommandAlias.h"
#include "stores/YamlCollectionFile.h"

#include <QList>

#include <mutex>
#include <optional>

namespace vazu {

class AliasStore {
public:
    static AliasStore &shared();

    // A store over "aliases.yml" in `folder` (empty: the support folder).
    // Loads, migrates and installs the defaults at once.
    explicit AliasStore(const QString &folder = {});
    AliasStore(const AliasStore &) = delete;
    AliasStore &operator=(const AliasStore &) = delete;

    static const QList<CommandAlias> &defaultAliases();

    const QString &fileURL() const { return file_.fileURL(); }

    QList<CommandAlias> aliases() const;
    void setAliases(const QList<CommandAlias> &aliases);

    // The line with a leading alias name (the text before the first space)
    // replaced by its expansion, once; the line unchanged otherwise.
    QString expandAlias(const QString &line) const;
    // Replaces the first alias of that name in place, or appends; saves.
    void setAlias(const QString &name, const QString &expansion);
    void saveAliases();
    // Aliases whose name begins with `prefix` (case-sensitive), in list
    // order; nothing for an empty prefix.
    QList<CommandAlias> aliasesWithPrefix(const QString &prefix) const;
    std::optional<QString> expansionForName(const QString &name) const;

    void flush();

private:
    void loadAliases();

    mutable std::mutex mutex_;
    QList<CommandAlias> aliases_;
    YamlCollectionFile<QList<CommandAlias>> file_;
};

} // namespace vazu
