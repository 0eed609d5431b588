#include "window/OutputTextView.h"

#include "platform/Localization.h"
#include "window/core/ANSIFormatter.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QStringView>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace vazu {

using platform::localized;

// Lays the output's colours on the lines it is asked to colour: the view
// asks for the lines in view, so a long output costs what plain text costs.
// It sets the formats on the lines' layouts itself rather than being a
// syntax highlighter, which would visit every line of the document each time
// the text is set.
class OutputHighlighter {
public:
    explicit OutputHighlighter(QTextDocument *document) : document_(document) {}

    void reset(const StyledText *text, const QList<QTextCharFormat> &formats)
    {
        text_ = text;
        formats_ = formats;
        coloured_.clear();
    }

    void colour(const QTextBlock &block)
    {
        if (!text_ || !block.isValid())
            return;
        const int number = block.blockNumber();
        if (number < 0)
            return;
        if (static_cast<qsizetype>(coloured_.size()) <= number)
            coloured_.resize(static_cast<size_t>(number) + 1, false);
        if (coloured_[static_cast<size_t>(number)])
            return;
        coloured_[static_cast<size_t>(number)] = true;
        const QList<StyledRun> &runs = text_->runs;
        const qsizetype start = block.position();
        const qsizetype end = start + block.length() - 1; // without the line break
        // The last run that begins at or before the line's start.
        auto it = std::upper_bound(runs.cbegin(), runs.cend(), start,
                                   [](qsizetype position, const StyledRun &run) { return position < run.start; });
        if (it != runs.cbegin())
            --it;
        QList<QTextLayout::FormatRange> ranges;
        for (; it != runs.cend() && it->start < end; ++it) {
            const qsizetype from = std::max(start, it->start);
            const qsizetype to = std::min(end, it->start + it->length);
            if (to > from && it->styleIndex >= 0 && it->styleIndex < formats_.size())
                ranges.append({static_cast<int>(from - start), static_cast<int>(to - from), formats_[it->styleIndex]});
        }
        if (ranges.isEmpty())
            return;
        block.layout()->setFormats(ranges);
        // Lays the line out again in its new formats.
        document_->markContentsDirty(block.position(), block.length());
    }

private:
    QTextDocument *document_;
    const StyledText *text_ = nullptr;
    QList<QTextCharFormat> formats_;
    std::vector<bool> coloured_;
};

OutputTextView::OutputTextView(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::NoFocus);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setFont(ANSIFormatter::outputFont());
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    document()->setDocumentMargin(0);
    setViewportMargins(0, 4, 0, 4);
    setUndoRedoEnabled(false);
    highlighter_ = std::make_unique<OutputHighlighter>(document());
    connect(this, &QPlainTextEdit::updateRequest, this, [this] { colourVisibleLines(); });
}

OutputTextView::~OutputTextView() = default;

void OutputTextView::setStyledText(const StyledText &text)
{
    if (shown_ && text == text_) {
        // Parsed output carries no colours of a scheme: the same text comes
        // again when the scheme setting changes, and is recoloured.
        if (ANSIFormatter::resolvedColorScheme() != scheme_)
            fill();
        return;
    }
    // A fresh view shows nothing, so an empty text changes nothing there.
    if (!shown_ && text.isEmpty())
        return;
    text_ = text;
    shown_ = true;
    fill();
    if (onContentWidth && !text_.isEmpty()) {
        const qreal widest = widestLineWidth(text_);
        QPointer<OutputTextView> self(this);
        // Later, when the owner has given the view its height for this text.
        QTimer::singleShot(0, this, [self, widest] {
            if (self && self->onContentWidth)
                self->onContentWidth(self->neededWidth(widest));
        });
    }
}

qreal OutputTextView::neededWidth(qreal widestLine) const
{
    const QMargins margins = viewportMargins();
    const int shownHeight = (maximumHeight() < QWIDGETSIZE_MAX ? maximumHeight() : height()) - margins.top()
                            - margins.bottom() - 2 * frameWidth();
    const QTextBlock first = document()->firstBlock();
    const qreal lineHeight = first.isValid() ? blockBoundingRect(first).height() : 0;
    const bool scrolls = document()->blockCount() * lineHeight > shownHeight;
    const int bar = scrolls ? verticalScrollBar()->sizeHint().width() : 0;
    // A line that fits its view is laid out this much wider than its text
    // (QPlainTextEdit in Qt 6.4, whatever the font), and the view scrolls
    // sideways unless it has room for that too.
    constexpr int lineEndRoom = 8;
    // Whole pixels up: a window a fraction too narrow shows the sideways bar.
    return std::ceil(widestLine) + lineEndRoom + bar;
}

void OutputTextView::fill()
{
    const ColorScheme scheme = ANSIFormatter::resolvedColorScheme();
    const QTextCharFormat plain = ANSIFormatter::plainFormat();
    document()->setDefaultFont(plain.font());
    if (plain.foreground().style() != Qt::NoBrush) {
        QPalette pal = palette();
        if (pal.color(QPalette::Text) != plain.foreground().color()) {
            pal.setColor(QPalette::Text, plain.foreground().color());
            settingPalette_ = true;
            setPalette(pal);
            settingPalette_ = false;
        }
    }
    styleFormats_.clear();
    for (const SGRState &style : std::as_const(text_.styles))
        styleFormats_ << ANSIFormatter::charFormat(style, scheme);
    scheme_ = scheme;
    highlighter_->reset(text_.colored ? &text_ : nullptr, styleFormats_);
    // The view asks for colours while the text is being set, when the lines
    // are not yet those of the text.
    filling_ = true;
    setPlainText(text_.text);
    filling_ = false;
    colourVisibleLines();
}

void OutputTextView::colourVisibleLines()
{
    if (filling_ || !text_.colored || text_.runs.isEmpty())
        return;
    const int bottom = viewport()->height();
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (blockBoundingGeometry(block).translated(offset).top() > bottom)
            break;
        highlighter_->colour(block);
    }
}

void OutputTextView::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    // Painting lays the lines in view out: colour those that are new (they
    // are painted again at once).
    colourVisibleLines();
}

void OutputTextView::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    colourVisibleLines();
}

namespace {

// Where a line is cut for measuring: Qt sums a line's advance in 26.6 fixed
// point, which wraps past about 33 million pixels (a line of 4.3 million
// ASCII characters, within the output cap) and then reports a negative
// width. A cut never splits a surrogate pair or takes a mark from its base.
constexpr qsizetype measurePiece = 16384;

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
        qreal advance = -1;
        qreal overhang = 0;
    };
    std::array<std::array<Bound, 0x300>, 3> latinBound{};
    QHash<quint64, Bound> otherBound;
    const auto measuredBound = [&](char32_t c, int face) {
        const QString glyph = QString::fromUcs4(&c, 1);
        const QFontMetricsF &metrics = faces[size_t(face)];
        Bound bound{metrics.horizontalAdvance(glyph),
                    glyph.size() == 1 ? std::max(qreal(0), -metrics.rightBearing(glyph[0])) : cell};
        if (shapesInContext(c))
            bound.advance = 2 * bound.advance + cell;
        return bound;
    };
    const bool styledRuns = styled.colored && !styled.runs.isEmpty();
    QList<int> faceOfStyle;
    for (const SGRState &style : styled.styles)
        faceOfStyle << (style.italic ? 2 : style.bold ? 1 : 0);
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
                while (boundRun != styled.runs.cend() && boundRun->start + boundRun->length <= from)
                    ++boundRun;
                if (boundRun != styled.runs.cend()) {
                    face = faceOfStyle.at(boundRun->styleIndex);
                    to = std::min(end, boundRun->start + boundRun->length);
                }
            }
            std::array<Bound, 0x300> &latin = latinBound[size_t(face)];
            for (qsizetype k = from; k < to; ++k) {
                const char16_t u = data[k].unicode();
                const Bound *bound;
                Bound other;
                if (u < 0x300 && u != u'\t') {
                    if (latin[u].advance < 0)
                        latin[u] = measuredBound(u, face);
                    bound = &latin[u];
                } else if (u == u'\t') {
                    other.advance = tab;
                    bound = &other;
                } else {
                    char32_t c = u;
                    if (QChar::isHighSurrogate(u) && k + 1 < to && data[k + 1].isLowSurrogate())
                        c = QChar::surrogateToUcs4(u, data[++k].unicode());
                    const quint64 key = quint64(c) | quint64(face) << 32;
                    auto it = otherBound.constFind(key);
                    if (it == otherBound.constEnd())
                        it = otherBound.insert(key, measuredBound(c, face));
                    other = it.value();
                    bound = &other;
                }
                advance += bound->advance;
                overhang = std::max(overhang, bound->overhang);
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
    if (styledRuns) {
        for (const SGRState &style : styled.styles) {
            QTextCharFormat format;
            format.setFont(fontOf(style));
            styleFormats << format;
        }
    }
    auto run = styled.runs.cbegin();
    const auto drawnWidth = [&](qsizetype start, qsizetype end) {
        // The runs cover the text in order: skip those before the piece.
        while (styledRuns && run != styled.runs.cend() && run->start + run->length <= start)
            ++run;
        QList<QTextLayout::FormatRange> ranges;
        for (auto piece = run; styledRuns && piece != styled.runs.cend() && piece->start < end; ++piece) {
            const qsizetype from = std::max(start, piece->start);
            const qsizetype to = std::min(end, piece->start + piece->length);
            if (to > from)
                ranges.append({int(from - start), int(to - from), styleFormats.at(piece->styleIndex)});
        }
        QTextLayout layout(text.sliced(start, end - start), outputFont);
        layout.setFormats(ranges);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        return line.naturalTextWidth();
    };

    qreal widest = 0;
    const QStringView all(text);
    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = all.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = all.size();
        const qsizetype contentEnd = end;
        if (contentEnd > start && mayBeWider(start, contentEnd, widest)) {
            qreal width = 0;
            for (qsizetype from = start; from < contentEnd;) {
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

QMenu *OutputTextView::makeContextMenu()
{
    auto *menu = new QMenu(this);
    QAction *copyAction = menu->addAction(localized("button.copy"), this, &QPlainTextEdit::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    QAction *selectAll = menu->addAction(localized("button.selectAll"), this, &QPlainTextEdit::selectAll);
    selectAll->setShortcut(QKeySequence::SelectAll);
    return menu;
}

void OutputTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void OutputTextView::changeEvent(QEvent *event)
{
    // A new palette may change the colour scheme of "auto".
    if (event->type() == QEvent::PaletteChange && shown_ && !settingPalette_
        && ANSIFormatter::resolvedColorScheme() != scheme_)
        fill();
    QPlainTextEdit::changeEvent(event);
}

} // namespace vazu
