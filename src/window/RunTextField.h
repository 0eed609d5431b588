#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <functional>
#include <optional>

namespace vazu {

// The launcher's command input: a plain-text, multi-line editor that turns
// keys into the launcher's actions.
//
// Return or keypad Enter runs (onEnter); with Alt it runs with sudo
// (onOptionEnter, Alt wins over every other modifier); with Shift or Ctrl it
// inserts a line break. Tab completes (onTab) and never inserts a tab;
// Shift+Tab inserts four spaces. Up on the first line and Down on the last
// line, without a modifier, step through the history: a returned text
// replaces the input, caret at its end. Escape calls onCancel and goes no
// further. Dropped files are inserted as shell words, quoted where needed.
// Every line is lineHeight high, its text centred in that band; one line
// shows at a time, the caret's (also after a change of width), with no
// scroll bar. The text is white on a dark palette, black otherwise.
//
// The field mirrors every edit to onTextChanged; setBoundText() replaces the
// text only when it differs, so the caret stays put while typing.
class RunTextField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int lineHeight = 28;

    explicit RunTextField(QWidget *parent = nullptr);

    std::function<void()> onTab;
    std::function<void()> onEnter;
    std::function<void()> onOptionEnter;
    std::function<std::optional<QString>()> onUp;
    std::function<std::optional<QString>()> onDown;
    std::function<void()> onCancel;
    std::function<void(const QString &)> onTextChanged;

    // The bound value changed: show it unless the field already does.
    void setBoundText(const QString &text);

    // Takes the keyboard focus when the window is active and shows no sheet;
    // otherwise tries again 50 ms later, at most `retries` more times.
    void focusWithRetries(int retries = 3);

    // Replaces the selection with four spaces and reports the new text.
    void insertIndent();

    // Inserts the paths as shell words at the caret; false for no paths.
    bool insertDroppedPaths(const QStringList &paths);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTextColour();
    bool caretOnFirstLine() const;
    bool caretOnLastLine() const;
    void replaceFromHistory(const std::optional<QString> &text);
    void reportText();
    bool windowShowsSheet() const;

    bool settingText_ = false;
    bool adjustingPalette_ = false;
};

} // namespace vazu
