#include "settings/RemoteHostsPane.h"

#include "settings/AddRemoteHostSheet.h"
#include "settings/PaneKit.h"
#include "settings/SettingsServices.h"

#include "platform/AppNotifications.h"
#include "platform/Localization.h"
#include "remote/RemoteServerManager.h"
#include "stores/RemoteHostStore.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vazu::settings {

using platform::localized;

namespace {
QLabel *secondary(const QString &text, int pixelSize, QWidget *parent)
{
    QLabel *label = makeLabel(text, pixelSize, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Palette::secondaryText(label));
    label->setPalette(palette);
    return label;
}

QLabel *symbolLabel(const QString &symbol, const QColor &color, int pixelSize, QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(symbolPixmap(symbol, pixelSize, color, parent->devicePixelRatioF()));
    icon->setFixedWidth(pixelSize + 4);
    return icon;
}

// A title over a subtitle, the row's name in 13-pixel medium weight. The
// title's line is handed back for more beside it.
QVBoxLayout *titled(const QString &title, QLabel *subtitle, QWidget *parent, QHBoxLayout **titleLine = nullptr)
{
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *name = makeLabel(title, 13, parent);
    name->setObjectName(QStringLiteral("title"));
    QFont font = name->font();
    font.setWeight(QFont::Medium);
    name->setFont(font);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(name);
    texts->addLayout(line);
    texts->addWidget(subtitle);
    if (titleLine)
        *titleLine = line;
    return texts;
}

// A section of records under its title and symbol; the empty text when
// there are none.
FormSection *recordSection(const QString &headerKey, const QString &symbol, const QString &name,
                           const QString &emptyKey, bool empty, QWidget *parent)
{
    auto *section = new FormSection(localized(headerKey), parent, symbol);
    section->setObjectName(name);
    if (empty) {
        QLabel *none = secondary(localized(emptyKey), 12, parent);
        none->setObjectName(emptyKey);
        section->addWidget(none);
    }
    return section;
}

// One record: its symbol, and its name over a detail line. The caller puts
// the record's button at the end of `line`.
struct RecordRow {
    QWidget *row;
    QHBoxLayout *line;
    QHBoxLayout *title; // the name's line
    QLabel *detail;
};

// The identifier's part after the name (the token hash's first 8 characters).
QString clientIdStart(const PairedClient &client)
{
    return client.id().mid(client.deviceName.size() + 1);
}

RecordRow addRecordRow(FormSection *section, const QString &name, const QString &symbol, const QColor &color,
                       int padding, const QString &title, const QString &detail)
{
    RecordRow record{};
    record.row = new QWidget(section);
    record.row->setObjectName(name);
    record.line = new QHBoxLayout(record.row);
    record.line->setContentsMargins(0, padding, 0, padding);
    record.line->setSpacing(10);
    record.line->addWidget(symbolLabel(symbol, color, 16, record.row));
    record.detail = secondary(detail, 11, record.row);
    record.line->addLayout(titled(title, record.detail, record.row, &record.title), 1);
    section->addWidget(record.row);
    return record;
}

QColor green()
{
    return QColor(0x34, 0xA8, 0x53);
}

// The capabilities' toggle texts, in declaration order.
QString capabilityKey(RemoteCapability capability)
{
    switch (capability) {
    case RemoteCapability::execCommand:
        return QStringLiteral("settings.remote.capability.exec");
    case RemoteCapability::runWorkflow:
        return QStringLiteral("settings.remote.capability.workflow");
    case RemoteCapability::sudoCommand:
        return QStringLiteral("settings.remote.capability.sudo");
    case RemoteCapability::modifyAliases:
        return QStringLiteral("settings.remote.capability.aliases");
    case RemoteCapability::modifyHistory:
        return QStringLiteral("settings.remote.capability.history");
    case RemoteCapability::fileAccess:
        return QStringLiteral("settings.remote.capability.file");
    }
    return {};
}
} // namespace

RemoteHostsPane::RemoteHostsPane(core::RemoteServices services, std::shared_ptr<SettingsServices> dialogs,
                                 QWidget *parent)
    : QWidget(parent), editor_(std::move(services)), dialogs_(std::move(dialogs))
{
    setObjectName(QStringLiteral("RemoteHostsPane"));
    allowControl_ = core::RemoteHostsEditor::allowControl();
    rereadLists();
    page_ = new QVBoxLayout(this);
    page_->setContentsMargins(0, 0, 0, 0);
    page_->setSpacing(12);
    connect(&platform::AppNotifications::shared(), &platform::AppNotifications::posted, this,
            [this](const QString &name, const QVariant &object) {
                if (name == QLatin1String(remote::RemoteServerManager::showPairingCodeNotification))
                    onPairingCode(object);
            });
    if (RemoteHostStore *hosts = editor_.services().hosts) {
        // A host saved elsewhere: by a pairing whose answer came after its
        // sheet was cancelled. Queued, as a save may come from a click on a
        // row that a rebuild would delete.
        connect(
            hosts, &RemoteHostStore::changed, this,
            [this] {
                if (editor_.remoteHosts() == remoteHosts_)
                    return;
                rereadLists();
                if (route_ == Route::main)
                    rebuild();
            },
            Qt::QueuedConnection);
    }
    if (remote::RemoteServerManager *server = editor_.services().server) {
        // A client the host server has just paired.
        connect(server, &remote::RemoteServerManager::pairedClientSaved, this, [this] {
            rereadLists();
            if (route_ == Route::main)
                rebuild();
        });
    }
    rebuild();
}

void RemoteHostsPane::setRoute(Route route)
{
    route_ = route;
    rebuild();
    // A page starts at its top, not at the scroll offset of the one before.
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(up)) {
            area->verticalScrollBar()->setValue(0);
            break;
        }
    }
}

void RemoteHostsPane::rebuild()
{
    clearRows(page_);
    newWord_ = nullptr;
    switch (route_) {
    case Route::main:
        buildMainPage(page_);
        break;
    case Route::permissions:
    case Route::blockedWords: {
        auto *back = new QPushButton(this);
        back->setObjectName(QStringLiteral("button.back"));
        back->setFlat(true);
        back->setText(localized(QStringLiteral("button.back")));
        back->setIcon(symbolIcon(QStringLiteral("go-previous"), 12, palette().color(QPalette::Highlight)));
        back->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        QPalette accent = back->palette();
        accent.setColor(QPalette::ButtonText, palette().color(QPalette::Highlight));
        back->setPalette(accent);
        connect(back, &QPushButton::clicked, this, [this] { setRoute(Route::main); });
        auto *section = new FormSection({}, this);
        section->addWidget(back);
        page_->addWidget(section);
        if (route_ == Route::permissions)
            buildPermissionsPage(page_);
        else
            buildBlockedWordsPage(page_);
        break;
    }
    }
    if (saveFailed_) {
        auto *failed = new SaveFailureLabel(this);
        failed->report(false);
        page_->addWidget(failed);
    }
    page_->addStretch(1);
}

void RemoteHostsPane::buildMainPage(QVBoxLayout *page)
{
    // Host mode.
    auto *host =
        new FormSection(localized(QStringLiteral("settings.remote.hostMode")), this, QStringLiteral("computer"));
    QCheckBox *allow = makeToggle(QStringLiteral("settings.remote.allowControl"), this);
    allow->setObjectName(QStringLiteral("settings.remote.allowControl"));
    allow->setChecked(allowControl_);
    connect(allow, &QCheckBox::toggled, this, &RemoteHostsPane::setAllowControl);
    host->addWidget(allow);
    host->addWidget(makeHint(QStringLiteral("settings.remote.allowControl.hint"), {}, this));
    host->addWidget(makeHint(QStringLiteral("settings.remote.allowControl.reconnect"), {}, this));
    if (allowControl_ && editor_.allowedCapabilities().empty()) {
        auto *warning = new QHBoxLayout;
        warning->setSpacing(6);
        warning->addWidget(symbolLabel(QStringLiteral("dialog-warning"), Palette::orange(), 11, this), 0, Qt::AlignTop);
        warning->addWidget(makeHint(QStringLiteral("settings.remote.capability.none"), Palette::orange(), this), 1);
        host->addLayout(warning);
    }
    page->addWidget(host);

    if (allowControl_) {
        FormSection *clients = recordSection(
            QStringLiteral("settings.remote.clients"), QStringLiteral("system-users"), QStringLiteral("pairedClients"),
            QStringLiteral("settings.remote.noClients"), pairedClients_.isEmpty(), this);
        for (const PairedClient &client : pairedClients_) {
            const RecordRow record =
                addRecordRow(clients, QStringLiteral("clientRow"), QStringLiteral("computer-laptop"), Palette::blue(),
                             2, client.deviceName, localized(QStringLiteral("settings.remote.paired")));
            // The start of the identifier tells two clients of one name apart.
            QLabel *id = secondary(clientIdStart(client), 11, record.row);
            id->setObjectName(QStringLiteral("clientId"));
            id->setFont(monospaceFont(11));
            record.title->addWidget(id);
            record.title->addStretch(1);
            auto *remove = new QPushButton(localized(QStringLiteral("button.remove")), record.row);
            remove->setObjectName(QStringLiteral("button.remove"));
            remove->setFlat(true);
            QPalette red = remove->palette();
            red.setColor(QPalette::ButtonText, Palette::red());
            remove->setPalette(red);
            connect(remove, &QPushButton::clicked, this, [this, client] { confirmRemovePairedClient(client); });
            record.line->addWidget(remove);
        }
        page->addWidget(clients);
    }

    {
        auto *policy = new FormSection({}, this);
        policy->setObjectName(QStringLiteral("accessPolicy"));
        struct Navigation {
            const char *name;
            const char *symbol;
            QColor color;
            QString title;
            QString subtitle;
            Route route;
        } rows[] = {
            {"permissionsRow", "security-high", Palette::orange(),
             localized(QStringLiteral("settings.remote.capability.header")),
             localized(QStringLiteral("settings.remote.capability.subtitle")), Route::permissions},
            {"blockedWordsRow", "action-unavailable", Palette::red(),
             localized(QStringLiteral("settings.remote.blocked.header")), editor_.blockedWordsSummary(),
             Route::blockedWords},
        };
        for (const Navigation &navigation : rows) {
            auto *button = new QPushButton(this);
            button->setObjectName(QString::fromLatin1(navigation.name));
            button->setFlat(true);
            button->setCursor(Qt::PointingHandCursor);
            auto *line = new QHBoxLayout(button);
            line->setContentsMargins(4, 4, 4, 4);
            line->setSpacing(10);
            line->addWidget(symbolLabel(QString::fromLatin1(navigation.symbol), navigation.color, 16, button));
            QLabel *subtitle = secondary(navigation.subtitle, 11, button);
            subtitle->setObjectName(QStringLiteral("subtitle"));
            line->addLayout(titled(navigation.title, subtitle, button), 1);
            line->addWidget(symbolLabel(QStringLiteral("go-next"), Palette::secondaryText(button), 10, button));
            button->setMinimumHeight(line->sizeHint().height());
            const Route target = navigation.route;
            connect(button, &QPushButton::clicked, this, [this, target] { setRoute(target); });
            policy->addWidget(button);
        }
        page->addWidget(policy);
    }

    // The hosts this machine sends commands to.
    FormSection *devices = recordSection(QStringLiteral("settings.remote.devices"), QStringLiteral("video-display"),
                                         QStringLiteral("remoteHosts"), QStringLiteral("settings.remote.empty"),
                                         remoteHosts_.isEmpty(), this);
    for (const RemoteHost &remoteHost : remoteHosts_) {
        const RecordRow record =
            addRecordRow(devices, QStringLiteral("hostRow"), QStringLiteral("network-server"), green(), 4,
                         remoteHost.name, core::RemoteHostsEditor::hostAddressText(remoteHost.host, remoteHost.port));
        record.detail->setObjectName(QStringLiteral("address"));
        record.detail->setFont(monospaceFont(11));
        QPushButton *remove = symbolButton(QStringLiteral("edit-delete"), Palette::red(), 13,
                                           QStringLiteral("settings.remote.remove"), record.row);
        connect(remove, &QPushButton::clicked, this, [this, remoteHost] { removeRemoteHost(remoteHost); });
        record.line->addWidget(remove);
    }
    auto *add = new QPushButton(localized(QStringLiteral("settings.remote.add")), this);
    add->setObjectName(QStringLiteral("settings.remote.add"));
    add->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(add, &QPushButton::clicked, this, &RemoteHostsPane::presentAdd);
    devices->addWidget(add);
    page->addWidget(devices);
}

void RemoteHostsPane::buildPermissionsPage(QVBoxLayout *page)
{
    auto *section = new FormSection({}, this);
    section->setObjectName(QStringLiteral("permissions"));
    const std::set<RemoteCapability> allowed = editor_.allowedCapabilities();
    for (RemoteCapability capability : allRemoteCapabilities()) {
        QCheckBox *toggle = makeToggle(capabilityKey(capability), this);
        toggle->setObjectName(rawValue(capability));
        toggle->setChecked(allowed.count(capability) > 0);
        connect(toggle, &QCheckBox::toggled, this, [this, capability](bool on) {
            reportSaved(editor_.setAllowed(capability, on));
            rebuild();
        });
        section->addWidget(toggle);
    }
    section->addWidget(makeHint(QStringLiteral("settings.remote.capability.hint"), {}, this));
    if (allowed.empty())
        section->addWidget(makeHint(QStringLiteral("settings.remote.capability.none"), Palette::orange(), this));
    page->addWidget(section);
}

void RemoteHostsPane::buildBlockedWordsPage(QVBoxLayout *page)
{
    auto *section = new FormSection({}, this);
    section->setObjectName(QStringLiteral("blockedWords"));
    const QStringList words = editor_.blockedWords();
    if (words.isEmpty()) {
        QLabel *none = secondary(localized(QStringLiteral("settings.remote.blocked.empty")), 12, this);
        none->setObjectName(QStringLiteral("settings.remote.blocked.empty"));
        section->addWidget(none);
    }
    for (const QString &word : words) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("wordRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QLabel *text = makeLabel(word, 12, row);
        text->setObjectName(QStringLiteral("word"));
        text->setFont(monospaceFont(12));
        line->addWidget(text, 1);
        QPushButton *remove = symbolButton(QStringLiteral("edit-delete"), Palette::red(), 13,
                                           QStringLiteral("settings.remote.blocked.remove"), row);
        connect(remove, &QPushButton::clicked, this, [this, word] {
            reportSaved(editor_.removeBlockedWord(word));
            rebuild();
        });
        line->addWidget(remove);
        section->addWidget(row);
    }
    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    newWord_ = new QLineEdit(this);
    newWord_->setObjectName(QStringLiteral("newWord"));
    newWord_->setPlaceholderText(localized(QStringLiteral("settings.remote.blocked.placeholder")));
    newWord_->setFont(monospaceFont(12));
    auto *add = new QPushButton(localized(QStringLiteral("settings.remote.blocked.add")), this);
    add->setObjectName(QStringLiteral("settings.remote.blocked.add"));
    add->setEnabled(false);
    connect(newWord_, &QLineEdit::textChanged, add, [add](const QString &text) {
        // Blank means spaces and tabs only; the store trims line breaks too.
        bool blank = true;
        for (QChar c : text)
            blank = blank && (c == QLatin1Char(' ') || c == QLatin1Char('\t'));
        add->setEnabled(!blank);
    });
    connect(newWord_, &QLineEdit::returnPressed, this, &RemoteHostsPane::addWord);
    connect(add, &QPushButton::clicked, this, &RemoteHostsPane::addWord);
    addRow->addWidget(newWord_, 1);
    addRow->addWidget(add);
    section->addLayout(addRow);
    section->addWidget(makeHint(QStringLiteral("settings.remote.blocked.hint"), {}, this));
    page->addWidget(section);
}

void RemoteHostsPane::addWord()
{
    if (!newWord_)
        return;
    reportSaved(editor_.addBlockedWord(newWord_->text()));
    rebuild();
    if (newWord_)
        newWord_->setFocus();
}

void RemoteHostsPane::reportSaved(bool saved)
{
    saveFailed_ = !saved;
}

void RemoteHostsPane::rereadLists()
{
    remoteHosts_ = editor_.remoteHosts();
    // The paired clients are shown, and so read, in host mode only.
    pairedClients_ = allowControl_ ? editor_.pairedClients() : QList<PairedClient>{};
}

void RemoteHostsPane::setAllowControl(bool on)
{
    editor_.setAllowControl(on);
    allowControl_ = on;
    rereadLists();
    rebuild();
}

void RemoteHostsPane::confirmRemovePairedClient(const PairedClient &client)
{
    if (!dialogs_)
        dialogs_ = std::make_shared<DesktopSettingsServices>();
    const QString name = client.deviceName + QStringLiteral(" (") + clientIdStart(client) + u')';
    if (!dialogs_->confirmDestructive(
            this, platform::localizedFormat(QStringLiteral("settings.remote.clients.remove.title"), name),
            platform::localizedFormat(QStringLiteral("settings.remote.clients.remove.message"), name),
            localized(QStringLiteral("button.remove"))))
        return;
    removePairedClient(client);
}

void RemoteHostsPane::removePairedClient(const PairedClient &client)
{
    editor_.removePairedClient(client);
    rereadLists();
    rebuild();
}

void RemoteHostsPane::removeRemoteHost(const RemoteHost &host)
{
    reportSaved(editor_.removeRemoteHost(host));
    rereadLists();
    rebuild();
}

void RemoteHostsPane::presentAdd()
{
    if (sheet_)
        return;
    sheet_ = new AddRemoteHostSheet(editor_.services(), this);
    connect(sheet_, &AddRemoteHostSheet::paired, this, &RemoteHostsPane::reload);
    connect(sheet_, &QDialog::finished, sheet_, &QObject::deleteLater);
    sheet_->open();
}

void RemoteHostsPane::reload()
{
    rereadLists();
    if (sheet_)
        sheet_->accept();
    rebuild();
}

void RemoteHostsPane::onPairingCode(const QVariant &object)
{
    // Only the main page of a pane on screen takes codes (a closed settings
    // window keeps its pane); anything but a text is not one.
    if (route_ != Route::main || !isVisible() || object.typeId() != QMetaType::QString)
        return;
    const QString message =
        platform::localizedFormat(QStringLiteral("settings.remote.pairingCodeIs"), object.toString());
    if (!alert_) {
        alert_ = new QMessageBox(QMessageBox::Information, localized(QStringLiteral("settings.remote.pairingRequest")),
                                 message, QMessageBox::NoButton, this);
        alert_->setObjectName(QStringLiteral("pairingAlert"));
        alert_->setTextFormat(Qt::PlainText);
        alert_->addButton(localized(QStringLiteral("button.ok")), QMessageBox::AcceptRole);
        alert_->setWindowModality(Qt::WindowModal);
        connect(alert_, &QDialog::finished, alert_, &QObject::deleteLater);
        alert_->open();
        return;
    }
    alert_->setText(message);
}

} // namespace vazu::settings
