/*
 * Shows the user's aliases and workflows as two editable lists built on one shared frame. Add and
 * edit open an editor sheet, whose saved signal brings the new values back to the pane; delete
 * asks first. The change then runs against the shared store through changeChecked(), after which
 * the pane copies the store's list again and rebuilds its rows from that copy. A save also carries
 * the name the record had when its sheet opened, so that a rename can be told from a new record.
 */
#include "settings/AliasesPane.h"

#include "settings/EditorSheets.h"
#include "settings/PaneKit.h"
#include "settings/SettingsServices.h"
#include "settings/core/ListEditing.h"
#include "settings/core/SaveCheck.h"

#include "platform/Localization.h"
#include "stores/AliasStore.h"
#include "stores/WorkflowStore.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vazu::settings {

using platform::localized;

namespace {
// The caller's font is set after makeLabel() has run, so it wins over the size 12 passed there.
QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent)
{
    QLabel *label = makeLabel(text, 12, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Palette::secondaryText(label));
    label->setPalette(palette);
    return label;
}

// The list part both panes share: rows, the empty text, the failure line,
// the add button and the hint.
struct ListSection {
    QVBoxLayout *rows;
    QLabel *empty;
    SaveFailureLabel *saveFailed;
    QPushButton *add;
};

// Installs the pane's top layout, and a QWidget takes just one, so call it once per pane. The
// widgets belong to the pane through Qt's parent chain; the struct returned merely points at them.
// The text keys serve as object names too, so renaming a key also changes the name under which its
// widget is found.
ListSection buildListSection(QWidget *pane, const QString &emptyKey, const QString &addKey, const QString &hintKey)
{
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *section = new FormSection({}, pane);
    ListSection parts{};
    parts.rows = new QVBoxLayout;
    parts.rows->setSpacing(6);
    section->addLayout(parts.rows);
    parts.empty = secondaryLabel(localized(emptyKey), pane->font(), pane);
    parts.empty->setObjectName(emptyKey);
    section->addWidget(parts.empty);
    parts.saveFailed = new SaveFailureLabel(pane);
    section->addWidget(parts.saveFailed);
    parts.add = new QPushButton(localized(addKey), pane);
    parts.add->setObjectName(addKey);
    parts.add->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    section->addWidget(parts.add);
    section->addWidget(makeHint(hintKey, {}, pane));
    layout->addWidget(section);
    layout->addStretch(1);
    return parts;
}

// The edit and delete buttons at the end of a list row.
struct RowButtons {
    QPushButton *edit;
    QPushButton *remove;
};

RowButtons addRowButtons(QHBoxLayout *line, QWidget *row)
{
    RowButtons buttons{symbolButton(QStringLiteral("document-edit"), row->palette().color(QPalette::WindowText), 13,
                                    QStringLiteral("settings.aliases.edit"), row),
                       symbolButton(QStringLiteral("edit-delete"), Palette::red(), 13,
                                    QStringLiteral("settings.aliases.delete"), row)};
    line->addWidget(buttons.edit);
    line->addWidget(buttons.remove);
    return buttons;
}

// The result includes the name of the record being edited, so the sheets pass the original name to
// the name check beside this list.
template <typename Record>
QStringList namesOf(const QList<Record> &records)
{
    QStringList names;
    for (const Record &each : records)
        names << each.name;
    return names;
}

// Shows a new editor sheet, one at a time; it goes when it closes.
template <typename Sheet>
void present(QPointer<Sheet> &slot, Sheet *sheet)
{
    // The slot is a QPointer and turns null once the sheet is deleted, which lets edit() open the
    // next one. deleteLater waits for the event loop, so just after closing the slot is still set
    // and edit() does nothing.
    slot = sheet;
    QObject::connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    sheet->open();
}

bool confirmDeleting(SettingsServices &services, QWidget *pane, const QString &titleKey, const QString &messageKey,
                     const QString &name)
{
    return services.confirmDestructive(pane, localized(titleKey), platform::localizedFormat(messageKey, name),
                                       localized(QStringLiteral("button.delete")));
}

// One change to a store; the pane's failure line tells whether its file was
// really written.
template <typename Store, typename Change>
void changeChecked(Store &store, SaveFailureLabel *saveFailed, Change change)
{
    // The order matters: the check is made before the change, and flush() comes before the result
    // is read, so that the report covers this change and not a write still waiting. The change
    // runs before this function returns, so the callers' lambdas may capture locals by reference.
    core::SaveCheck check(store.fileURL());
    change();
    store.flush();
    saveFailed->report(check.succeeded());
}
} // namespace

AliasesPane::AliasesPane(std::shared_ptr<SettingsServices> services, QWidget *parent)
    : QWidget(parent), services_(std::move(services))
{
    const ListSection parts =
        buildListSection(this, QStringLiteral("settings.aliases.empty"), QStringLiteral("settings.aliases.add"),
                         QStringLiteral("settings.aliases.hint"));
    rows_ = parts.rows;
    empty_ = parts.empty;
    saveFailed_ = parts.saveFailed;
    // A default alias has an empty name, which gives the sheet its add title and reaches
    // saveAlias() as an empty oldName.
    connect(parts.add, &QPushButton::clicked, this, [this] { edit(CommandAlias{}); });
    aliases_ = AliasStore::shared().aliases();
    reloadRows();
}

// Draws from aliases_ and does not ask the store, so the list has to be refreshed before this is
// called.
void AliasesPane::reloadRows()
{
    clearRows(rows_);
    for (const CommandAlias &alias : aliases_) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("aliasRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        QLabel *name = makeLabel(alias.name, 12, row);
        name->setObjectName(QStringLiteral("name"));
        name->setFont(monospaceFont(12, true));
        name->setFixedWidth(100);
        line->addWidget(name);
        line->addWidget(secondaryLabel(QStringLiteral("→"), row->font(), row));
        QLabel *expansion = secondaryLabel(alias.expansion, monospaceFont(12), row);
        expansion->setObjectName(QStringLiteral("expansion"));
        // Ignored keeps the label's own width out of the layout's reckoning, so a long expansion
        // is cut off instead of widening the pane.
        expansion->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(expansion, 1);
        const RowButtons buttons = addRowButtons(line, row);
        // The lambdas hold their own copy of the alias. A reference to the list's element would
        // dangle once saveAlias() or deleteAlias() assigns a new list to aliases_.
        connect(buttons.edit, &QPushButton::clicked, this, [this, alias] { edit(alias); });
        connect(buttons.remove, &QPushButton::clicked, this, [this, alias] { confirmDelete(alias); });
        rows_->addWidget(row);
    }
    empty_->setVisible(aliases_.isEmpty());
}

void AliasesPane::edit(const CommandAlias &alias)
{
    if (sheet_)
        return;
    auto *sheet = new AliasEditorSheet(alias, namesOf(aliases_), this);
    // Copied now because the name may change in the sheet: editing gs into gst calls saveAlias()
    // with gs as oldName and gst as name.
    const QString oldName = alias.name;
    connect(sheet, &AliasEditorSheet::saved, this,
            [this, oldName](const QString &name, const QString &expansion) { saveAlias(oldName, name, expansion); });
    present(sheet_, sheet);
}

void AliasesPane::confirmDelete(const CommandAlias &alias)
{
    if (confirmDeleting(*services_, this, QStringLiteral("settings.aliases.delete.title"),
                        QStringLiteral("settings.aliases.delete.message"), alias.name))
        deleteAlias(alias);
}

// Runs while the sheet is still open, since the sheet emits saved before it closes. The list is
// read back whether or not the write succeeded, so the rows show what the store holds and the
// failure line speaks for the file.
void AliasesPane::saveAlias(const QString &oldName, const QString &name, const QString &expansion)
{
    AliasStore &store = AliasStore::shared();
    changeChecked(store, saveFailed_, [&] { core::saveAlias(store, oldName, name, expansion); });
    aliases_ = store.aliases();
    reloadRows();
}

void AliasesPane::deleteAlias(const CommandAlias &alias)
{
    AliasStore &store = AliasStore::shared();
    changeChecked(store, saveFailed_, [&] { core::deleteAlias(store, alias.name); });
    aliases_ = store.aliases();
    reloadRows();
}

WorkflowsPane::WorkflowsPane(std::shared_ptr<SettingsServices> services, QWidget *parent)
    : QWidget(parent), services_(std::move(services))
{
    const ListSection parts =
        buildListSection(this, QStringLiteral("settings.workflows.empty"), QStringLiteral("settings.workflows.add"),
                         QStringLiteral("settings.workflows.hint"));
    rows_ = parts.rows;
    empty_ = parts.empty;
    saveFailed_ = parts.saveFailed;
    connect(parts.add, &QPushButton::clicked, this, [this] { edit(Workflow{}); });
    workflows_ = WorkflowStore::shared().workflows();
    reloadRows();
}

void WorkflowsPane::reloadRows()
{
    clearRows(rows_);
    for (const Workflow &workflow : workflows_) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("workflowRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(10);
        auto *icon = new QLabel(row);
        icon->setPixmap(symbolPixmap(QStringLiteral("text-x-generic"), 14, Palette::blue(), devicePixelRatioF()));
        line->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *name = makeLabel(workflow.name, 12, row);
        name->setObjectName(QStringLiteral("name"));
        name->setFont(monospaceFont(12, true));
        texts->addWidget(name);
        // Without a description no second label is made, so the name stands alone with no blank
        // line beneath it.
        if (!workflow.description.isEmpty()) {
            QLabel *description = secondaryLabel(workflow.description, row->font(), row);
            description->setObjectName(QStringLiteral("description"));
            QFont font = description->font();
            font.setPixelSize(10);
            description->setFont(font);
            texts->addWidget(description);
        }
        line->addLayout(texts, 1);
        const RowButtons buttons = addRowButtons(line, row);
        connect(buttons.edit, &QPushButton::clicked, this, [this, workflow] { edit(workflow); });
        connect(buttons.remove, &QPushButton::clicked, this, [this, workflow] { confirmDelete(workflow); });
        rows_->addWidget(row);
    }
    empty_->setVisible(workflows_.isEmpty());
}

// The sheet hands over a whole record, so the old name is what has to be kept beside it; for a new
// workflow it is empty.
void WorkflowsPane::edit(const Workflow &workflow)
{
    if (sheet_)
        return;
    auto *sheet = new WorkflowEditorSheet(workflow, namesOf(workflows_), this);
    const QString oldName = workflow.name;
    connect(sheet, &WorkflowEditorSheet::saved, this,
            [this, oldName](const Workflow &record) { saveWorkflow(oldName, record); });
    present(sheet_, sheet);
}

void WorkflowsPane::confirmDelete(const Workflow &workflow)
{
    if (confirmDeleting(*services_, this, QStringLiteral("settings.workflows.delete.title"),
                        QStringLiteral("settings.workflows.delete.message"), workflow.name))
        deleteWorkflow(workflow);
}

void WorkflowsPane::saveWorkflow(const QString &oldName, const Workflow &workflow)
{
    WorkflowStore &store = WorkflowStore::shared();
    changeChecked(store, saveFailed_, [&] { core::saveWorkflow(store, oldName, workflow); });
    workflows_ = store.workflows();
    reloadRows();
}

// Hands on just the name, so the copy held by the row's button need not match the stored record in
// its other fields.
void WorkflowsPane::deleteWorkflow(const Workflow &workflow)
{
    WorkflowStore &store = WorkflowStore::shared();
    changeChecked(store, saveFailed_, [&] { core::deleteWorkflow(store, workflow.name); });
    workflows_ = store.workflows();
    reloadRows();
}

} // namespace vazu::settings
