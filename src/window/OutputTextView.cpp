#include "window/OutputTextView.h"

#include "platform/Localization.h"
#include "window/ANSIFormatter.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPointer>
#include <QStringView>
#include <QTimer>

namespace vazu {

using platform::localized;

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
}

void OutputTextView::setStyledText(const StyledText &text)
{
    if (m_shown && text == m_text)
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
    ANSIFormatter::fillDocument(*document(), m_text, ANSIFormatter::resolvedColorScheme());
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
    if (event->type() == QEvent::PaletteChange && m_shown)
        fill();
    QPlainTextEdit::changeEvent(event);
}

} // namespace vazu
