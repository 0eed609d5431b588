#include "window/SudoPasswordDialog.h"

#include "platform/Localization.h"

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
    auto *icon = new QLabel;
    icon->setPixmap(QIcon::fromTheme("dialog-password", style()->standardIcon(QStyle::SP_MessageBoxWarning))
                        .pixmap(18, 18));
    auto *title = new QLabel(localized("sudo.dialog.title"));
    title->setTextFormat(Qt::PlainText);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(icon);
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

    m_field = new QLineEdit;
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(localized("sudo.dialog.password.placeholder"));
    m_field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    layout->addWidget(m_field);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    m_cancel = new QPushButton(localized("button.cancel"));
    m_cancel->setAutoDefault(false);
    m_execute = new QPushButton(localized("button.execute"));
    m_execute->setDefault(true);
    m_execute->setEnabled(false);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_execute);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &SudoPasswordDialog::reject);
    connect(m_execute, &QPushButton::clicked, this, &SudoPasswordDialog::confirmIfFilled);
    connect(m_field, &QLineEdit::returnPressed, this, &SudoPasswordDialog::confirmIfFilled);
    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_execute->setEnabled(!text.isEmpty()); });
}

QString SudoPasswordDialog::password() const
{
    return m_field->text();
}

void SudoPasswordDialog::clearPassword()
{
    m_field->clear();
}

void SudoPasswordDialog::present()
{
    clearPassword();
    open();
    m_field->setFocus(Qt::OtherFocusReason);
}

void SudoPasswordDialog::confirmIfFilled()
{
    if (m_field->text().isEmpty())
        return;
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
    QDialog::reject();
    if (onCancel)
        onCancel();
}

} // namespace vazu
