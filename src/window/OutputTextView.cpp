/*
 * Shows styled text that can be very large by laying out just the lines in view, cut into pieces
 * where they are long. setStyledText stores the text, indexes its line starts and measures the
 * widest line later, which sets the sideways range and calls onContentWidth. Painting, hit testing
 * and cursor geometry share the layouts from piece() and the offsets from pieceX(), and recolour()
 * empties both caches. Lines share one height, so a line's top is its number times lineHeight_.
 * Positions are UTF-16 offsets into the text, with anchor_ and cursor_ as the ends of the
 * selection.
 */
#include "window/OutputTextView.h"

#include "platform/Localization.h"
#include "window/core/ANSIFormatter.h"
#include "window/core/FreedMemory.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStringView>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace vazu {

using platform::localized;

namespace {

// Where a line is cut for measuring: Qt sums a line's advance in 26.6 fixed
// point, which wraps past about 33 million pixels (a line of 4.3 million
// ASCII characters, within the output cap) and then reports a negative
// width. A cut never splits a surrogate pair or takes a mark from its base.
constexpr qsizetype measurePiece = 16384;

// Steps back from the size limit while the next character belongs to the one before it. It stops
// at from + 1 at the latest, so callers' loops move on even in a run of marks longer than a piece.
// From the end of the line it returns that end.
qsizetype pieceEnd(QStringView line, qsizetype from)
{
    qsizetype end = std::min(line.size(), from + measurePiece);
    while (end > from + 1 && end < line.size()) {
        const QChar next = line[end];
        const QChar::Category category = next.category();
        if (!next.isLowSurrogate() && next.unicode() != 0x200d && category != QChar::Mark_NonSpacing
            && category != QChar::Mark_SpacingCombining && category != QChar::Mark_Enclosing)
            break;
        --end;
    }
    return end;
}

// Complex scripts and marks, whose shaped advance may differ from the sum of
// their characters' own advances.
bool shapesInContext(char32_t c)
{
    // The first range begins with Hebrew and stops before Hangul Jamo; 0x200d is the zero width
    // joiner.
    if ((c >= 0x0590 && c < 0x1100) || (c >= 0x1700 && c < 0x1c00) || (c >= 0xa800 && c < 0xab00) || c == 0x200d)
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

// The font a style is drawn in (italic wins over bold).
QFont fontOf(const SGRState &style)
{
    return style.italic ? ANSIFormatter::italicFont()
           : style.bold ? ANSIFormatter::boldFont()
                        : ANSIFormatter::outputFont();
}

} // namespace

// Works in two passes per line: a cheap upper bound from cached character widths, then a real
// layout for the lines whose bound beats the widest so far. After a line of 400 pixels, one of 30
// characters bounded by 8 each is at most 240 and is skipped.
qreal OutputTextView::widestLineWidth(const StyledText &styled)
{
    const QString &text = styled.text;
    if (text.isEmpty())
        return 0;
    const QFont outputFont = ANSIFormatter::outputFont();
    const std::array<QFontMetricsF, 3> faces{QFontMetricsF(outputFont), QFontMetricsF(ANSIFormatter::boldFont()),
                                             QFontMetricsF(ANSIFormatter::italicFont())};
    const qreal cell = std::max(qreal(1.0), faces[0].horizontalAdvance(QLatin1Char('M')));
    // A tab reaches the next tab stop: it adds at most a whole stop (80
    // pixels unless the layout's option sets another).
    qreal tab = std::max({qreal(80), QTextOption().tabStopDistance(), 2 * cell});
    for (const QFontMetricsF &face : faces)
        tab = std::max(tab, face.horizontalAdvance(QStringLiteral("\t")));

    // What one character can add to its line's drawn width in its face,
    // the fallback faces that draw it included: its advance, and what its
    // glyph reaches past it (the line's last glyph widens the line by its
    // overhang, as an italic one does). Characters of complex scripts may
    // shape wider together than alone: they get double. A line whose bound
    // does not beat the widest line so far cannot be wider, and is not laid
    // out: in output of many short lines few lines are.
    struct Bound {
        // A negative advance marks an entry not yet measured; real entries are filled in on first
        // use.
        qreal advance = -1;
        qreal overhang = 0;
    };
    std::array<std::array<Bound, 0x300>, 3> latinBound{};
    QHash<quint64, Bound> otherBound;
    const auto measuredBound = [&](char32_t c, int face) {
        const QString glyph = QString::fromUcs4(&c, 1);
        const QFontMetricsF &metrics = faces[size_t(face)];
        // rightBearing takes a single QChar, so a character outside the basic plane is given a
        // whole cell as its overhang instead.
        Bound bound{metrics.horizontalAdvance(glyph),
                    glyph.size() == 1 ? std::max(qreal(0), -metrics.rightBearing(glyph[0])) : cell};
        // The added cell keeps the bound above zero for marks, whose own advance is often 0.
        if (shapesInContext(c))
            bound.advance = 2 * bound.advance + cell;
        return bound;
    };
    const bool styledRuns = styled.colored && !styled.runs.isEmpty();
    QList<int> faceOfStyle;
    // Gives the index into faces: 0 plain, 1 bold, 2 italic. The order of the tests must match
    // fontOf, or the bound would be taken from another face than the layout uses.
    for (const SGRState &style : styled.styles)
        faceOfStyle << (style.italic ? 2 : style.bold ? 1 : 0);
    // Moves forward and never back, across calls too. Lines must therefore be asked about in text
    // order; in return the runs are walked once for the whole text.
    auto boundRun = styled.runs.cbegin();
    const QChar *data = text.constData();
    const auto mayBeWider = [&](qsizetype start, qsizetype end, qreal widestSoFar) {
        qreal advance = 0;
        qreal overhang = 0;
        // A stretch of the line in one face at a time.
        for (qsizetype from = start; from < end;) {
            int face = 0;
            qsizetype to = end;
            if (styledRuns) {
                // What remains ends after from, so to is greater than from below and the outer
                // loop advances.
                while (boundRun != styled.runs.cend() && boundRun->start + boundRun->length <= from)
                    ++boundRun;
                if (boundRun != styled.runs.cend()) {
                    face = faceOfStyle.at(boundRun->styleIndex);
                    to = std::min(end, qsizetype(boundRun->start) + boundRun->length);
                }
            }
            std::array<Bound, 0x300> &latin = latinBound[size_t(face)];
            for (qsizetype k = from; k < to; ++k) {
                const char16_t u = data[k].unicode();
                const Bound *bound;
                Bound other;
                // The table covers characters below the combining marks, which begin at 0x300. A
                // tab is kept out because its width depends on where it stands.
                if (u < 0x300 && u != u'\t') {
                    if (latin[u].advance < 0)
                        latin[u] = measuredBound(u, face);
                    bound = &latin[u];
                } else if (u == u'\t') {
                    other.advance = tab;
                    bound = &other;
                } else {
                    char32_t c = u;
                    // Joins a surrogate pair and steps over its second half. A half without its
                    // partner in this stretch is measured alone.
                    if (QChar::isHighSurrogate(u) && k + 1 < to && data[k + 1].isLowSurrogate())
                        c = QChar::surrogateToUcs4(u, data[++k].unicode());
                    // The character fills the low 32 bits and the face the high ones: U+1F600 in
                    // bold is 0x10001F600.
                    const quint64 key = quint64(c) | quint64(face) << 32;
                    auto it = otherBound.constFind(key);
                    if (it == otherBound.constEnd())
                        it = otherBound.insert(key, measuredBound(c, face));
                    other = it.value();
                    bound = &other;
                }
                advance += bound->advance;
                overhang = std::max(overhang, bound->overhang);
                // The greatest overhang stands in for the last glyph's, which keeps this an upper
                // bound. Equal is not enough, since such a line could not raise the maximum.
                if (advance + overhang > widestSoFar)
                    return true;
            }
            from = to;
        }
        return false;
    };

    // The exact measure: the line laid out as the view lays it out, in its
    // runs' faces, with the same fallback faces and shaping.
    QList<QTextCharFormat> styleFormats;
    // Just the font matters for a width, so these formats carry no colours.
    if (styledRuns) {
        for (const SGRState &style : styled.styles) {
            QTextCharFormat format;
            format.setFont(fontOf(style));
            styleFormats << format;
        }
    }
    // Like boundRun it moves in one direction, so pieces must be measured in text order. A run
    // that reaches into the next piece is kept.
    auto run = styled.runs.cbegin();
    const auto drawnWidth = [&](qsizetype start, qsizetype end) {
        // The runs cover the text in order: skip those before the piece.
        while (styledRuns && run != styled.runs.cend() && run->start + run->length <= start)
            ++run;
        QList<QTextLayout::FormatRange> ranges;
        for (auto piece = run; styledRuns && piece != styled.runs.cend() && piece->start < end; ++piece) {
            const qsizetype from = std::max(start, qsizetype(piece->start));
            const qsizetype to = std::min(end, qsizetype(piece->start) + piece->length);
            if (to > from)
                ranges.append({int(from - start), int(to - from), styleFormats.at(piece->styleIndex)});
        }
        QTextLayout layout(text.sliced(start, end - start), outputFont);
        layout.setFormats(ranges);
        layout.beginLayout();
        // No line width is set, so the whole piece stays on one row without wrapping.
        const QTextLine line = layout.createLine();
        layout.endLayout();
        return line.naturalTextWidth();
    };

    qreal widest = 0;
    const QStringView all(text);
    qsizetype start = 0;
    // The comparison includes the size for a text that ends in a newline. For "ab\n" the second
    // round starts at 3, finds an empty line and leaves the loop.
    while (start <= all.size()) {
        qsizetype end = all.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = all.size();
        const qsizetype contentEnd = end;
        if (contentEnd > start && mayBeWider(start, contentEnd, widest)) {
            qreal width = 0;
            for (qsizetype from = start; from < contentEnd;) {
                // Cuts are counted from the line's start, as piece() does, so measured and painted
                // pieces are the same.
                const qsizetype to = start + pieceEnd(all.sliced(start, contentEnd - start), from - start);
                width += drawnWidth(from, to);
                from = to;
            }
            widest = std::max(widest, width);
        }
        if (end == all.size())
            break;
        start = end + 1;
    }
    return widest;
}

// One laid-out piece of a line (all of it, unless the line is long).
struct OutputTextView::Piece {
    QTextLayout layout;
    qsizetype start = 0; // in the text
    qreal width = 0;
};

namespace {

// A line that fits its view is laid out this much wider than its text, and
// the view scrolls sideways unless it has room for that too.
constexpr int lineEndRoom = 8;

quint64 pieceKey(int line, int index)
{
    return quint64(quint32(line)) << 32 | quint32(index);
}

} // namespace

OutputTextView::OutputTextView(QWidget *parent) : QAbstractScrollArea(parent)
{
    // Neither a click nor Tab gives the view the focus.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setFont(ANSIFormatter::outputFont());
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    // Four pixels stay free above and below the text; neededWidth takes them off the height again.
    setViewportMargins(0, 4, 0, 4);
    const QFontMetricsF metrics(ANSIFormatter::outputFont());
    // The height of a laid-out line of the font, as QTextLayout gives it.
    lineHeight_ = std::ceil(metrics.ascent() + metrics.descent());
    verticalScrollBar()->setSingleStep(int(std::ceil(lineHeight_)));
    horizontalScrollBar()->setSingleStep(int(std::ceil(metrics.horizontalAdvance(QLatin1Char('M')))));
}

OutputTextView::~OutputTextView()
{
    // The window closing with a large output: its memory goes back once
    // the model that shares the text has gone too.
    if (text_.text.size() > LargeOutputText)
        releaseFreedMemorySoon();
}

void OutputTextView::setStyledText(const StyledText &text)
{
    // For an equal text the selection, the scroll position and the measured width all stay as they
    // are.
    if (shown_ && text == text_) {
        // Parsed output carries no colours of a scheme: the same text comes
        // again when the scheme setting changes, and is recoloured.
        if (ANSIFormatter::resolvedColorScheme() != scheme_)
            recolour();
        return;
    }
    // A fresh view shows nothing, so an empty text changes nothing there.
    if (!shown_ && text.isEmpty())
        return;
    // The output shown before may be the one the window drops now.
    const bool droppingLarge = text_.text.size() > LargeOutputText;
    text_ = text;
    shown_ = true;
    // Lets the delayed measurement below recognise that its text has been replaced.
    ++generation_;
    // Its room goes too (assigning {} would keep it): the next text may
    // have far fewer lines.
    std::vector<quint32>().swap(lineStarts_);
    const QStringView all(text_.text);
    if (!all.isEmpty()) {
        // "a\nbc\n" gives the starts 0, 2 and 5: three lines, the last one empty. An empty text
        // leaves the list empty, and the painting, mouse and key code test for that.
        lineStarts_.reserve(size_t(all.count(u'\n')) + 1);
        qsizetype start = 0;
        lineStarts_.push_back(0);
        while ((start = all.indexOf(u'\n', start)) >= 0)
            lineStarts_.push_back(quint32(++start));
    }
    // Old positions could lie past the end of the new text.
    anchor_ = cursor_ = 0;
    contentWidth_ = 0;
    // Must come before the memory is released: it drops the cached layouts, which hold pieces of
    // the old text.
    recolour();
    if (droppingLarge)
        releaseFreedMemory();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    if (text_.isEmpty())
        return;
    // The widest line is measured later, after the first paint: the window
    // widens once it is known, and the view then scrolls sideways as far.
    QPointer<OutputTextView> self(this);
    const quint64 generation = generation_;
    // The context object cancels the call when the view is destroyed. After a newer text the
    // numbers differ, and the timer started for that text does the measuring instead.
    QTimer::singleShot(0, this, [self, generation] {
        if (!self || self->generation_ != generation)
            return;
        const qreal widest = widestLineWidth(self->text_);
        self->contentWidth_ = std::ceil(widest) + lineEndRoom;
        // The sideways range is brought up to date before the callback, which may resize the
        // window.
        self->updateScrollBars();
        if (self->onContentWidth)
            self->onContentWidth(self->neededWidth(widest));
    });
}

// Rebuilds the formats for the current scheme, in the order of text_.styles, because runs refer to
// them by index. Layouts carry their formats with them, so they are dropped and made again on the
// next paint.
void OutputTextView::recolour()
{
    const ColorScheme scheme = ANSIFormatter::resolvedColorScheme();
    styleFormats_ = QList<QTextCharFormat>(); // and its room
    if (text_.colored) {
        for (const SGRState &style : std::as_const(text_.styles))
            styleFormats_ << ANSIFormatter::charFormat(style, scheme);
    }
    scheme_ = scheme;
    pieces_.clear();
    pieceXs_.clear();
    updateScrollBars();
    viewport()->update();
}

qreal OutputTextView::neededWidth(qreal widestLine) const
{
    const QMargins margins = viewportMargins();
    // Uses the maximum height where one is set, otherwise the present one. With a maximum of 300,
    // margins of 4 and 4 and no frame, 292 pixels show; 20 lines of 16 need 320, so the vertical
    // bar's width is added.
    const int shownHeight = (maximumHeight() < QWIDGETSIZE_MAX ? maximumHeight() : height()) - margins.top()
                            - margins.bottom() - 2 * frameWidth();
    const bool scrolls = qreal(lineCount()) * lineHeight_ > shownHeight;
    const int bar = scrolls ? verticalScrollBar()->sizeHint().width() : 0;
    // Whole pixels up: a window a fraction too narrow shows the sideways bar.
    return std::ceil(widestLine) + lineEndRoom + bar;
}

// Must run after a change of the viewport, the text or contentWidth_. Content of 320 pixels in a
// viewport of 292 gives a range of 0 to 28, and content that fits gives 0, which hides an
// as-needed bar.
void OutputTextView::updateScrollBars()
{
    const QSize shown = viewport()->size();
    const qreal contentHeight = qreal(lineCount()) * lineHeight_;
    QScrollBar *vertical = verticalScrollBar();
    vertical->setRange(0, std::max(0, int(std::ceil(contentHeight)) - shown.height()));
    vertical->setPageStep(std::max(1, shown.height()));
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, int(std::ceil(contentWidth_)) - shown.width()));
    horizontal->setPageStep(std::max(1, shown.width()));
}

// Gives the position of the newline that ends the line, or the text's size for the last line, so
// the newline is never part of the content.
qsizetype OutputTextView::lineEnd(int line) const
{
    if (size_t(line) + 1 < lineStarts_.size())
        return qsizetype(lineStarts_[size_t(line) + 1]) - 1;
    return text_.text.size();
}

int OutputTextView::lineOf(qsizetype position) const
{
    const auto it = std::upper_bound(lineStarts_.cbegin(), lineStarts_.cend(), quint32(position));
    return std::max(0, int(it - lineStarts_.cbegin()) - 1);
}

// Returns the cached layout or makes it. The Piece is held by pointer, so the reference survives
// the adding of others, but not recolour() or dropLayoutsOutside().
OutputTextView::Piece &OutputTextView::piece(int line, int index)
{
    std::shared_ptr<Piece> &slot = pieces_[pieceKey(line, index)];
    if (slot)
        return *slot;
    slot = std::make_shared<Piece>();
    const QStringView content = QStringView(text_.text).sliced(lineStart(line), lineEnd(line) - lineStart(line));
    qsizetype from = 0;
    // Cuts depend on the ones before them, so they are walked from the line's start. An index past
    // the last piece yields an empty piece, on which the callers' loops stop.
    for (int k = 0; k < index; ++k)
        from = pieceEnd(content, from);
    const qsizetype to = content.isEmpty() ? 0 : pieceEnd(content, from);
    const qsizetype start = lineStart(line) + from;
    const qsizetype end = lineStart(line) + to;
    slot->start = start;
    QList<QTextLayout::FormatRange> ranges;
    const QList<StyledRun> &runs = text_.runs;
    if (text_.colored && !runs.isEmpty()) {
        // The last run that begins at or before the piece's start.
        auto it = std::upper_bound(runs.cbegin(), runs.cend(), start,
                                   [](qsizetype position, const StyledRun &run) { return position < run.start; });
        if (it != runs.cbegin())
            --it;
        for (; it != runs.cend() && it->start < end; ++it) {
            // Clips the run to the piece and makes it relative: for a piece from 16 to 40, a run
            // at 10 of length 20 becomes start 0, length 14.
            const qsizetype a = std::max(start, qsizetype(it->start));
            const qsizetype b = std::min(end, qsizetype(it->start + it->length));
            if (b > a && it->styleIndex >= 0 && it->styleIndex < styleFormats_.size())
                ranges.append({int(a - start), int(b - a), styleFormats_[it->styleIndex]});
        }
    }
    slot->layout.setText(text_.text.sliced(start, end - start));
    slot->layout.setFont(ANSIFormatter::outputFont());
    slot->layout.setFormats(ranges);
    // Keeps the shaped glyphs, so painting the piece again while scrolling does not shape it anew.
    slot->layout.setCacheEnabled(true);
    slot->layout.beginLayout();
    QTextLine row = slot->layout.createLine();
    slot->layout.endLayout();
    slot->width = row.isValid() ? row.naturalTextWidth() : 0;
    return *slot;
}

// Returns a piece's left edge within its line as the sum of the widths before it, laying those
// pieces out if needed. Widths of 100 and 80 give 0, 100 and 180. The sums stay when
// dropLayoutsOutside removes layouts, so they need no second computing until recolour().
qreal OutputTextView::pieceX(int line, int index)
{
    if (index == 0)
        return 0;
    std::vector<qreal> &xs = pieceXs_[line];
    while (int(xs.size()) <= index) {
        const int previous = int(xs.size()) - 1;
        xs.push_back(xs.empty() ? 0 : xs.back() + piece(line, previous).width);
    }
    return xs[size_t(index)];
}

// Reads the cache without filling it, so the list is empty for a line that has not been laid out.
QList<QTextLayout::FormatRange> OutputTextView::lineFormats(int line) const
{
    const auto it = pieces_.constFind(pieceKey(line, 0));
    return it == pieces_.constEnd() ? QList<QTextLayout::FormatRange>() : it.value()->layout.formats();
}

void OutputTextView::paintEvent(QPaintEvent *)
{
    if (!shown_ || lineStarts_.empty())
        return;
    QPainter painter(viewport());
    const QTextCharFormat plain = ANSIFormatter::plainFormat();
    painter.setPen(plain.foreground().color());
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    const int height = viewport()->height();
    const int width = viewport()->width();
    // Scrolled to 50 with lines of 16, the first line is 3, drawn at 48 - 50 = -2 so that its
    // lower part shows.
    const int first = std::clamp(int(top / lineHeight_), 0, lineCount() - 1);
    const int last = std::clamp(int((top + height) / lineHeight_), 0, lineCount() - 1);
    const qsizetype selectedFrom = selectionStart();
    const qsizetype selectedTo = selectionEnd();
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    for (int line = first; line <= last; ++line) {
        const qreal y = qreal(line) * lineHeight_ - top;
        const qsizetype length = lineEnd(line) - lineStart(line);
        const bool longLine = length > measurePiece;
        for (int index = 0;; ++index) {
            const qreal x = pieceX(line, index) - left;
            // Further pieces start even more to the right, so the rest of a long line is never
            // laid out.
            if (x > width)
                break;
            Piece &p = piece(line, index);
            const qsizetype pieceLength = p.layout.text().size();
            // A piece wholly to the left is not drawn; it was needed for its width alone.
            if (x + p.width >= 0) {
                QList<QTextLayout::FormatRange> selections;
                const qsizetype a = std::max(selectedFrom, p.start);
                // The selection is clipped to the piece, as QTextLayout expects ranges relative to
                // its own text.
                const qsizetype b = std::min(selectedTo, p.start + pieceLength);
                if (b > a)
                    selections.append({int(a - p.start), int(b - a), selected});
                p.layout.draw(&painter, QPointF(x, y), selections);
            }
            if (!longLine || p.start + pieceLength >= lineEnd(line) || pieceLength == 0)
                break;
        }
    }
    dropLayoutsOutside(first - (last - first + 1), last + (last - first + 1));
}

void OutputTextView::dropLayoutsOutside(int first, int last)
{
    // Keeps what is in view and a view's height around it.
    if (pieces_.size() <= 4 * (last - first + 1) + 8)
        return;
    for (auto it = pieces_.begin(); it != pieces_.end();) {
        const int line = int(it.key() >> 32);
        if (line < first || line > last)
            it = pieces_.erase(it);
        else
            ++it;
    }
}

void OutputTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void OutputTextView::scrollContentsBy(int, int)
{
    // Repaints the whole viewport instead of moving pixels; paintEvent reads the bars' values
    // itself.
    viewport()->update();
}

// Takes a point in viewport coordinates and gives a text position. Above the text that is 0 and
// below it the end, so a drag beyond either edge selects up to it.
qsizetype OutputTextView::positionAt(QPoint point)
{
    if (lineStarts_.empty())
        return 0;
    const qreal y = point.y() + verticalScrollBar()->value();
    const int line = std::clamp(int(std::floor(y / lineHeight_)), 0, lineCount() - 1);
    if (y < 0)
        return 0;
    if (y >= qreal(lineCount()) * lineHeight_)
        return text_.text.size();
    const qreal x = point.x() + horizontalScrollBar()->value();
    for (int index = 0;; ++index) {
        Piece &p = piece(line, index);
        const qreal from = pieceX(line, index);
        const qsizetype pieceLength = p.layout.text().size();
        const bool lastPiece = p.start + pieceLength >= lineEnd(line) || pieceLength == 0;
        // A point to the right of the line's end falls into the last piece and gives its end.
        if (x < from + p.width || lastPiece) {
            const QTextLine row = p.layout.lineAt(0);
            const int within = row.isValid() ? row.xToCursor(std::max<qreal>(0, x - from)) : 0;
            return std::min(lineEnd(line), p.start + within);
        }
    }
}

// The result is measured from the start of the content, not of the viewport. A position on the
// border of two pieces counts as the end of the first.
qreal OutputTextView::xOfPosition(qsizetype position)
{
    const int line = lineOf(position);
    for (int index = 0;; ++index) {
        Piece &p = piece(line, index);
        const qsizetype pieceLength = p.layout.text().size();
        if (position <= p.start + pieceLength || pieceLength == 0) {
            const QTextLine row = p.layout.lineAt(0);
            return pieceX(line, index) + (row.isValid() ? row.cursorToX(int(position - p.start)) : 0);
        }
    }
}

void OutputTextView::moveCursor(qsizetype position, bool extend)
{
    // Callers may pass one step too far, as Left at 0 and Right at the end do; the clamp catches
    // both.
    cursor_ = std::clamp<qsizetype>(position, 0, text_.text.size());
    if (!extend)
        anchor_ = cursor_;
    viewport()->update();
}

void OutputTextView::ensureVisible(qsizetype position)
{
    const int line = lineOf(position);
    QScrollBar *vertical = verticalScrollBar();
    const int top = int(std::floor(line * lineHeight_));
    const int bottom = int(std::ceil((line + 1) * lineHeight_));
    if (top < vertical->value())
        vertical->setValue(top);
    else if (bottom > vertical->value() + viewport()->height())
        vertical->setValue(bottom - viewport()->height());
    const qreal x = xOfPosition(position);
    QScrollBar *horizontal = horizontalScrollBar();
    if (x < horizontal->value())
        horizontal->setValue(int(x));
    else if (x > horizontal->value() + viewport()->width())
        horizontal->setValue(int(std::ceil(x)) - viewport()->width());
}

QString OutputTextView::selectedText() const
{
    return text_.text.sliced(selectionStart(), selectionEnd() - selectionStart());
}

void OutputTextView::selectAll()
{
    anchor_ = 0;
    cursor_ = text_.text.size();
    viewport()->update();
    setSelectionClipboard();
}

void OutputTextView::copy() const
{
    // An empty selection leaves the clipboard's contents alone.
    if (selectionEnd() > selectionStart())
        QGuiApplication::clipboard()->setText(selectedText());
}

void OutputTextView::setSelectionClipboard() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Applies to platforms with a separate selection clipboard, as on X11, where selected text can
    // be pasted without copying.
    if (clipboard->supportsSelection() && selectionEnd() > selectionStart())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void OutputTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !shown_)
        return QAbstractScrollArea::mousePressEvent(event);
    // With Shift the anchor stays and the selection grows to the pointer; otherwise it collapses
    // to the click.
    moveCursor(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
    selecting_ = true;
}

void OutputTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!selecting_)
        return QAbstractScrollArea::mouseMoveEvent(event);
    const QPoint point = event->position().toPoint();
    // Past an edge the view scrolls along.
    const QRect shown = viewport()->rect();
    // Moves by the distance past the edge, so 12 pixels above scrolls up by 12 with each move
    // event; setValue keeps to the range.
    if (point.y() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + point.y());
    else if (point.y() > shown.bottom())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + point.y() - shown.bottom());
    if (point.x() < 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + point.x());
    else if (point.x() > shown.right())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + point.x() - shown.right());
    // Comes after the scrolling, because positionAt adds the bars' new values.
    moveCursor(positionAt(point), true);
}

void OutputTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!selecting_ || event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    selecting_ = false;
    // The selection clipboard is set once at the end of the drag, not with every move.
    setSelectionClipboard();
}

void OutputTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !shown_)
        return QAbstractScrollArea::mouseDoubleClickEvent(event);
    // The word (letters, digits and "_") under the pointer.
    const qsizetype at = positionAt(event->position().toPoint());
    const QString &text = text_.text;
    const auto inWord = [&](qsizetype k) {
        const QChar c = text[k];
        return c.isLetterOrNumber() || c == u'_';
    };
    // Grows both ways from the click. In "foo bar_1" position 5 selects 4 to 9, and a place with
    // no word character on either side selects nothing. selecting_ stays false, so moving the
    // mouse afterwards does not change the word.
    qsizetype from = at;
    qsizetype to = at;
    while (from > 0 && inWord(from - 1))
        --from;
    while (to < text.size() && inWord(to))
        ++to;
    anchor_ = from;
    cursor_ = to;
    viewport()->update();
    setSelectionClipboard();
}

void OutputTextView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const int line = lineOf(cursor_);
    const int linesPerPage = std::max(1, int(viewport()->height() / lineHeight_));
    // Keeps the distance from the line's start in UTF-16 units, cut to the target's length: column
    // 10 on a line of 4 becomes its end. The target line is clamped too, so paging past the text
    // stops at its first or last line.
    const auto sameColumnOn = [&](int target) {
        target = std::clamp(target, 0, std::max(0, lineCount() - 1));
        return std::min(lineEnd(target), lineStart(target) + (cursor_ - lineStart(line)));
    };
    qsizetype to = cursor_;
    switch (event->key()) {
    case Qt::Key_Left:
        // Steps over both halves of a surrogate pair, so the cursor does not stop inside a
        // character.
        to = cursor_ > 0 && text_.text[cursor_ - 1].isLowSurrogate() ? cursor_ - 2 : cursor_ - 1;
        break;
    case Qt::Key_Right:
        to = cursor_ < text_.text.size() && text_.text[cursor_].isHighSurrogate() ? cursor_ + 2 : cursor_ + 1;
        break;
    case Qt::Key_Up:
        to = line == 0 ? 0 : sameColumnOn(line - 1);
        break;
    case Qt::Key_Down:
        to = line + 1 >= lineCount() ? text_.text.size() : sameColumnOn(line + 1);
        break;
    case Qt::Key_PageUp:
        to = sameColumnOn(line - linesPerPage);
        break;
    case Qt::Key_PageDown:
        to = sameColumnOn(line + linesPerPage);
        break;
    case Qt::Key_Home:
        to = event->modifiers() & Qt::ControlModifier ? 0 : lineStart(line);
        break;
    case Qt::Key_End:
        to = event->modifiers() & Qt::ControlModifier ? text_.text.size() : lineEnd(line);
        break;
    default:
        // Keys not handled here go to the base class before the cursor is touched.
        return QAbstractScrollArea::keyPressEvent(event);
    }
    if (lineStarts_.empty())
        return;
    moveCursor(to, extend);
    ensureVisible(cursor_);
    // Plain movement empties the selection and leaves the selection clipboard as it was.
    if (extend)
        setSelectionClipboard();
}

QMenu *OutputTextView::makeContextMenu()
{
    // The view owns the menu, so one that is never shown is freed with the view.
    auto *menu = new QMenu(this);
    QAction *copyAction = menu->addAction(localized("button.copy"), this, &OutputTextView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    QAction *selectAll = menu->addAction(localized("button.selectAll"), this, &OutputTextView::selectAll);
    selectAll->setShortcut(QKeySequence::SelectAll);
    return menu;
}

void OutputTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu();
    // popup() returns while the menu is still open, so the menu deletes itself on closing;
    // otherwise one more would stay with the view after each right click.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void OutputTextView::changeEvent(QEvent *event)
{
    // A new palette may change the colour scheme of "auto".
    if (event->type() == QEvent::PaletteChange && shown_ && ANSIFormatter::resolvedColorScheme() != scheme_)
        recolour();
    QAbstractScrollArea::changeEvent(event);
}

} // namespace vazu
