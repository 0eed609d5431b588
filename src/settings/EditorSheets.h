#pragma once

// The alias and workflow editor sheets: window-modal dialogs that check the
// name (and the expansion or commands) as the user types and hand back the
// trimmed values. Save is the default button and is disabled while the
// input is invalid; Ctrl+Escape cancels (plain Escape does nothing).
//
//     auto *sheet = new AliasEditorSheet(alias, names, pane);
//     connect(sheet, &AliasEditorSheet::saved, pane, ...);
//     sheet->open();

#include "stores/CommandAlias.h"
#include "stores/Workflow.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace vazu::settings {

class EditorSheet : public QDialog {
    Q_OBJECT
public:
    QPushButton *saveButton() const { return save_; }
    QPushButton *cancelButton() const { return cancel_; }
    QLineEdit *nameField() const { return name_; }
    QLabel *nameErrorLabel() const { return nameError_; }

protected:
    EditorSheet(QStringList existingNames, QWidget *parent);
    void keyPressEvent(QKeyEvent *event) override;
    // The sheet's frame at a fixed width: its title beside a symbol. The
    // fields go into the returned layout.
    QVBoxLayout *addFrame(const QString &objectName, const QString &titleKey, const QString &symbol,
                          const QColor &color, int width);
    // A caption over a field.
    QVBoxLayout *captioned(const QString &captionKey, QWidget *field);
    // The hint under the fields, the button row, and the keyboard on the
    // name field; call once the fields are in place.
    void addFooter(const QString &hintKey);
    virtual void save() = 0;

    QStringList existingNames_;
    QLineEdit *name_ = nullptr;
    QLabel *nameError_ = nullptr;
    QPushButton *save_ = nullptr;
    QPushButton *cancel_ = nullptr;
};

class AliasEditorSheet : public EditorSheet {
    Q_OBJECT
public:
    AliasEditorSheet(CommandAlias alias, QStringList existingNames, QWidget *parent = nullptr);

    QLineEdit *expansionField() const { return expansion_; }
    QLabel *expansionErrorLabel() const { return expansionError_; }
    const CommandAlias &alias() const { return alias_; }

signals:
    void saved(const QString &name, const QString &expansion);

protected:
    void save() override;

private:
    void validate();
    CommandAlias alias_;
    QLineEdit *expansion_ = nullptr;
    QLabel *expansionError_ = nullptr;
};

class WorkflowEditorSheet : public EditorSheet {
    Q_OBJECT
public:
    WorkflowEditorSheet(Workflow workflow, QStringList existingNames, QWidget *parent = nullptr);

    QLineEdit *descriptionField() const { return description_; }
    QPlainTextEdit *commandsField() const { return commands_; }
    const Workflow &workflow() const { return workflow_; }

signals:
    void saved(const Workflow &workflow);

protected:
    void save() override;

private:
    void validate();
    Workflow workflow_;
    QLineEdit *description_ = nullptr;
    QPlainTextEdit *commands_ = nullptr;
};

} // namespace vazu::settings
