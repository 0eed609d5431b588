/*
 * Builds a window-modal password sheet that reports its outcome through two callbacks instead of a
 * blocking call. present() empties the field, places the sheet and opens it. confirmIfFilled hides
 * it and calls onConfirm while the text is still in the field, so the handler can read password();
 * reject closes it and calls onCancel.
 */
#include "window/SudoPasswordDialog.h"

#include "platform/Localization.h"
#include "window/SheetPlacement.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace vazu {

using platform::localized;

SudoPasswordDialog::SudoPasswordDialog(QWidget *parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(localized("sudo.dialog.title"));
    setFixedWidth(380);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto *header = new QHBoxLayout;
    // Every launcher window makes this sheet; the icon theme is searched
    // only when a sheet first shows (present()).
    icon_ = new QLabel;
    auto *title = new QLabel(localized("sudo.dialog.title"));
    title->setTextFormat(Qt::PlainText);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(icon_);
    header->addWidget(title);
    header->addStretch();
    header->setContentsMargins(4, 0, 4, 0);
    layout->addLayout(header);

    auto *message = new QLabel(localized("sudo.dialog.message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    QFont small = message->font();
    small.setPixelSize(13);
    message->setFont(small);
    message->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(message);

    field_ = new QLineEdit;
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(localized("sudo.dialog.password.placeholder"));
    field_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    layout->addWidget(field_);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    cancel_ = new QPushButton(localized("button.cancel"));
    // Push buttons in a dialog are auto-default, so a focused cancel button would otherwise take
    // over the Return key from the execute button.
    cancel_->setAutoDefault(false);
    execute_ = new QPushButton(localized("button.execute"));
    execute_->setDefault(true);
    // The field starts empty; the textChanged handler below keeps the button in step from then on.
    execute_->setEnabled(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(execute_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &SudoPasswordDialog::reject);
    connect(execute_, &QPushButton::clicked, this, &SudoPasswordDialog::confirmIfFilled);
    connect(field_, &QLineEdit::returnPressed, this, &SudoPasswordDialog::confirmIfFilled);
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString &text) { execute_->setEnabled(!text.isEmpty()); });
}

QString SudoPasswordDialog::password() const
{
    return field_->text();
}

void SudoPasswordDialog::clearPassword()
{
    field_->clear();
}

void SudoPasswordDialog::present()
{
    // A null pixmap means that the icon has not been looked up yet. The style's warning icon is
    // the fallback for a theme without dialog-password.
    if (icon_->pixmap().isNull())
        icon_->setPixmap(
            QIcon::fromTheme("dialog-password", style()->standardIcon(QStyle::SP_MessageBoxWarning)).pixmap(18, 18));
    // Clearing leftover text also disables the execute button through textChanged. The sheet is
    // placed before it opens, so it does not jump.
    clearPassword();
    placeAsSheet(this);
    open();
    field_->setFocus(Qt::OtherFocusReason);
}

void SudoPasswordDialog::confirmIfFilled()
{
    // Return in the field gets here even while the execute button is disabled.
    if (field_->text().isEmpty())
        return;
    // Hiding the dialog instead of calling accept() means that QDialog emits neither accepted nor
    // finished; onConfirm is the one report of success.
    hide();
    setResult(QDialog::Accepted);
    if (onConfirm)
        onConfirm();
}

void SudoPasswordDialog::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Escape is the cancel button's key; a plain Escape cancels too.
    if (event->key() == Qt::Key_Escape) {
        reject();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SudoPasswordDialog::reject()
{
    // QDialog also calls this virtual method when the window is closed by its title bar, so
    // onCancel covers that way out too.
    QDialog::reject();
    if (onCancel)
        onCancel();
}

} // namespace vazu
