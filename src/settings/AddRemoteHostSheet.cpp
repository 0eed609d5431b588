#include "settings/AddRemoteHostSheet.h"

#include "settings/PaneKit.h"

#include "platform/AppNotifications.h"
#include "platform/Localization.h"
#include "remote/RemoteAddress.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vazu::settings {

using platform::localized;

namespace {
QLineEdit *lineField(const QString &placeholderKey, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(placeholderKey);
    edit->setPlaceholderText(localized(placeholderKey));
    QFont font = edit->font();
    font.setPixelSize(13);
    edit->setFont(font);
    return edit;
}
} // namespace

AddRemoteHostSheet::AddRemoteHostSheet(core::RemoteServices services, QWidget *parent)
    : QDialog(parent), flow_(std::move(services))
{
    setObjectName(QStringLiteral("AddRemoteHostSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(localized(QStringLiteral("settings.remote.add.title")));
    setFixedWidth(340);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    title_ = makeLabel({}, 15, this, true);
    title_->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_);

    hostStep_ = new QWidget(this);
    QWidget *hostStep = hostStep_;
    auto *hostColumn = new QVBoxLayout(hostStep);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    hostColumn->setSpacing(8);
    name_ = lineField(QStringLiteral("settings.remote.field.name"), hostStep);
    host_ = lineField(QStringLiteral("settings.remote.field.host"), hostStep);
    hostColumn->addWidget(name_);
    hostColumn->addWidget(host_);
    auto *portRow = new QHBoxLayout;
    portRow->setSpacing(8);
    portRow->addWidget(makeLabel(localized(QStringLiteral("settings.remote.field.port")), 12, hostStep));
    port_ = new QLineEdit(QStringLiteral("52731"), hostStep);
    port_->setObjectName(QStringLiteral("port"));
    port_->setPlaceholderText(QStringLiteral("52731"));
    port_->setFont(monospaceFont(12));
    port_->setFixedWidth(90);
    portRow->addWidget(port_);
    portRow->addStretch(1);
    hostColumn->addLayout(portRow);
    QLabel *note = makeHint(QStringLiteral("settings.remote.portNote"), {}, hostStep);
    QFont noteFont = note->font();
    noteFont.setPixelSize(10);
    note->setFont(noteFont);
    hostColumn->addWidget(note);
    layout->addWidget(hostStep);

    codeStep_ = new QWidget(this);
    QWidget *codeStep = codeStep_;
    auto *codeColumn = new QVBoxLayout(codeStep);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(12);
    QLabel *hint = makeLabel(localized(QStringLiteral("settings.remote.codeHint")), 12, codeStep);
    hint->setObjectName(QStringLiteral("settings.remote.codeHint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    QPalette hintPalette = hint->palette();
    hintPalette.setColor(QPalette::WindowText, Palette::secondaryText(hint));
    hint->setPalette(hintPalette);
    codeColumn->addWidget(hint);
    code_ = new QLineEdit(codeStep);
    code_->setObjectName(QStringLiteral("settings.remote.field.code"));
    code_->setPlaceholderText(localized(QStringLiteral("settings.remote.field.code")));
    code_->setFont(monospaceFont(16));
    code_->setAlignment(Qt::AlignCenter);
    codeColumn->addWidget(code_);
    // Only for a host that offers no protected pairing; unticked at first.
    unprotected_ = new QCheckBox(localized(QStringLiteral("settings.remote.unprotected.consent")), codeStep);
    unprotected_->setObjectName(QStringLiteral("settings.remote.unprotected.consent"));
    unprotected_->setToolTip(localized(QStringLiteral("settings.remote.unprotected.warning")));
    unprotectedNote_ = makeLabel(localized(QStringLiteral("settings.remote.unprotected.warning")), 11, codeStep);
    unprotectedNote_->setObjectName(QStringLiteral("settings.remote.unprotected.warning"));
    unprotectedNote_->setWordWrap(true);
    codeColumn->addWidget(unprotectedNote_);
    codeColumn->addWidget(unprotected_);
    connect(unprotected_, &QCheckBox::toggled, this, [this](bool on) { flow_.setConsent(on); });
    codeStep->hide();
    layout->addWidget(codeStep);

    error_ = makeLabel({}, 11, this);
    error_->setObjectName(QStringLiteral("error"));
    error_->setWordWrap(true);
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, Palette::red());
    error_->setPalette(errorPalette);
    layout->addWidget(error_);

    auto *buttons = new QHBoxLayout;
    cancel_ = new QPushButton(localized(QStringLiteral("button.cancel")), this);
    cancel_->setObjectName(QStringLiteral("button.cancel"));
    cancel_->setAutoDefault(false);
    action_ = new QPushButton(this);
    action_->setObjectName(QStringLiteral("action"));
    action_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(action_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &AddRemoteHostSheet::reject);
    connect(action_, &QPushButton::clicked, this, [this] {
        if (flow_.step() == core::PairingFlow::Step::inputHost)
            requestPairing();
        else
            pair();
    });
    connect(host_, &QLineEdit::textChanged, this, &AddRemoteHostSheet::refresh);
    connect(code_, &QLineEdit::textChanged, this, &AddRemoteHostSheet::refresh);
    connect(&flow_, &core::PairingFlow::changed, this, &AddRemoteHostSheet::refresh);
    connect(&flow_, &core::PairingFlow::succeeded, this, [this] {
        emit paired();
        accept();
    });
    // A host found by discovery, while the sheet is up.
    connect(&platform::AppNotifications::shared(), &platform::AppNotifications::posted, this,
            [this](const QString &name, const QVariant &object) {
                if (name == QLatin1String(platform::AppNotifications::PreFillRemoteHost)
                    && object.typeId() == QMetaType::QString && flow_.step() == core::PairingFlow::Step::inputHost)
                    host_->setText(remote::parseHostPort(object.toString()));
            });
    refresh();
}

void AddRemoteHostSheet::requestPairing()
{
    flow_.requestPairing(host_->text(), port_->text());
    if (flow_.isProcessing())
        host_->setText(flow_.normalizedHost());
}

void AddRemoteHostSheet::pair()
{
    flow_.pair(code_->text(), name_->text());
}

void AddRemoteHostSheet::refresh()
{
    const bool codeStep = flow_.step() == core::PairingFlow::Step::inputCode;
    const QString titleKey =
        codeStep ? QStringLiteral("settings.remote.pairingRequest") : QStringLiteral("settings.remote.add.title");
    title_->setText(localized(titleKey));
    title_->setObjectName(titleKey);
    if (codeStep_->isVisibleTo(this) != codeStep) {
        // Only the step's own fields take room.
        hostStep_->setVisible(!codeStep);
        codeStep_->setVisible(codeStep);
        code_->setFocus();
    }
    action_->setText(localized(codeStep ? QStringLiteral("settings.remote.pair")
                                        : QStringLiteral("settings.remote.requestPairing")));
    const QLineEdit *field = codeStep ? code_ : host_;
    action_->setEnabled(codeStep ? flow_.canPair(code_->text()) : !flow_.isProcessing() && !field->text().isEmpty());
    unprotectedNote_->setVisible(flow_.needsConsent());
    unprotected_->setVisible(flow_.needsConsent());
    unprotected_->setChecked(flow_.consented());
    error_->setText(flow_.errorMessage());
    error_->setVisible(!flow_.errorMessage().isEmpty());
    fitHeight();
}

void AddRemoteHostSheet::fitHeight()
{
    // The wrapping texts (note, hint, error) need more height the more
    // lines they take at the sheet's fixed width: grow and shrink with them.
    QLayout *column = layout();
    column->activate();
    const int wanted =
        column->hasHeightForWidth() ? column->totalHeightForWidth(width()) : column->totalSizeHint().height();
    setMinimumHeight(wanted);
    resize(width(), wanted);
}

void AddRemoteHostSheet::reject()
{
    flow_.cancel();
    QDialog::reject();
}

void AddRemoteHostSheet::keyPressEvent(QKeyEvent *event)
{
    // Return only acts while the step's button is on; Escape cancels.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        cancel_->click();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        if (action_->isEnabled())
            action_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace vazu::settings
