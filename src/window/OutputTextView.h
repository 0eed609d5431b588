#pragma once

#include "window/core/ColorScheme.h"
#include "window/core/StyledText.h"

#include <QPlainTextEdit>
#include <QTextCharFormat>

#include <functional>
#include <memory>

namespace vazu {

class OutputHighlighter;

// A command's coloured output in the launcher window: read-only, selectable
// with the mouse, never wrapping (long lines scroll sideways), and never
// taking the keyboard focus from the input field. Its context menu offers
// Copy and Select All.
//
// After the shown text changes to some output, onContentWidth is told (on a
// later turn of the event loop) the width the view needs to show its widest
// line without scrolling sideways: the line's drawn width in its styles,
// plus the vertical scroll bar when the lines do not fit the view's height.
// Showing the same text again reports nothing (it is recoloured when the
// colour scheme changed meanwhile), and neither does an empty text: the view
// is hidden then, and the window keeps its width until output comes.
//
// Colours are laid on the lines as they come into view, so that a long
// output shows as fast as plain text.
class OutputTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit OutputTextView(QWidget *parent = nullptr);
    ~OutputTextView() override;

    void setStyledText(const StyledText &text);
    const StyledText &styledText() const { return text_; }

    std::function<void(qreal width)> onContentWidth;

    // The drawn width of the widest line in the output font, bold and italic
    // runs in their own faces; 0 for no text.
    static qreal widestLineWidth(const StyledText &text);

    // The context menu: Copy, then Select All.
    QMenu *makeContextMenu();

    // Colours the lines now in view (done on its own as they come into view).
    void colourVisibleLines();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fill();
    // The widest line's width plus what the vertical scroll bar takes, if
    // the lines need one at the view's height.
    qreal neededWidth(qreal widestLine) const;

    StyledText text_;
    bool shown_ = false;
    QList<QTextCharFormat> styleFormats_;
    std::unique_ptr<OutputHighlighter> highlighter_;
    ColorScheme scheme_ = ColorScheme::light;
    bool settingPalette_ = false;
    bool filling_ = false;
};

} // namespace vazu
