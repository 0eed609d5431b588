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
QPushButton *rowButton(const QString &symbol, const QColor &color, const QString &tipKey, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(tipKey);
    button->setFlat(true);
    button->setIcon(symbolIcon(symbol, 13, color));
    button->setIconSize(QSize(13, 13));
    button->setFixedSize(24, 22);
    button->setToolTip(localized(tipKey));
    return button;
}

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

void clearRows(QVBoxLayout *rows)
{
    while (QLayoutItem *item = rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the pane at once; deleted once its own click is over.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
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
    connect(parts.add, &QPushButton::clicked, this, [this] { edit(CommandAlias{}); });
    aliases_ = AliasStore::shared().aliases();
    reloadRows();
}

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
        expansion->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(expansion, 1);
        auto *editButton = rowButton(QStringLiteral("document-edit"), palette().color(QPalette::WindowText),
                                     QStringLiteral("settings.aliases.edit"), row);
        auto *deleteButton =
            rowButton(QStringLiteral("edit-delete"), Palette::red(), QStringLiteral("settings.aliases.delete"), row);
        line->addWidget(editButton);
        line->addWidget(deleteButton);
        connect(editButton, &QPushButton::clicked, this, [this, alias] { edit(alias); });
        connect(deleteButton, &QPushButton::clicked, this, [this, alias] { confirmDelete(alias); });
        rows_->addWidget(row);
    }
    empty_->setVisible(aliases_.isEmpty());
}

void AliasesPane::edit(const CommandAlias &alias)
{
    if (sheet_)
        return;
    QStringList names;
    for (const CommandAlias &each : aliases_)
        names << each.name;
    sheet_ = new AliasEditorSheet(alias, names, this);
    const QString oldName = alias.name;
    connect(sheet_, &AliasEditorSheet::saved, this,
            [this, oldName](const QString &name, const QString &expansion) { saveAlias(oldName, name, expansion); });
    connect(sheet_, &QDialog::finished, sheet_, &QObject::deleteLater);
    sheet_->open();
}

void AliasesPane::confirmDelete(const CommandAlias &alias)
{
    const bool confirmed = services_->confirmDestructive(
        this, localized(QStringLiteral("settings.aliases.delete.title")),
        platform::localizedFormat(QStringLiteral("settings.aliases.delete.message"), alias.name),
        localized(QStringLiteral("button.delete")));
    if (confirmed)
        deleteAlias(alias);
}

void AliasesPane::saveAlias(const QString &oldName, const QString &name, const QString &expansion)
{
    AliasStore &store = AliasStore::shared();
    core::SaveCheck check(store.fileURL());
    core::saveAlias(store, oldName, name, expansion);
    store.flush();
    saveFailed_->report(check.succeeded());
    aliases_ = store.aliases();
    reloadRows();
}

void AliasesPane::deleteAlias(const CommandAlias &alias)
{
    AliasStore &store = AliasStore::shared();
    core::SaveCheck check(store.fileURL());
    core::deleteAlias(store, alias.name);
    store.flush();
    saveFailed_->report(check.succeeded());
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
        if (!workflow.description.isEmpty()) {
            QLabel *description = secondaryLabel(workflow.description, row->font(), row);
            description->setObjectName(QStringLiteral("description"));
            QFont font = description->font();
            font.setPixelSize(10);
            description->setFont(font);
            texts->addWidget(description);
        }
        line->addLayout(texts, 1);
        auto *editButton = rowButton(QStringLiteral("document-edit"), palette().color(QPalette::WindowText),
                                     QStringLiteral("settings.aliases.edit"), row);
        auto *deleteButton =
            rowButton(QStringLiteral("edit-delete"), Palette::red(), QStringLiteral("settings.aliases.delete"), row);
        line->addWidget(editButton);
        line->addWidget(deleteButton);
        connect(editButton, &QPushButton::clicked, this, [this, workflow] { edit(workflow); });
        connect(deleteButton, &QPushButton::clicked, this, [this, workflow] { confirmDelete(workflow); });
        rows_->addWidget(row);
    }
    empty_->setVisible(workflows_.isEmpty());
}

void WorkflowsPane::edit(const Workflow &workflow)
{
    if (sheet_)
        return;
    QStringList names;
    for (const Workflow &each : workflows_)
        names << each.name;
    sheet_ = new WorkflowEditorSheet(workflow, names, this);
    const QString oldName = workflow.name;
    connect(sheet_, &WorkflowEditorSheet::saved, this,
            [this, oldName](const Workflow &record) { saveWorkflow(oldName, record); });
    connect(sheet_, &QDialog::finished, sheet_, &QObject::deleteLater);
    sheet_->open();
}

void WorkflowsPane::confirmDelete(const Workflow &workflow)
{
    const bool confirmed = services_->confirmDestructive(
        this, localized(QStringLiteral("settings.workflows.delete.title")),
        platform::localizedFormat(QStringLiteral("settings.workflows.delete.message"), workflow.name),
        localized(QStringLiteral("button.delete")));
    if (confirmed)
        deleteWorkflow(workflow);
}

void WorkflowsPane::saveWorkflow(const QString &oldName, const Workflow &workflow)
{
    WorkflowStore &store = WorkflowStore::shared();
    core::SaveCheck check(store.fileURL());
    core::saveWorkflow(store, oldName, workflow);
    store.flush();
    saveFailed_->report(check.succeeded());
    workflows_ = store.workflows();
    reloadRows();
}

void WorkflowsPane::deleteWorkflow(const Workflow &workflow)
{
    WorkflowStore &store = WorkflowStore::shared();
    core::SaveCheck check(store.fileURL());
    core::deleteWorkflow(store, workflow.name);
    store.flush();
    saveFailed_->report(check.succeeded());
    workflows_ = store.workflows();
    reloadRows();
}

} // namespace vazu::settings
