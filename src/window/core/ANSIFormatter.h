#pragma once

#include "window/core/ANSIColor.h"
#include "window/core/ColorScheme.h"
#include "window/core/SGRState.h"
#include "window/core/StyledText.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QTextCharFormat>
#include <QTextLayout>

class QTextDocument;

namespace vazu {

// Turns parsed output (StyledText) into Qt text formats: the palettes of the
// dark and light schemes, the 256-colour table, the output font, and one
// QTextCharFormat per run.
//
//     StyledText styled = ANSIParser::parse(output);
//     ANSIFormatter::fillDocument(document, styled, ANSIFormatter::resolvedColorScheme());
//
// The output font is the system's fixed-pitch font at 13 pixels (bold: bold
// weight; italic: italic, regular weight; italic wins over bold). A run's
// text colour is its foreground (or the scheme's plain grey when none is
// set), at alpha 0.6 when dim; its background only when one is set; reverse
// video swaps them, using the scheme's default greys for what is unset.
// Colour-free output (StyledText::colored false) is shown in the output font
// and the palette's text colour.
//
// Direct and table colours are not clamped: a component above 255 or a grey
// level above 1 gives an extended-range QColor.
class ANSIFormatter {
public:
    ANSIFormatter() = delete;

    static constexpr int fontPixelSize = 13;

    // The scheme for the "vazu.output.colorScheme" setting: dark or light as
    // set; for "auto", judged from the application palette's window colour.
    static ColorScheme resolvedColorScheme();
    // Dark when the palette's window colour is darker than mid grey.
    static ColorScheme schemeForPalette(const QPalette &palette);

    static QColor standardColor(int index, bool bright, ColorScheme scheme);
    static QColor indexedColor(int index, ColorScheme scheme);
    static QColor color(const ANSIColor &color, ColorScheme scheme);
    // Text with no foreground set.
    static QColor plainTextColor(ColorScheme scheme);
    static QColor defaultForegroundColor(ColorScheme scheme);
    static QColor defaultBackgroundColor(ColorScheme scheme);
    // The palette's text colour (the application's, when there is one).
    static QColor labelColor();

    static QFont outputFont();
    static QFont boldFont();
    static QFont italicFont();

    static QTextCharFormat charFormat(const SGRState &style, ColorScheme scheme);
    static QTextCharFormat plainFormat();

    // One range per run (or one plain range for colour-free text).
    static QList<QTextLayout::FormatRange> formatRanges(const StyledText &text, ColorScheme scheme);

    // Replaces the document's content with the styled text.
    static void fillDocument(QTextDocument &document, const StyledText &text, ColorScheme scheme);
};

} // namespace vazu
