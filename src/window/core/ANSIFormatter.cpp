/*
 * Maps parsed terminal styles to Qt colours, fonts and character formats without keeping state of
 * its own. A style passes through charFormat, which settles reverse video, picks the font and
 * resolves its colours through color, and from there the palettes, the 256-colour table or the
 * scheme's greys. formatRanges and fillDocument build one format per style and then apply it to
 * the runs by index, the first for a text layout, the second for a document. The scheme is passed
 * in by the caller, so a change of scheme needs the formats built again.
 */
#include "window/core/ANSIFormatter.h"

#include "stores/AppSettings.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>

namespace vazu {

namespace {

// Components run from 0 to 1. Plain floats let the tables be constexpr; a QColor is made at
// look-up.
struct RGB {
    float r, g, b;
};
using Palette = std::array<RGB, 8>;

// black, red, green, yellow, blue, magenta, cyan, white
constexpr Palette darkPalette{{{0.35f, 0.35f, 0.35f},
                               {0.95f, 0.35f, 0.35f},
                               {0.4f, 0.85f, 0.4f},
                               {0.95f, 0.8f, 0.35f},
                               {0.4f, 0.65f, 0.95f},
                               {0.85f, 0.5f, 0.9f},
                               {0.4f, 0.85f, 0.9f},
                               {0.85f, 0.85f, 0.85f}}};
constexpr Palette darkBrightPalette{{{0.55f, 0.55f, 0.55f},
                                     {1.0f, 0.5f, 0.5f},
                                     {0.55f, 1.0f, 0.55f},
                                     {1.0f, 0.95f, 0.55f},
                                     {0.55f, 0.8f, 1.0f},
                                     {0.95f, 0.7f, 1.0f},
                                     {0.55f, 1.0f, 1.0f},
                                     {1.0f, 1.0f, 1.0f}}};
constexpr Palette lightPalette{{{0.15f, 0.15f, 0.15f},
                                {0.75f, 0.15f, 0.15f},
                                {0.15f, 0.55f, 0.15f},
                                {0.65f, 0.5f, 0.05f},
                                {0.15f, 0.35f, 0.75f},
                                {0.6f, 0.2f, 0.65f},
                                {0.1f, 0.5f, 0.55f},
                                {0.55f, 0.55f, 0.55f}}};
// The last entry, bright white, is nearly black here: at 0.1 it stands out from the light scheme's
// 0.98 background, where real white would vanish.
constexpr Palette lightBrightPalette{{{0.4f, 0.4f, 0.4f},
                                      {0.9f, 0.25f, 0.25f},
                                      {0.2f, 0.7f, 0.2f},
                                      {0.8f, 0.65f, 0.1f},
                                      {0.25f, 0.5f, 0.9f},
                                      {0.75f, 0.35f, 0.8f},
                                      {0.15f, 0.65f, 0.7f},
                                      {0.1f, 0.1f, 0.1f}}};

const Palette &paletteFor(ColorScheme scheme, bool bright)
{
    if (scheme == ColorScheme::dark)
        return bright ? darkBrightPalette : darkPalette;
    return bright ? lightBrightPalette : lightPalette;
}

QColor grey(float level)
{
    return QColor::fromRgbF(level, level, level, 1.0f);
}

} // namespace

ColorScheme ANSIFormatter::resolvedColorScheme()
{
    switch (AppSettings::colorScheme()) {
    case AppSettings::OutputColorScheme::dark:
        return ColorScheme::dark;
    case AppSettings::OutputColorScheme::light:
        return ColorScheme::light;
    case AppSettings::OutputColorScheme::automatic:
        break;
    }
    // A process with only a QCoreApplication, such as a command-line test, has no application
    // palette to judge by and gets the light scheme.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return schemeForPalette(QGuiApplication::palette());
    return ColorScheme::light;
}

ColorScheme ANSIFormatter::schemeForPalette(const QPalette &palette)
{
    // A lightness of exactly 0.5 counts as light.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark
                                                                                : ColorScheme::light;
}

QColor ANSIFormatter::standardColor(int index, bool bright, ColorScheme scheme)
{
    // Clamping keeps the array access in range: index 9 reads entry 7 and -1 reads entry 0.
    const RGB c = paletteFor(scheme, bright)[static_cast<std::size_t>(std::clamp(index, 0, 7))];
    return QColor::fromRgbF(c.r, c.g, c.b, 1.0f);
}

QColor ANSIFormatter::indexedColor(int index, ColorScheme scheme)
{
    // A negative index has no place in the table and gets the palette's text colour, which does
    // not depend on the scheme.
    if (index < 0)
        return labelColor();
    if (index < 8)
        return standardColor(index, false, scheme);
    if (index < 16)
        return standardColor(index - 8, true, scheme);
    // Indices 16 to 231 form a 6 by 6 by 6 cube with red changing slowest. For 196, k is 180: red
    // 180 / 36 = 5, green 30 % 6 = 0, blue 180 % 6 = 0, so full red. The steps are even fifths.
    if (index < 232) {
        const int k = index - 16;
        return QColor::fromRgbF(float(k / 36) / 5.0f, float((k / 6) % 6) / 5.0f, float(k % 6) / 5.0f, 1.0f);
    }
    // The grey ramp runs from black at 232 to white at 255, where 23 / 23 is 1.
    return grey(float(index - 232) / 23.0f);
}

QColor ANSIFormatter::color(const ANSIColor &c, ColorScheme scheme)
{
    switch (c.kind) {
    case ANSIColor::Kind::standard:
        return standardColor(c.index(), c.bright, scheme);
    case ANSIColor::Kind::indexed:
        return indexedColor(c.index(), scheme);
    case ANSIColor::Kind::rgb:
        return QColor::fromRgbF(float(c.red()) / 255.0f, float(c.green()) / 255.0f, float(c.blue()) / 255.0f, 1.0f);
    case ANSIColor::Kind::defaultForeground:
        return defaultForegroundColor(scheme);
    case ANSIColor::Kind::defaultBackground:
        return defaultBackgroundColor(scheme);
    }
    // Reached only if kind holds a value outside the enumerators, since each of them returns
    // above.
    return plainTextColor(scheme);
}

QColor ANSIFormatter::plainTextColor(ColorScheme scheme)
{
    return grey(scheme == ColorScheme::dark ? 0.92f : 0.12f);
}

QColor ANSIFormatter::defaultForegroundColor(ColorScheme scheme)
{
    return grey(scheme == ColorScheme::dark ? 0.92f : 0.12f);
}

QColor ANSIFormatter::defaultBackgroundColor(ColorScheme scheme)
{
    return grey(scheme == ColorScheme::dark ? 0.08f : 0.98f);
}

QColor ANSIFormatter::labelColor()
{
    // The application palette exists only with a GUI application; otherwise a default-constructed
    // palette supplies the colour.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
    return QPalette().color(QPalette::Active, QPalette::WindowText);
}

QFont ANSIFormatter::outputFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    // Sized in pixels, so the text does not grow or shrink with the screen's dots per inch. The
    // bold and italic fonts start from this one and share its size.
    font.setPixelSize(fontPixelSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

QFont ANSIFormatter::boldFont()
{
    QFont font = outputFont();
    font.setWeight(QFont::Bold);
    return font;
}

QFont ANSIFormatter::italicFont()
{
    QFont font = outputFont();
    font.setItalic(true);
    return font;
}

QTextCharFormat ANSIFormatter::charFormat(const SGRState &style, ColorScheme scheme)
{
    std::optional<ANSIColor> fg = style.foreground;
    std::optional<ANSIColor> bg = style.background;
    // An unset side must become an explicit default colour before the swap, or reversing unstyled
    // text would change nothing. In the dark scheme such text comes out as 0.08 grey on 0.92 grey.
    if (style.reversed) {
        fg = style.background ? style.background : ANSIColor::defaultBackground();
        bg = style.foreground ? style.foreground : ANSIColor::defaultForeground();
    }

    QTextCharFormat format;
    format.setFont(style.italic ? italicFont() : style.bold ? boldFont() : outputFont());
    QColor text = fg ? color(*fg, scheme) : plainTextColor(scheme);
    // Applied after the swap, so dim fades whichever colour ended up as the text and leaves the
    // background at full strength.
    if (style.dim)
        text.setAlphaF(0.6f);
    format.setForeground(text);
    // With no background set the property stays absent, and whatever the view paints behind the
    // text shows through.
    if (bg)
        format.setBackground(color(*bg, scheme));
    if (style.underline)
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    if (style.strikethrough)
        format.setFontStrikeOut(true);
    return format;
}

QTextCharFormat ANSIFormatter::plainFormat()
{
    QTextCharFormat format;
    format.setFont(outputFont());
    format.setForeground(labelColor());
    return format;
}

QList<QTextLayout::FormatRange> ANSIFormatter::formatRanges(const StyledText &text, ColorScheme scheme)
{
    QList<QTextLayout::FormatRange> ranges;
    if (text.text.isEmpty())
        return ranges;
    // Colour-free text need not carry runs or styles, so one range covers it all, and the scheme
    // plays no part.
    if (!text.colored) {
        ranges.append(QTextLayout::FormatRange{0, int(text.text.size()), plainFormat()});
        return ranges;
    }
    // Formats are built once per style, in the order of text.styles, so that a run's styleIndex
    // finds its own. Many runs can share a style without the fonts and colours being worked out
    // again.
    QList<QTextCharFormat> formats;
    formats.reserve(text.styles.size());
    for (const SGRState &style : text.styles)
        formats.append(charFormat(style, scheme));
    ranges.reserve(text.runs.size());
    // Start and length count UTF-16 units of text.text, the same units QTextLayout uses, so they
    // pass over unchanged.
    for (const StyledRun &run : text.runs)
        ranges.append(QTextLayout::FormatRange{int(run.start), int(run.length), formats.at(run.styleIndex)});
    return ranges;
}

void ANSIFormatter::fillDocument(QTextDocument &document, const StyledText &text, ColorScheme scheme)
{
    document.clear();
    QTextCursor cursor(&document);
    // One edit block groups the insertions, so the document reports a single change at the end
    // instead of one for each run. It must be closed by endEditBlock below.
    cursor.beginEditBlock();
    if (!text.colored) {
        cursor.insertText(text.text, plainFormat());
    } else {
        QList<QTextCharFormat> formats;
        formats.reserve(text.styles.size());
        for (const SGRState &style : text.styles)
            formats.append(charFormat(style, scheme));
        // Only text covered by a run is inserted, in run order. The runs must therefore be
        // ordered, free of gaps and within the text, as sliced and at require valid positions.
        for (const StyledRun &run : text.runs)
            cursor.insertText(text.text.sliced(run.start, run.length), formats.at(run.styleIndex));
    }
    cursor.endEditBlock();
}

} // namespace vazu
