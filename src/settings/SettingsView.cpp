/*
 * Lays out the sidebar rows and the detail column, and rebuilds the detail column whenever the
 * selection changes. A click on a row goes straight to select(); an arrow key goes through the
 * row's stepRequested() to step(), which works out the neighbour and then calls select() too.
 * select() records the category, restyles the rows, has showSelected() build a fresh header and
 * pane, and only then emits selectionChanged(). The constructor calls showSelected() directly, so
 * the first pane appears without that signal.
 */
#include "settings/SettingsView.h"

#include "settings/AliasesPane.h"
#include "settings/AppearancePane.h"
#include "settings/GeneralPane.h"
#include "settings/PaneKit.h"
#include "settings/PathsPane.h"
#include "settings/SessionPane.h"
#include "settings/SettingsServices.h"

#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "window/AdaptiveWindowBackground.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace vazu::settings {

using core::SettingsCategory;

namespace {
constexpr int sidebarWidth = 180;
constexpr int detailMaxWidth = 540;
// The narrowest detail column every pane's rows still fit in; below the
// header the column scrolls, so the height can go well under the usual 480.
constexpr int detailMinWidth = 440;
constexpr int frameMinimumHeight = 360;

} // namespace

SidebarRow::SidebarRow(SettingsCategory category, bool isSelected, QWidget *parent)
    : QAbstractButton(parent), category_(category), selected_(isSelected)
{
    setObjectName(core::rawValue(category));
    setText(core::title(category));
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab; Up and Down move the selection (SettingsView).
    setFocusPolicy(Qt::StrongFocus);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
}

// Without this override QAbstractButton would use Up and Down to move the focus and leave the
// selection behind. The keypad flag is masked out, so arrows on the numeric keypad count too; with
// Ctrl, Shift or Alt held the key goes to the base class.
void SidebarRow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        emit stepRequested(key == Qt::Key_Up ? -1 : 1);
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SidebarRow::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

// The width is the sidebar less its 8 px margins, 164. The height is the larger of the 18 px icon
// box and the font height, plus 10: a font 15 px high gives 28, one of 21 px gives 31.
QSize SidebarRow::sizeHint() const
{
    return QSize(sidebarWidth - 16, qMax(18, fontMetrics().height()) + 10);
}

void SidebarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, palette().color(QPalette::Highlight));
    }
    const QColor symbolColour = selected_ ? QColor(Qt::white) : Palette::tint(core::tint(category_));
    const QColor textColour = selected_ ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    const QRect iconRect(8, (height() - 18) / 2, 18, 18);
    const QPixmap symbol = symbolPixmap(core::symbolName(category_), 14, symbolColour, devicePixelRatioF());
    painter.drawPixmap(iconRect.center() - QPoint(7, 7), symbol);
    // The ring is white on a selected row, where the highlight colour would vanish into the
    // background. The inset of 1 px keeps the 1.5 px pen from being cut off at the widget's edge.
    if (hasFocus()) {
        QColor ring = selected_ ? QColor(Qt::white) : palette().color(QPalette::Highlight);
        ring.setAlphaF(selected_ ? 0.8f : 1.0f);
        painter.setPen(QPen(ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
    // Set after the ring, which leaves its own pen on the painter.
    painter.setPen(textColour);
    const QRect textRect = rect().adjusted(8 + 18 + 8, 0, -8, 0);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

SettingsView::SettingsView(std::shared_ptr<SettingsServices> services, QWidget *parent)
    : QWidget(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("SettingsView"));
    setMinimumSize(sidebarWidth + 1 + detailMinWidth, frameMinimumHeight);
    background_ = addWindowBackground(this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *sidebar = transparentScrollArea(this);
    sidebar->setFixedWidth(sidebarWidth);
    auto *sidebarContent = new QWidget(sidebar);
    sidebarContent->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(sidebarContent);
    column->setContentsMargins(8, 10, 8, 10);
    column->setSpacing(1);
    // rows_ keeps the sidebar's order, which step() relies on to find a neighbour by index.
    for (SettingsCategory category : core::allSettingsCategories) {
        auto *sidebarRow = new SidebarRow(category, category == selected_, sidebarContent);
        connect(sidebarRow, &SidebarRow::clicked, this, [this, category] { select(category); });
        connect(sidebarRow, &SidebarRow::stepRequested, this, &SettingsView::step);
        column->addWidget(sidebarRow);
        rows_ << sidebarRow;
    }
    column->addStretch(1);
    sidebar->setWidget(sidebarContent);
    row->addWidget(sidebar);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedWidth(1);
    QPalette dividerPalette = divider->palette();
    QColor line = dividerPalette.color(QPalette::WindowText);
    line.setAlphaF(0.15f);
    dividerPalette.setColor(QPalette::WindowText, line);
    divider->setPalette(dividerPalette);
    row->addWidget(divider);

    detail_ = transparentScrollArea(this);
    row->addWidget(detail_, 1);
    showSelected();
}

// Choosing the category already shown leaves its pane alone, with whatever has been typed there.
// selected_ is set first because showSelected() builds from it; slots of selectionChanged() then
// find selected() and pane() already new.
void SettingsView::select(SettingsCategory category)
{
    if (category == selected_)
        return;
    selected_ = category;
    for (SidebarRow *sidebarRow : rows_)
        sidebarRow->setSelected(sidebarRow->category() == category);
    showSelected();
    emit selectionChanged(category);
}

void SettingsView::step(int delta)
{
    // The step counts from the row that sent the signal, which may not be the selected one, since
    // Tab moves the focus without selecting: with row 1 selected and row 5 focused, Down selects
    // row 6. Without such a sender indexOf() gives -1 and the loop looks for the selected row.
    int index = int(rows_.indexOf(qobject_cast<SidebarRow *>(sender())));
    for (int i = 0; index < 0 && i < rows_.size(); ++i)
        if (rows_[i]->category() == selected_)
            index = i;
    // On row 0, Up gives -1, clamped to 0, so the first row keeps the focus; the last row does the
    // same for Down.
    const int next = std::clamp(index + delta, 0, int(rows_.size()) - 1);
    select(rows_[next]->category());
    rows_[next]->setFocus(Qt::TabFocusReason);
}

// Replaces an earlier factory for the category. If the category is on show, the factory runs at
// once and the pane is swapped without selectionChanged(); otherwise it first runs when the
// category is selected.
void SettingsView::setPaneFactory(SettingsCategory category, PaneFactory factory)
{
    factories_.insert(category, std::move(factory));
    if (category == selected_)
        showSelected();
}

QWidget *SettingsView::makeHeader(SettingsCategory category)
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("header"));
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(10);
    auto *symbol = new QLabel(header);
    symbol->setObjectName(QStringLiteral("symbol"));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setFixedHeight(64);
    symbol->setPixmap(
        symbolPixmap(core::symbolName(category), 48, Palette::tint(core::tint(category)), devicePixelRatioF()));
    column->addWidget(symbol);
    QLabel *title = makeLabel(core::title(category), 20, header, true);
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    QLabel *subtitle = makeLabel(core::subtitle(category), 12, header);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    QPalette palette = subtitle->palette();
    palette.setColor(QPalette::WindowText, Palette::secondaryText(subtitle));
    subtitle->setPalette(palette);
    column->addWidget(subtitle);
    return header;
}

QWidget *SettingsView::makePane(SettingsCategory category)
{
    // value() gives an empty function when none is set, which leads on to the built-in panes. A
    // factory must return a widget, not null, as showSelected() uses the result right away.
    if (auto factory = factories_.value(category))
        return factory();
    switch (category) {
    case SettingsCategory::general:
        return new GeneralPane(services_);
    case SettingsCategory::appearance:
        return new AppearancePane;
    case SettingsCategory::session:
        return new SessionPane;
    case SettingsCategory::paths:
        return new PathsPane(services_);
    case SettingsCategory::sudo:
        return new SudoPane(AppSettings::defaults().boolValue(QString::fromLatin1(AppSettings::Key::sudoDefault)));
    case SettingsCategory::aliases:
        return new AliasesPane(services_);
    case SettingsCategory::workflows:
        return new WorkflowsPane(services_);
    case SettingsCategory::remote:
    case SettingsCategory::startup:
    case SettingsCategory::updates:
        break;
    }
    return new QWidget;
}

void SettingsView::showSelected()
{
    // The old pane goes with its container; the new one reads the stores now.
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 8, 16, 20);
    auto *column = new QWidget(content);
    column->setMaximumWidth(detailMaxWidth);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(12);
    columnLayout->addWidget(makeHeader(selected_));
    pane_ = makePane(selected_);
    pane_->setObjectName(pane_->objectName().isEmpty() ? core::rawValue(selected_) + QStringLiteral("Pane")
                                                       : pane_->objectName());
    columnLayout->addWidget(pane_);
    columnLayout->addStretch(1);
    // At most 540 wide, centred in whatever width the window gives.
    centre->addStretch(1);
    // Stretch 100 against 1 on each side gives the column nearly all the width until it reaches
    // its maximum. With 868 px inside the margins, 164 px are left on each side.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    // setWidget() deletes the previous container with its header and pane, so a raw pointer kept
    // from pane() dangles afterwards. It comes last because the scroll area sizes the content from
    // its finished layout.
    detail_->setWidget(content);
}

} // namespace vazu::settings
