#include "settings/core/ListEditing.h"

#include "platform/HomeFolder.h"
#include "stores/AliasStore.h"
#include "stores/PathStore.h"
#include "stores/WorkflowStore.h"

#include <QFileInfo>

namespace vazu::settings::core {

void saveAlias(AliasStore &store, const QString &oldName, const QString &name, const QString &expansion)
{
    if (name != oldName && !oldName.isEmpty()) {
        deleteAlias(store, oldName);
    }
    store.setAlias(name, expansion);
}

void deleteAlias(AliasStore &store, const QString &name)
{
    auto list = store.aliases();
    list.removeIf([&](const CommandAlias &alias) { return alias.name == name; });
    store.setAliases(list);
    store.saveAliases();
}

void saveWorkflow(WorkflowStore &store, const QString &oldName, const Workflow &workflow)
{
    if (workflow.name != oldName && !oldName.isEmpty())
        deleteWorkflow(store, oldName);
    store.upsertWorkflow(workflow);
}

void deleteWorkflow(WorkflowStore &store, const QString &name)
{
    auto list = store.workflows();
    list.removeIf([&](const Workflow &workflow) { return workflow.name == name; });
    store.setWorkflows(list);
    store.save();
}

void deletePath(PathStore &store, const QString &path)
{
    QStringList list = store.paths();
    list.removeAll(path);
    store.setPaths(list);
    store.save();
}

bool movePath(PathStore &store, int row, int step)
{
    QStringList list = store.paths();
    const int other = row + step;
    if (row < 0 || other < 0 || row >= list.size() || other >= list.size() || step == 0)
        return false;
    list.swapItemsAt(row, other);
    store.setPaths(list);
    store.save();
    return true;
}

QHash<QString, bool> pathValidity(const QStringList &paths)
{
    QHash<QString, bool> validity;
    for (const QString &path : paths) {
        if (validity.contains(path))
            continue;
        const QFileInfo info(platform::expandTilde(path));
        validity.insert(path, info.exists() && info.isDir());
    }
    return validity;
}

} // namespace vazu::settings::core
