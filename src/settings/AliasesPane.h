#pragma once

// AliasesPane and WorkflowsPane: the user's aliases and workflows, each row
// with edit and delete; one editor sheet at a time, a confirmation before a
// delete. Every change goes to the shared store at once, is checked (a
// failed write says so in the pane) and the list is read back from the
// store. User data is shown as plain text.

#include "settings/EditorSheets.h"
#include "stores/CommandAlias.h"
#include "stores/Workflow.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace vazu::settings {

class SaveFailureLabel;
class SettingsServices;

class AliasesPane : public QWidget {
    Q_OBJECT
public:
    explicit AliasesPane(std::shared_ptr<SettingsServices> services, QWidget *parent = nullptr);

    const QList<CommandAlias> &aliases() const { return aliases_; }
    // Opens the sheet for a new alias (an empty name) or an existing one.
    void edit(const CommandAlias &alias);
    void confirmDelete(const CommandAlias &alias);
    void saveAlias(const QString &oldName, const QString &name, const QString &expansion);
    void deleteAlias(const CommandAlias &alias);
    AliasEditorSheet *sheet() const { return sheet_; }

private:
    void reloadRows();

    std::shared_ptr<SettingsServices> services_;
    QList<CommandAlias> aliases_;
    QPointer<AliasEditorSheet> sheet_;
    QVBoxLayout *rows_ = nullptr;
    QLabel *empty_ = nullptr;
    SaveFailureLabel *saveFailed_ = nullptr;
};

class WorkflowsPane : public QWidget {
    Q_OBJECT
public:
    explicit WorkflowsPane(std::shared_ptr<SettingsServices> services, QWidget *parent = nullptr);

    const QList<Workflow> &workflows() const { return workflows_; }
    void edit(const Workflow &workflow);
    void confirmDelete(const Workflow &workflow);
    void saveWorkflow(const QString &oldName, const Workflow &workflow);
    void deleteWorkflow(const Workflow &workflow);
    WorkflowEditorSheet *sheet() const { return sheet_; }

private:
    void reloadRows();

    std::shared_ptr<SettingsServices> services_;
    QList<Workflow> workflows_;
    QPointer<WorkflowEditorSheet> sheet_;
    QVBoxLayout *rows_ = nullptr;
    QLabel *empty_ = nullptr;
    SaveFailureLabel *saveFailed_ = nullptr;
};

} // namespace vazu::settings
