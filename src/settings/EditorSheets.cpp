/*
 * Provides the modal sheets in which an alias or a workflow is added or changed. The base class
 * supplies frame, footer and key handling, and a subclass builds its fields in between: addFrame()
 * first, then the fields including name_, then addFooter(), then the connections and a first
 * validate(). Each edit of a checked field runs validate(), which sets the error texts and turns
 * Save on or off. Saving emits the trimmed values and closes the sheet; writing them to a store is
 * left to the receiver.
 */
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

// The monospace case replaces the whole font, while the other keeps the widget's own font and
// changes just its size.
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

// Starts hidden, and wraps because the sheets have a fixed width: a long error has to grow
// downwards.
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
    // The optional holds a text key, which is translated here. Hiding the text for an empty field
    // does not turn Save on, since the validate() methods decide that separately.
    label->setText(error ? localized(*error) : QString());
    label->setVisible(error && !fieldEmpty);
}
} // namespace

EditorSheet::EditorSheet(QStringList existingNames, QWidget *parent)
    : QDialog(parent), existingNames_(std::move(existingNames))
{
    setWindowModality(Qt::WindowModal);
}

QVBoxLayout *EditorSheet::addFrame(const QString &objectName, const QString &titleKey, const QString &symbol,
                                   const QColor &color, int width)
{
    setObjectName(objectName);
    setWindowTitle(localized(titleKey));
    setFixedWidth(width);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addLayout(header(symbol, color, titleKey, this));
    return layout;
}

QVBoxLayout *EditorSheet::captioned(const QString &captionKey, QWidget *fieldWidget)
{
    auto *block = new QVBoxLayout;
    block->setSpacing(6);
    block->addWidget(fieldLabel(captionKey, this));
    block->addWidget(fieldWidget);
    return block;
}

// Needs the layout from addFrame(), because the cast takes layout() to be that QVBoxLayout, and
// needs name_ to be set for the focus call at the end. It also creates save_ and cancel_, which
// validate() and keyPressEvent() use without a null check.
void EditorSheet::addFooter(const QString &hintKey)
{
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->addWidget(makeHint(hintKey, {}, this));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    cancel_ = new QPushButton(localized(QStringLiteral("button.cancel")), this);
    cancel_->setObjectName(QStringLiteral("button.cancel"));
    // Without this, Cancel would become the default button when it has the focus, and Return would
    // press it instead of Save.
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(localized(QStringLiteral("button.save")), this);
    save_->setObjectName(QStringLiteral("button.save"));
    save_->setDefault(true);
    row->addWidget(cancel_);
    row->addWidget(save_);
    layout->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        if (save_->isEnabled())
            save();
    });
    // Put off until the event loop runs, when the caller has had the chance to open the sheet.
    // With name_ as the context, the call is dropped if the field is gone by then.
    QTimer::singleShot(0, name_, qOverload<>(&QWidget::setFocus));
}

void EditorSheet::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Escape cancels, plain Escape does not; Return only saves while
    // Save is on.
    if (event->key() == Qt::Key_Escape) {
        // Accepting the event and returning keeps it from QDialog, which would close the sheet on
        // a plain Escape. The modifiers must be exactly Ctrl, so Ctrl+Shift+Escape does nothing
        // either.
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
    : EditorSheet(std::move(existingNames), parent), alias_(std::move(alias))
{
    QVBoxLayout *layout = addFrame(QStringLiteral("AliasEditorSheet"),
                                   alias_.name.isEmpty() ? QStringLiteral("settings.aliases.add.title")
                                                         : QStringLiteral("settings.aliases.edit.title"),
                                   QStringLiteral("tools-wizard"), palette().color(QPalette::Highlight), 400);

    name_ = field(QStringLiteral("gs"), alias_.name, true, this);
    name_->setObjectName(QStringLiteral("name"));
    QVBoxLayout *nameBlock = captioned(QStringLiteral("settings.aliases.field.name"), name_);
    nameError_ = errorLabel(this);
    nameBlock->addWidget(nameError_);
    layout->addLayout(nameBlock);

    expansion_ = field(QStringLiteral("git status"), alias_.expansion, true, this);
    expansion_->setObjectName(QStringLiteral("expansion"));
    QVBoxLayout *expansionBlock = captioned(QStringLiteral("settings.aliases.field.expansion"), expansion_);
    expansionError_ = errorLabel(this);
    expansionBlock->addWidget(expansionError_);
    layout->addLayout(expansionBlock);

    // Has to come before validate(), which switches save_.
    addFooter(QStringLiteral("settings.aliases.editor.hint"));
    connect(name_, &QLineEdit::textChanged, this, &AliasEditorSheet::validate);
    connect(expansion_, &QLineEdit::textChanged, this, &AliasEditorSheet::validate);
    validate();
}

// The check gets the original name along with the list of names, since that list contains it too:
// for an edit of gs among gs and ll, the original is gs and the list holds both.
void AliasEditorSheet::validate()
{
    const auto nameProblem = core::nameError(core::aliasErrorKeys(), name_->text(), alias_.name, existingNames_);
    const auto expansionProblem = core::expansionError(expansion_->text());
    showError(nameError_, nameProblem, name_->text().isEmpty());
    showError(expansionError_, expansionProblem, expansion_->text().isEmpty());
    save_->setEnabled(!nameProblem && !expansionProblem);
}

// The checks in validate() see the text as typed; trimming happens here. The signal goes out
// before accept(), so directly connected receivers have finished their work before the sheet
// closes.
void AliasEditorSheet::save()
{
    emit saved(core::trimSpacesAndTabs(name_->text()), core::trimSpacesAndTabs(expansion_->text()));
    accept();
}

WorkflowEditorSheet::WorkflowEditorSheet(Workflow workflow, QStringList existingNames, QWidget *parent)
    : EditorSheet(std::move(existingNames), parent), workflow_(std::move(workflow))
{
    QVBoxLayout *layout = addFrame(QStringLiteral("WorkflowEditorSheet"),
                                   workflow_.name.isEmpty() ? QStringLiteral("settings.workflows.add.title")
                                                            : QStringLiteral("settings.workflows.edit.title"),
                                   QStringLiteral("text-x-generic"), Palette::blue(), 480);

    auto *fields = new QHBoxLayout;
    fields->setSpacing(12);
    name_ = field(QStringLiteral("deploy"), workflow_.name, true, this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setFixedWidth(140);
    fields->addLayout(captioned(QStringLiteral("settings.workflows.field.name"), name_));
    description_ = field(localized(QStringLiteral("settings.workflows.field.description.placeholder")),
                         workflow_.description, false, this);
    description_->setObjectName(QStringLiteral("description"));
    fields->addLayout(captioned(QStringLiteral("settings.workflows.field.description"), description_), 1);
    layout->addLayout(fields);
    // Placed under the whole row and not in the name's own block, where it would have just 140
    // pixels; here it has 440, the sheet's 480 less two margins of 20.
    nameError_ = errorLabel(this);
    layout->addWidget(nameError_);

    commands_ = new QPlainTextEdit(this);
    commands_->setObjectName(QStringLiteral("commands"));
    commands_->setFont(monospaceFont(12));
    commands_->setFixedHeight(160);
    // Tab moves on to the next field, so the keyboard can leave the editor; Return still starts a
    // new line in it.
    commands_->setTabChangesFocus(true);
    {
        // Padding 4 on the control background, in a rounded rectangle of
        // radius 6 outlined by the text colour at 0.1.
        const QColor base = commands_->palette().color(QPalette::Base);
        const QColor line = commands_->palette().color(QPalette::Text);
        commands_->setStyleSheet(
            QStringLiteral("QPlainTextEdit#commands { background-color: %1; border: 1px solid rgba(%2, %3, %4, 0.1);"
                           " border-radius: 6px; padding: 4px; }")
                .arg(base.name())
                .arg(line.red())
                .arg(line.green())
                .arg(line.blue()));
    }
    // Filled before textChanged is connected: a validate() run from here would find save_ not yet
    // created.
    commands_->setPlainText(workflow_.commands);
    layout->addLayout(captioned(QStringLiteral("settings.workflows.field.commands"), commands_));

    addFooter(QStringLiteral("settings.workflows.editor.hint"));
    connect(name_, &QLineEdit::textChanged, this, &WorkflowEditorSheet::validate);
    connect(commands_, &QPlainTextEdit::textChanged, this, &WorkflowEditorSheet::validate);
    validate();
}

// There is no error text for the commands, so a refusal that comes from them shows only in Save
// being off. The description is not checked, which is why its field is not connected to this
// method.
void WorkflowEditorSheet::validate()
{
    const auto nameProblem = core::nameError(core::workflowErrorKeys(), name_->text(), workflow_.name, existingNames_);
    showError(nameError_, nameProblem, name_->text().isEmpty());
    save_->setEnabled(core::workflowCanSave(name_->text(), workflow_.name, existingNames_, commands_->toPlainText()));
}

void WorkflowEditorSheet::save()
{
    // Starts from a fresh record and not from workflow_, so a field added to Workflow later has to
    // be copied here as well, or an edit would reset it.
    Workflow record;
    record.name = core::trimSpacesAndTabs(name_->text());
    record.commands = core::trimWhitespaceAndNewlines(commands_->toPlainText());
    record.description = core::trimSpacesAndTabs(description_->text());
    emit saved(record);
    accept();
}

} // namespace vazu::settings
