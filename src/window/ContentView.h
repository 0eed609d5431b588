#pragma once

#include "stores/AppSettings.h"
#include "stores/MainUIMode.h"
#include "window/Compositor.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QCheckBox;
class QToolButton;
class QProgressBar;

namespace vazu {

class AdaptiveWindowBackground;
class CommandViewModel;
class HistorySearchView;
class OutputTextView;
class RunTextField;
class SudoPasswordDialog;
class SuggestionPanel;

// The content of one launcher window, bound to the window's view model.
//
// Lite: one rounded bar (icon, input, copy and run buttons) that grows
// downwards with the output. Classic: the input row, a row with the sudo
// toggle and the clear and copy buttons, and the output pane (or the hints
// while there is no output).
//
// It asks for the sudo password in a sheet, shows the history search sheet
// while the view model says so, measures the output (60 to 220 high, 20 a
// line) and asks its session for the window size that fits: a height of 56
// (lite) or 140 (classic) with no output, else the pane plus 80 or 120, and
// a width of the widest output line plus 40, between 520 and 1200 (the
// height once the output view shows the new text, and again whenever the
// layout settles). It puts the keyboard focus back into the input after
// every interruption. Its colours, and its sheets', follow the output
// colour scheme (schemePalette).
//
// Each mode's layout is built by its own builder into a Widgets struct
// under one root widget; a mode switch replaces it in one assignment.
class ContentView : public QWidget {
    Q_OBJECT
public:
    // What the view asks of its session.
    struct SessionHooks {
        std::function<void(qreal)> setContentWidth;
        std::function<void(qreal)> setContentHeight;
        std::function<void()> updateUIMode;
        std::function<void()> refreshTitle;
    };

    ContentView(CommandViewModel *viewModel, SessionHooks hooks, QWidget *parent = nullptr);
    ~ContentView() override;

    MainUIMode uiMode() const { return mode_; }
    int windowHeight() const;
    // The height the window is given: windowHeight(), raised in classic mode
    // to what its rows need at the current width, so that a window of the
    // table's height never squeezes the input field.
    int reportedHeight() const;
    static int outputHeightFor(const QString &outputText);
    static int outputHeightForLineFeeds(qsizetype lineFeeds);
    static qreal wantedWidth(qreal widestLine);

    // Operations bound to keys, buttons and sheets.
    void submit();
    void submitWithSudo();
    void confirmSudo();
    void cancelSudo();
    void handleEscape();
    void clearOutput();
    void contentWidthChanged(qreal width);

    bool useSudo() const { return useSudo_; }
    void setUseSudo(bool on);

    RunTextField *inputField() const { return widgets_.field; }
    OutputTextView *outputView() const { return widgets_.output; }
    SudoPasswordDialog *sudoDialog() const { return sudoDialog_; }
    HistorySearchView *historySheet() const { return historySheet_; }
    SuggestionPanel *suggestionPanel() const { return panel_; }
    QCheckBox *sudoToggle() const { return widgets_.sudoToggle; }
    QWidget *hintRow() const { return widgets_.hintRow; }

    // The palette of the output colour scheme: dark or light for those
    // schemes, the desktop's for auto, so that the output's plain text
    // always stands on a background of the other kind.
    static QPalette schemePalette(AppSettings::OutputColorScheme scheme);

    // Asked at every paint of the lite bar; tests stand in for the X server.
    std::function<bool()> compositorRunning = vazu::compositorRunning;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The widgets of one mode's layout. `root` owns all of them; the
    // members a mode does not have stay null.
    struct Widgets {
        std::unique_ptr<QWidget> root;
        AdaptiveWindowBackground *background = nullptr;
        RunTextField *field = nullptr;
        QWidget *outputArea = nullptr;
        OutputTextView *output = nullptr;
        QWidget *divider = nullptr;
        QWidget *hintRow = nullptr;
        QToolButton *copyButton = nullptr;
        QToolButton *runButton = nullptr;
        QToolButton *stopButton = nullptr;
        QToolButton *clearButton = nullptr;
        QProgressBar *progress = nullptr;
        QCheckBox *sudoToggle = nullptr;
    };

    // Replaces the layout with the one of the current mode.
    void build();
    Widgets buildLite();
    Widgets buildClassic();
    RunTextField *makeInputField();
    QToolButton *makeCopyButton(int iconSize);
    QToolButton *makeRunButton(int iconSize, const QSize &frame);
    QWidget *makeOutputArea(Widgets &widgets, const QMargins &margins);

    void afterRun();
    void refocusSoon();
    void showOutput();
    void updateButtons();
    void updateClassicControls();
    void scheduleHeightReport();
    void reportHeight();
    void applyColorScheme();
    void onSettingChanged(const QString &key);
    void onNotification(const QString &name, const QVariantMap &userInfo);
    void showHistorySheet(bool show);

    QPointer<CommandViewModel> viewModel_;
    SessionHooks hooks_;
    MainUIMode mode_;
    bool useSudo_ = false;
    int outputHeight_ = 100;
    bool heightReportPending_ = false;
    static constexpr qreal cornerRadius = 12;

    Widgets widgets_;
    SudoPasswordDialog *sudoDialog_ = nullptr;
    HistorySearchView *historySheet_ = nullptr;
    SuggestionPanel *panel_ = nullptr;
};

} // namespace vazu
