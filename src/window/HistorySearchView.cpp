/*
 * Builds a modal search dialog whose text field keeps the keyboard while an event filter turns a
 * few keys into list actions. Each query change runs refresh, which replaces results_, resets
 * selected_ and rebuilds the rows through showResults and showSelection. selected_ is an index
 * into results_, and the list rows are in the same order, so both must change together. The dialog
 * ends through apply or close, which set closing_ and then call their callback; present clears the
 * flag for the next use.
 */
#include "window/HistorySearchView.h"

#include "platform/Localization.h"
#include "stores/CommandHistory.h"
#include "window/SheetPlacement.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace vazu {

using platform::localized;
using platform::localizedFormat;

namespace {

QFont monospace(int pixels, bool semibold = false)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

QLabel *plainLabel(const QString &text, const QFont &font)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// One result: the command as typed, and its use count at the right.
class HistoryRow : public QWidget {
public:
    HistoryRow(const HistoryEntry &entry, QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 8, 14, 8);
        layout->setSpacing(10);
        command_ = new QLabel(entry.command);
        // Without this QLabel guesses the format, and a command holding something like <b> could
        // be rendered as markup.
        command_->setTextFormat(Qt::PlainText);
        command_->setFont(monospace(13));
        command_->setTextInteractionFlags(Qt::NoTextInteraction);
        count_ = new QLabel(localizedFormat("%lld×", entry.count));
        count_->setTextFormat(Qt::PlainText);
        count_->setFont(monospace(11));
        layout->addWidget(command_, 1);
        layout->addWidget(count_);
        // Clicks pass through the row to the list beneath it, which is what makes itemClicked
        // fire.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSelected(false);
    }

    // Recolours the two labels through style sheets. The count is a fainter shade of the command's
    // colour; HexArgb keeps the alpha in the name, so black at 0.6 becomes #99000000.
    void setSelected(bool selected)
    {
        QPalette pal = palette();
        const QColor primary = QWidget::palette().color(QPalette::Text);
        QColor secondary = primary;
        secondary.setAlphaF(0.6f);
        QColor white80(Qt::white);
        white80.setAlphaF(0.8f);
        command_->setStyleSheet(QStringLiteral("color: %1").arg(selected ? "white" : primary.name()));
        count_->setStyleSheet(QStringLiteral("color: %1")
                                  .arg(selected ? white80.name(QColor::HexArgb) : secondary.name(QColor::HexArgb)));
    }

private:
    QLabel *command_;
    QLabel *count_;
};

} // namespace

HistorySearchView::HistorySearchView(QWidget *parent, Search search) : QDialog(parent), search_(std::move(search))
{
    // Tests the member, because the parameter has been moved from. After this search_ can be
    // called without a check.
    if (!search_)
        search_ = [](const QString &query) { return CommandHistory::shared().searchHistory(query); };
    setWindowModality(Qt::WindowModal);
    setWindowTitle(localized("menu.history"));
    setFixedWidth(480);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(14, 12, 14, 12);
    searchRow->setSpacing(8);
    auto *icon = new QLabel;
    icon->setPixmap(QIcon::fromTheme("edit-find").pixmap(14, 14));
    field_ = new QLineEdit;
    field_->setFrame(false);
    field_->setPlaceholderText(localized("history.search.placeholder"));
    field_->setFont(monospace(15));
    // The field has the focus, so the navigation keys arrive there; the filter sees them before
    // the line edit does.
    field_->installEventFilter(this);
    searchRow->addWidget(icon);
    searchRow->addWidget(field_, 1);
    root->addLayout(searchRow);
    root->addWidget(divider());

    list_ = new QListWidget;
    // A fixed height keeps the sheet the same size however many matches there are.
    list_->setFixedHeight(280);
    list_->setFrameShape(QFrame::NoFrame);
    // Clicking a row leaves the focus, and so the typing, in the field.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    root->addWidget(list_);
    root->addWidget(divider());

    auto *footerBox = new QWidget;
    footerBox->setAutoFillBackground(true);
    auto *footer = new QHBoxLayout(footerBox);
    footer->setContentsMargins(14, 8, 14, 8);
    footer->setSpacing(12);
    QFont hint = font();
    hint.setPixelSize(10);
    footer->addWidget(plainLabel(localized("↑↓"), monospace(10, true)));
    footer->addWidget(plainLabel(localized("history.hint.navigate"), hint));
    footer->addWidget(plainLabel(localized("Enter"), monospace(10, true)));
    footer->addWidget(plainLabel(localized("history.hint.apply"), hint));
    footer->addWidget(plainLabel(localized("Esc"), monospace(10, true)));
    footer->addWidget(plainLabel(localized("history.hint.close"), hint));
    footer->addStretch();
    count_ = plainLabel(QString(), monospace(10));
    footer->addWidget(count_);
    root->addWidget(footerBox);

    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { tapRow(list_->row(item)); });
}

QString HistorySearchView::query() const
{
    return field_->text();
}

QString HistorySearchView::countText() const
{
    return count_->text();
}

void HistorySearchView::present()
{
    closing_ = false;
    // Clearing a field that still holds the last query would emit textChanged and search at once;
    // the signal is held back so that the single refresh below does it.
    field_->blockSignals(true);
    field_->clear();
    field_->blockSignals(false);
    results_.clear();
    selected_ = 0;
    placeAsSheet(this);
    // open() returns at once, so the focus and the first search follow while the dialog is up.
    open();
    field_->setFocus(Qt::OtherFocusReason);
    refresh();
}

void HistorySearchView::refresh()
{
    results_ = search_(query());
    selected_ = 0;
    showResults();
}

void HistorySearchView::showResults()
{
    // clear() deletes the items, and the row widgets set on them go too, so no HistoryRow pointer
    // may be kept across a refresh.
    list_->clear();
    for (const HistoryEntry &entry : std::as_const(results_)) {
        auto *item = new QListWidgetItem(list_);
        auto *row = new HistoryRow(entry);
        // The list sizes a row by its item, not by the widget placed on it, so the height has to
        // be handed over.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    count_->setText(localizedFormat("%lld", static_cast<qint64>(results_.size())));
    showSelection();
}

void HistorySearchView::showSelection()
{
    for (int i = 0; i < list_->count(); ++i) {
        // The cast holds because showResults puts nothing but HistoryRow widgets into the list.
        if (auto *row = static_cast<HistoryRow *>(list_->itemWidget(list_->item(i))))
            row->setSelected(i == selected_);
    }
    if (selected_ >= 0 && selected_ < list_->count()) {
        list_->setCurrentRow(selected_);
        list_->scrollToItem(list_->item(selected_), QAbstractItemView::PositionAtCenter);
    }
}

void HistorySearchView::moveSelection(int step)
{
    if (results_.isEmpty())
        return;
    const int count = static_cast<int>(results_.size());
    // The remainder of a negative number is negative in C++, hence the added count. With 5
    // results, step -1 from 0 gives -1, then 4; step 1 from 4 gives 0.
    selected_ = ((selected_ + step) % count + count) % count;
    showSelection();
}

void HistorySearchView::apply()
{
    // With no results selected_ is 0 and the size is 0, so Return does nothing and the sheet stays
    // open.
    if (selected_ < 0 || selected_ >= results_.size())
        return;
    // Copied before the dialog is accepted, so nothing that runs during accept() can change what
    // onApply receives.
    const QString command = results_[selected_].command;
    closing_ = true;
    QDialog::accept();
    if (onApply)
        onApply(command);
}

void HistorySearchView::close()
{
    // A second request to close, or one that comes after apply, must not call onClose.
    if (closing_)
        return;
    closing_ = true;
    // The qualified call is needed: a plain reject() would come back here through the override.
    QDialog::reject();
    if (onClose)
        onClose();
}

// QDialog's own ways of closing, such as the window's close button, end in reject(), so they too
// reach onClose.
void HistorySearchView::reject()
{
    close();
}

void HistorySearchView::tapRow(int index)
{
    selected_ = index;
    apply();
}

bool HistorySearchView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == field_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        const int code = key->key();
        if (code != Qt::Key_Up && code != Qt::Key_Down && code != Qt::Key_Return && code != Qt::Key_Enter
            && code != Qt::Key_Escape)
            return false;
        // Accepting the override tells Qt to deliver the key as a normal press instead of firing a
        // shortcut bound to it; the action itself follows with that KeyPress.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        switch (code) {
        case Qt::Key_Up:
            moveSelection(-1);
            break;
        case Qt::Key_Down:
            moveSelection(1);
            break;
        case Qt::Key_Escape:
            close();
            break;
        default:
            apply();
            break;
        }
        // Consumed, so the line edit and the dialog's default key handling do not act on it as
        // well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vazu
