#pragma once

// The building blocks the settings, help and about windows are made of:
// plain-text labels at pixel sizes, the standard colours, symbols, and the
// grouped form section the panes are built from.
//
//     auto *section = new FormSection(localized("settings.shell.header"));
//     section->addWidget(makeHint("settings.shell.nonZshHint", Palette::orange));
//
// Every label shows its text as plain text: user data and translations are
// never read as markup.

#include "settings/core/SettingsCategory.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPixmap>

#include <functional>

class QBoxLayout;
class QCheckBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vazu {
class AdaptiveWindowBackground;
}

namespace vazu::settings {

namespace Palette {
QColor orange();
QColor red();
QColor blue();
QColor secondaryText(const QWidget *widget);
QColor tint(core::CategoryTint tint);
} // namespace Palette

// A label of plain text at a pixel size.
QLabel *makeLabel(const QString &text, int pixelSize, QWidget *parent = nullptr, bool bold = false);
// A wrapping 11-pixel hint of a localisation key, in the secondary colour
// or the given one.
QLabel *makeHint(const QString &key, QColor color = {}, QWidget *parent = nullptr);
// A 13-pixel toggle of a localisation key.
QCheckBox *makeToggle(const QString &key, QWidget *parent = nullptr);
// A monospaced font at a pixel size.
QFont monospaceFont(int pixelSize, bool medium = false);

// A symbol by its freedesktop name, drawn in one colour (an invalid colour
// keeps the drawing's own). In one colour it is the bundled drawing where
// there is one, else the icon theme's; in its own colours the theme's icon
// comes first and the bundled drawing stands in when the theme has none.
QPixmap symbolPixmap(const QString &name, int pixelSize, const QColor &color, qreal devicePixelRatio = 1.0);
QIcon symbolIcon(const QString &name, int pixelSize, const QColor &color);
// A flat button that shows only a symbol; `name` is its object name and, when
// it is a localisation key, its tool tip's.
QPushButton *symbolButton(const QString &symbol, const QColor &color, int pixelSize, const QString &name,
                          QWidget *parent);
// Empties a layout of rows: the rows leave the pane at once and are deleted
// once the click that caused it is over.
void clearRows(QBoxLayout *rows);

// The background of the chosen appearance style behind all of `window`,
// kept at the window's size and redrawn as soon as the style setting
// changes. The settings and help windows stand on it.
AdaptiveWindowBackground *addWindowBackground(QWidget *window);
// A frameless vertical scroll area that lets that background show through.
QScrollArea *transparentScrollArea(QWidget *parent);

// One section of a grouped form: an optional header (with a symbol before
// it when one is named) over a rounded panel.
class FormSection : public QFrame {
    Q_OBJECT
public:
    explicit FormSection(const QString &header = {}, QWidget *parent = nullptr, const QString &symbol = {});
    void addWidget(QWidget *widget);
    void addLayout(QLayout *layout);
    QVBoxLayout *body() const { return body_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *panel_ = nullptr;
    QVBoxLayout *body_ = nullptr;
};

// One line of plain text that, when it does not fit, loses its middle
// ("~/projects/…/build/bin") rather than its end; text() stays whole and
// the tool tip shows it.
class MiddleElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(QWidget *parent = nullptr);
    void setFullText(const QString &text);
    // What is drawn at the current width.
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A generic row that leads somewhere: the label its builder makes, flexible
// space of at least 8, and a "chevron.right" (go-next) of 10 pixels in the
// secondary text colour at 60 % opacity, spaced 10 apart, all one plain
// button that takes clicks over its whole area (the label's own widgets
// included) and runs `action`. No pane places one yet.
//
//     auto *row = new SettingsListRow([this] { open(); }, [](QWidget *parent) {
//         return makeLabel(localized("settings.remote.blocked.header"), 13, parent);
//     });
class SettingsListRow : public QAbstractButton {
    Q_OBJECT
public:
    using LabelBuilder = std::function<QWidget *(QWidget *parent)>;

    SettingsListRow(std::function<void()> action, const LabelBuilder &label, QWidget *parent = nullptr);

    QWidget *label() const { return label_; }
    QLabel *chevron() const { return chevron_; }
    // The chevron's colour: the secondary text colour at 60 % opacity.
    QColor chevronColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *label_ = nullptr;
    QLabel *chevron_ = nullptr;
};

// The red line a pane shows when a store could not write its file.
class SaveFailureLabel : public QLabel {
    Q_OBJECT
public:
    explicit SaveFailureLabel(QWidget *parent = nullptr);
    // Shows the failure text, or hides it again after a good save.
    void report(bool saved);
};

} // namespace vazu::settings
