/*
 * Lays out the appearance settings in four sections and fills each control from AppSettings before
 * connecting it. Options that exclude one another sit in a button group, and their buttons carry
 * the stored form of the option in a "rawValue" property; one shared handler writes that property
 * to the group's key. The two checkboxes write booleans directly, and the one for colours also
 * switches the scheme picker on and off.
 */
#include "settings/AppearancePane.h"

#include "settings/PaneKit.h"

#include "platform/Localization.h"
#include "platform/SystemVersion.h"
#include "stores/AppSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vazu::settings {

using platform::localized;

namespace {
// A change of choice toggles two buttons: going from classic to lite reports classic off and lite
// on, and the test for on lets just the second write "lite". A button added to such a group needs
// its rawValue property, since without it an empty string would be stored. The group is the
// connection's context, so the handler goes when the group does.
void writeOnClick(QButtonGroup *group, const QString &key)
{
    // Toggled on, not clicked: clicking the option already chosen is no change.
    QObject::connect(group, &QButtonGroup::buttonToggled, group, [key](QAbstractButton *button, bool on) {
        if (on)
            AppSettings::defaults().setString(key, button->property("rawValue").toString());
    });
}
} // namespace

// Returns the box for the caller to place and hands the group back through the last parameter, so
// that it can be connected later; the box owns the group. If current matches none of the options,
// no segment is checked.
QWidget *AppearancePane::segmented(const QString &key, const QList<QPair<QString, QString>> &options,
                                   const QString &current, QButtonGroup **group)
{
    auto *box = new QWidget(this);
    box->setObjectName(key);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The chosen segment in the selection colour, so it stands out plainly
    // from the others (the style's own checked look barely differs).
    const QPalette colours = palette();
    const QColor line = colours.color(QPalette::WindowText);
    // Each arg() call fills the lowest place markers still left, so the order of the calls has to
    // follow the numbers: %1 and %2 first, then %3 to %5 for the line colour, %6 and %7, and last
    // %8 to %10. The colours are split into red, green and blue where an opacity is added, because
    // name() gives just the #rrggbb form. Black text, for example, makes the border rgba(0, 0, 0,
    // 0.25).
    box->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid rgba(%3, %4, %5, 0.25);"
                       " padding: 3px 10px; }"
                       "QPushButton:checked { background-color: %6; color: %7; border-color: %6; }"
                       "QPushButton:disabled { color: rgba(%3, %4, %5, 0.35); }"
                       "QPushButton:checked:disabled { background-color: rgba(%8, %9, %10, 0.35); color: %7; }")
            .arg(colours.color(QPalette::Button).name(), colours.color(QPalette::ButtonText).name())
            .arg(line.red())
            .arg(line.green())
            .arg(line.blue())
            .arg(colours.color(QPalette::Highlight).name(), colours.color(QPalette::HighlightedText).name())
            .arg(colours.color(QPalette::Highlight).red())
            .arg(colours.color(QPalette::Highlight).green())
            .arg(colours.color(QPalette::Highlight).blue()));
    *group = new QButtonGroup(box);
    (*group)->setExclusive(true);
    for (const auto &[raw, textKey] : options) {
        auto *button = new QPushButton(localized(textKey), box);
        // The name joins key and raw value, so the lite segment's name ends in "=lite" and a
        // single option can be found by name.
        button->setObjectName(key + QLatin1Char('=') + raw);
        button->setProperty("rawValue", raw);
        button->setCheckable(true);
        button->setChecked(raw == current);
        button->setMinimumWidth(80);
        (*group)->addButton(button);
        row->addWidget(button);
    }
    return box;
}

AppearancePane::AppearancePane(QWidget *parent) : QWidget(parent)
{
    using Key = AppSettings::Key;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    // Interface mode.
    auto *mode = new FormSection(localized(QStringLiteral("settings.appearance.uiMode.header")), this);
    auto *modeRow = new QHBoxLayout;
    modeRow->addWidget(makeLabel(localized(QStringLiteral("settings.appearance.uiMode")), 13));
    modeRow->addStretch(1);
    QButtonGroup *modeGroup = nullptr;
    modeRow->addWidget(segmented(QString::fromLatin1(Key::mainUIMode),
                                 {{QStringLiteral("classic"), QStringLiteral("interface.mode.classic")},
                                  {QStringLiteral("lite"), QStringLiteral("interface.mode.lite")}},
                                 rawValue(AppSettings::mainUIMode()), &modeGroup));
    mode->addLayout(modeRow);
    mode->addWidget(makeHint(QStringLiteral("settings.appearance.uiMode.restartHint"), {}, this));
    layout->addWidget(mode);

    // Window style.
    auto *style = new FormSection(localized(QStringLiteral("settings.appearance.style")), this);
    auto *styleGroup = new QButtonGroup(style);
    // The order here is the order on screen. The third style joins only where the system supports
    // it.
    QList<AppearanceStyle> offered{AppearanceStyle::none, AppearanceStyle::frostedGlass};
    if (platform::systemSupportsLiquidGlass())
        offered << AppearanceStyle::liquidGlass;
    const AppearanceStyle stored = AppSettings::appearanceStyle();
    for (AppearanceStyle option : offered) {
        auto *radio = new QRadioButton(localized(QStringLiteral("appearance.") + rawValue(option)), style);
        radio->setObjectName(QString::fromLatin1(Key::appearanceStyle) + QLatin1Char('=') + rawValue(option));
        radio->setProperty("rawValue", rawValue(option));
        QFont font = radio->font();
        font.setPixelSize(13);
        radio->setFont(font);
        styleGroup->addButton(radio);
        // A stored style that is not among those offered leaves all the radio buttons off, and the
        // setting stays as it is until the user picks one.
        radio->setChecked(option == stored);
        style->addWidget(radio);
    }
    style->addWidget(makeHint(QStringLiteral("settings.appearance.hint"), {}, this));
    layout->addWidget(style);

    // Output colours.
    auto *colours = new FormSection(localized(QStringLiteral("settings.output.colors.header")), this);
    colorsEnabled_ = makeToggle(QStringLiteral("settings.output.colors.enabled"), this);
    colorsEnabled_->setObjectName(QString::fromLatin1(Key::colorsEnabled));
    colorsEnabled_->setChecked(AppSettings::colorsEnabled());
    colours->addWidget(colorsEnabled_);
    auto *schemeRow = new QHBoxLayout;
    schemeRow->addWidget(makeLabel(localized(QStringLiteral("settings.output.colors.scheme")), 13));
    schemeRow->addStretch(1);
    QButtonGroup *schemeGroup = nullptr;
    schemePicker_ = segmented(QString::fromLatin1(Key::colorScheme),
                              {{QStringLiteral("auto"), QStringLiteral("output.colors.scheme.auto")},
                               {QStringLiteral("dark"), QStringLiteral("output.colors.scheme.dark")},
                               {QStringLiteral("light"), QStringLiteral("output.colors.scheme.light")}},
                              AppSettings::rawValue(AppSettings::colorScheme()), &schemeGroup);
    // Sets the state for the first display; the toggled handler below is connected later and sees
    // only changes made after that.
    schemePicker_->setEnabled(colorsEnabled_->isChecked());
    schemeRow->addWidget(schemePicker_);
    colours->addLayout(schemeRow);
    layout->addWidget(colours);

    // Error explanations.
    auto *errors = new FormSection({}, this);
    auto *explain = makeToggle(QStringLiteral("settings.output.explainErrors"), this);
    explain->setObjectName(QString::fromLatin1(Key::explainErrors));
    explain->setChecked(AppSettings::explainErrors());
    errors->addWidget(explain);
    errors->addWidget(makeHint(QStringLiteral("settings.output.explainErrors.hint"), {}, this));
    layout->addWidget(errors);
    layout->addStretch(1);

    // Connected after filling: showing the pane writes nothing.
    writeOnClick(modeGroup, QString::fromLatin1(Key::mainUIMode));
    writeOnClick(styleGroup, QString::fromLatin1(Key::appearanceStyle));
    writeOnClick(schemeGroup, QString::fromLatin1(Key::colorScheme));
    // Disabling the picker's box disables the segments inside it but leaves their checked state
    // and the stored scheme alone, so the earlier choice is back when colours are turned on again.
    connect(colorsEnabled_, &QCheckBox::toggled, this, [this](bool on) {
        schemePicker_->setEnabled(on);
        AppSettings::defaults().setBool(QString::fromLatin1(AppSettings::Key::colorsEnabled), on);
    });
    connect(explain, &QCheckBox::toggled, this,
            [](bool on) { AppSettings::defaults().setBool(QString::fromLatin1(AppSettings::Key::explainErrors), on); });
}

} // namespace vazu::settings
