#pragma once

#include "window/core/ColorScheme.h"
#include "window/core/StyledText.h"

#include <QPlainTextEdit>
#include <QTextCharFormat>

#include <functional>

namespace vazu {

class OutputHighlighter;

// A command's coloured output in the launcher window: read-only, selectable
// with the mouse, never wrapping (long lines scroll sideways), and never
// taking the keyboard focus from the input field. Its context menu offers
// Copy and Select All.
//
// After the shown text changes, onContentWidth is told (on a later turn of
// the event loop) the drawn width of the widest line; showing the same text
// again reports nothing.
//
// Colours are laid on the lines as they come into view, so that a long
// output shows as fast as plain text.
class OutputTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit OutputTextView(QWidget *parent = nullptr);

    void setStyledText(const StyledText &text);
    const StyledText &styledText() const { return m_text; }

    std::function<void(qreal width)> onContentWidth;

    // The drawn width of the widest line in the output font; 0 for no text.
    static qreal widestLineWidth(const QString &text);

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

    StyledText m_text;
    bool m_shown = false;
    QList<QTextCharFormat> m_styleFormats;
    OutputHighlighter *m_highlighter = nullptr;
    ColorScheme m_scheme = ColorScheme::light;
    bool m_settingPalette = false;
};

} // namespace vazu
