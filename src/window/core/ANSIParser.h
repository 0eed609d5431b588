#pragma once

#include "window/core/SGRState.h"
#include "window/core/StyledText.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace vazu {

// Reads command output that carries SGR escape sequences (ESC "[" params
// "m") into plain text plus styled runs.
//
//     StyledText shown = ANSIParser::parse(output);          // follows the colours setting
//     StyledText same  = ANSIParser::parse(output, true);    // colours on
//     QString plain    = ANSIParser::stripANSI(output);      // for error checks
//
// The scanner, shared by parse and stripANSI:
// - ESC "[" followed by parameter characters (digits, any other Unicode
//   numeric character, ";") and "m" is an SGR sequence and is removed whole;
// - any other ESC "[" loses only its ESC: "[", the parameters and the
//   character that ended them stay in the text (ESC[2K shows "[2K");
// - an ESC followed by anything else, or at the very end, is dropped.
// parse then shows carriage returns as a terminal does: a "\r" goes back to
// the start of its line and what follows overwrites the line from there,
// one character (code point) for one, in its own style; the "\r" itself
// goes. So parse(x).text == stripANSI(x) for every x without a "\r";
// stripANSI keeps every character, for the error checks.
//
// SGR codes: 0 reset, 1 bold, 2 dim, 3 italic, 4 underline, 7 reverse,
// 9 strike-through, 21/22 bold and dim off, 23, 24, 27, 29 off, 30-37 /
// 90-97 and 40-47 / 100-107
// palette colours, 39/49 default, 38/48 extended colours (5;n indexed,
// 2;r;g;b direct, and three bare numbers r;g;b). An empty parameter list and
// an empty piece are 0; a piece that is not a plain decimal number (for
// instance non-ASCII digits) is 0.
//
// Pure functions over their arguments (besides the settings read by the
// one-argument parse); safe from any thread.
class ANSIParser {
public:
    ANSIParser() = delete;

    // Colours on when the "vazu.output.colorsEnabled" setting says so. A
    // text without escapes and carriage returns is shared, not copied.
    static StyledText parse(const QString &text);
    static StyledText parse(QStringView text, bool colorsEnabled);

    // The same parse of output still in UTF-8 bytes, read before any
    // conversion: parseUtf8(b, c) == parse(QString::fromUtf8(b), c).
    static StyledText parseUtf8(QByteArrayView bytes, bool colorsEnabled);

    static QString stripANSI(QStringView text);

    // Applies one SGR parameter list (the text between "[" and "m").
    static void applySGR(QStringView params, SGRState &state);
};

} // namespace vazu
