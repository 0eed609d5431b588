#pragma once

// WorkflowStore: the user's workflows in their order, kept in
// "workflows.yml" in the support folder (written on the
// "com.zendarlowe.workflows" queue). No defaults, no legacy file.
//
//     auto &store = WorkflowStore::shared();
//     store.expandWorkflow("deploy now");   // the workflow's commands
//     store.upsertWorkflow({"deploy", "git pull\nnpm run build", "Deploy"});
//     store.workflowsWithPrefix("dep");
//
// Changes happen on the main thread; deleting is
//     auto list = store.workflows(); list.removeAt(row);
//     store.setWorkflows(list); store.save();
// Readers on any thread (the completion engine) get a whole list.

#include "stores/Workflow.h"
#include "stores/YamlCollectionFile.h"

#include <QList>

#include <mutex>
#include <optional>

namespace vazu {

class WorkflowStore {
public:
    static WorkflowStore &shared();

    // A store over "workflows.yml" in `folder` (empty: the support folder).
    explicit WorkflowStore(const QString &folder = {});
    WorkflowStore(const WorkflowStore &) = delete;
    WorkflowStore &operator=(const WorkflowStore &) = delete;

    const QString &fileURL() const { return file_.fileURL(); }

    QList<Workflow> workflows() const;
    void setWorkflows(const QList<Workflow> &workflows);

    // Workflows whose name begins with `prefix` (case-sensitive), in list
    // order; nothing for an empty prefix.
    QList<Workflow> workflowsWithPrefix(const QString &prefix) const;
    std::optional<Workflow> workflowNamed(const QString &name) const;
    // The commands of the workflow named by the line's first word (the text
    // before the first space; the rest is dropped), else the line unchanged.
    QString expandWorkflow(const QString &line) const;
    // Replaces the first workflow of the same name in place, or appends; saves.
    void upsertWorkflow(const Workflow &workflow);
    void save();

    void flush();

private:
    mutable std::mutex mutex_;
    QList<Workflow> workflows_;
    YamlCollectionFile<QList<Workflow>> file_;
};

} // namespace vazu
