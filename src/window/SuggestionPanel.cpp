/*
 * Shows completion candidates in a floating window under an input field without taking the
 * keyboard from it. show() builds a new panel, or passes to update() when one is already visible
 * for the same window; both use fill(), which replaces the whole row list, while setSelectedIndex
 * only restyles the rows that exist. Rows report the pointer through the event loop to onHover and
 * onClick with their index. An event filter on the launcher window makes the panel follow it and
 * hides it. panel_ holds a PanelWindow whenever it is set, which the casts rely on.
 */
#include "window/SuggestionPanel.h"

#include "platform/Localization.h"
#include "stores/AppSettings.h"
#include "window/AdaptiveWindowBackground.h"
#include "window/Compositor.h"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace vazu {

using platform::localizedFormat;

namespace {

QString iconName(Suggestion::SuggestionType type)
{
    switch (type) {
    case Suggestion::SuggestionType::workflow:
        return QStringLiteral("text-x-script");
    case Suggestion::SuggestionType::alias:
        return QStringLiteral("insert-link");
    case Suggestion::SuggestionType::history:
        return QStringLiteral("document-open-recent");
    case Suggestion::SuggestionType::command:
        return QStringLiteral("utilities-terminal");
    case Suggestion::SuggestionType::path:
        return QStringLiteral("folder");
    }
    return QString();
}

// The type's icon in one colour.
QPixmap tintedIcon(Suggestion::SuggestionType type, const QColor &colour)
{
    QPixmap pixmap = QIcon::fromTheme(iconName(type)).pixmap(14, 14);
    // The theme may lack the icon, and a painter cannot work on a null pixmap.
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps the icon's own alpha and takes the colour from the fill, so transparent
    // pixels stay transparent and only the shape is coloured.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

// A selected row needs white on the highlight colour. Otherwise workflows and aliases have a
// colour of their own and the other types share the secondary text colour.
QColor iconColour(Suggestion::SuggestionType type, bool selected, const QColor &secondary)
{
    if (selected)
        return Qt::white;
    switch (type) {
    case Suggestion::SuggestionType::workflow:
        return QColor(0, 122, 255);
    case Suggestion::SuggestionType::alias:
        return QColor(255, 149, 0);
    default:
        return secondary;
    }
}

QFont mono(int pixels)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    return font;
}

// One line of outside text, cut at the right with an ellipsis when it is
// wider than the room the row gives it. Its minimum width is nothing, so a
// long candidate cannot widen the list beyond the panel.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString &text, const QFont &font) : full_(text)
    {
        setTextFormat(Qt::PlainText);
        setFont(font);
        // Ignored makes the layout disregard the width of the text, so changing the text in
        // resizeEvent does not start another round of layout for its width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }

    // Only the width is given up; the height stays QLabel's, so the line is not squashed.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // The cut starts from full_ and not from the text on show, so a row that grows wider gets
        // its characters back.
        setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }

private:
    QString full_;
};

// One candidate: icon, text and subtitle, and the use count of a history
// candidate at the right. It reports the pointer entering it and clicks.
class SuggestionRow : public QWidget {
public:
    SuggestionRow(const Suggestion &suggestion, bool selected, QWidget *parent = nullptr)
        : QWidget(parent), selected_(selected), type_(suggestion.type)
    {
        setObjectName("suggestionRow");
        // This height and the list's spacing of 2 make up the 38 pixels per row that panelHeight
        // counts with.
        setFixedHeight(36);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 2, 12, 2);
        layout->setSpacing(10);
        icon_ = new QLabel;
        icon_->setFixedWidth(20);
        layout->addWidget(icon_);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        text_ = new ElidedLabel(suggestion.text, mono(15));
        texts->addWidget(text_);
        // Without a subtitle the pointer stays null, which applyColours checks; the same holds for
        // count_ below.
        if (suggestion.subtitle && !suggestion.subtitle->isEmpty()) {
            subtitle_ = new ElidedLabel(*suggestion.subtitle, mono(11));
            texts->addWidget(subtitle_);
        }
        layout->addLayout(texts, 1);
        if (suggestion.type == Suggestion::SuggestionType::history && suggestion.historyCount
            && *suggestion.historyCount >= 1) {
            count_ = new QLabel(localizedFormat("suggestion.history.count", *suggestion.historyCount));
            count_->setObjectName("historyCount");
            count_->setTextFormat(Qt::PlainText);
            QFont small = count_->font();
            small.setPixelSize(11);
            count_->setFont(small);
            layout->addWidget(count_);
        }
        applyColours();
    }

    void setSelected(bool selected)
    {
        // setSelectedIndex calls this on every row, and a row whose state is unchanged skips the
        // costly restyling.
        if (selected_ == selected)
            return;
        selected_ = selected;
        applyColours();
        // The highlight is drawn in paintEvent, so the row itself has to be repainted as well as
        // its labels.
        QWidget::update();
    }

    std::function<void()> entered;
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!selected_)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(path, palette().color(QPalette::Highlight));
    }
    void enterEvent(QEnterEvent *) override
    {
        if (entered)
            entered();
    }
    // The empty body leaves the press accepted, where QWidget's own handler would ignore it. That
    // makes this row receive the matching release, which counts as the click.
    void mousePressEvent(QMouseEvent *) override {}
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (clicked)
            clicked();
    }

private:
    void applyColours()
    {
        const QColor primary = palette().color(QPalette::Text);
        // Style sheets read the eight-digit form with alpha first: black at 0.6 becomes
        // "#99000000".
        auto colour = [&](QColor c, float alpha) {
            c.setAlphaF(alpha);
            return QStringLiteral("color: %1").arg(c.name(QColor::HexArgb));
        };
        QColor secondary = primary;
        secondary.setAlphaF(0.6f);
        icon_->setPixmap(tintedIcon(type_, iconColour(type_, selected_, secondary)));
        text_->setStyleSheet(selected_ ? colour(Qt::white, 1.0f) : colour(primary, 1.0f));
        if (subtitle_)
            subtitle_->setStyleSheet(selected_ ? colour(Qt::white, 0.75f) : colour(primary, 0.5f));
        if (count_)
            count_->setStyleSheet(selected_ ? colour(Qt::white, 0.7f) : colour(primary, 0.6f));
    }

    bool selected_;
    Suggestion::SuggestionType type_;
    QLabel *icon_ = nullptr;
    QLabel *text_ = nullptr;
    QLabel *subtitle_ = nullptr;
    QLabel *count_ = nullptr;
};

// The panel window: glass background, counter header, divider, rows.
// Without a compositor its see-through corners would show black: the panel
// is then opaque and fills them with its launcher window's colour.
class PanelWindow : public QWidget {
public:
    // The launcher window is the parent, so Qt deletes the panel with it. The window flags and
    // WA_ShowWithoutActivating keep the keyboard in the input field while the panel is up.
    PanelWindow(QWidget *parentWindow, bool translucent, const QColor &behind)
        : QWidget(parentWindow, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), corners(behind)
    {
        setObjectName("suggestionPanel");
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground, translucent);
        setAttribute(Qt::WA_NoSystemBackground, translucent);
        setProperty("opaqueCorners", !translucent);
        setFocusPolicy(Qt::NoFocus);
        // The background is created before the other children and so lies beneath them. It is in
        // no layout, hence resizeEvent has to stretch it over the panel.
        background = new AdaptiveGlassBackground(AppSettings::appearanceStyle(), AdaptiveGlassBackground::HudWindow,
                                                 AdaptiveGlassBackground::BehindWindow, 10, this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        header = new QLabel;
        header->setTextFormat(Qt::PlainText);
        header->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        header->setContentsMargins(12, 4, 12, 4);
        QFont small = header->font();
        small.setPixelSize(10);
        header->setFont(small);
        header->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(header);
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setForegroundRole(QPalette::Mid);
        layout->addWidget(line);
        scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->viewport()->setAutoFillBackground(false);
        layout->addWidget(scroll, 1);
    }

    void resizeEvent(QResizeEvent *) override { background->setGeometry(rect()); }
    void paintEvent(QPaintEvent *) override
    {
        // With translucency nothing is painted here, and whatever lies behind the panel shows at
        // the rounded corners.
        if (testAttribute(Qt::WA_TranslucentBackground))
            return;
        QPainter painter(this);
        painter.fillRect(rect(), corners);
    }

    QColor corners;
    AdaptiveGlassBackground *background;
    QLabel *header;
    QScrollArea *scroll;
    // The rows belong to the widget inside the scroll area; these pointers are valid only until
    // fill() replaces that widget.
    QList<SuggestionRow *> rows;
};

} // namespace

int SuggestionPanel::panelHeight(qsizetype count)
{
    // No candidates give the minimum of 60 and one gives 38 + 44 = 82. Five give 234, and so does
    // any larger number, whose remaining rows are reached by scrolling.
    return std::max<int>(60, static_cast<int>(std::min<qsizetype>(count, 5)) * 38 + 44);
}

SuggestionPanel::SuggestionPanel(QObject *parent) : QObject(parent)
{
}

SuggestionPanel::~SuggestionPanel()
{
    // The panel is a child of the launcher window and not of this object, so it must be removed
    // here, together with the event filter.
    hide();
}

bool SuggestionPanel::isVisible() const
{
    return panel_ && panel_->isVisible();
}

QString SuggestionPanel::headerText() const
{
    return panel_ ? static_cast<PanelWindow *>(panel_.data())->header->text() : QString();
}

int SuggestionPanel::rowCount() const
{
    return panel_ ? static_cast<int>(static_cast<PanelWindow *>(panel_.data())->rows.size()) : 0;
}

void SuggestionPanel::show(QWidget *field, const QList<Suggestion> &suggestions, int selectedIndex)
{
    // A field that is a top-level widget is its own window(), and there is then no launcher window
    // to attach the panel to.
    if (!field || !field->window() || field->window() == field)
        return;
    QWidget *window = field->window();
    // A panel that the event filter has hidden fails this test and is replaced by a new one below.
    if (panel_ && panel_->isVisible() && parentWindow_ == window) {
        update(field, suggestions, selectedIndex);
        return;
    }
    hide();
    parentWindow_ = window;
    field_ = field;
    // Without a compositorRunning callback a compositor is assumed to be present.
    panel_ = new PanelWindow(window, compositorRunning ? compositorRunning() : true,
                             field->palette().color(QPalette::Active, QPalette::Window));
    // Every colour of the field, its window's scheme included: a top-level
    // window takes from a palette only the roles marked as set, and would
    // fill the others (the background among them) from the desktop's.
    QPalette scheme = field->palette();
    scheme.setResolveMask(~QPalette::ResolveMask(0));
    panel_->setPalette(scheme);
    window->installEventFilter(this);
    // The panel is filled, sized and placed before it is shown, so it appears complete and under
    // the field.
    fill(suggestions, selectedIndex);
    panel_->resize(panelWidth, panelHeight(suggestions.size()));
    position(field);
    panel_->show();
    // The field's place is final only after this event: place it again.
    QPointer<QWidget> target(field);
    // By then the field may be gone or the panel hidden: target covers the first case, and
    // position() returns early when there is no panel.
    QTimer::singleShot(0, this, [this, target] {
        if (target)
            position(target);
    });
}

void SuggestionPanel::update(QWidget *field, const QList<Suggestion> &suggestions, int selectedIndex)
{
    if (!panel_)
        return;
    fill(suggestions, selectedIndex);
    panel_->resize(panelWidth, panelHeight(suggestions.size()));
    // Without a field the panel keeps its place and takes only the new rows and size.
    if (field) {
        field_ = field;
        position(field);
    }
}

void SuggestionPanel::fill(const QList<Suggestion> &suggestions, int selectedIndex)
{
    auto *panel = static_cast<PanelWindow *>(panel_.data());
    suggestions_ = suggestions;
    selected_ = selectedIndex;
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(2);
    // The old rows are deleted by setWidget below, so their pointers are dropped first.
    panel->rows.clear();
    for (int i = 0; i < suggestions.size(); ++i) {
        auto *row = new SuggestionRow(suggestions[i], i == selectedIndex);
        row->entered = [this, i] {
            // The report is deferred because its handler may lead to fill(), which would delete
            // this row in the middle of its own event.
            QTimer::singleShot(0, this, [this, i] {
                if (onHover)
                    onHover(i);
            });
        };
        row->clicked = [this, i] {
            // The owner may hide the panel: let the click finish first.
            QTimer::singleShot(0, this, [this, i] {
                if (onClick)
                    onClick(i);
            });
        };
        layout->addWidget(row);
        panel->rows << row;
    }
    // The stretch takes up spare height, so a short list stays at the top instead of spreading
    // out.
    layout->addStretch();
    // QScrollArea takes ownership of the new list and deletes the one it held before.
    panel->scroll->setWidget(list);
    // The position counts from one: index 2 of 8 passes 3 and 8, and index -1, with nothing
    // selected, passes 0 and 8. The casts give both arguments the width that %lld names.
    panel->header->setText(
        localizedFormat("%lld/%lld", static_cast<qint64>(selectedIndex + 1), static_cast<qint64>(suggestions.size())));
}

void SuggestionPanel::setSelectedIndex(int selectedIndex)
{
    if (!panel_)
        return;
    auto *panel = static_cast<PanelWindow *>(panel_.data());
    selected_ = selectedIndex;
    // An index outside the list clears the highlight from every row, and the range check below
    // then leaves the scroll position alone.
    for (int i = 0; i < panel->rows.size(); ++i)
        panel->rows[i]->setSelected(i == selectedIndex);
    if (selectedIndex >= 0 && selectedIndex < panel->rows.size())
        panel->scroll->ensureWidgetVisible(panel->rows[selectedIndex], 0, 0);
    panel->header->setText(
        localizedFormat("%lld/%lld", static_cast<qint64>(selectedIndex + 1), static_cast<qint64>(suggestions_.size())));
}

void SuggestionPanel::hide()
{
    if (!panel_)
        return;
    if (parentWindow_)
        parentWindow_->removeEventFilter(this);
    panel_->hide();
    // Deletion waits for the event loop, as this can run while one of the panel's own events is
    // being handled. Clearing panel_ right away lets show() build a new panel at once.
    panel_->deleteLater();
    panel_ = nullptr;
    parentWindow_ = nullptr;
    field_ = nullptr;
}

void SuggestionPanel::position(QWidget *field)
{
    if (!panel_ || !field || !field->window())
        return;
    // The panel's top left corner goes 4 pixels below the field's bottom left: a field at (100,
    // 200) with a height of 30 puts it at (100, 234).
    const QPoint bottomLeft = field->mapToGlobal(QPoint(0, field->height()));
    panel_->move(bottomLeft.x(), bottomLeft.y() + 4);
}

bool SuggestionPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWindow_) {
        // Global coordinates do not follow the launcher window by themselves, so each move or
        // resize of it places the panel anew.
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && field_)
            position(field_);
        // It floats above every window: it goes when its window does, and
        // when another window (the help, the about window, another
        // program's) becomes the active one. A hidden panel is replaced by
        // the next show.
        else if ((event->type() == QEvent::Hide || event->type() == QEvent::WindowDeactivate) && panel_)
            panel_->hide();
    }
    // The base class returns false, so the launcher window still handles each event itself.
    return QObject::eventFilter(watched, event);
}

} // namespace vazu
