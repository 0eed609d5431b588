/*
 * Builds the form of the general settings and keeps its controls in step with the stored values.
 * The constructor lays out the rows, fills them and only then connects the signals. A shell change
 * goes to the store first and is then read back into shells_ and selectedShell_, from which
 * fillShellPicker() redraws the menu and the hint. A hot key change goes to the services, and the
 * recorder then shows the chord they report.
 */
#include "settings/GeneralPane.h"

#include "settings/PaneKit.h"
#include "settings/SettingsServices.h"
#include "settings/core/HotKeyCheck.h"

#include "platform/AppNotifications.h"
#include "platform/Executable.h"
#include "platform/Localization.h"
#include "stores/AppSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vazu::settings {

using platform::localized;

namespace {
// Reads the setting afresh at each call. A stored path that is no longer an executable file, such
// as a shell removed since, gives /bin/zsh; the setting itself is not rewritten.
QString currentShell()
{
    const QString stored = AppSettings::shellPath();
    return platform::isExecutableFile(stored) ? stored : QStringLiteral("/bin/zsh");
}
} // namespace

GeneralPane::GeneralPane(std::shared_ptr<SettingsServices> services, QWidget *parent)
    : QWidget(parent), services_(std::move(services))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    // Hot key and window behaviour.
    auto *first = new FormSection({}, this);
    auto *hotKeyRow = new QHBoxLayout;
    hotKeyRow->setSpacing(12);
    hotKeyRow->addWidget(makeLabel(localized(QStringLiteral("settings.shortcut.toggle")), 13));
    hotKeyRow->addStretch(1);
    recorder_ = new QKeySequenceEdit(services_->toggleShortcut(), this);
    recorder_->setObjectName(QStringLiteral("toggleWindow"));
    recorder_->setClearButtonEnabled(true);
    // Where the services cannot record a shortcut, the field still shows the current one but takes
    // no input.
    recorder_->setEnabled(services_->canRecordToggleShortcut());
    recorder_->setMinimumWidth(140);
    hotKeyRow->addWidget(recorder_);
    first->addLayout(hotKeyRow);
    // The text set here is only the pattern; showRefusal() puts the reason into it before the line
    // is shown.
    recorderError_ = makeHint(QStringLiteral("settings.shortcut.refused"), Palette::red(), this);
    recorderError_->hide();
    first->addWidget(recorderError_);
    hideOnDeactivate_ = makeToggle(QStringLiteral("settings.window.hideOnDeactivate"), this);
    hideOnDeactivate_->setObjectName(QString::fromLatin1(AppSettings::Key::hideOnDeactivate));
    hideOnDeactivate_->setChecked(AppSettings::hideOnDeactivate());
    first->addWidget(hideOnDeactivate_);
    layout->addWidget(first);

    // Shell.
    auto *shell = new FormSection(localized(QStringLiteral("settings.shell.header")), this);
    auto *pickerRow = new QHBoxLayout;
    pickerRow->addWidget(makeLabel(localized(QStringLiteral("settings.shell.select")), 13));
    pickerRow->addStretch(1);
    shellPicker_ = new QComboBox(this);
    shellPicker_->setObjectName(QString::fromLatin1(AppSettings::Key::shellPath));
    shellPicker_->setMinimumWidth(220);
    pickerRow->addWidget(shellPicker_);
    shell->addLayout(pickerRow);
    auto *add = new QPushButton(localized(QStringLiteral("settings.shell.add")), this);
    add->setObjectName(QStringLiteral("settings.shell.add"));
    add->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    shell->addWidget(add);
    nonZshHint_ = makeHint(QStringLiteral("settings.shell.nonZshHint"), Palette::orange(), this);
    shell->addWidget(nonZshHint_);
    layout->addWidget(shell);

    // Language.
    auto *language = new FormSection(localized(QStringLiteral("settings.section.language")), this);
    language->addWidget(makeHint(QStringLiteral("settings.language.hint"), {}, this));
    layout->addWidget(language);
    layout->addStretch(1);

    // Needs shellPicker_ and nonZshHint_, so it runs after both are made.
    reloadShells();

    // Connected after filling: only the user's own changes are stored.
    connect(hideOnDeactivate_, &QCheckBox::toggled, this, [](bool on) {
        AppSettings::defaults().setBool(QString::fromLatin1(AppSettings::Key::hideOnDeactivate), on);
    });
    // activated() comes from the user only, so the pane's own updates of
    // the picker never run selectShell() a second time.
    connect(shellPicker_, &QComboBox::activated, this,
            [this](int index) { selectShell(shellPicker_->itemData(index).toString()); });
    connect(add, &QPushButton::clicked, this, &GeneralPane::addCustomShell);
    // editingFinished() waits for the end of a recording, so a chord is not judged at each key
    // press.
    connect(recorder_, &QKeySequenceEdit::editingFinished, this, &GeneralPane::recordShortcut);
    // The services can also turn down a chord that passed the check in recordShortcut(); it ends
    // in the same refusal line.
    connect(services_.get(), &SettingsServices::toggleShortcutRefused, this, &GeneralPane::showRefusal);
}

void GeneralPane::showRefusal(const QString &reason)
{
    recorderError_->setText(platform::localizedFormat(QStringLiteral("settings.shortcut.refused"), reason));
    recorderError_->show();
    const QSignalBlocker blocker(recorder_);
    recorder_->setKeySequence(services_->toggleShortcut());
}

void GeneralPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A recorder left focused would take the first key pressed after the
    // window comes back, and make it the desktop's hot key.
    if (recorder_->hasFocus() || window()->focusWidget() == recorder_) {
        // In an inactive window hasFocus() is false, yet focusWidget() still names the recorder as
        // the child that gets the focus back. Both cases are handled here.
        recorder_->clearFocus();
        const QSignalBlocker blocker(recorder_);
        recorder_->setKeySequence(services_->toggleShortcut());
    }
}

void GeneralPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first showing follows the reload of construction.
    if (shownBefore_)
        reloadShells();
    // Set after the test, so the first showing skips the reload and later ones pick up shells or
    // settings that changed while the pane was hidden.
    shownBefore_ = true;
}

void GeneralPane::recordShortcut()
{
    // One chord only: the first combination recorded.
    const QKeySequence recorded = recorder_->keySequence();
    // A sequence can hold several combinations: of Ctrl+K, Ctrl+L only Ctrl+K is kept. An empty
    // sequence has no element 0 to read.
    const QKeySequence chord = recorded.isEmpty() ? QKeySequence() : QKeySequence(recorded[0]);
    // An empty chord goes on even when no shortcut is set, so clearing the field also hides an old
    // refusal line.
    if (chord == services_->toggleShortcut() && !chord.isEmpty())
        return;
    if (!chord.isEmpty()) {
        if (auto refusal = core::hotKeyRefusal(chord[0], services_->reservedShortcuts()))
            return showRefusal(*refusal);
    }
    // Hidden before the call below: if the services refuse while it runs, showRefusal() shows the
    // line again, and hiding it afterwards would lose the message.
    recorderError_->hide();
    services_->setToggleShortcut(chord);
    const QSignalBlocker blocker(recorder_);
    recorder_->setKeySequence(services_->toggleShortcut());
}

// Goes by currentShell() after storing, not by its argument, since the store may not have taken
// the path.
void GeneralPane::selectShell(const QString &path)
{
    ShellStore::selectShell(path);
    selectedShell_ = currentShell();
    if (std::none_of(shells_.cbegin(), shells_.cend(),
                     [&](const ShellStore::Entry &entry) { return entry.path == selectedShell_; }))
        shells_.append(ShellStore::Entry{selectedShell_});
    // The combo box has already moved to the picked item; refilling puts it back if another shell
    // is in force.
    fillShellPicker();
    platform::AppNotifications::shared().post(ShellStore::shellDidChange());
}

void GeneralPane::addCustomShell()
{
    SettingsServices::FileChoice choice;
    choice.prompt = localized(QStringLiteral("settings.shell.add.prompt"));
    choice.startFolder = QStringLiteral("/usr/bin");
    const QString chosen = services_->choosePath(this, choice);
    if (chosen.isEmpty())
        return;
    ShellStore::setCustomShell(chosen);
    // Loads the whole list again, as the store may now offer the new shell itself.
    reloadShells();
    platform::AppNotifications::shared().post(ShellStore::shellDidChange());
}

// The store's list need not hold the shell in force, for example the /bin/zsh fallback. It is then
// appended, because findData() would otherwise return -1 and leave the picker blank.
void GeneralPane::reloadShells()
{
    shells_ = ShellStore::availableShells();
    selectedShell_ = currentShell();
    if (std::none_of(shells_.cbegin(), shells_.cend(),
                     [&](const ShellStore::Entry &entry) { return entry.path == selectedShell_; }))
        shells_.append(ShellStore::Entry{selectedShell_});
    fillShellPicker();
}

// Draws from shells_ and selectedShell_ alone, so both must be up to date before the call.
void GeneralPane::fillShellPicker()
{
    const QSignalBlocker blocker(shellPicker_);
    shellPicker_->clear();
    for (const ShellStore::Entry &entry : shells_)
        shellPicker_->addItem(entry.path, entry.path);
    shellPicker_->setCurrentIndex(shellPicker_->findData(selectedShell_));
    // Only the file name counts: /usr/local/bin/zsh hides the hint, /bin/bash shows it.
    nonZshHint_->setVisible(QFileInfo(selectedShell_).fileName() != QLatin1String("zsh"));
}

} // namespace vazu::settings
