#pragma once

#include "window/Compositor.h"
#include "window/core/Suggestion.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vazu {

// The floating list of completion candidates under a launcher window's input
// field: a frameless panel that never takes the keyboard, moves with its
// window and hides with it, or when the window stops being the active one. Its header counts "selected/total"; the row
// under the pointer becomes the selected one and a click applies it.
//
// Size: 480 wide, max(60, min(count, 5) * 38 + 44) high (more rows scroll).
// Place: left edge under the field's left edge, top 4 below its bottom.
// It takes the field's palette (the launcher's colour scheme).
//
// The panel shows what it is given; the owner (the window's view model)
// keeps the list and the selection and is told of hovering and clicks.
class SuggestionPanel : public QObject {
    Q_OBJECT
public:
    static constexpr int panelWidth = 480;
    static int panelHeight(qsizetype count);

    explicit SuggestionPanel(QObject *parent = nullptr);
    ~SuggestionPanel() override;

    // The pointer entered row i.
    std::function<void(int index)> onHover;
    // Row i was clicked: the owner selects it and applies it.
    std::function<void(int index)> onClick;
    // Asked at each show: false makes the panel opaque, its rounded corners
    // filled with the launcher window's colour (no compositor to show what
    // lies behind them). The X server's answer by default.
    std::function<bool()> compositorRunning = vazu::compositorRunning;

    // Shows the panel under the field (which must be in a window), or
    // updates it in place when it is already visible.
    void show(QWidget *field, const QList<Suggestion> &suggestions, int selectedIndex);
    // Replaces the content, size and place of an existing panel.
    void update(QWidget *field, const QList<Suggestion> &suggestions, int selectedIndex);
    // Only moves the selection highlight and the counter.
    void setSelectedIndex(int selectedIndex);
    void hide();
    void position(QWidget *field);

    bool isVisible() const;
    QWidget *panel() const { return panel_; }
    QString headerText() const;
    int rowCount() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fill(const QList<Suggestion> &suggestions, int selectedIndex);

    QPointer<QWidget> panel_;
    QPointer<QWidget> parentWindow_;
    QPointer<QWidget> field_;
    QList<Suggestion> suggestions_;
    int selected_ = 0;
};

} // namespace vazu
