#include "window/core/ANSIParser.h"

#include "stores/AppSettings.h"

#include <QChar>
#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace vazu {

namespace {

constexpr char16_t kEscape = 0x1b;

// Characters that join the character before them into one user-perceived
// character: a "m" or ";" followed by one of these is no longer a plain "m"
// or ";" and ends nothing.
bool extendsPrevious(char32_t c)
{
    if (c == 0x200d)
        return true;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// The code point at position i and its length in UTF-16 units.
char32_t codePointAt(QStringView s, qsizetype i, qsizetype &length)
{
    const char16_t c = s[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
        length = 2;
        return QChar::surrogateToUcs4(c, s[i + 1].unicode());
    }
    length = 1;
    return c;
}

inline bool extendsAt(QStringView s, qsizetype i)
{
    if (i >= s.size() || s.utf16()[i] < 0x300) // nothing below U+0300 joins
        return false;
    qsizetype length = 0;
    return extendsPrevious(codePointAt(s, i, length));
}

// The end of the parameter characters that start at i.
qsizetype parameterEnd(QStringView s, qsizetype i)
{
    const qsizetype n = s.size();
    while (i < n) {
        const char16_t c = s[i].unicode();
        if (c == u';') {
            if (extendsAt(s, i + 1))
                return i; // ";" with a mark on it is another character
            ++i;
            continue;
        }
        if (c >= u'0' && c <= u'9') {
            ++i;
            while (extendsAt(s, i)) { // marks on a digit belong to it
                qsizetype markLength = 0;
                codePointAt(s, i, markLength);
                i += markLength;
            }
            continue;
        }
        if (c < 0x80)
            return i;
        qsizetype length = 0;
        const char32_t cp = codePointAt(s, i, length);
        if (!QChar::isNumber(cp))
            return i;
        i += length;
        // Marks on a numeric character belong to it.
        while (extendsAt(s, i)) {
            qsizetype markLength = 0;
            codePointAt(s, i, markLength);
            i += markLength;
        }
    }
    return i;
}

// Walks the text once: ordinary text goes to sink.text, every SGR sequence's
// parameters to sink.sgr.
template <typename Sink>
void scan(QStringView s, Sink &sink)
{
    const qsizetype n = s.size();
    const char16_t *data = s.utf16();
    qsizetype i = 0;
    while (i < n) {
        // Segments between escapes are short in coloured output: a plain
        // loop beats a vectorised search's set-up.
        qsizetype escape = i;
        while (escape < n && data[escape] != kEscape)
            ++escape;
        if (escape == n)
            escape = -1;
        if (escape < 0) {
            sink.text(s.sliced(i));
            return;
        }
        if (escape > i)
            sink.text(s.sliced(i, escape - i));
        if (escape + 1 >= n)
            return; // an ESC at the very end disappears
        if (s[escape + 1].unicode() != u'[' || extendsAt(s, escape + 2)) {
            i = escape + 1; // only the ESC goes
            continue;
        }
        const qsizetype end = parameterEnd(s, escape + 2);
        if (end < n && s[end].unicode() == u'm' && !extendsAt(s, end + 1)) {
            sink.sgr(s.sliced(escape + 2, end - escape - 2));
            i = end + 1;
        } else {
            i = escape + 1; // "[" and what follows stay as text
        }
    }
}

struct PlainSink {
    QString out;
    void text(QStringView v) { out.append(v); }
    void sgr(QStringView) {}
};

struct StyledSink {
    StyledText out;
    SGRState state;
    int stateIndex = -1; // state's place in out.styles, -1 while unknown
    QHash<SGRState, int> indexOf;
    QVarLengthArray<std::uint64_t, 9> fingerprints;

    static std::uint64_t colorBits(const std::optional<ANSIColor> &c)
    {
        if (!c)
            return 0;
        const std::uint64_t kind = (std::uint64_t(c->kind) + 1) | (std::uint64_t(c->bright) << 3);
        return kind ^ (std::uint64_t(std::uint32_t(c->value0)) << 4) ^ (std::uint64_t(std::uint32_t(c->value1)) << 20)
               ^ (std::uint64_t(std::uint32_t(c->value2)) << 36);
    }
    // Equal states have equal fingerprints (not the other way round).
    static std::uint64_t fingerprint(const SGRState &s)
    {
        const std::uint64_t flags = std::uint64_t(s.bold) | std::uint64_t(s.dim) << 1 | std::uint64_t(s.italic) << 2
                                    | std::uint64_t(s.underline) << 3 | std::uint64_t(s.reversed) << 4
                                    | std::uint64_t(s.strikethrough) << 5;
        return flags ^ colorBits(s.foreground) * 0x9E3779B97F4A7C15ull
               ^ colorBits(s.background) * 0xC2B2AE3D27D4EB4Full;
    }
    qsizetype pendingStart = 0;

    void text(QStringView v) { out.text.append(v); }
    void flush()
    {
        const qsizetype end = out.text.size();
        if (end == pendingStart)
            return;
        if (stateIndex < 0) {
            stateIndex = styleIndex();
            if (pendingTransition)
                pendingTransition->to = stateIndex;
        }
        pendingTransition = nullptr;
        if (!out.runs.isEmpty() && out.runs.constLast().styleIndex == stateIndex)
            out.runs.last().length += end - pendingStart;
        else
            out.runs.append(StyledRun{pendingStart, end - pendingStart, stateIndex});
        pendingStart = end;
    }
    // Output uses a handful of styles: a look along their fingerprints
    // finds them faster than hashing; many styles go through the table.
    int styleIndex()
    {
        constexpr qsizetype linearLimit = 8;
        if (out.styles.size() <= linearLimit) {
            const std::uint64_t print = fingerprint(state);
            for (qsizetype k = 0; k < out.styles.size(); ++k) {
                if (fingerprints[k] == print && out.styles[k] == state)
                    return int(k);
            }
            out.styles.append(state);
            fingerprints.append(print);
            if (out.styles.size() > linearLimit) {
                for (qsizetype k = 0; k < out.styles.size(); ++k)
                    indexOf.insert(out.styles[k], int(k));
            }
            return int(out.styles.size() - 1);
        }
        auto it = indexOf.constFind(state);
        if (it == indexOf.constEnd()) {
            it = indexOf.insert(state, int(out.styles.size()));
            out.styles.append(state);
        }
        return it.value();
    }
    // Output repeats its sequences: what a sequence does to a known style is
    // remembered, so a repeat costs a lookup instead of a parse.
    struct Transition {
        int from = -1;
        int to = -1; // -1 until text is read in the resulting style
        qsizetype length = -1;
        char16_t params[16];
        SGRState result;
    };
    std::array<Transition, 32> transitions;
    Transition *pendingTransition = nullptr;

    void sgr(QStringView params)
    {
        flush();
        if (stateIndex >= 0 && params.size() <= 16) {
            const char16_t *p = params.utf16();
            std::size_t h = std::size_t(stateIndex) * 31 + std::size_t(params.size());
            for (qsizetype k = 0; k < params.size(); ++k)
                h = h * 131 + p[k];
            Transition &t = transitions[h % transitions.size()];
            if (t.from == stateIndex && t.length == params.size() && std::equal(p, p + params.size(), t.params)) {
                state = t.result;
                stateIndex = t.to;
                pendingTransition = t.to < 0 ? &t : nullptr;
                return;
            }
            const int from = stateIndex;
            const SGRState before = state;
            ANSIParser::applySGR(params, state);
            t.from = from;
            t.length = params.size();
            std::copy(p, p + params.size(), t.params);
            t.result = state;
            t.to = state == before ? from : -1;
            stateIndex = t.to;
            pendingTransition = t.to < 0 ? &t : nullptr;
            return;
        }
        const SGRState before = state;
        ANSIParser::applySGR(params, state);
        if (!(state == before))
            stateIndex = -1;
        pendingTransition = nullptr;
    }
};

std::int32_t saturate(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Appends a run, joined to the last one when it has the same style.
void appendRun(QList<StyledRun> &runs, qsizetype start, qsizetype length, int style)
{
    if (length <= 0)
        return;
    if (!runs.isEmpty() && runs.constLast().styleIndex == style
        && runs.constLast().start + runs.constLast().length == start)
        runs.last().length += length;
    else
        runs.append(StyledRun{start, length, style});
}

// One line with carriage returns, as a terminal shows it: each "\r" goes back
// to the line's start and what follows overwrites the line from there, one
// character (code point) for one. `styleAt` gives the style of a position of
// the line in the input; the line's units come out in `shown` with their
// styles in `styles`.
template <typename StyleAt>
void overlayLine(QStringView line, const StyleAt &styleAt, QString &shown, std::vector<int> &styles)
{
    shown.clear();
    styles.clear();
    qsizetype cursor = 0;
    for (qsizetype k = 0; k < line.size();) {
        const QChar c = line[k];
        if (c == u'\r') {
            cursor = 0;
            ++k;
            continue;
        }
        const qsizetype length = c.isHighSurrogate() && k + 1 < line.size() && line[k + 1].isLowSurrogate() ? 2 : 1;
        const int style = styleAt(k);
        if (cursor >= shown.size()) {
            shown.append(line.sliced(k, length));
            styles.insert(styles.end(), size_t(length), style);
        } else {
            const qsizetype old =
                shown[cursor].isHighSurrogate() && cursor + 1 < shown.size() && shown[cursor + 1].isLowSurrogate() ? 2
                                                                                                                   : 1;
            if (old == length) {
                for (qsizetype u = 0; u < length; ++u) {
                    shown[cursor + u] = line[k + u];
                    styles[size_t(cursor + u)] = style;
                }
            } else {
                shown.replace(cursor, old, line.sliced(k, length).toString());
                styles.erase(styles.begin() + cursor, styles.begin() + cursor + old);
                styles.insert(styles.begin() + cursor, size_t(length), style);
            }
        }
        cursor += length;
        k += length;
    }
}

// Applies the carriage returns of the text (see overlayLine); a "\r" that
// ends its line changes nothing and goes. Styles no run uses any more go,
// the others keep their order.
void applyCarriageReturns(StyledText &styled)
{
    const QString &text = styled.text;
    const qsizetype first = text.indexOf(u'\r');
    if (first < 0)
        return;
    const bool colored = styled.colored;
    const QList<StyledRun> &runs = styled.runs;
    const qsizetype lineStart = first > 0 ? text.lastIndexOf(u'\n', first - 1) + 1 : 0;

    QString out = text.left(lineStart);
    out.reserve(text.size());
    QList<StyledRun> outRuns;
    qsizetype run = 0; // the run at the position being read
    if (colored) {
        while (run < runs.size() && runs[run].start + runs[run].length <= lineStart) {
            outRuns.append(runs[run]);
            ++run;
        }
        if (run < runs.size() && runs[run].start < lineStart)
            outRuns.append(StyledRun{runs[run].start, lineStart - runs[run].start, runs[run].styleIndex});
    }
    const auto styleAt = [&](qsizetype position) {
        if (!colored)
            return 0;
        while (run < runs.size() && runs[run].start + runs[run].length <= position)
            ++run;
        return run < runs.size() ? runs[run].styleIndex : 0;
    };
    QString shown;
    std::vector<int> shownStyles;
    for (qsizetype start = lineStart; start < text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        const qsizetype lineEnd = end < 0 ? text.size() : end;
        const QStringView line = QStringView(text).sliced(start, lineEnd - start);
        if (!line.contains(u'\r')) {
            // Through the line break, as it is.
            const qsizetype through = end < 0 ? lineEnd : lineEnd + 1;
            const qsizetype at = out.size();
            out.append(QStringView(text).sliced(start, through - start));
            for (qsizetype k = start; colored && k < through;) {
                const int style = styleAt(k);
                const qsizetype to = std::min(through, runs[run].start + runs[run].length);
                appendRun(outRuns, at + k - start, to - k, style);
                k = to;
            }
            start = through;
            continue;
        }
        overlayLine(
            line, [&](qsizetype k) { return styleAt(start + k); }, shown, shownStyles);
        const qsizetype at = out.size();
        out.append(shown);
        for (qsizetype k = 0; colored && k < shown.size(); ++k)
            appendRun(outRuns, at + k, 1, shownStyles[size_t(k)]);
        if (end >= 0) {
            const int style = styleAt(end);
            out.append(u'\n');
            if (colored)
                appendRun(outRuns, out.size() - 1, 1, style);
            start = end + 1;
        } else {
            start = lineEnd;
        }
    }
    styled.text = std::move(out);
    if (!colored)
        return;
    // Only the styles the runs still use, in their order.
    QList<int> newIndex(styled.styles.size(), -1);
    for (const StyledRun &r : outRuns)
        newIndex[r.styleIndex] = 0;
    QList<SGRState> usedStyles;
    for (qsizetype k = 0; k < styled.styles.size(); ++k) {
        if (newIndex[k] == 0) {
            newIndex[k] = int(usedStyles.size());
            usedStyles.append(styled.styles[k]);
        }
    }
    QList<StyledRun> merged;
    merged.reserve(outRuns.size());
    for (const StyledRun &r : outRuns)
        appendRun(merged, r.start, r.length, newIndex[r.styleIndex]);
    styled.runs = std::move(merged);
    styled.styles = std::move(usedStyles);
}

} // namespace

StyledText ANSIParser::parse(const QString &text)
{
    return parse(text, AppSettings::colorsEnabled());
}

StyledText ANSIParser::parse(QStringView text, bool colorsEnabled)
{
    if (!colorsEnabled) {
        StyledText plain;
        plain.text = stripANSI(text);
        plain.colored = false;
        applyCarriageReturns(plain);
        return plain;
    }
    StyledSink sink;
    sink.out.text.reserve(text.size());
    scan(text, sink);
    sink.flush();
    applyCarriageReturns(sink.out);
    return std::move(sink.out);
}

QString ANSIParser::stripANSI(QStringView text)
{
    PlainSink sink;
    sink.out.reserve(text.size());
    scan(text, sink);
    return std::move(sink.out);
}

void ANSIParser::applySGR(QStringView params, SGRState &state)
{
    QVarLengthArray<std::int64_t, 16> codes;
    if (params.isEmpty()) {
        codes.append(0);
    } else {
        // One pass: digits accumulate, ";" ends a piece; a piece with any
        // other character, or too long a number, is 0.
        const char16_t *data = params.utf16();
        const qsizetype size = params.size();
        std::int64_t value = 0;
        bool valid = true;
        for (qsizetype k = 0; k <= size; ++k) {
            if (k == size || data[k] == u';') {
                codes.append(valid ? value : 0);
                value = 0;
                valid = true;
                continue;
            }
            const char16_t c = data[k];
            if (!valid)
                continue;
            if (c < u'0' || c > u'9') {
                valid = false;
                continue;
            }
            const int digit = c - u'0';
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                valid = false;
            else
                value = value * 10 + digit;
        }
    }

    const qsizetype n = codes.size();
    qsizetype i = 0;
    while (i < n) {
        const std::int64_t code = codes[i];
        if (code == 38 || code == 48) {
            std::optional<ANSIColor> color;
            qsizetype next = i + 1;
            if (i + 1 < n) {
                const std::int64_t mode = codes[i + 1];
                if (mode == 2 && i + 4 < n) {
                    color = ANSIColor::rgb(saturate(codes[i + 2]), saturate(codes[i + 3]), saturate(codes[i + 4]));
                    next = i + 5;
                } else if (mode == 5 && i + 2 < n) {
                    color = ANSIColor::indexed(saturate(codes[i + 2]));
                    next = i + 3;
                } else if (i + 3 < n) {
                    color = ANSIColor::rgb(saturate(mode), saturate(codes[i + 2]), saturate(codes[i + 3]));
                    next = i + 4;
                }
            }
            if (color)
                (code == 38 ? state.foreground : state.background) = color;
            i = next;
            continue;
        }
        switch (code) {
        case 0:
            state = SGRState{};
            break;
        case 1:
            state.bold = true;
            break;
        case 2:
            state.dim = true;
            break;
        case 3:
            state.italic = true;
            break;
        case 4:
            state.underline = true;
            break;
        case 7:
            state.reversed = true;
            break;
        case 9:
            state.strikethrough = true;
            break;
        case 21:
        case 22:
            state.bold = false;
            state.dim = false;
            break;
        case 23:
            state.italic = false;
            break;
        case 24:
            state.underline = false;
            break;
        case 27:
            state.reversed = false;
            break;
        case 29:
            state.strikethrough = false;
            break;
        case 39:
            state.foreground.reset();
            break;
        case 49:
            state.background.reset();
            break;
        default:
            if (code >= 30 && code <= 37)
                state.foreground = ANSIColor::standard(static_cast<std::int32_t>(code - 30), false);
            else if (code >= 40 && code <= 47)
                state.background = ANSIColor::standard(static_cast<std::int32_t>(code - 40), false);
            else if (code >= 90 && code <= 97)
                state.foreground = ANSIColor::standard(static_cast<std::int32_t>(code - 90), true);
            else if (code >= 100 && code <= 107)
                state.background = ANSIColor::standard(static_cast<std::int32_t>(code - 100), true);
            break;
        }
        ++i;
    }
}

} // namespace vazu
