/*
 * Shows and edits the default working directory and the list of extra PATH folders. The
 * constructor builds the widgets, fills them and only then connects the signals. List edits pass
 * through editList, which changes the shared PathStore, flushes it, reports a failed write and
 * calls refresh to copy the list back and rebuild the rows. reload does the same from the file,
 * and runs at construction and at later showings. A PathRow holds no position and changes nothing
 * itself: it emits signals, which the pane ties to an index or a path.
 */
#include "settings/PathsPane.h"

#include "settings/PaneKit.h"
#include "settings/SettingsServices.h"
#include "settings/core/ListEditing.h"
#include "settings/core/SaveCheck.h"

#include "platform/AppNotifications.h"
#include "platform/HomeFolder.h"
#include "platform/Localization.h"
#include "stores/AppSettings.h"
#include "stores/PathStore.h"
#include "stores/ShellStore.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vazu::settings {

using platform::localized;

namespace {
QPushButton *smallButton(const QString &key, QWidget *parent)
{
    auto *button = new QPushButton(localized(key), parent);
    button->setObjectName(key);
    QFont font = button->font();
    font.setPixelSize(12);
    button->setFont(font);
    // Maximum stops the button at its natural width, so in a vertical layout it isn't stretched
    // across the section.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}
} // namespace

PathRow::PathRow(const QString &path, bool isValid, bool isFirst, bool isLast, QWidget *parent)
    : QWidget(parent), valid_(isValid)
{
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *folder = new MiddleElidedLabel(this);
    folder->setObjectName(QStringLiteral("path"));
    folder->setFont(monospaceFont(12));
    folder->setFullText(path);
    if (!isValid) {
        QPalette palette = folder->palette();
        // Sets the colour for all palette groups, so it also holds for the group that
        // MiddleElidedLabel picks when it paints.
        palette.setColor(QPalette::WindowText, Palette::red());
        folder->setPalette(palette);
    }
    row->addWidget(folder, 1);
    buttons_ = new QWidget(this);
    auto *buttons = new QHBoxLayout(buttons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    const QColor text = palette().color(QPalette::WindowText);
    up_ = symbolButton(QStringLiteral("go-up"), text, 10, QStringLiteral("up"), buttons_);
    down_ = symbolButton(QStringLiteral("go-down"), text, 10, QStringLiteral("down"), buttons_);
    delete_ = symbolButton(QStringLiteral("edit-delete"), Palette::red(), 10, QStringLiteral("delete"), buttons_);
    // The ends of the list have nowhere to move to; a single row is both first and last, so both
    // arrows are disabled.
    up_->setEnabled(!isFirst);
    down_->setEnabled(!isLast);
    buttons->addWidget(up_);
    buttons->addWidget(down_);
    buttons->addWidget(delete_);
    row->addWidget(buttons_);
    // The buttons keep their room while hidden, so the row never jumps.
    QSizePolicy keep = buttons_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    buttons_->setSizePolicy(keep);
    setHovering(false);
    connect(up_, &QPushButton::clicked, this, &PathRow::moveUp);
    connect(down_, &QPushButton::clicked, this, &PathRow::moveDown);
    connect(delete_, &QPushButton::clicked, this, &PathRow::remove);
}

void PathRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void PathRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void PathRow::setHovering(bool hovering)
{
    // The buttons are children of the row, and moving the pointer onto a child sends the parent no
    // leave event, so they stay visible while they are being used.
    buttons_->setVisible(hovering);
}

PathsPane::PathsPane(std::shared_ptr<SettingsServices> services, QWidget *parent)
    : QWidget(parent), services_(std::move(services))
{
    // No value becomes an empty string, which the pane treats throughout as "no folder chosen": it
    // shows "~" and disables the reset button.
    workingDirectoryDisplay_ = AppSettings::defaultWorkingDirectoryDisplay().value_or(QString());
    workingDirectoryIsValid_ = AppSettings::isDefaultWorkingDirectoryValid();
    isZsh_ = AppSettings::isZsh();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto *directory = new FormSection(localized(QStringLiteral("settings.workingDirectory.title")), this);
    auto *directoryRow = new QHBoxLayout;
    directoryRow->setSpacing(8);
    directoryText_ = new MiddleElidedLabel(this);
    directoryText_->setObjectName(QString::fromLatin1(AppSettings::Key::workingDirectoryDefault));
    directoryText_->setFont(monospaceFont(12));
    directoryRow->addWidget(directoryText_, 1);
    auto *choose = smallButton(QStringLiteral("settings.workingDirectory.choose"), this);
    reset_ = smallButton(QStringLiteral("settings.workingDirectory.reset"), this);
    directoryRow->addWidget(choose);
    directoryRow->addWidget(reset_);
    directory->addLayout(directoryRow);
    directoryInvalid_ = makeHint(QStringLiteral("settings.workingDirectory.invalid"), Palette::red(), this);
    directory->addWidget(directoryInvalid_);
    directory->addWidget(makeHint(QStringLiteral("settings.workingDirectory.new.window.hint"), {}, this));
    layout->addWidget(directory);

    auto *folders = new FormSection(localized(QStringLiteral("settings.paths.title")), this);
    customEnabled_ = makeToggle(QStringLiteral("settings.paths.injectEnabled"), this);
    customEnabled_->setObjectName(QString::fromLatin1(AppSettings::Key::customPathsEnabled));
    customEnabled_->setChecked(AppSettings::customPathsEnabled());
    folders->addWidget(customEnabled_);
    requiresZsh_ = makeHint(QStringLiteral("settings.paths.requiresZsh"), Palette::orange(), this);
    folders->addWidget(requiresZsh_);
    // Holds nothing but PathRows, so it can be emptied and refilled without touching the toggle
    // and hints around it.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(4);
    folders->addLayout(rowsLayout_);
    empty_ = makeLabel(localized(QStringLiteral("settings.paths.empty")), 13, this);
    empty_->setObjectName(QStringLiteral("settings.paths.empty"));
    QPalette secondary = empty_->palette();
    secondary.setColor(QPalette::WindowText, Palette::secondaryText(empty_));
    empty_->setPalette(secondary);
    folders->addWidget(empty_);
    saveFailed_ = new SaveFailureLabel(this);
    folders->addWidget(saveFailed_);
    // PATH separates its folders with ":": a folder holding one would turn
    // into two entries, so it is refused.
    colonRefused_ = makeHint(QStringLiteral("settings.paths.error.colon"), Palette::red(), this);
    colonRefused_->hide();
    folders->addWidget(colonRefused_);
    auto *add = smallButton(QStringLiteral("settings.paths.add"), this);
    folders->addWidget(add);
    folders->addWidget(makeHint(QStringLiteral("settings.paths.hint"), {}, this));
    layout->addWidget(folders);
    layout->addStretch(1);

    // Both calls need the widgets above to exist: the first sets the directory text, reset button
    // and invalid hint, the second the toggle, the zsh hint, the rows and the empty label.
    showWorkingDirectory();
    reload();

    connect(choose, &QPushButton::clicked, this, &PathsPane::chooseWorkingDirectory);
    connect(reset_, &QPushButton::clicked, this, &PathsPane::resetWorkingDirectory);
    connect(add, &QPushButton::clicked, this, &PathsPane::addPath);
    // Connected after the stored value has been put into the box, so that building the pane
    // doesn't write the setting back.
    connect(customEnabled_, &QCheckBox::toggled, this, [](bool on) {
        AppSettings::defaults().setBool(QString::fromLatin1(AppSettings::Key::customPathsEnabled), on);
    });
    connect(&platform::AppNotifications::shared(), &platform::AppNotifications::posted, this,
            [this](const QString &name) {
                if (name == ShellStore::shellDidChange())
                    shellDidChange();
            });
}

void PathsPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first showing follows the load of construction.
    if (shownBefore_)
        reload();
    // Later showings, including those after the window was minimised, read the file again; the
    // first would only repeat the constructor's work.
    shownBefore_ = true;
}

QList<PathRow *> PathsPane::rows() const
{
    QList<PathRow *> list;
    // Walks the layout, not the child list, so the rows come in screen order and rows already
    // taken out but not yet deleted are left out.
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        if (auto *row = qobject_cast<PathRow *>(rowsLayout_->itemAt(i)->widget()))
            list << row;
    }
    return list;
}

void PathsPane::showWorkingDirectory()
{
    const QString shown = workingDirectoryDisplay_.isEmpty() ? QStringLiteral("~") : workingDirectoryDisplay_;
    directoryText_->setFullText(shown);
    reset_->setEnabled(!workingDirectoryDisplay_.isEmpty());
    directoryInvalid_->setVisible(!workingDirectoryIsValid_);
}

void PathsPane::chooseWorkingDirectory()
{
    SettingsServices::FileChoice choice;
    choice.prompt = localized(QStringLiteral("settings.workingDirectory.panel.prompt"));
    choice.directories = true;
    if (!workingDirectoryDisplay_.isEmpty()) {
        // The remembered text may start with "~", which QFileInfo does not resolve, so it is
        // expanded before the test. A folder that no longer exists is not passed on as the
        // starting point.
        const QString expanded = platform::expandTilde(workingDirectoryDisplay_);
        if (QFileInfo::exists(expanded))
            choice.startFolder = expanded;
    }
    const QString chosen = services_->choosePath(this, choice);
    // An empty answer means nothing was chosen, so both the setting and the display keep their
    // values.
    if (chosen.isEmpty())
        return;
    // The setting gets the path as chosen; only the copy for display is abbreviated.
    AppSettings::defaults().setString(QString::fromLatin1(AppSettings::Key::workingDirectoryDefault), chosen);
    workingDirectoryDisplay_ = platform::abbreviateWithTilde(chosen);
    workingDirectoryIsValid_ = true;
    showWorkingDirectory();
}

void PathsPane::resetWorkingDirectory()
{
    AppSettings::defaults().setString(QString::fromLatin1(AppSettings::Key::workingDirectoryDefault), QString());
    // Empty text and a valid flag together give "~", a disabled reset button and no red hint.
    workingDirectoryDisplay_.clear();
    workingDirectoryIsValid_ = true;
    showWorkingDirectory();
}

template <typename Edit>
void PathsPane::editList(Edit edit)
{
    PathStore &store = PathStore::shared();
    // Created before the edit and asked only after the flush, so that it spans the whole write;
    // moving it below the edit would break that order.
    core::SaveCheck check(store.fileURL());
    if (edit(store)) {
        // Forces the queued write out now, since the check can't judge one that is still waiting.
        // When the edit reports no change, nothing is written and an earlier failure message stays
        // as it was.
        store.flush();
        saveFailed_->report(check.succeeded());
    }
    // Runs whether or not anything changed or was saved, so the rows follow the store's list even
    // after a failed write.
    refresh();
}

void PathsPane::addPath()
{
    SettingsServices::FileChoice choice;
    choice.prompt = localized(QStringLiteral("settings.paths.panel.prompt"));
    choice.directories = true;
    const QString chosen = services_->choosePath(this, choice);
    if (chosen.isEmpty())
        return;
    const bool refused = chosen.contains(QLatin1Char(':'));
    // Also clears the message of an earlier refusal once a folder without a colon is picked.
    // Leaving the picker empty-handed returns above and keeps the message.
    colonRefused_->setVisible(refused);
    if (refused)
        return;
    editList([&](PathStore &store) {
        const int before = static_cast<int>(store.paths().size());
        store.addPath(chosen);
        // The size tells whether the store took the folder: 3 before and 4 after means save, 3 and
        // 3 means there is nothing to write.
        return store.paths().size() != before;
    });
}

void PathsPane::deletePath(const QString &path)
{
    editList([&](PathStore &store) {
        core::deletePath(store, path);
        // Reports a change unconditionally, so a deletion is flushed and checked each time.
        return true;
    });
}

void PathsPane::movePathUp(int row)
{
    // The index counts from 0 and the offset is one place towards the start. The result of
    // movePath decides whether the list is saved.
    editList([&](PathStore &store) { return core::movePath(store, row, -1); });
}

void PathsPane::movePathDown(int row)
{
    editList([&](PathStore &store) { return core::movePath(store, row, +1); });
}

void PathsPane::reload()
{
    // Wait for the writes still queued, so the file read is the newest one.
    PathStore::shared().flush();
    // Replaces the store's list with the file's content. refresh leaves this step out and takes
    // the list as the store holds it.
    PathStore::shared().load();
    paths_ = PathStore::shared().paths();
    shellDidChange();
    // Computed after paths_ is renewed and before the rows are built, because each row gets its
    // colour from this table.
    pathValidity_ = core::pathValidity(paths_);
    rebuildRows();
}

void PathsPane::shellDidChange()
{
    isZsh_ = AppSettings::isZsh();
    customEnabled_->setEnabled(isZsh_);
    requiresZsh_->setVisible(!isZsh_);
    if (!isZsh_) {
        // Shown off, not stored.
        const QSignalBlocker blocker(customEnabled_);
        // Without the blocker, toggled would fire and its handler would write false over the
        // user's stored choice.
        customEnabled_->setChecked(false);
    }
}

void PathsPane::refresh()
{
    paths_ = PathStore::shared().paths();
    pathValidity_ = core::pathValidity(paths_);
    rebuildRows();
}

void PathsPane::rebuildRows()
{
    // rows() returns a separate list, so rows can leave the layout while the loop runs.
    for (PathRow *row : rows()) {
        rowsLayout_->removeWidget(row);
        row->hide();
        row->setParent(nullptr);
        // Deletion is put off because a rebuild often starts from a signal of one of these rows,
        // whose button is still handling its click.
        row->deleteLater();
    }
    for (int i = 0; i < paths_.size(); ++i) {
        const QString path = paths_.at(i);
        // A path without an entry in the table counts as valid and isn't drawn in red. The last
        // two flags disable the arrows: of three rows, row 0 can't go up and row 2 can't go down.
        auto *row = new PathRow(path, pathValidity_.value(path, true), i == 0, i == paths_.size() - 1, this);
        rowsLayout_->addWidget(row);
        // The captured index is right only until the list changes, which is why an edit rebuilds
        // all the rows instead of moving one. Deletion captures the path itself and doesn't depend
        // on position.
        connect(row, &PathRow::moveUp, this, [this, i] { movePathUp(i); });
        connect(row, &PathRow::moveDown, this, [this, i] { movePathDown(i); });
        connect(row, &PathRow::remove, this, [this, path] { deletePath(path); });
    }
    empty_->setVisible(paths_.isEmpty());
}

} // namespace vazu::settings
