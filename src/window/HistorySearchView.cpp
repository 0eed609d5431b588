#include "window/HistorySearchView.h"

#include "platform/Localization.h"
#include "stores/CommandHistory.h"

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
        m_command = new QLabel(entry.command);
        m_command->setTextFormat(Qt::PlainText);
        m_command->setFont(monospace(13));
        m_command->setTextInteractionFlags(Qt::NoTextInteraction);
        m_count = new QLabel(localizedFormat("%lld×", entry.count));
        m_count->setTextFormat(Qt::PlainText);
        m_count->setFont(monospace(11));
        layout->addWidget(m_command, 1);
        layout->addWidget(m_count);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSelected(false);
    }

    void setSelected(bool selected)
    {
        QPalette pal = palette();
        const QColor primary = QWidget::palette().color(QPalette::Text);
        QColor secondary = primary;
        secondary.setAlphaF(0.6f);
        QColor white80(Qt::white);
        white80.setAlphaF(0.8f);
        m_command->setStyleSheet(QStringLiteral("color: %1").arg(selected ? "white" : primary.name()));
        m_count->setStyleSheet(
            QStringLiteral("color: %1").arg(selected ? white80.name(QColor::HexArgb) : secondary.name(QColor::HexArgb)));
    }

private:
    QLabel *m_command;
    QLabel *m_count;
};

} // namespace

HistorySearchView::HistorySearchView(QWidget *parent, Search search) : QDialog(parent), m_search(std::move(search))
{
    if (!m_search)
        m_search = [](const QString &query) { return CommandHistory::shared().searchHistory(query); };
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
    m_field = new QLineEdit;
    m_field->setFrame(false);
    m_field->setPlaceholderText(localized("history.search.placeholder"));
    m_field->setFont(monospace(15));
    m_field->installEventFilter(this);
    searchRow->addWidget(icon);
    searchRow->addWidget(m_field, 1);
    root->addLayout(searchRow);
    root->addWidget(divider());

    m_list = new QListWidget;
    m_list->setFixedHeight(280);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    root->addWidget(m_list);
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
    m_count = plainLabel(QString(), monospace(10));
    footer->addWidget(m_count);
    root->addWidget(footerBox);

    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { tapRow(m_list->row(item)); });
}

QString HistorySearchView::query() const
{
    return m_field->text();
}

QString HistorySearchView::countText() const
{
    return m_count->text();
}

void HistorySearchView::present()
{
    m_closing = false;
    m_field->blockSignals(true);
    m_field->clear();
    m_field->blockSignals(false);
    m_results.clear();
    m_selected = 0;
    open();
    m_field->setFocus(Qt::OtherFocusReason);
    refresh();
}

void HistorySearchView::refresh()
{
    m_results = m_search(query());
    m_selected = 0;
    showResults();
}

void HistorySearchView::showResults()
{
    m_list->clear();
    for (const HistoryEntry &entry : std::as_const(m_results)) {
        auto *item = new QListWidgetItem(m_list);
        auto *row = new HistoryRow(entry);
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    m_count->setText(localizedFormat("%lld", static_cast<qint64>(m_results.size())));
    showSelection();
}

void HistorySearchView::showSelection()
{
    for (int i = 0; i < m_list->count(); ++i) {
        if (auto *row = static_cast<HistoryRow *>(m_list->itemWidget(m_list->item(i))))
            row->setSelected(i == m_selected);
    }
    if (m_selected >= 0 && m_selected < m_list->count()) {
        m_list->setCurrentRow(m_selected);
        m_list->scrollToItem(m_list->item(m_selected), QAbstractItemView::PositionAtCenter);
    }
}

void HistorySearchView::moveSelection(int step)
{
    if (m_results.isEmpty())
        return;
    const int count = static_cast<int>(m_results.size());
    m_selected = ((m_selected + step) % count + count) % count;
    showSelection();
}

void HistorySearchView::apply()
{
    if (m_selected < 0 || m_selected >= m_results.size())
        return;
    const QString command = m_results[m_selected].command;
    m_closing = true;
    QDialog::accept();
    if (onApply)
        onApply(command);
}

void HistorySearchView::close()
{
    if (m_closing)
        return;
    m_closing = true;
    QDialog::reject();
    if (onClose)
        onClose();
}

void HistorySearchView::reject()
{
    close();
}

void HistorySearchView::tapRow(int index)
{
    m_selected = index;
    apply();
}

bool HistorySearchView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        const int code = key->key();
        if (code != Qt::Key_Up && code != Qt::Key_Down && code != Qt::Key_Return && code != Qt::Key_Enter &&
            code != Qt::Key_Escape)
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        switch (code) {
        case Qt::Key_Up: moveSelection(-1); break;
        case Qt::Key_Down: moveSelection(1); break;
        case Qt::Key_Escape: close(); break;
        default: apply(); break;
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vazu
