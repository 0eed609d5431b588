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

    MainUIMode uiMode() const { return mode_; }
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

    bool useSudo() const { return useSudo_; }
    void setUseSudo(bool on);

    RunTextField *inputField() const { return field_; }
    OutputTextView *outputView() const { return output_; }
    SudoPasswordDialog *sudoDialog() const { return sudoDialog_; }
    HistorySearchView *historySheet() const { return historySheet_; }
    SuggestionPanel *suggestionPanel() const { return panel_; }
    QCheckBox *sudoToggle() const { return sudoToggle_; }
    QWidget *hintRow() const { return hintRow_; }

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

    QPointer<CommandViewModel> viewModel_;
    SessionHooks hooks_;
    MainUIMode mode_;
    bool useSudo_ = false;
    int outputHeight_ = 100;
    int lastReportedHeight_ = -1;
    static constexpr qreal cornerRadius = 12;

    RunTextField *field_ = nullptr;
    OutputTextView *output_ = nullptr;
    QWidget *outputArea_ = nullptr;
    QWidget *divider_ = nullptr;
    QWidget *hintRow_ = nullptr;
    QToolButton *copyButton_ = nullptr;
    QToolButton *runButton_ = nullptr;
    QToolButton *stopButton_ = nullptr;
    QToolButton *clearButton_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QCheckBox *sudoToggle_ = nullptr;
    AdaptiveWindowBackground *background_ = nullptr;
    SudoPasswordDialog *sudoDialog_ = nullptr;
    HistorySearchView *historySheet_ = nullptr;
    SuggestionPanel *panel_ = nullptr;
};

} // namespace vazu
