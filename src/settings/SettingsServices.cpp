#include "settings/SettingsServices.h"

#include "platform/Localization.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace vazu::settings {

SettingsServices::~SettingsServices() = default;

QKeySequence SettingsServices::toggleShortcut() const
{
    return defaultToggleShortcut();
}

QKeySequence SettingsServices::defaultToggleShortcut() const
{
    return QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_R);
}

void SettingsServices::setToggleShortcut(const QKeySequence &)
{
}

QString DesktopSettingsServices::choosePath(QWidget *parent, const FileChoice &choice)
{
    QFileDialog dialog(parent);
    dialog.setFileMode(choice.directories ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (choice.directories)
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, choice.prompt);
    if (!choice.startFolder.isEmpty())
        dialog.setDirectory(choice.startFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

bool DesktopSettingsServices::confirmDestructive(QWidget *parent, const QString &title, const QString &message,
                                                 const QString &destructiveButton)
{
    QMessageBox box(parent);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(title);
    box.setText(message);
    QPushButton *remove = box.addButton(destructiveButton, QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(platform::localized(QStringLiteral("button.cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == remove;
}

void DesktopSettingsServices::openLink(const QUrl &)
{
}

} // namespace vazu::settings
