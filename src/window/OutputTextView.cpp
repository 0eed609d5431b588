#include "window/OutputTextView.h"

#include "platform/Localization.h"
#include "window/core/ANSIFormatter.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QStringView>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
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

// The advance of `text`, measured in pieces: Qt sums a text's advance in 26.6
// fixed point, which wraps past about 33 million pixels (a line of 2.6
// million CJK characters, well within the output cap) and then reports a
// negative width.
qreal advanceOf(const QFontMetricsF &metrics, QStringView text)
{
    constexpr qsizetype piece = 16384;
    qreal width = 0;
    while (!text.isEmpty()) {
        qsizetype length = std::min(piece, text.size());
        if (length < text.size() && text[length].isLowSurrogate())
            --length; // a surrogate pair stays in one piece
        width += metrics.horizontalAdvance(text.first(length).toString());
        text = text.sliced(length);
    }
    return width;
}

} // namespace

qreal OutputTextView::widestLineWidth(const StyledText &styled)
{
    const QString &text = styled.text;
    if (text.isEmpty())
        return 0;
    const QFontMetricsF regular(ANSIFormatter::outputFont());
    const QFontMetricsF bold(ANSIFormatter::boldFont());
    const QFontMetricsF italic(ANSIFormatter::italicFont());
    // The face a style is drawn in (italic wins over bold).
    const auto metricsOf = [&](const SGRState &style) -> const QFontMetricsF & {
        return style.italic ? italic : style.bold ? bold : regular;
    };
    // No glyph of the output font is wider than two cells.
    const qreal cell = std::max({qreal(1.0), regular.horizontalAdvance(QLatin1Char('M')),
                                 bold.horizontalAdvance(QLatin1Char('M')), italic.horizontalAdvance(QLatin1Char('M'))});
    // A tab reaches the next tab stop: it adds at most a whole stop, far
    // more than two cells.
    const qreal tab =
        std::max({2 * cell, regular.horizontalAdvance(QStringLiteral("\t")),
                  bold.horizontalAdvance(QStringLiteral("\t")), italic.horizontalAdvance(QStringLiteral("\t"))});
    // What one character can add to its line's width in any of the faces:
    // its own advance for the Latin letters, digits and signs that most
    // output is made of (looked up once each), a tab stop for a tab, two
    // cells for the rest. A line whose bound does not beat the widest line so
    // far cannot be wider, and is not measured: in output of many short lines
    // few lines are.
    std::array<qreal, 0x300> latinBound;
    latinBound.fill(-1);
    const auto boundOf = [&](QChar c) -> qreal {
        const char16_t u = c.unicode();
        if (u == u'\t')
            return tab;
        if (u >= latinBound.size() || u < 0x20 || (u >= 0x7f && u < 0xa0))
            return 2 * cell;
        qreal &bound = latinBound[u];
        if (bound < 0)
            bound = std::max({regular.horizontalAdvance(c), bold.horizontalAdvance(c), italic.horizontalAdvance(c)});
        return bound;
    };
    const auto mayBeWider = [&](QStringView line, qreal widestSoFar) {
        if (static_cast<qreal>(line.size()) * tab <= widestSoFar)
            return false;
        qreal bound = 0;
        for (const QChar c : line) {
            bound += boundOf(c);
            if (bound > widestSoFar)
                return true;
        }
        return false;
    };
    const bool styledRuns = styled.colored && !styled.runs.isEmpty();
    auto run = styled.runs.cbegin();
    qreal widest = 0;
    const QStringView all(text);
    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = all.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = all.size();
        qsizetype contentEnd = end;
        if (contentEnd > start && all[contentEnd - 1] == QLatin1Char('\r'))
            --contentEnd;
        if (mayBeWider(all.sliced(start, contentEnd - start), widest)) {
            if (!styledRuns) {
                widest = std::max(widest, advanceOf(regular, all.sliced(start, contentEnd - start)));
            } else {
                // The runs cover the text in order: skip those before the line.
                while (run != styled.runs.cend() && run->start + run->length <= start)
                    ++run;
                qreal width = 0;
                for (auto piece = run; piece != styled.runs.cend() && piece->start < contentEnd; ++piece) {
                    const qsizetype from = std::max(start, piece->start);
                    const qsizetype to = std::min(contentEnd, piece->start + piece->length);
                    if (to > from)
                        width += advanceOf(metricsOf(styled.style(*piece)), all.sliced(from, to - from));
                }
                widest = std::max(widest, width);
            }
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
