#pragma once

// The list edits of the aliases, workflows and paths panes, on the shared
// stores. Each works on the store's list and saves; the panes then read the
// list back from the store.
//
//     saveAlias(store, "gs", "gst", "git status");  // renamed: removed, saved, appended
//     saveAlias(store, "gs", "gs", "git status -s"); // in place
//     deleteAlias(store, "gs");                       // every alias of that name
//     movePath(store, 0, -1);                          // false: nothing above the first
//
// Main thread, like the stores' edits.

#include "stores/Workflow.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace vazu {
class AliasStore;
class PathStore;
class WorkflowStore;
} // namespace vazu

namespace vazu::settings::core {

// A new name (the old one not empty) first removes every alias of the old
// name and saves; then the store's setAlias() replaces the first alias of
// the new name in place or appends, and saves again.
void saveAlias(AliasStore &store, const QString &oldName, const QString &name, const QString &expansion);
void deleteAlias(AliasStore &store, const QString &name);

void saveWorkflow(WorkflowStore &store, const QString &oldName, const Workflow &workflow);
void deleteWorkflow(WorkflowStore &store, const QString &name);

// Removes every entry equal to `path` and saves.
void deletePath(PathStore &store, const QString &path);
// Exchanges the entry at `row` with its neighbour (`step` -1 up, +1 down)
// and saves; false, and nothing saved, when either position is outside the
// list.
bool movePath(PathStore &store, int row, int step);
// For each distinct entry: whether it ("~" expanded) is an existing folder.
QHash<QString, bool> pathValidity(const QStringList &paths);

} // namespace vazu::settings::core
