#pragma once

#include "window/core/ColorScheme.h"
#include "window/core/StyledText.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QTextCharFormat>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace vazu {

// A command's coloured output in the launcher window: read-only, selectable
// with the mouse (Shift+click extends) and with the keyboard when it is sent
// keys (Shift with the arrows, Home, End, Page Up and Down; Ctrl+A, Ctrl+C),
// never wrapping (long lines scroll sideways), and never taking the keyboard
// focus from the input field. Its context menu offers Copy and Select All;
// Copy puts the selected text on the clipboard as plain text.
//
// It draws the StyledText it is given directly: it keeps that text (shared,
// not copied) and the start of each line, and lays out and paints only the
// lines in view, keeping the layouts of those and of a margin of a view's
// height around them. Lines are one output-font line height apart; a line
// of more than 16384 characters is laid out in pieces of that size.
//
// After the shown text changes to some output, onContentWidth is told (on a
// later turn of the event loop) the width the view needs to show its widest
// line without scrolling sideways: the line's drawn width in its styles,
// plus the vertical scroll bar when the lines do not fit the view's height.
// Showing the same text again reports nothing (it is recoloured when the
// colour scheme changed meanwhile), and neither does an empty text: the view
// is hidden then, and the window keeps its width until output comes.
//
// GUI thread only.
class OutputTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit OutputTextView(QWidget *parent = nullptr);
    ~OutputTextView() override;

    void setStyledText(const StyledText &text);
    const StyledText &styledText() const { return text_; }
    const QString &toPlainText() const { return text_.text; }
    bool isReadOnly() const { return true; }

    std::function<void(qreal width)> onContentWidth;

    // The drawn width of the widest line in the output font, bold and italic
    // runs in their own faces; 0 for no text.
    static qreal widestLineWidth(const StyledText &text);

    // The context menu: Copy, then Select All.
    QMenu *makeContextMenu();

    // Lines of the shown text (a trailing line break ends an empty line).
    int lineCount() const { return int(lineStarts_.size()); }
    qreal lineHeight() const { return lineHeight_; }
    // The formats the line was laid out with for drawing, or none while it
    // is not laid out (it has not been in view, or left it long ago).
    QList<QTextLayout::FormatRange> lineFormats(int line) const;

    // The selection, as positions in the text (start <= end).
    qsizetype selectionStart() const { return std::min(anchor_, cursor_); }
    qsizetype selectionEnd() const { return std::max(anchor_, cursor_); }
    QString selectedText() const;
    void selectAll();
    void copy() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Piece;
    void recolour();
    void updateScrollBars();
    // The widest line's width plus what the vertical scroll bar takes, if
    // the lines need one at the view's height.
    qreal neededWidth(qreal widestLine) const;
    qsizetype lineStart(int line) const { return lineStarts_[size_t(line)]; }
    qsizetype lineEnd(int line) const;
    int lineOf(qsizetype position) const;
    // The laid-out piece of a line, made when first asked for.
    Piece &piece(int line, int index);
    qreal pieceX(int line, int index);
    // The text position under a point of the viewport.
    qsizetype positionAt(QPoint point);
    qreal xOfPosition(qsizetype position);
    void moveCursor(qsizetype position, bool extend);
    void ensureVisible(qsizetype position);
    void dropLayoutsOutside(int first, int last);
    void setSelectionClipboard() const;

    StyledText text_;
    bool shown_ = false;
    std::vector<quint32> lineStarts_;
    qreal lineHeight_ = 0;
    qreal contentWidth_ = 0; // widest line plus room at its end; 0 until measured
    QList<QTextCharFormat> styleFormats_;
    ColorScheme scheme_ = ColorScheme::light;
    QHash<quint64, std::shared_ptr<Piece>> pieces_;
    QHash<int, std::vector<qreal>> pieceXs_; // lines of several pieces: where each starts
    qsizetype anchor_ = 0;
    qsizetype cursor_ = 0;
    bool selecting_ = false;
    quint64 generation_ = 0;
};

} // namespace vazu
