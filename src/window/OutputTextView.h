#pragma once

#include "window/StyledText.h"

#include <QPlainTextEdit>

#include <functional>

namespace vazu {

// A command's coloured output in the launcher window: read-only, selectable
// with the mouse, never wrapping (long lines scroll sideways), and never
// taking the keyboard focus from the input field. Its context menu offers
// Copy and Select All.
//
// After the shown text changes, onContentWidth is told (on a later turn of
// the event loop) the drawn width of the widest line; showing the same text
// again reports nothing.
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

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fill();

    StyledText m_text;
    bool m_shown = false;
};

} // namespace vazu
