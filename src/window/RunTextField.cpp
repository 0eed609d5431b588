/*
 * Turns key presses, file drops and text set from outside into edits of one plain-text document
 * and calls to optional callbacks. A key first passes event(), which claims some keys from window
 * shortcuts, then keyPressEvent(), which runs a callback, edits the text or leaves the key to the
 * base class. Edits reach onTextChanged through the textChanged signal, except while settingText_
 * is set because code is replacing the whole text. adjustingPalette_ likewise keeps the field from
 * reacting to its own palette change. The document's layout and the size hint share one band
 * height, so they must change together.
 */
#include "window/RunTextField.h"

#include "window/core/CommandRewriter.h"

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>

namespace vazu {

namespace {

// Lays every line out in a band of RunTextField::lineHeight, its text
// centred in the band. QPlainTextDocumentLayout itself ignores the line
// height of a block format, so the lines are placed again after it.
class FixedLineHeightLayout : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    QRectF blockBoundingRect(const QTextBlock &block) const override
    {
        // The base call comes first because it lays the block out when needed; only then are there
        // lines to move.
        QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
        QTextLayout *layout = block.layout();
        if (!block.isVisible() || !layout || layout->lineCount() == 0)
            return rect;
        const qreal band = RunTextField::lineHeight;
        for (int i = 0; i < layout->lineCount(); ++i) {
            QTextLine line = layout->lineAt(i);
            line.setPosition(QPointF(line.x(), i * band + (band - line.height()) / 2));
        }
        // The height must match the moved lines, since blocks are stacked by it: a paragraph
        // wrapped into three rows takes 84 px.
        rect.setHeight(layout->lineCount() * band);
        return rect;
    }
};

} // namespace

RunTextField::RunTextField(QWidget *parent) : QPlainTextEdit(parent)
{
    auto *lines = new QTextDocument(this);
    // The layout has to be in place before setDocument(), because QPlainTextEdit requires a
    // document whose layout derives from QPlainTextDocumentLayout.
    lines->setDocumentLayout(new FixedLineHeightLayout(lines));
    setDocument(lines);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(18);
    setFont(font);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // One line shows at a time: the caret's line is kept in view, and a
    // scroll bar squeezed into the 28 px band would only hide the text.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(false);
    setAcceptDrops(true);
    setViewportMargins(0, 8, 0, 8);
    viewport()->setAutoFillBackground(false);
    setBackgroundVisible(false);
    applyTextColour();
    document()->setDocumentMargin(0);

    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!settingText_)
            reportText();
        // The size hint depends on the number of lines, so the parent layout is told of every
        // change, reported or not.
        updateGeometry();
    });
}

void RunTextField::applyTextColour()
{
    // White text on a dark palette, black otherwise; the palette may change
    // with the window's colour scheme.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    const bool dark = pal.color(QPalette::Window).lightnessF() < 0.5;
    pal.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
    if (pal == palette())
        return;
    // setPalette() sends a PaletteChange event before it returns; the flag stops changeEvent()
    // from coming back here for it.
    adjustingPalette_ = true;
    setPalette(pal);
    adjustingPalette_ = false;
}

void RunTextField::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !adjustingPalette_)
        applyTextColour();
}

void RunTextField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // A new width wraps the lines anew: bring the caret's line back once the
    // new lines are laid out in their bands.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Called for its side effect, the returned rectangle being unused: it wraps the
            // caret's block and moves its rows into their bands, so that the scroll below works
            // with final positions.
            document()->documentLayout()->blockBoundingRect(textCursor().block());
            ensureCursorVisible();
        },
        Qt::QueuedConnection);
}

void RunTextField::reportText()
{
    if (onTextChanged)
        onTextChanged(toPlainText());
}

void RunTextField::setBoundText(const QString &text)
{
    // This also ends the round trip in which an edit goes out through onTextChanged and comes back
    // as the bound value. Going on would reset the caret and the undo history.
    if (toPlainText() == text)
        return;
    settingText_ = true;
    setPlainText(text);
    moveCursor(QTextCursor::End);
    settingText_ = false;
    ensureCursorVisible();
}

bool RunTextField::windowShowsSheet() const
{
    const QWidget *top = window();
    for (const QDialog *dialog : top->findChildren<QDialog *>()) {
        // A dialog counts only while it is visible as a window of its own; one embedded in the
        // layout does not hold the focus back.
        if (dialog->isVisible() && dialog->isWindow())
            return true;
    }
    return false;
}

void RunTextField::focusWithRetries(int retries)
{
    QWidget *top = window();
    // A hidden window ends the attempts at once, whatever retries are left.
    if (!top || !top->isVisible())
        return;
    if (top->isActiveWindow() && !windowShowsSheet()) {
        if (!hasFocus())
            setFocus(Qt::OtherFocusReason);
        return;
    }
    if (retries < 1)
        return;
    QPointer<RunTextField> self(this);
    // With 3 retries the checks come at about 0, 50, 100 and 150 ms, four in all.
    QTimer::singleShot(50, this, [self, retries] {
        if (self)
            self->focusWithRetries(retries - 1);
    });
}

void RunTextField::insertIndent()
{
    QTextCursor cursor = textCursor();
    cursor.insertText(QStringLiteral("    "));
    // textCursor() returns a copy, so the caret is set from it after the insertion.
    setTextCursor(cursor);
}

bool RunTextField::insertDroppedPaths(const QStringList &paths)
{
    if (paths.isEmpty())
        return false;
    QTextCursor cursor = textCursor();
    cursor.insertText(CommandRewriter::shellJoin(paths, CommandRewriter::currentShellFamily()));
    setTextCursor(cursor);
    return true;
}

bool RunTextField::caretOnFirstLine() const
{
    const int start = textCursor().selectionStart();
    // Blocks are paragraphs, so every wrapped row of the first paragraph counts as the first line.
    // With a selection, its start decides.
    return start == 0 || document()->findBlock(start).blockNumber() == 0;
}

bool RunTextField::caretOnLastLine() const
{
    const int start = textCursor().selectionStart();
    const int length = static_cast<int>(toPlainText().size());
    if (start >= length)
        return true;
    // A line includes its line break: the line before a final empty line
    // counts as the last one.
    const QTextBlock block = document()->findBlock(start);
    // For "ab\ncd\n" (length 6) and a caret at 4, the block starts at 3 and is 3 long: 6 >= 6, the
    // last line. With the caret at 1 the sum is 0 + 3, so it is not.
    return block.position() + block.length() >= length;
}

// No value leaves the input alone, while an empty string clears it. Unlike setBoundText(), this
// reports the new text, once and after the flag is down, because the change starts in the field.
void RunTextField::replaceFromHistory(const std::optional<QString> &text)
{
    if (!text)
        return;
    settingText_ = true;
    setPlainText(*text);
    settingText_ = false;
    reportText();
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
}

bool RunTextField::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The field's own keys win over window shortcuts.
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Up:
        case Qt::Key_Down:
            // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press
            // instead of triggering a matching shortcut.
            event->accept();
            return true;
        default:
            break;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Tab goes straight to the key handler, ahead of the focus-chain handling in
            // QWidget::event().
            keyPressEvent(key);
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void RunTextField::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Only the bare arrows step the history; with a modifier they keep their
    // editing meaning (selection, word and paragraph moves).
    const bool plain = (mods & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods & Qt::AltModifier) {
            if (onOptionEnter)
                onOptionEnter();
        } else if (mods & (Qt::ShiftModifier | Qt::ControlModifier)) {
            textCursor().insertText(QStringLiteral("\n"));
            ensureCursorVisible();
        } else if (onEnter) {
            onEnter();
        }
        event->accept();
        return;
    case Qt::Key_Escape:
        if (onCancel)
            onCancel();
        event->accept();
        return;
    case Qt::Key_Backtab:
        insertIndent();
        event->accept();
        return;
    case Qt::Key_Tab:
        if (mods & Qt::ShiftModifier)
            insertIndent();
        else if (onTab)
            onTab();
        event->accept();
        return;
    case Qt::Key_Up:
        if (plain && caretOnFirstLine()) {
            // The key is consumed even when the history has nothing to give, so the caret stays
            // where it is.
            replaceFromHistory(onUp ? onUp() : std::nullopt);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Down:
        if (plain && caretOnLastLine()) {
            replaceFromHistory(onDown ? onDown() : std::nullopt);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void RunTextField::dragEnterEvent(QDragEnterEvent *event)
{
    // Forcing a copy keeps the drag's source from treating the drop as a move of its files. What
    // the drag carries is looked at only in dropEvent().
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void RunTextField::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void RunTextField::dropEvent(QDropEvent *event)
{
    QStringList paths;
    if (event->mimeData()->hasUrls()) {
        for (const QUrl &url : event->mimeData()->urls()) {
            // Other URLs are skipped, so a mixed drop inserts just its local files.
            if (url.isLocalFile())
                paths << url.toLocalFile();
        }
    }
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    insertDroppedPaths(paths);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

QSize RunTextField::sizeHint() const
{
    // The document's height counts lines here.
    const int used = static_cast<int>(document()->size().height() * lineHeight);
    // One line gives 28 + 26 = 54 px, three give 84 + 26 = 110.
    return QSize(QPlainTextEdit::sizeHint().width(), std::max(40, used + 10 + 16));
}

QSize RunTextField::minimumSizeHint() const
{
    return QSize(100, 40);
}

} // namespace vazu
