#include "window/core/ANSIParser.h"

#include "stores/AppSettings.h"

#include <QChar>
#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
    const char16_t *data = s.utf16();
#ifdef __SSE2__
    // Sixteen units at a time: ASCII digits and ";" (units from 0x8000
    // compare as negative, so never as digits). What ends them must not join
    // the last of them (nothing below U+0300 does); if it may, the careful
    // loop below reads them again.
    if (i + 16 <= n) {
        const auto pieces = [](const char16_t *at) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            const __m128i digit = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16('0' - 1)),
                                                _mm_cmplt_epi16(units, _mm_set1_epi16('9' + 1)));
            return _mm_or_si128(digit, _mm_cmpeq_epi16(units, _mm_set1_epi16(';')));
        };
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(pieces(data + i), pieces(data + i + 8))));
        const unsigned other = ~mask & 0xffffu;
        if (other != 0) {
            const qsizetype end = i + __builtin_ctz(other);
            if (data[end] < 0x80)
                return end;
            if (data[end] < 0x300)
                i = end; // perhaps a numeric character: read on with care
        }
    }
#endif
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

// How many ESC units or bytes the output has (a bound on its sequences, so
// on its runs) and whether it has a carriage return, in one pass.
struct Census {
    qsizetype escapes = 0;
    bool carriageReturn = false;
};

Census census(QStringView s)
{
    const char16_t *data = s.utf16();
    const qsizetype n = s.size();
    Census found;
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i escapes = _mm_set1_epi16(kEscape);
    const __m128i returns = _mm_set1_epi16(u'\r');
    __m128i anyReturn = _mm_setzero_si128();
    while (i + 8 <= n) {
        // 16-bit counters, each ESC adding one (a match is -1), summed
        // before any can overflow.
        __m128i counts = _mm_setzero_si128();
        for (int round = 0; round < 32767 && i + 8 <= n; ++round, i += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            counts = _mm_sub_epi16(counts, _mm_cmpeq_epi16(units, escapes));
            anyReturn = _mm_or_si128(anyReturn, _mm_cmpeq_epi16(units, returns));
        }
        alignas(16) std::uint16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), counts);
        for (const std::uint16_t lane : lanes)
            found.escapes += lane;
    }
    found.carriageReturn = _mm_movemask_epi8(anyReturn) != 0;
#endif
    for (; i < n; ++i) {
        found.escapes += data[i] == kEscape;
        found.carriageReturn = found.carriageReturn || data[i] == u'\r';
    }
    return found;
}

// The first ESC from `from` on, or the text's size.
qsizetype escapeFrom(QStringView s, qsizetype from)
{
    const qsizetype n = s.size();
    const char16_t *data = s.utf16();
    qsizetype escape = from;
#ifdef __SSE2__
    // Segments between escapes are short in coloured output: eight units at
    // a time, with no call to set up.
    const __m128i escapes = _mm_set1_epi16(kEscape);
    while (escape + 8 <= n) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + escape));
        const unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(units, escapes)));
        if (found != 0)
            return escape + __builtin_ctz(found) / 2;
        escape += 8;
    }
#endif
    while (escape < n && data[escape] != kEscape)
        ++escape;
    return escape;
}

// Walks the text once: ordinary text goes to sink.text, every SGR sequence's
// parameters to sink.sgr, or to sink.sgrAscii when they are fewer than 16
// ASCII digits and ";" (with the 16 units from their start packed into
// bytes).
template <typename Sink>
void scan(QStringView s, Sink &sink)
{
    const qsizetype n = s.size();
    const char16_t *data = s.utf16();
    qsizetype i = 0;
    qsizetype escape = escapeFrom(s, 0);
    while (true) {
        if (escape > i)
            sink.text(data + i, escape - i, data + n);
        if (escape + 1 >= n)
            return; // no ESC, or one at the very end, which disappears
        // A sequence holds no ESC: the next one is looked for from this one,
        // beside the reading of the sequence rather than after it.
        const qsizetype next = escapeFrom(s, escape + 1);
        i = escape + 1; // by default only the ESC goes
        if (data[escape + 1] == u'[') {
#ifdef __SSE2__
            // The common case: ASCII digits and ";" then "m", and after it a
            // unit below U+0300, which joins nothing: none of the careful
            // checks below can fail.
            const qsizetype from = escape + 2;
            if (from + 16 <= n) {
                const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + from));
                const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + from + 8));
                const auto pieces = [](__m128i units) {
                    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16('0' - 1)),
                                                        _mm_cmplt_epi16(units, _mm_set1_epi16('9' + 1)));
                    return _mm_or_si128(digit, _mm_cmpeq_epi16(units, _mm_set1_epi16(';')));
                };
                const unsigned mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(pieces(low), pieces(high))));
                const unsigned other = ~mask & 0xffffu;
                const qsizetype end = from + __builtin_ctz(other | 0x10000u);
                if (other != 0 && data[end] == u'm' && (end + 1 == n || data[end + 1] < 0x300)) {
                    sink.sgrAscii(_mm_packus_epi16(low, high), data + from, end - from);
                    i = end + 1;
                    escape = next;
                    continue;
                }
            }
#endif
            if (!extendsAt(s, escape + 2)) {
                const qsizetype end = parameterEnd(s, escape + 2);
                if (end < n && data[end] == u'm' && !extendsAt(s, end + 1)) {
                    sink.sgr(s.sliced(escape + 2, end - escape - 2));
                    i = end + 1;
                } // otherwise "[" and what follows stay as text
            }
        }
        escape = next;
    }
}

std::int32_t saturate(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

template <typename Char>
void applyCodes(const Char *data, qsizetype size, SGRState &state)
{
    QVarLengthArray<std::int64_t, 16> codes;
    if (size == 0) {
        codes.append(0);
    } else {
        // One pass: digits accumulate, ";" ends a piece; a piece with any
        // other character, or too long a number, is 0.
        std::int64_t value = 0;
        bool valid = true;
        for (qsizetype k = 0; k <= size; ++k) {
            if (k == size || data[k] == u';') {
                codes.append(valid ? value : 0);
                value = 0;
                valid = true;
                continue;
            }
            const Char c = data[k];
            if (!valid)
                continue;
            if (c < Char('0') || c > Char('9')) {
                valid = false;
                continue;
            }
            const int digit = int(c - Char('0'));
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

struct PlainSink {
    QString out;
    void text(const char16_t *from, qsizetype length, const char16_t *) { out.append(QStringView(from, length)); }
    void sgr(QStringView) {}
#ifdef __SSE2__
    void sgrAscii(__m128i, const char16_t *, qsizetype)
    {
    }
#endif
};

// The styled parse's state and output. Every style the sequences reach gets
// a state id once (the reset state is 0); a style gets its index in
// out.styles only when text is read in it, so `styles` lists the styles
// the runs use, in the order they are first used.
struct StyledSink {
    StyledText out;
    qsizetype position = 0; // the length of the text read so far

    StyledSink()
    {
        states.push_back(SGRState{});
        styleOfState.push_back(-1);
        fingerprints.push_back(fingerprint(SGRState{}));
    }

    // Where text() writes: room for the whole text, made by the caller and
    // truncated to `position` afterwards.
    char16_t *room = nullptr;

    // `length` units from `from`, which the source holds up to `sourceEnd`.
    void text(const char16_t *from, qsizetype length, const char16_t *sourceEnd)
    {
        char16_t *dst = room + position;
        qsizetype k = 0;
#ifdef __SSE2__
        // Eight units at a time. Units written past the length are written
        // over later: the text never runs ahead of the source read, so
        // neither do the eight.
        for (; k < length && from + k + 8 <= sourceEnd; k += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + k)));
#endif
        for (; k < length; ++k)
            dst[k] = from[k];
        position += length;
    }

    // Where runs are written: room for every run the text can have (one
    // more than it has sequences), made by the caller with reserveRuns.
    StyledRun *nextRun = nullptr;
    QArrayDataPointer<StyledRun> runRoom;

    void reserveRuns(qsizetype sequences)
    {
        // A run starts only at the start or after a sequence.
        runRoom = QArrayDataPointer<StyledRun>(QTypedArrayData<StyledRun>::allocate(sequences + 1));
        nextRun = runRoom.data();
    }

    // The text read since the last sequence goes under the current style.
    inline void flush()
    {
        if (position == pendingStart)
            return;
        int style = styleOfState[size_t(stateId)];
        if (style < 0) [[unlikely]]
            style = useStyle();
        if (style != openStyle) {
            // Runs cover the text without gaps: the open one ends here.
            if (openStyle >= 0)
                *nextRun++ = StyledRun{qint32(openStart), qint32(pendingStart - openStart), openStyle};
            openStart = pendingStart;
            openStyle = style;
        }
        pendingStart = position;
    }

    StyledText finish()
    {
        flush();
        if (openStyle >= 0)
            *nextRun++ = StyledRun{qint32(openStart), qint32(pendingStart - openStart), openStyle};
        openStyle = -1;
        // The runs were written into the room reserved for them.
        runRoom.size = nextRun - runRoom.data();
        out.runs = QList<StyledRun>(std::move(runRoom));
        return std::move(out);
    }

    void sgr(QStringView params)
    {
        const char16_t *p = params.utf16();
        const qsizetype size = params.size();
        flush();
        if (size <= kKeyBytes) {
            // Parameters of ASCII units are keyed as their bytes are.
            std::uint64_t words[2] = {0, 0};
            char16_t all = 0;
            for (qsizetype k = 0; k < size; ++k) {
                all |= p[k];
                words[k >> 3] |= std::uint64_t(p[k] & 0xff) << (8 * (k & 7));
            }
            if (all < 0x80) {
                applyKeyed(words[0], words[1], p, size);
                return;
            }
        }
        SGRState next = states[size_t(stateId)];
        applyCodes(p, size, next);
        stateId = stateIdOf(next);
    }

#ifdef __SSE2__
    // The `size` parameters at p, at most 16 ASCII units, also packed into
    // the first bytes of `packed`; whatever lies past them is ignored.
    inline void sgrAscii(__m128i packed, const char16_t *p, qsizetype size)
    {
        flush();
        alignas(16) static constexpr unsigned char kFirst[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                                 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        const __m128i kept =
            _mm_and_si128(packed, _mm_loadu_si128(reinterpret_cast<const __m128i *>(kFirst + 16 - size)));
        const std::uint64_t w0 = std::uint64_t(_mm_cvtsi128_si64(kept));
        const std::uint64_t w1 = std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(kept, kept)));
        applyKeyed(w0, w1, p, size);
    }
#endif

    // Parameters as bytes. `wide`: sixteen bytes may be read from p
    // whatever `size` is.
    inline void sgrBytes(const char *p, qsizetype size, bool wide)
    {
        flush();
        if (size > kKeyBytes) {
            SGRState next = states[size_t(stateId)];
            applyCodes(p, size, next);
            stateId = stateIdOf(next);
            return;
        }
        // The sequence's bytes as two words, zero past its end.
        std::uint64_t w0 = 0;
        std::uint64_t w1 = 0;
        if (wide) {
            std::memcpy(&w0, p, 8);
            std::memcpy(&w1, p + 8, 8);
            const unsigned bits = unsigned(size) * 8;
            if (bits < 64) {
                w0 &= (std::uint64_t(1) << bits) - 1; // bits is 0..56
                w1 = 0;
            } else if (bits < 128) {
                w1 &= bits == 64 ? 0 : (std::uint64_t(1) << (bits - 64)) - 1;
            }
        } else {
            char buffer[kKeyBytes] = {};
            std::memcpy(buffer, p, size_t(size));
            std::memcpy(&w0, buffer, 8);
            std::memcpy(&w1, buffer + 8, 8);
        }
        applyKeyed(w0, w1, p, size);
    }

private:
    // A sequence of at most kKeyBytes parameters, keyed by them as two words:
    // the next state from the table, or applied and remembered.
    template <typename Char>
    inline void applyKeyed(std::uint64_t w0, std::uint64_t w1, const Char *p, qsizetype size)
    {
        // The high bits of a multiplied hash spread common sequences; two
        // ways to a set, so that two pairs in one set do not keep replacing
        // each other. The sequence's own hash does not wait for the state
        // (the sequence before sets it): only an add mixes the state in, and
        // as 5 is odd, one sequence read in 128 states takes 128 sets.
        const std::uint64_t key = (w0 * 0x9E3779B97F4A7C15ull) ^ (w1 * 0xC2B2AE3D27D4EB4Full) ^ std::uint64_t(size);
        const std::uint64_t sequenceSet = (key * 0xFF51AFD7ED558CCDull) >> (64 - kTransitionBits);
        const std::uint64_t setIndex = (sequenceSet + std::uint64_t(std::uint32_t(stateId)) * 5) & kSetMask;
        Transition *set = &transitions[setIndex * 2];
        for (int way = 0; way < 2; ++way) {
            const Transition &t = set[way];
            if (t.from == stateId && t.w0 == w0 && t.w1 == w1 && t.length == size) {
                stateId = t.to;
                return;
            }
        }
        SGRState next = states[size_t(stateId)];
        applyCodes(p, size, next);
        const int to = stateIdOf(next);
        set[1] = set[0];
        set[0] = Transition{w0, w1, stateId, to, qint32(size)};
        stateId = to;
    }

    static constexpr qsizetype kKeyBytes = 16;
    static constexpr int kTransitionBits = 7; // sets of two
    static constexpr std::uint64_t kSetMask = (std::uint64_t(1) << kTransitionBits) - 1;

    // Output repeats its sequences: what a sequence does to a state is
    // remembered, so a repeat costs a look-up instead of a parse.
    struct Transition {
        std::uint64_t w0 = 0;
        std::uint64_t w1 = 0;
        int from = -1;
        int to = -1;
        qint32 length = -1;
    };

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

    // The id of a state, given one when it is new. Output uses a handful of
    // states: a look along their fingerprints finds them faster than
    // hashing; many states go through the table.
    int stateIdOf(const SGRState &state)
    {
        constexpr size_t linearLimit = 8;
        if (states.size() <= linearLimit) {
            const std::uint64_t print = fingerprint(state);
            for (size_t k = 0; k < states.size(); ++k) {
                if (fingerprints[k] == print && states[k] == state)
                    return int(k);
            }
            states.push_back(state);
            styleOfState.push_back(-1);
            fingerprints.push_back(print);
            if (states.size() > linearLimit) {
                for (size_t k = 0; k < states.size(); ++k)
                    idOf.insert(states[k], int(k));
            }
            return int(states.size() - 1);
        }
        auto it = idOf.constFind(state);
        if (it == idOf.constEnd()) {
            it = idOf.insert(state, int(states.size()));
            states.push_back(state);
            styleOfState.push_back(-1);
        }
        return it.value();
    }

    // The current state becomes a style of the output.
    __attribute__((noinline)) int useStyle()
    {
        const int style = int(out.styles.size());
        out.styles.append(states[size_t(stateId)]);
        styleOfState[size_t(stateId)] = style;
        return style;
    }

    std::vector<SGRState> states;
    std::vector<int> styleOfState;           // index in out.styles, -1 while no text used it
    std::vector<std::uint64_t> fingerprints; // of the first few states
    QHash<SGRState, int> idOf;               // once there are more
    int stateId = 0;
    qsizetype pendingStart = 0; // where the text not yet in a run starts
    qsizetype openStart = 0;    // the last run, still growing
    int openStyle = -1;
    std::array<Transition, 2 << kTransitionBits> transitions;
};

// Appends a run, joined to the last one when it has the same style.
void appendRun(QList<StyledRun> &runs, qsizetype start, qsizetype length, int style)
{
    if (length <= 0)
        return;
    if (!runs.isEmpty() && runs.constLast().styleIndex == style
        && runs.constLast().start + runs.constLast().length == start)
        runs.last().length += length;
    else
        runs.append(StyledRun{qint32(start), qint32(length), style});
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
            outRuns.append(StyledRun{runs[run].start, qint32(lineStart - runs[run].start), runs[run].styleIndex});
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
                const qsizetype to = std::min(through, qsizetype(runs[run].start) + runs[run].length);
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

Census census(QByteArrayView bytes)
{
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    Census found;
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i escapes = _mm_set1_epi8(0x1b);
    const __m128i returns = _mm_set1_epi8('\r');
    __m128i anyReturn = _mm_setzero_si128();
    while (i + 16 <= n) {
        // Byte counters, each ESC adding one (a match is -1), summed before
        // any can pass 255.
        __m128i counts = _mm_setzero_si128();
        for (int round = 0; round < 255 && i + 16 <= n; ++round, i += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(chunk, escapes));
            anyReturn = _mm_or_si128(anyReturn, _mm_cmpeq_epi8(chunk, returns));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        found.escapes += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
    found.carriageReturn = _mm_movemask_epi8(anyReturn) != 0;
#endif
    for (; i < n; ++i) {
        found.escapes += s[i] == 0x1b;
        found.carriageReturn = found.carriageReturn || s[i] == '\r';
    }
    return found;
}

// The scanner over UTF-8 bytes, for output not yet converted: the same
// reading as `scan` of the converted text, written straight into UTF-16.
// It gives up (returns false) on a byte sequence that is not UTF-8, whose
// replacement characters are left to the converter.
class Utf8Scanner {
public:
    explicit Utf8Scanner(QByteArrayView bytes)
        : s_(reinterpret_cast<const unsigned char *>(bytes.data())), n_(bytes.size())
    {
    }

    template <typename OnText, typename OnSgr>
    bool scan(char16_t *out, qsizetype &written, const OnText &onText, const OnSgr &onSgr)
    {
        qsizetype escape = 0; // the ESC ending the text copied so far, or n_
        if (!copyText(0, stopAt(0), out, written, escape))
            return false;
        while (true) {
            onText(written);
            if (escape >= n_ - 1)
                return true; // no ESC, or one at the very end, which disappears
            // The bytes of a sequence hold no ESC, so the search for the
            // next one need not wait for the sequence to be read: it runs
            // from the ESC alone, beside the reading.
            const qsizetype stop = stopAt(escape + 1);
            qsizetype i = escape + 1;
            if (!readSequence(escape, stop, onSgr, i))
                return false;
            if (!copyText(i, stop, out, written, escape))
                return false;
        }
    }

private:
    // The first byte from `from` on that is ESC or beyond ASCII, or n_.
    qsizetype stopAt(qsizetype from) const
    {
        qsizetype k = from;
#ifdef __SSE2__
        const __m128i escapes = _mm_set1_epi8(0x1b);
        while (k + 32 <= n_) {
            // Thirty-two at a time: coloured output has a few words between
            // sequences.
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s_ + k));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s_ + k + 16));
            const unsigned stops = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(low, escapes), low)))
                                   | unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(high, escapes), high)))
                                         << 16;
            if (stops != 0)
                return k + __builtin_ctz(stops);
            k += 32;
        }
#endif
        while (k < n_ && s_[k] != 0x1b && s_[k] < 0x80)
            ++k;
        return k;
    }

    // The text from i up to the next ESC (or the end) into UTF-16 at
    // out + written; `escape` becomes that ESC's position, or n_. `stop` is
    // stopAt of some position up to i.
    bool copyText(qsizetype i, qsizetype stop, char16_t *out, qsizetype &written, qsizetype &escape) const
    {
        if (stop < i)
            stop = stopAt(i); // a byte beyond ASCII in the sequence
        // [i, stop) is ASCII: sixteen bytes widened at a time. Units written
        // past stop are written over later: the text never runs ahead of
        // the bytes read, so neither do the sixteen.
        const qsizetype length = stop - i;
        char16_t *dst = out + written;
        qsizetype k = 0;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        for (; k < length && i + k + 16 <= n_; k += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s_ + i + k));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + k), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + k + 8), _mm_unpackhi_epi8(chunk, zero));
        }
#endif
        for (; k < length; ++k)
            dst[k] = s_[i + k];
        written += length;
        if (stop < n_ && s_[stop] != 0x1b) {
            // Beyond ASCII: the next ESC by memchr, what lies before it
            // decoded.
            const void *found = std::memchr(s_ + stop, 0x1b, size_t(n_ - stop));
            const qsizetype next = found ? static_cast<const unsigned char *>(found) - s_ : n_;
            if (!copy(stop, next, out, written))
                return false;
            stop = next;
        }
        escape = stop;
        return true;
    }

    // The sequence at the ESC at `escape` (not the last byte): an SGR one
    // goes to onSgr and i moves past it; otherwise only the ESC goes and i
    // is escape + 1.
    template <typename OnSgr>
    bool readSequence(qsizetype escape, qsizetype stop, const OnSgr &onSgr, qsizetype &i) const
    {
        const qsizetype from = escape + 2;
#ifdef __SSE2__
        // The common case: ASCII digits and ";" then "m", with no byte from
        // 0x80 before `stop` (the first ESC or byte from 0x80 after this
        // ESC), so no mark can join what ends them.
        if (from + 16 <= n_ && s_[escape + 1] == '[') {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s_ + from));
            const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(chunk, _mm_set1_epi8('0' - 1)),
                                                _mm_cmplt_epi8(chunk, _mm_set1_epi8('9' + 1)));
            const __m128i piece = _mm_or_si128(digit, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(';')));
            const unsigned other = ~unsigned(_mm_movemask_epi8(piece)) & 0xffffu;
            const qsizetype end = from + __builtin_ctz(other | 0x10000u);
            if (end + 1 < stop && s_[end] == 'm') {
                onSgr(reinterpret_cast<const char *>(s_ + from), end - from, true);
                i = end + 1;
                return true;
            }
        }
#endif
        i = escape + 1;
        bool extends = false;
        if (s_[escape + 1] == '[' && !extendsAt(escape + 2, extends))
            return false;
        if (s_[escape + 1] != '[' || extends)
            return true; // only the ESC goes
        // Digits and ";" up to an ASCII character hold no marks; anything
        // else is read with care.
        qsizetype end = from;
        bool piecesEnd = false; // end is past the last digit or ";"
#ifdef __SSE2__
        if (from + 16 <= n_) {
            // Sixteen at a time: ASCII digits and ";" (bytes from 0x80
            // compare as negative, so never as digits).
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s_ + from));
            const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(chunk, _mm_set1_epi8('0' - 1)),
                                                _mm_cmplt_epi8(chunk, _mm_set1_epi8('9' + 1)));
            const __m128i piece = _mm_or_si128(digit, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(';')));
            const unsigned other = ~unsigned(_mm_movemask_epi8(piece)) & 0xffffu;
            end = other != 0 ? from + __builtin_ctz(other) : from + 16;
            piecesEnd = other != 0;
        }
#endif
        while (!piecesEnd && end < n_ && ((s_[end] >= '0' && s_[end] <= '9') || s_[end] == ';'))
            ++end;
        if (end < n_ && s_[end] >= 0x80 && !parameterEnd(from, end))
            return false;
        if (end < n_ && s_[end] == 'm') {
            if (end + 1 < n_ && s_[end + 1] >= 0xcc && !extendsAt(end + 1, extends))
                return false;
            if (!extends) {
                onSgr(reinterpret_cast<const char *>(s_ + from), end - from, from + 16 <= n_);
                i = end + 1;
            }
        }
        return true; // otherwise "[" and what follows stay as text
    }

    // The code point at i and its length; false for bytes that are not
    // UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
    bool decode(qsizetype i, char32_t &c, qsizetype &length) const
    {
        const unsigned char b = s_[i];
        if (b < 0x80) {
            c = b;
            length = 1;
            return true;
        }
        char32_t minimum = 0;
        if (b >= 0xc2 && b < 0xe0) {
            length = 2;
            c = b & 0x1f;
            minimum = 0x80;
        } else if (b >= 0xe0 && b < 0xf0) {
            length = 3;
            c = b & 0x0f;
            minimum = 0x800;
        } else if (b >= 0xf0 && b < 0xf5) {
            length = 4;
            c = b & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (i + length > n_)
            return false;
        for (qsizetype k = 1; k < length; ++k) {
            const unsigned char next = s_[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            c = c << 6 | (next & 0x3f);
        }
        return c >= minimum && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
    }

    // Whether the character at i joins the one before it (see extendsAt).
    bool extendsAt(qsizetype i, bool &extends) const
    {
        extends = false;
        if (i >= n_ || s_[i] < 0xcc) // nothing below U+0300 joins
            return true;
        char32_t c = 0;
        qsizetype length = 0;
        if (!decode(i, c, length))
            return false;
        extends = c >= 0x300 && extendsPrevious(c);
        return true;
    }

    bool skipMarks(qsizetype &i) const
    {
        for (bool extends = true; extends;) {
            if (!extendsAt(i, extends))
                return false;
            if (extends) {
                char32_t c = 0;
                qsizetype length = 0;
                decode(i, c, length);
                i += length;
            }
        }
        return true;
    }

    // As parameterEnd over the converted text.
    bool parameterEnd(qsizetype i, qsizetype &end) const
    {
        while (i < n_) {
            const unsigned char b = s_[i];
            if (b == ';') {
                bool extends = false;
                if (!extendsAt(i + 1, extends))
                    return false;
                if (extends)
                    break; // ";" with a mark on it is another character
                ++i;
                continue;
            }
            if (b >= '0' && b <= '9') {
                ++i;
                if (!skipMarks(i))
                    return false;
                continue;
            }
            if (b < 0x80)
                break;
            char32_t c = 0;
            qsizetype length = 0;
            if (!decode(i, c, length))
                return false;
            if (!QChar::isNumber(c))
                break;
            i += length;
            if (!skipMarks(i))
                return false;
        }
        end = i;
        return true;
    }

    // Bytes [from, to) into UTF-16 at out + written.
    bool copy(qsizetype from, qsizetype to, char16_t *out, qsizetype &written) const
    {
        char16_t *dst = out + written;
        qsizetype i = from;
        while (i < to) {
            // ASCII a word at a time, then one character.
            while (i + 8 <= to) {
                std::uint64_t word;
                std::memcpy(&word, s_ + i, 8);
                if (word & 0x8080808080808080ull)
                    break;
                for (int k = 0; k < 8; ++k)
                    dst[k] = s_[i + k];
                dst += 8;
                i += 8;
            }
            if (i >= to)
                break;
            if (s_[i] < 0x80) {
                *dst++ = s_[i++];
                continue;
            }
            char32_t c = 0;
            qsizetype length = 0;
            if (!decode(i, c, length) || i + length > to)
                return false;
            if (c >= 0x10000) {
                *dst++ = QChar::highSurrogate(c);
                *dst++ = QChar::lowSurrogate(c);
            } else {
                *dst++ = char16_t(c);
            }
            i += length;
        }
        written = dst - out;
        return true;
    }

    const unsigned char *s_;
    qsizetype n_;
};

} // namespace

StyledText ANSIParser::parse(const QString &text)
{
    const bool colorsEnabled = AppSettings::colorsEnabled();
    if (text.contains(QChar(kEscape)))
        return parse(QStringView(text), colorsEnabled);
    // Nothing to take out: the text is shared, not copied (the output of
    // `seq 1 1000000` is 14 MB of it).
    StyledText styled;
    styled.text = text;
    styled.colored = colorsEnabled;
    if (colorsEnabled && !text.isEmpty()) {
        styled.styles.append(SGRState{});
        styled.runs.append(StyledRun{0, qint32(text.size()), 0});
    }
    applyCarriageReturns(styled);
    return styled;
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
    // The text never grows: it is written into room for all of it.
    QString shown(text.size(), Qt::Uninitialized);
    StyledSink sink;
    sink.room = reinterpret_cast<char16_t *>(shown.data());
    const Census counted = census(text);
    sink.reserveRuns(counted.escapes);
    scan(text, sink);
    shown.truncate(sink.position);
    if (shown.capacity() - shown.size() > shown.size() / 4)
        shown.squeeze();
    StyledText styled = sink.finish();
    styled.text = std::move(shown);
    if (counted.carriageReturn)
        applyCarriageReturns(styled);
    return styled;
}

StyledText ANSIParser::parseUtf8(QByteArrayView bytes, bool colorsEnabled)
{
    // Valid UTF-8 never takes more UTF-16 units than it has bytes.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    qsizetype written = 0;
    Utf8Scanner scanner(bytes);
    StyledSink sink;
    bool read = false;
    const Census counted = census(bytes);
    if (colorsEnabled) {
        sink.reserveRuns(counted.escapes);
        read = scanner.scan(
            out, written, [&](qsizetype end) { sink.position = end; },
            [&](const char *params, qsizetype size, bool wide) { sink.sgrBytes(params, size, wide); });
    } else {
        read = scanner.scan(
            out, written, [](qsizetype) {}, [](const char *, qsizetype, bool) {});
    }
    if (!read)
        return parse(QString::fromUtf8(bytes), colorsEnabled);
    text.truncate(written);
    if (text.capacity() - written > written / 4)
        text.squeeze();
    StyledText styled;
    if (colorsEnabled) {
        styled = sink.finish();
    } else {
        styled.colored = false;
    }
    styled.text = std::move(text);
    if (counted.carriageReturn)
        applyCarriageReturns(styled);
    return styled;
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
    applyCodes(params.utf16(), params.size(), state);
}

} // namespace vazu
