/*
 * Builds the widgets and drawings that settings panes are assembled from, and the background they
 * stand on. The make functions hand back a new widget owned by the parent passed in. Symbols go
 * through symbolPixmap: symbolIcon calls it for each resolution and state, symbolButton wraps the
 * resulting icon, and FormSection and SettingsListRow show the pixmap directly, so they share its
 * static cache. Label, hint and symbol colours are worked out once, at construction, while the
 * paintEvent overrides read the palette anew at each repaint.
 */
#include "settings/PaneKit.h"

#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "window/AdaptiveWindowBackground.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFile>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vazu::settings {

using platform::localized;

namespace Palette {
QColor orange()
{
    return QColor(0xF0, 0x8A, 0x00);
}
QColor red()
{
    return QColor(0xE0, 0x35, 0x2B);
}
QColor blue()
{
    return QColor(0x1E, 0x7C, 0xF2);
}
QColor secondaryText(const QWidget *widget)
{
    // A null widget gives black as the base. The alpha is set, not multiplied, so the result is at
    // 60 % whatever the palette colour's own alpha was.
    QColor color = widget ? widget->palette().color(QPalette::WindowText) : QColor(Qt::black);
    color.setAlphaF(0.6f);
    return color;
}
QColor tint(core::CategoryTint tint)
{
    switch (tint) {
    case core::CategoryTint::gray:
        return QColor(0x8E, 0x8E, 0x93);
    case core::CategoryTint::blue:
        return blue();
    case core::CategoryTint::indigo:
        return QColor(0x58, 0x56, 0xD6);
    case core::CategoryTint::teal:
        return QColor(0x30, 0xA8, 0xB8);
    case core::CategoryTint::red:
        return red();
    case core::CategoryTint::purple:
        return QColor(0xAF, 0x52, 0xDE);
    case core::CategoryTint::green:
        return QColor(0x34, 0xA8, 0x53);
    case core::CategoryTint::orange:
        return orange();
    }
    // Reached only by a value outside the cases above. The invalid colour it returns makes
    // symbolPixmap keep a drawing's own colours.
    return {};
}
} // namespace Palette

QLabel *makeLabel(const QString &text, int pixelSize, QWidget *parent, bool bold)
{
    auto *label = new QLabel(parent);
    // Set before the text, so that a string such as "<b>x</b>" is never examined for markup and
    // shows its angle brackets.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    if (bold)
        font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel *makeHint(const QString &key, QColor color, QWidget *parent)
{
    QLabel *label = makeLabel(localized(key), 11, parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // An omitted colour arrives as an invalid QColor and selects the secondary one. The label is
    // passed so that the shade derives from the palette it has under its parent.
    palette.setColor(QPalette::WindowText, color.isValid() ? color : Palette::secondaryText(label));
    label->setPalette(palette);
    return label;
}

QCheckBox *makeToggle(const QString &key, QWidget *parent)
{
    auto *toggle = new QCheckBox(localized(key), parent);
    QFont font = toggle->font();
    font.setPixelSize(13);
    toggle->setFont(font);
    return toggle;
}

QFont monospaceFont(int pixelSize, bool medium)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    if (medium)
        font.setWeight(QFont::Medium);
    return font;
}

QPixmap symbolPixmap(const QString &name, int pixelSize, const QColor &color, qreal devicePixelRatio)
{
    // Panes are rebuilt on every visit with the same few symbols: draw each
    // once (main thread only, like every widget).
    static QHash<QString, QPixmap> cache;
    // Everything that changes the pixels must be part of the key. The colour goes in with its
    // alpha, so a dimmed symbol and its full-strength twin stay apart: "go-up" at 10 pixels in
    // opaque black at ratio 2 becomes "go-up/10/4278190080/2".
    const QString cacheKey = QStringLiteral("%1/%2/%3/%4")
                                 .arg(name)
                                 .arg(pixelSize)
                                 .arg(color.isValid() ? color.rgba() : 0u)
                                 .arg(devicePixelRatio);
    if (const auto found = cache.constFind(cacheKey); found != cache.constEnd())
        return *found;
    // The side is in device pixels: 10 at ratio 2 gives 20, and 13 at ratio 1.25 gives 16.25,
    // rounded to 16.
    const int side = qRound(pixelSize * devicePixelRatio);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished before the pixmap is tagged
        // with its ratio, cached and returned.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Painted in one colour, only a drawing made as a symbol keeps its
        // shape: a theme's full-colour icon (Adwaita's, say) would become a
        // solid blob. So a one-colour symbol is our bundled drawing where we
        // ship one; the theme's icon serves the rest, and any symbol drawn in
        // its own colours.
        const QString bundled = QStringLiteral(":/settings/icons/%1.svg").arg(name);
        const QIcon themed = color.isValid() && QFile::exists(bundled) ? QIcon() : QIcon::fromTheme(name);
        // A null icon means either that the bundled drawing was preferred or that the theme has no
        // such icon; both lead to the bundled file.
        if (!themed.isNull()) {
            themed.paint(&painter, pixmap.rect());
        } else {
            // Through Qt's SVG image plugin, loaded here on first use: the
            // program does not link the SVG module for these few drawings.
            QImageReader reader(bundled);
            // Scaling inside the reader lets the SVG be rendered at the final size instead of
            // being enlarged from a small bitmap. If the file can't be read, the image is null,
            // nothing is drawn and the pixmap stays transparent.
            reader.setScaledSize(pixmap.size());
            painter.drawImage(pixmap.rect(), reader.read());
        }
        // One colour, as a symbol: keep the drawing's shape, paint it over.
        if (color.isValid()) {
            // SourceIn multiplies the fill by the alpha already in the pixmap. An edge pixel of
            // alpha 0.5 filled with a colour of alpha 0.3 ends at 0.15, and empty pixels stay
            // empty.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), color);
        }
    }
    // Set only after painting, because pixmap.rect() counts device pixels and the painter would
    // otherwise work in logical ones. From here a 20-pixel pixmap at ratio 2 is laid out as 10 by
    // 10.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    cache.insert(cacheKey, pixmap);
    return pixmap;
}

QIcon symbolIcon(const QString &name, int pixelSize, const QColor &color)
{
    QIcon icon;
    // Both resolutions go into one icon, and Qt picks the one that suits the screen it draws on.
    icon.addPixmap(symbolPixmap(name, pixelSize, color, 1.0));
    icon.addPixmap(symbolPixmap(name, pixelSize, color, 2.0));
    QColor dimmed = color;
    dimmed.setAlphaF(0.3f);
    // Used when a button is disabled, as PathRow does with the up button of its first row.
    icon.addPixmap(symbolPixmap(name, pixelSize, dimmed, 1.0), QIcon::Disabled);
    return icon;
}

QPushButton *symbolButton(const QString &symbol, const QColor &color, int pixelSize, const QString &name,
                          QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setIcon(symbolIcon(symbol, pixelSize, color));
    button->setIconSize(QSize(pixelSize, pixelSize));
    // The width follows the symbol and the height doesn't: a 10-pixel symbol gets a button of 21
    // by 22.
    button->setFixedSize(pixelSize + 11, 22);
    const QString tip = localized(name);
    // A text equal to the name counts as having no translation, so a bare object name such as "up"
    // is not shown as a tool tip.
    if (tip != name)
        button->setToolTip(tip);
    return button;
}

void clearRows(QBoxLayout *rows)
{
    // The remaining items move down after each take, so index 0 is right every time; takeAt
    // returns null once the layout is empty. A taken item belongs to this loop.
    while (QLayoutItem *item = rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Detaching takes the row out of the pane's children at once, so a search by object
            // name no longer finds it while its deletion is pending.
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            if (auto *box = qobject_cast<QBoxLayout *>(inner))
                clearRows(box);
        }
        // For a widget this frees only the layout's wrapper, not the widget itself. For a nested
        // layout the item is the layout, so its rows had to be cleared first.
        delete item;
    }
}

namespace {
// Keeps a background at its window's size.
class BackgroundFitter : public QObject {
public:
    // Being a child of the background ties the filter's life to it: when the background is
    // destroyed, the filter goes too and Qt stops calling it.
    BackgroundFitter(AdaptiveWindowBackground *background, QWidget *window)
        : QObject(background), background_(background)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the event before the window does, so the size is read from the event.
        // The event is then passed on, not consumed, and the window still lays itself out.
        if (event->type() == QEvent::Resize)
            background_->setGeometry(QRect(QPoint(), static_cast<QResizeEvent *>(event)->size()));
        return QObject::eventFilter(watched, event);
    }

private:
    AdaptiveWindowBackground *background_;
};
} // namespace

AdaptiveWindowBackground *addWindowBackground(QWidget *window)
{
    auto *background = new AdaptiveWindowBackground(AppSettings::appearanceStyle(), window);
    // Puts the background beneath the children the window already has; widgets added later are
    // stacked above it anyway.
    background->lower();
    // The fitter reacts only to later resizes, so the current size has to be applied here.
    background->setGeometry(window->rect());
    new BackgroundFitter(background, window);
    // With the background as context object, the connection ends when it is destroyed and the
    // lambda can't run on a dead pointer.
    QObject::connect(&AppSettings::defaults(), &platform::UserDefaults::changed, background,
                     [background](const QString &key) {
                         if (key == QLatin1String(AppSettings::Key::appearanceStyle))
                             background->setStyle(AppSettings::appearanceStyle());
                     });
    return background;
}

QScrollArea *transparentScrollArea(QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width, so wrapping hints wrap again; with the
    // horizontal bar off, wider content could not be scrolled to.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    return area;
}

FormSection::FormSection(const QString &header, QWidget *parent, const QString &symbol) : QFrame(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    // A symbol is drawn only beside a header. With a symbol but no header, the section starts
    // directly with its panel.
    if (!header.isEmpty() && !symbol.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(10, 0, 0, 0);
        row->setSpacing(6);
        auto *icon = new QLabel(this);
        icon->setPixmap(symbolPixmap(symbol, 13, palette().color(QPalette::WindowText), devicePixelRatioF()));
        row->addWidget(icon);
        row->addWidget(makeLabel(header, 12, this, true), 1);
        outer->addLayout(row);
    } else if (!header.isEmpty()) {
        QLabel *title = makeLabel(header, 12, this, true);
        title->setContentsMargins(10, 0, 0, 0);
        outer->addWidget(title);
    }
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("formPanel"));
    body_ = new QVBoxLayout(panel_);
    body_->setContentsMargins(12, 10, 12, 10);
    body_->setSpacing(8);
    outer->addWidget(panel_);
}

void FormSection::addWidget(QWidget *widget)
{
    // The layout moves the widget under panel_, whatever parent it was created with, so panes may
    // create their widgets with themselves as parent.
    body_->addWidget(widget);
}

void FormSection::addLayout(QLayout *layout)
{
    body_->addLayout(layout);
}

void FormSection::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Base);
    fill.setAlphaF(0.55f);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.08f);
    painter.setPen(QPen(line, 1));
    painter.setBrush(fill);
    // The panel paints nothing itself; its frame is drawn here, on the section beneath it. The
    // half-pixel inset keeps the 1-pixel line whole: a panel from 0 to 200 is outlined at 0.5 and
    // 199.5.
    painter.drawRoundedRect(QRectF(panel_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

SettingsListRow::SettingsListRow(std::function<void()> action, const LabelBuilder &label, QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("SettingsListRow"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    label_ = label ? label(this) : new QWidget(this);
    // Covers a builder that ignores the parent it is given. The builder must return a widget,
    // since the pointer is used without a test.
    label_->setParent(this);
    // One button over the whole row: the label's widgets take no clicks.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget *inner : label_->findChildren<QWidget *>())
        inner->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label_);
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    chevron_ = new QLabel(this);
    chevron_->setObjectName(QStringLiteral("chevron"));
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron_->setPixmap(symbolPixmap(QStringLiteral("go-next"), 10, chevronColor(), devicePixelRatioF()));
    row->addWidget(chevron_);
    // Calling an empty std::function throws, so a row without an action is left unconnected.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

QColor SettingsListRow::chevronColor() const
{
    QColor colour = Palette::secondaryText(this);
    // Here the alpha is multiplied: 0.6 from the secondary colour times 0.6 gives 0.36.
    colour.setAlphaF(colour.alphaF() * 0.6f);
    return colour;
}

QSize SettingsListRow::sizeHint() const
{
    return layout()->sizeHint();
}

QSize SettingsListRow::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void SettingsListRow::paintEvent(QPaintEvent *)
{
    // Plain: no bezel, only a focus ring when the keyboard is on it.
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
    // The 1.5-pixel pen reaches 0.75 to either side of its path, so an inset of 1 keeps the ring
    // inside the row.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
}

MiddleElidedLabel::MiddleElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored makes the layout disregard the text's width, so a long path can't widen the pane;
    // the label takes the room it is given.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void MiddleElidedLabel::setFullText(const QString &text)
{
    setText(text);
    setToolTip(text);
}

QString MiddleElidedLabel::shownText() const
{
    // Worked out from the current width at each call, so a resize needs no new text. Painting uses
    // this same result.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    // Room for four ellipses: if one is 9 pixels wide, the label can shrink to 36.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, QLabel::minimumSizeHint().height());
}

void MiddleElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.setFont(font());
    // QLabel's own painting is left out because it would draw the whole text.
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

SaveFailureLabel::SaveFailureLabel(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("settings.save.failed"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Palette::red());
    setPalette(p);
    setText(localized(QStringLiteral("settings.save.failed")));
    // A child hidden explicitly stays hidden when its parent is shown, so the line appears only
    // once report(false) is called.
    hide();
}

void SaveFailureLabel::report(bool saved)
{
    setVisible(!saved);
}

} // namespace vazu::settings
