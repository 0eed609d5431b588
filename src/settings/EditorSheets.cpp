#include "settings/EditorSheets.h"

#include "settings/PaneKit.h"
#include "settings/core/EditorValidation.h"

#include "platform/Localization.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vazu::settings {

using platform::localized;

namespace {
QLabel *fieldLabel(const QString &key, QWidget *parent)
{
    QLabel *label = makeLabel(localized(key), 12, parent);
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

QLineEdit *field(const QString &placeholder, const QString &text, bool monospace, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setPlaceholderText(placeholder);
    if (monospace) {
        edit->setFont(monospaceFont(13));
    } else {
        QFont font = edit->font();
        font.setPixelSize(13);
        edit->setFont(font);
    }
    return edit;
}

QLabel *errorLabel(QWidget *parent)
{
    QLabel *label = makeLabel({}, 11, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Palette::red());
    label->setPalette(palette);
    label->hide();
    return label;
}

QHBoxLayout *header(const QString &symbol, const QColor &color, const QString &titleKey, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(parent);
    icon->setPixmap(symbolPixmap(symbol, 16, color, parent->devicePixelRatioF()));
    row->addWidget(icon);
    row->addWidget(makeLabel(localized(titleKey), 15, parent, true));
    row->addStretch(1);
    return row;
}

// Shows an error text only while there is one and the field is not empty.
void showError(QLabel *label, const std::optional<QString> &error, bool fieldEmpty)
{
    label->setText(error ? localized(*error) : QString());
    label->setVisible(error && !fieldEmpty);
}
} // namespace

EditorSheet::EditorSheet(QWidget *parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
}

void EditorSheet::addButtonRow()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    cancel_ = new QPushButton(localized(QStringLiteral("button.cancel")), this);
    cancel_->setObjectName(QStringLiteral("button.cancel"));
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(localized(QStringLiteral("button.save")), this);
    save_->setObjectName(QStringLiteral("button.save"));
    save_->setDefault(true);
    row->addWidget(cancel_);
    row->addWidget(save_);
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        if (save_->isEnabled())
            save();
    });
}

void EditorSheet::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Escape cancels, plain Escape does not; Return only saves while
    // Save is on.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (event->modifiers() == Qt::ControlModifier)
            cancel_->click();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !save_->isEnabled()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

AliasEditorSheet::AliasEditorSheet(CommandAlias alias, QStringList existingNames, QWidget *parent)
    : EditorSheet(parent), alias_(std::move(alias)), existingNames_(std::move(existingNames))
{
    setObjectName(QStringLiteral("AliasEditorSheet"));
    const bool adding = alias_.name.isEmpty();
    setWindowTitle(localized(adding ? QStringLiteral("settings.aliases.add.title")
                                    : QStringLiteral("settings.aliases.edit.title")));
    setFixedWidth(400);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addLayout(header(
        QStringLiteral("tools-wizard"), palette().color(QPalette::Highlight),
        adding ? QStringLiteral("settings.aliases.add.title") : QStringLiteral("settings.aliases.edit.title"), this));

    auto *nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(6);
    nameBlock->addWidget(fieldLabel(QStringLiteral("settings.aliases.field.name"), this));
    name_ = field(QStringLiteral("gs"), alias_.name, true, this);
    name_->setObjectName(QStringLiteral("name"));
    nameBlock->addWidget(name_);
    nameError_ = errorLabel(this);
    nameBlock->addWidget(nameError_);
    layout->addLayout(nameBlock);

    auto *expansionBlock = new QVBoxLayout;
    expansionBlock->setSpacing(6);
    expansionBlock->addWidget(fieldLabel(QStringLiteral("settings.aliases.field.expansion"), this));
    expansion_ = field(QStringLiteral("git status"), alias_.expansion, true, this);
    expansion_->setObjectName(QStringLiteral("expansion"));
    expansionBlock->addWidget(expansion_);
    expansionError_ = errorLabel(this);
    expansionBlock->addWidget(expansionError_);
    layout->addLayout(expansionBlock);

    layout->addWidget(makeHint(QStringLiteral("settings.aliases.editor.hint"), {}, this));
    addButtonRow();
    connect(name_, &QLineEdit::textChanged, this, &AliasEditorSheet::validate);
    connect(expansion_, &QLineEdit::textChanged, this, &AliasEditorSheet::validate);
    validate();
    QTimer::singleShot(0, name_, qOverload<>(&QWidget::setFocus));
}

void AliasEditorSheet::validate()
{
    const auto nameProblem = core::nameError(core::aliasErrorKeys(), name_->text(), alias_.name, existingNames_);
    const auto expansionProblem = core::expansionError(expansion_->text());
    showError(nameError_, nameProblem, name_->text().isEmpty());
    showError(expansionError_, expansionProblem, expansion_->text().isEmpty());
    save_->setEnabled(!nameProblem && !expansionProblem);
}

void AliasEditorSheet::save()
{
    emit saved(core::trimSpacesAndTabs(name_->text()), core::trimSpacesAndTabs(expansion_->text()));
    accept();
}

WorkflowEditorSheet::WorkflowEditorSheet(Workflow workflow, QStringList existingNames, QWidget *parent)
    : EditorSheet(parent), workflow_(std::move(workflow)), existingNames_(std::move(existingNames))
{
    setObjectName(QStringLiteral("WorkflowEditorSheet"));
    const bool adding = workflow_.name.isEmpty();
    const QString titleKey =
        adding ? QStringLiteral("settings.workflows.add.title") : QStringLiteral("settings.workflows.edit.title");
    setWindowTitle(localized(titleKey));
    setFixedWidth(480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addLayout(header(QStringLiteral("text-x-generic"), Palette::blue(), titleKey, this));

    auto *fields = new QHBoxLayout;
    fields->setSpacing(12);
    auto *nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(6);
    nameColumn->addWidget(fieldLabel(QStringLiteral("settings.workflows.field.name"), this));
    name_ = field(QStringLiteral("deploy"), workflow_.name, true, this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setFixedWidth(140);
    nameColumn->addWidget(name_);
    fields->addLayout(nameColumn);
    auto *descriptionColumn = new QVBoxLayout;
    descriptionColumn->setSpacing(6);
    descriptionColumn->addWidget(fieldLabel(QStringLiteral("settings.workflows.field.description"), this));
    description_ = field(localized(QStringLiteral("settings.workflows.field.description.placeholder")),
                         workflow_.description, false, this);
    description_->setObjectName(QStringLiteral("description"));
    descriptionColumn->addWidget(description_);
    fields->addLayout(descriptionColumn, 1);
    layout->addLayout(fields);
    nameError_ = errorLabel(this);
    layout->addWidget(nameError_);

    auto *commandsBlock = new QVBoxLayout;
    commandsBlock->setSpacing(6);
    commandsBlock->addWidget(fieldLabel(QStringLiteral("settings.workflows.field.commands"), this));
    commands_ = new QPlainTextEdit(this);
    commands_->setObjectName(QStringLiteral("commands"));
    commands_->setFont(monospaceFont(12));
    commands_->setFixedHeight(160);
    commands_->setTabChangesFocus(true);
    commands_->setPlainText(workflow_.commands);
    commandsBlock->addWidget(commands_);
    layout->addLayout(commandsBlock);

    layout->addWidget(makeHint(QStringLiteral("settings.workflows.editor.hint"), {}, this));
    addButtonRow();
    connect(name_, &QLineEdit::textChanged, this, &WorkflowEditorSheet::validate);
    connect(commands_, &QPlainTextEdit::textChanged, this, &WorkflowEditorSheet::validate);
    validate();
    QTimer::singleShot(0, name_, qOverload<>(&QWidget::setFocus));
}

void WorkflowEditorSheet::validate()
{
    const auto nameProblem = core::nameError(core::workflowErrorKeys(), name_->text(), workflow_.name, existingNames_);
    showError(nameError_, nameProblem, name_->text().isEmpty());
    save_->setEnabled(core::workflowCanSave(name_->text(), workflow_.name, existingNames_, commands_->toPlainText()));
}

void WorkflowEditorSheet::save()
{
    Workflow record;
    record.name = core::trimSpacesAndTabs(name_->text());
    record.commands = core::trimWhitespaceAndNewlines(commands_->toPlainText());
    record.description = core::trimSpacesAndTabs(description_->text());
    emit saved(record);
    accept();
}

} // namespace vazu::settings
