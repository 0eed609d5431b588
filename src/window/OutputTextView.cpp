#include "window/OutputTextView.h"

#include "platform/Localization.h"
#include "window/core/ANSIFormatter.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPointer>
#include <QStringView>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

namespace vazu {

using platform::localized;

// Lays the output's colours on the lines it is asked to colour: the view
// asks for the lines in view, so a long output costs what plain text costs.
class OutputHighlighter : public QSyntaxHighlighter {
public:
    explicit OutputHighlighter(QTextDocument *document) : QSyntaxHighlighter(document) {}

    void reset(const StyledText *text, const QList<QTextCharFormat> &formats)
    {
        m_text = text;
        m_formats = formats;
        m_coloured.clear();
    }

    void colour(const QTextBlock &block)
    {
        if (!m_text)
            return;
        const int number = block.blockNumber();
        if (number < 0)
            return;
        if (static_cast<qsizetype>(m_coloured.size()) <= number)
            m_coloured.resize(static_cast<size_t>(number) + 1, false);
        if (m_coloured[static_cast<size_t>(number)])
            return;
        m_coloured[static_cast<size_t>(number)] = true;
        rehighlightBlock(block);
    }

protected:
    void highlightBlock(const QString &) override
    {
        const QTextBlock block = currentBlock();
        const int number = block.blockNumber();
        if (!m_text || number < 0 || static_cast<qsizetype>(m_coloured.size()) <= number ||
            !m_coloured[static_cast<size_t>(number)])
            return;
        const QList<StyledRun> &runs = m_text->runs;
        const qsizetype start = block.position();
        const qsizetype end = start + block.length() - 1; // without the line break
        // The last run that begins at or before the line's start.
        auto it = std::upper_bound(runs.cbegin(), runs.cend(), start,
                                   [](qsizetype position, const StyledRun &run) { return position < run.start; });
        if (it != runs.cbegin())
            --it;
        for (; it != runs.cend() && it->start < end; ++it) {
            const qsizetype from = std::max(start, it->start);
            const qsizetype to = std::min(end, it->start + it->length);
            if (to > from && it->styleIndex >= 0 && it->styleIndex < m_formats.size())
                setFormat(static_cast<int>(from - start), static_cast<int>(to - from), m_formats[it->styleIndex]);
        }
    }

private:
    const StyledText *m_text = nullptr;
    QList<QTextCharFormat> m_formats;
    std::vector<bool> m_coloured;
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
    m_highlighter = new OutputHighlighter(document());
    connect(this, &QPlainTextEdit::updateRequest, this, [this] { colourVisibleLines(); });
}

void OutputTextView::setStyledText(const StyledText &text)
{
    // A fresh view shows nothing, so an empty text changes nothing there
    // either (the window keeps its first width until some output comes).
    if (m_shown ? text == m_text : text.isEmpty())
        return;
    m_text = text;
    m_shown = true;
    fill();
    if (onContentWidth) {
        const qreal width = widestLineWidth(m_text.text);
        QPointer<OutputTextView> self(this);
        QTimer::singleShot(0, this, [self, width] {
            if (self && self->onContentWidth)
                self->onContentWidth(width);
        });
    }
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
            m_settingPalette = true;
            setPalette(pal);
            m_settingPalette = false;
        }
    }
    m_styleFormats.clear();
    for (const SGRState &style : std::as_const(m_text.styles))
        m_styleFormats << ANSIFormatter::charFormat(style, scheme);
    m_scheme = scheme;
    m_highlighter->reset(m_text.colored ? &m_text : nullptr, m_styleFormats);
    setPlainText(m_text.text);
    colourVisibleLines();
}

void OutputTextView::colourVisibleLines()
{
    if (!m_text.colored || m_text.runs.isEmpty())
        return;
    const int bottom = viewport()->height();
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (blockBoundingGeometry(block).translated(offset).top() > bottom)
            break;
        m_highlighter->colour(block);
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

qreal OutputTextView::widestLineWidth(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const QFontMetricsF metrics(ANSIFormatter::outputFont());
    // No glyph of the output font is wider than two cells: a line shorter
    // than half the widest one so far in cells cannot be wider.
    const qreal cell = std::max<qreal>(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
    qreal widest = 0;
    const QStringView all(text);
    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = all.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = all.size();
        QStringView line = all.sliced(start, end - start);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (static_cast<qreal>(line.size()) * 2 * cell > widest)
            widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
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
    if (event->type() == QEvent::PaletteChange && m_shown && !m_settingPalette &&
        ANSIFormatter::resolvedColorScheme() != m_scheme)
        fill();
    QPlainTextEdit::changeEvent(event);
}

} // namespace vazu
