/*
 * Builds the help window's sidebar and page, and replaces their contents whenever the search or
 * the selected topic changes. rebuildSidebar() turns the search text and selected_ into topic
 * rows; showPage() turns selected_ and context_ into a page, with element() making the widget for
 * each part. A change of the search text reaches the sidebar through the field's textChanged
 * signal, while choosing a topic or going home renews both sides. A row's selected look is fixed
 * when it is made, so a new selection needs new rows.
 */
#include "settings/HelpView.h"

#include "settings/PaneKit.h"
#include "settings/SettingsServices.h"

#include "platform/HomeFolder.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "stores/AliasStore.h"
#include "stores/AppSettings.h"
#include "window/AdaptiveWindowBackground.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vazu::settings {

using core::HelpElement;
using core::HelpTopic;
using platform::localized;

namespace {
// Returns the label it was given, so the call can be nested in addWidget(). The vertical policy
// lets a layout give the label more height than its hint but not less, which would cut off wrapped
// lines.
QWidget *wrapping(QLabel *label)
{
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

// A rounded panel behind a key cap or a code block.
class Panel : public QFrame {
public:
    // The opacities run from 0 to 1. A strokeOpacity of 0 leaves the outline out.
    Panel(qreal radius, qreal fillOpacity, qreal strokeOpacity, QWidget *parent)
        : QFrame(parent), radius_(radius), fill_(fillOpacity), stroke_(strokeOpacity)
    {
    }

protected:
    // Replaces QFrame's own painting, so frame shapes and styles have no effect here. The colours
    // are read from the palette at each paint and follow a change of theme.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Base);
        fill.setAlphaF(static_cast<float>(fill_));
        QPainterPath shape;
        // Inset by half a pixel, because a line centred on the widget's edge would lose its outer
        // half. A panel of 100 by 20 is drawn from 0.5 to 99.5 across and from 0.5 to 19.5 down.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        painter.fillPath(shape, fill);
        if (stroke_ > 0) {
            QColor line = palette().color(QPalette::WindowText);
            line.setAlphaF(static_cast<float>(stroke_));
            painter.setPen(QPen(line, 0.5));
            painter.drawPath(shape);
        }
    }

private:
    qreal radius_;
    qreal fill_;
    qreal stroke_;
};

// Makes the widget for one page element as a child of parent. Text under e.key is looked up in the
// user's language, while e.literal, the keys or the code, is shown as it stands. The switch has no
// default, so a compiler can warn about a kind that is added without a case.
QWidget *element(const HelpElement &e, QWidget *parent)
{
    switch (e.kind) {
    case HelpElement::Kind::heading: {
        QLabel *label = makeLabel(localized(e.key), 15, parent, true);
        // With the body's spacing of 10 set in showPage(), a heading stands 18 pixels below the
        // element before it.
        label->setContentsMargins(0, 8, 0, 0);
        return wrapping(label);
    }
    case HelpElement::Kind::paragraph:
        return wrapping(makeLabel(localized(e.key), 13, parent));
    case HelpElement::Kind::bullet: {
        auto *row = new QWidget(parent);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        QLabel *dot = makeLabel(QStringLiteral("•"), 13, row);
        QPalette palette = dot->palette();
        palette.setColor(QPalette::WindowText, Palette::secondaryText(dot));
        dot->setPalette(palette);
        // Aligned to the top, so the dot stays beside the first line when the text wraps.
        layout->addWidget(dot, 0, Qt::AlignTop);
        layout->addWidget(wrapping(makeLabel(localized(e.key), 13, row)), 1);
        return row;
    }
    case HelpElement::Kind::keyRow: {
        auto *row = new QWidget(parent);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        auto *capColumn = new QWidget(row);
        // The same width in each key row, so the descriptions start at one column whatever the
        // length of the keys.
        capColumn->setFixedWidth(110);
        auto *capLayout = new QHBoxLayout(capColumn);
        capLayout->setContentsMargins(0, 0, 0, 0);
        auto *cap = new Panel(4, 0.6, 0.08, capColumn);
        auto *capText = new QHBoxLayout(cap);
        capText->setContentsMargins(6, 2, 6, 2);
        QLabel *keys = makeLabel(e.literal, 11, cap);
        keys->setObjectName(QStringLiteral("keyCap"));
        keys->setFont(monospaceFont(11, true));
        capText->addWidget(keys);
        capLayout->addWidget(cap);
        // Takes up the rest of the column, so the cap is only as wide as its keys.
        capLayout->addStretch(1);
        layout->addWidget(capColumn, 0, Qt::AlignTop);
        layout->addWidget(wrapping(makeLabel(localized(e.key), 13, row)), 1);
        return row;
    }
    case HelpElement::Kind::code: {
        auto *block = new Panel(6, 0.5, 0, parent);
        auto *layout = new QHBoxLayout(block);
        layout->setContentsMargins(10, 6, 10, 6);
        QLabel *code = makeLabel(e.literal, 12, block);
        code->setObjectName(QStringLiteral("code"));
        code->setFont(monospaceFont(12));
        // Lets the user select the code with the mouse and copy it.
        code->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(code, 1);
        return block;
    }
    }
    // Reached only with a value outside the cases above. An empty widget spares the caller a null
    // check.
    return new QWidget(parent);
}
} // namespace

// A missing snippet and an empty one are treated alike: no second line is made and snippet_ stays
// null.
TopicRow::TopicRow(HelpTopic topic, bool isSelected, std::optional<QString> snippet, QWidget *parent)
    : QAbstractButton(parent), topic_(topic), selected_(isSelected)
{
    setObjectName(core::rawValue(topic));
    // A click on a row leaves the keyboard focus where it was, so typing in the search field can
    // go on.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 5, 8, 5);
    column->setSpacing(2);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    const QColor accent = palette().color(QPalette::Highlight);
    symbol_ = new QLabel(this);
    symbol_->setFixedWidth(16);
    // White when selected, because paintEvent() then fills the row with the highlight colour,
    // which is also the symbol's usual colour and would swallow it.
    symbol_->setPixmap(
        symbolPixmap(core::symbolName(topic), 12, isSelected ? QColor(Qt::white) : accent, devicePixelRatioF()));
    line->addWidget(symbol_);
    title_ = makeLabel(core::title(topic), 12, this);
    title_->setObjectName(QStringLiteral("title"));
    QPalette titlePalette = title_->palette();
    titlePalette.setColor(QPalette::WindowText, isSelected ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    title_->setPalette(titlePalette);
    line->addWidget(title_, 1);
    column->addLayout(line);
    if (snippet && !snippet->isEmpty()) {
        snippet_ = makeLabel(*snippet, 10, this);
        snippet_->setObjectName(QStringLiteral("snippet"));
        snippet_->setWordWrap(true);
        // The row takes the sidebar's width, never its excerpt's: a wide
        // excerpt would push the row, and its selection, under the divider.
        snippet_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // 24 is the symbol's width of 16 plus the line's spacing of 8, so the excerpt starts right
        // under the title.
        snippet_->setContentsMargins(24, 0, 0, 0);
        // At most two lines.
        snippet_->setMaximumHeight(snippet_->fontMetrics().lineSpacing() * 2);
        // On the highlight the excerpt is white at 178 of 255, about 70 per cent, which keeps it
        // weaker than the title.
        QColor colour = isSelected ? QColor(255, 255, 255, 178) : Palette::secondaryText(snippet_);
        QPalette palette = snippet_->palette();
        palette.setColor(QPalette::WindowText, colour);
        snippet_->setPalette(palette);
        column->addWidget(snippet_);
    }
    // The labels lie over the button; this passes the mouse through to it. It runs last so that
    // the excerpt's label is included.
    for (QLabel *label : findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Empty for a row without an excerpt.
QString TopicRow::snippet() const
{
    return snippet_ ? snippet_->text() : QString();
}

QSize TopicRow::sizeHint() const
{
    return layout()->sizeHint();
}

// A wrapped excerpt is as high as its lines at the row's width.
bool TopicRow::hasHeightForWidth() const
{
    return layout()->hasHeightForWidth();
}

// Uses the plain hint's height when nothing in the layout depends on the width.
int TopicRow::heightForWidth(int width) const
{
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
}

// Paints only the highlight of a selected row; the labels are child widgets and draw themselves on
// top. Other rows leave the sidebar's background as it is.
void TopicRow::paintEvent(QPaintEvent *)
{
    if (!selected_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(shape, palette().color(QPalette::Highlight));
}

HelpView::HelpView(std::shared_ptr<SettingsServices> services, QWidget *parent)
    : QWidget(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("HelpView"));
    setMinimumSize(680, 400);
    // context_ must be complete before showPage() at the end of the constructor, which builds the
    // first page from it.
    context_.toggleShortcut = services_->toggleShortcut().toString(QKeySequence::NativeText);
    context_.aliasesFile = platform::abbreviateWithTilde(AliasStore::shared().fileURL());
    background_ = addWindowBackground(this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Sidebar: search, divider, topics or the no-results view.
    auto *sidebar = new QWidget(this);
    // At the minimum window width of 680 this leaves 460 for the dividing line and the page. Any
    // further width goes to the page's column, the only one with a stretch.
    sidebar->setFixedWidth(220);
    auto *sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    auto *searchBar = new Panel(6, 0.6, 0, sidebar);
    auto *searchLayout = new QHBoxLayout(searchBar);
    searchLayout->setContentsMargins(10, 6, 10, 6);
    searchLayout->setSpacing(6);
    auto *glass = new QLabel(searchBar);
    glass->setPixmap(symbolPixmap(QStringLiteral("edit-find"), 11, Palette::secondaryText(this), devicePixelRatioF()));
    searchLayout->addWidget(glass);
    search_ = new QLineEdit(searchBar);
    search_->setObjectName(QStringLiteral("help.search"));
    search_->setFrame(false);
    search_->setPlaceholderText(localized(QStringLiteral("help.search")));
    QFont searchFont = search_->font();
    searchFont.setPixelSize(12);
    search_->setFont(searchFont);
    // The rounded panel around the field draws the background, so the field shows neither a frame
    // nor a fill of its own.
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    searchLayout->addWidget(search_, 1);
    clear_ = new QToolButton(searchBar);
    clear_->setObjectName(QStringLiteral("clearSearch"));
    clear_->setAutoRaise(true);
    clear_->setIcon(symbolIcon(QStringLiteral("edit-clear"), 11, Palette::secondaryText(this)));
    clear_->setIconSize(QSize(11, 11));
    // rebuildSidebar() shows the button while the field holds text.
    clear_->hide();
    searchLayout->addWidget(clear_);
    auto *searchHolder = new QWidget(sidebar);
    auto *holderLayout = new QVBoxLayout(searchHolder);
    holderLayout->setContentsMargins(10, 10, 10, 10);
    holderLayout->addWidget(searchBar);
    sidebarLayout->addWidget(searchHolder);
    auto *divider = new QFrame(sidebar);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    sidebarLayout->addWidget(divider);

    listArea_ = transparentScrollArea(sidebar);
    list_ = new QWidget(listArea_);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(6, 6, 6, 6);
    listLayout_->setSpacing(2);
    // QScrollArea needs the layout to be on list_ before it is handed over. Rows come and go later
    // through listLayout_.
    listArea_->setWidget(list_);
    sidebarLayout->addWidget(listArea_, 1);

    noResults_ = new QWidget(sidebar);
    noResults_->setObjectName(QStringLiteral("help.search.noResults"));
    auto *noResultsLayout = new QVBoxLayout(noResults_);
    noResultsLayout->setSpacing(6);
    noResultsLayout->addStretch(1);
    auto *noResultsIcon = new QLabel(noResults_);
    QColor faint = Palette::secondaryText(this);
    faint.setAlphaF(0.3f);
    noResultsIcon->setPixmap(symbolPixmap(QStringLiteral("edit-find"), 20, faint, devicePixelRatioF()));
    noResultsIcon->setAlignment(Qt::AlignCenter);
    noResultsLayout->addWidget(noResultsIcon);
    QLabel *noResultsText = makeLabel(localized(QStringLiteral("help.search.noResults")), 12, noResults_);
    noResultsText->setAlignment(Qt::AlignCenter);
    noResultsText->setWordWrap(true);
    QPalette secondary = noResultsText->palette();
    secondary.setColor(QPalette::WindowText, Palette::secondaryText(this));
    noResultsText->setPalette(secondary);
    noResultsLayout->addWidget(noResultsText);
    noResultsLayout->addStretch(1);
    noResults_->hide();
    // The same stretch as the list's. rebuildSidebar() shows one of the two at a time, and that
    // one fills the space under the divider.
    sidebarLayout->addWidget(noResults_, 1);
    row->addWidget(sidebar);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    row->addWidget(line);

    // Detail: the home button over the page.
    auto *detailColumn = new QWidget(this);
    auto *detailLayout = new QVBoxLayout(detailColumn);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(8, 6, 8, 0);
    auto *home = new QToolButton(detailColumn);
    home->setObjectName(QStringLiteral("help.home"));
    home->setAutoRaise(true);
    home->setToolTip(localized(QStringLiteral("help.home")));
    home->setIcon(symbolIcon(QStringLiteral("go-home"), 16, palette().color(QPalette::WindowText)));
    home->setIconSize(QSize(16, 16));
    toolbar->addWidget(home);
    toolbar->addStretch(1);
    detailLayout->addLayout(toolbar);
    detail_ = transparentScrollArea(detailColumn);
    detailLayout->addWidget(detail_, 1);
    row->addWidget(detailColumn, 1);

    // textChanged, unlike textEdited, also reports changes made by code, which setSearchText(),
    // clearSearch() and goHome() rely on.
    connect(search_, &QLineEdit::textChanged, this, [this] { rebuildSidebar(); });
    connect(clear_, &QToolButton::clicked, this, &HelpView::clearSearch);
    connect(home, &QToolButton::clicked, this, &HelpView::goHome);
    // No signal has come from the search field yet, so the first rows and the first page are made
    // by hand.
    rebuildSidebar();
    showPage();
}

QString HelpView::searchText() const
{
    return search_->text();
}

// The rows follow through textChanged. Setting the text that is already there emits nothing and
// keeps the present rows.
void HelpView::setSearchText(const QString &text)
{
    search_->setText(text);
}

// The search stays as it is, so the list keeps its filter; the rebuild only moves the highlight to
// the new topic.
void HelpView::selectTopic(HelpTopic topic)
{
    selected_ = topic;
    rebuildSidebar();
    showPage();
}

void HelpView::goHome()
{
    // Set before the field is cleared: clearing a filled field rebuilds the sidebar at once, and
    // that rebuild should already mark the overview. With an empty field clear() emits nothing, so
    // the explicit rebuild below is needed to move the highlight.
    selected_ = HelpTopic::overview;
    search_->clear();
    rebuildSidebar();
    showPage();
}

// The selected topic and its page stay; only the filter goes.
void HelpView::clearSearch()
{
    search_->clear();
}

// Walks the layout, which gives the rows in the order shown and leaves out old rows still waiting
// to be deleted. The stretch at the end has no widget, so the cast gives null and it is skipped.
QList<TopicRow *> HelpView::topicRows() const
{
    QList<TopicRow *> rows;
    for (int i = 0; i < listLayout_->count(); ++i) {
        if (auto *row = qobject_cast<TopicRow *>(listLayout_->itemAt(i)->widget()))
            rows << row;
    }
    return rows;
}

bool HelpView::showsNoResults() const
{
    // isHidden() tells what rebuildSidebar() last set even before the window is shown, when
    // isVisible() would be false.
    return !noResults_->isHidden();
}

void HelpView::rebuildSidebar()
{
    const QString query = search_->text();
    clear_->setVisible(!query.isEmpty());
    // takeAt() returns null once the layout is empty, which ends the loop. The item it hands over
    // belongs to the caller and is deleted below; the item of the stretch has no widget.
    while (QLayoutItem *item = listLayout_->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            // A click comes here through selectTopic() while the clicked row is still emitting its
            // signal, so deleting the row at once would destroy the sender. Until the event loop
            // deletes it, the row is hidden and no longer belongs to the list.
            widget->deleteLater();
        }
        delete item;
    }
    const QList<HelpTopic> topics = core::filteredTopics(query);
    // The selected topic may be filtered out. Then no row is marked, but its page stays open.
    for (HelpTopic topic : topics) {
        auto *topicRow = new TopicRow(topic, topic == selected_, core::snippet(topic, query), list_);
        // The topic is copied into the lambda, as the loop variable is gone by the time of a
        // click.
        connect(topicRow, &TopicRow::clicked, this, [this, topic] { selectTopic(topic); });
        listLayout_->addWidget(topicRow);
    }
    // Keeps a short list at the top. The stretch is a layout item too, so the next rebuild removes
    // it with the rows.
    listLayout_->addStretch(1);
    listArea_->setVisible(!topics.isEmpty());
    noResults_->setVisible(topics.isEmpty());
}

// Builds a new page each time instead of changing the old one, so a pointer got from page() holds
// only until the next call.
void HelpView::showPage()
{
    auto *frame = new QWidget;
    auto *outer = new QHBoxLayout(frame);
    outer->setContentsMargins(28, 28, 28, 28);
    page_ = new QWidget(frame);
    page_->setObjectName(core::rawValue(selected_) + QStringLiteral("Page"));
    // With the margins of 28 on both sides, the page reaches this width once the frame is 736
    // wide; beyond that the page grows no further, which keeps the lines of text from getting too
    // long.
    page_->setMaximumWidth(680);
    auto *column = new QVBoxLayout(page_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->setContentsMargins(0, 0, 0, 4);
    auto *symbol = new QLabel(page_);
    symbol->setPixmap(
        symbolPixmap(core::symbolName(selected_), 22, palette().color(QPalette::Highlight), devicePixelRatioF()));
    header->addWidget(symbol);
    QLabel *title = makeLabel(core::title(selected_), 24, page_, true);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title, 1);
    column->addLayout(header);
    auto *divider = new QFrame(page_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    auto *body = new QVBoxLayout;
    body->setSpacing(10);
    for (const HelpElement &e : core::pageElements(selected_, context_))
        body->addWidget(element(e, page_));
    column->addLayout(body);
    // Takes up the spare height, so a short page stays at the top instead of spreading its
    // elements.
    column->addStretch(1);
    outer->addWidget(page_, 1);
    // The scroll area takes ownership of the frame and deletes the one it held before, together
    // with the old page. The frame goes in last, with its layout and contents in place.
    detail_->setWidget(frame);
}

} // namespace vazu::settings
