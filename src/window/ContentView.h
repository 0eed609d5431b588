#pragma once

#include "stores/MainUIMode.h"

#include <QPointer>
#include <QWidget>

#include <functional>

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
// a width of the widest output line plus 40, between 520 and 1200. It puts
// the keyboard focus back into the input after every interruption.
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

    MainUIMode uiMode() const { return m_mode; }
    int windowHeight() const;
    // The height the window is given: windowHeight(), raised in classic mode
    // to what its rows need at the current width, so that a window of the
    // table's height never squeezes the input field.
    int reportedHeight() const;
    static int outputHeightFor(const QString &outputText);
    static qreal wantedWidth(qreal widestLine);

    // Operations bound to keys, buttons and sheets.
    void submit();
    void submitWithSudo();
    void confirmSudo();
    void cancelSudo();
    void handleEscape();
    void clearOutput();
    void contentWidthChanged(qreal width);

    bool useSudo() const { return m_useSudo; }
    void setUseSudo(bool on);

    RunTextField *inputField() const { return m_field; }
    OutputTextView *outputView() const { return m_output; }
    SudoPasswordDialog *sudoDialog() const { return m_sudoDialog; }
    HistorySearchView *historySheet() const { return m_historySheet; }
    SuggestionPanel *suggestionPanel() const { return m_panel; }
    QCheckBox *sudoToggle() const { return m_sudoToggle; }
    QWidget *hintRow() const { return m_hintRow; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    QWidget *makeOutputArea();
    void afterRun();
    void refocusSoon();
    void showOutput();
    void updateButtons();
    void reportHeight();
    void onSettingChanged(const QString &key);
    void onNotification(const QString &name, const QVariantMap &userInfo);
    void showHistorySheet(bool show);

    QPointer<CommandViewModel> m_viewModel;
    SessionHooks m_hooks;
    MainUIMode m_mode;
    bool m_useSudo = false;
    int m_outputHeight = 100;
    int m_lastReportedHeight = -1;
    static constexpr qreal cornerRadius = 12;

    RunTextField *m_field = nullptr;
    OutputTextView *m_output = nullptr;
    QWidget *m_outputArea = nullptr;
    QWidget *m_divider = nullptr;
    QWidget *m_hintRow = nullptr;
    QToolButton *m_copyButton = nullptr;
    QToolButton *m_runButton = nullptr;
    QToolButton *m_stopButton = nullptr;
    QToolButton *m_clearButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QCheckBox *m_sudoToggle = nullptr;
    AdaptiveWindowBackground *m_background = nullptr;
    SudoPasswordDialog *m_sudoDialog = nullptr;
    HistorySearchView *m_historySheet = nullptr;
    SuggestionPanel *m_panel = nullptr;
};

} // namespace vazu
