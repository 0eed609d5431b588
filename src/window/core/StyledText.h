#pragma once

#include "window/core/SGRState.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

namespace vazu {

// A stretch of StyledText::text read under one style, an index into
// StyledText::styles. Twelve bytes: coloured output has a run every few
// words, and a text holds fewer than 2^31 UTF-16 units.
struct StyledRun {
    qint32 start = 0;
    qint32 length = 0;
    qint32 styleIndex = 0;

    friend bool operator==(const StyledRun &, const StyledRun &) = default;
};

// Output text with its escape sequences taken out, and the styles they set.
//
// `text` is ANSIParser::stripANSI of the input with its carriage returns
// applied as a terminal shows them, so it holds no "\r". When `colored` is
// true, `runs` cover `text` from start to end, in order, without gaps, and
// two neighbouring runs never share a style. `styles` holds each style that
// a run uses once. When colours are off, `colored` is false and `runs` and
// `styles` are empty: the whole text is shown in the output font and the
// label colour.
//
// Nothing here depends on a scheme or a font: ANSIFormatter turns a
// StyledText into Qt text formats for the scheme in effect when it is shown.
struct StyledText {
    QString text;
    QList<StyledRun> runs;
    QList<SGRState> styles;
    bool colored = true;

    bool isEmpty() const { return text.isEmpty(); }
    const SGRState &style(const StyledRun &run) const { return styles.at(run.styleIndex); }
    QStringView textOf(const StyledRun &run) const { return QStringView(text).sliced(run.start, run.length); }
    friend bool operator==(const StyledText &, const StyledText &) = default;
};

} // namespace vazu

Q_DECLARE_METATYPE(vazu::StyledText)
