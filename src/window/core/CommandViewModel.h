#pragma once

#include "window/core/CommandRewriter.h"
#include "window/core/HeldOutput.h"
#include "window/core/HistoryNavigator.h"
#include "window/core/StyledText.h"
#include "window/core/Suggestion.h"

#include "execution/ExecResult.h"
#include "stores/AppSettings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vazu {

class AliasStore;
class CommandHistory;
class CommandSuggester;
class PathStore;
class WorkflowStore;

// The controller of one launcher window: its observable state, the run
// pipeline behind Enter, and the small operations the views call. Lives on
// the main thread; never starts a process itself: every command goes
// through the execute handler that the window's session installs.
//
// Observable fields: each has a getter, a setter and a `...Changed` signal.
// Every assignment, even of an equal value, emits the signal synchronously.
//
// Run pipeline, execute(): the input is rewritten (an application bundle
// path or name becomes an xdg-open command), a leading workflow name becomes
// its commands, a leading alias its expansion (not again when the line
// already starts with that expansion), the result is written back into the
// input, refused when it needs a terminal, else recorded in the history and
// handed to the execute handler. The handler's completion may come on any
// thread; it is taken to the main thread, dropped when this object is gone
// or a newer run has started, and becomes the output (a failure as "❌ ",
// its description and an explanation). A run started while another goes
// that the session refuses as busy (-2, the persistent shell's "会话正忙")
// shows the refusal and leaves the earlier run in charge: still running,
// still cancellable, its own result shown when it comes.
//
//     model->setExecuteHandler([weakSession](const QString &command, bool isWorkflow, bool useSudo,
//                                            const std::optional<QString> &password,
//                                            CommandViewModel::ExecuteCompletion completion) { ... });
//     model->setCancelHandler([weakSession] { ... });
//
// The views: the input field mirrors inputText both ways and calls
// historyUp/historyDown, refreshSuggestions, execute and cancel; the output
// view shows outputAttributed with ANSIFormatter; the suggestion panel
// shows `suggestions` when asked to by suggestionPanelShowRequested and
// hides on suggestionPanelHideRequested; focusInputRequested asks the input
// field to take the focus (with its retries), activateAndFocusRequested to
// become its window's focus widget.
class CommandViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)
    Q_PROPERTY(QString outputText READ outputText WRITE setOutputText NOTIFY outputTextChanged)
    Q_PROPERTY(bool isRunning READ isRunning WRITE setIsRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool canCancel READ canCancel WRITE setCanCancel NOTIFY canCancelChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(bool showHistoryPanel READ showHistoryPanel WRITE setShowHistoryPanel NOTIFY showHistoryPanelChanged)

public:
    // Called once when the run ends: the output text or an error.
    using ExecuteCompletion = std::function<void(ExecResult<QString>)>;
    // Runs one command (installed by the session).
    using ExecuteHandler = std::function<void(const QString &command, bool isWorkflow, bool useSudo,
                                              const std::optional<QString> &password, ExecuteCompletion completion)>;
    // Stops the run in flight (installed by the session).
    using CancelHandler = std::function<void()>;
    // Called with the final output after a run, a refusal or a missing
    // handler (not for an empty input, nor for a dropped completion).
    using FinishedHook = std::function<void(const QString &output)>;

    // Where the view model reads and records; null members mean the shared
    // stores.
    struct Stores {
        CommandHistory *history = nullptr;
        AliasStore *aliases = nullptr;
        WorkflowStore *workflows = nullptr;
        PathStore *paths = nullptr;
    };

    explicit CommandViewModel(QObject *parent = nullptr);
    CommandViewModel(const Stores &stores, QObject *parent = nullptr);
    ~CommandViewModel() override;

    // Observable fields.
    const QString &inputText() const { return inputText_; }
    void setInputText(const QString &text);
    // The raw output. A large one that differs from its shown text (escape
    // sequences, carriage returns) is held against that text (see
    // HeldOutput) and made again on each call: subscribers get it with
    // outputTextChanged, and the facts the window needs of it are below.
    QString outputText() const { return outputText_.text(); }
    void setOutputText(const QString &text);
    bool hasOutputText() const { return outputLineFeeds_ >= 0; }
    // How outputText is held.
    const HeldOutput &heldOutput() const { return outputText_; }
    // The line feeds in outputText (-1 for no text).
    qsizetype outputTextLineFeeds() const { return outputLineFeeds_; }
    // outputText parsed by ANSIParser; re-emitted when the colour settings change.
    const StyledText &outputAttributed() const { return outputAttributed_; }
    bool isRunning() const { return isRunning_; }
    void setIsRunning(bool running);
    bool canCancel() const { return canCancel_; }
    void setCanCancel(bool canCancel);
    const QList<Suggestion> &suggestions() const { return suggestions_; }
    void setSuggestions(const QList<Suggestion> &suggestions);
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);
    bool showHistoryPanel() const { return showHistoryPanel_; }
    void setShowHistoryPanel(bool show);
    // Host name, "#", port of the remote host commands go to; none: here.
    const std::optional<QString> &activeRemoteHostId() const { return activeRemoteHostId_; }
    void setActiveRemoteHostId(const std::optional<QString> &id);

    // The owning session (held weakly).
    QObject *session() const { return session_.data(); }
    void setSession(QObject *session) { session_ = session; }
    void setExecuteHandler(ExecuteHandler handler) { executeHandler_ = std::move(handler); }
    void setCancelHandler(CancelHandler handler) { cancelHandler_ = std::move(handler); }

    // The folder commands run in (the session's working directory); relative
    // paths in completions and rewrites are taken against it. Empty: the
    // default working directory setting.
    QString workingDirectory() const;
    void setWorkingDirectory(const QString &directory) { workingDirectory_ = directory; }

    // History walk state (see HistoryNavigator).
    int historyIndex() const { return navigator_.historyIndex(); }
    const QStringList &historyCommands() const { return navigator_.historyCommands(); }
    const QString &currentInputBackup() const { return navigator_.currentInputBackup(); }

    CommandSuggester &suggester() { return *suggester_; }

    // Operations of the views and the application (main thread).
    void focusInput();
    void activateAndFocus();
    void refreshSuggestions();
    void acceptSelectedSuggestion();
    std::optional<QString> historyUp();
    std::optional<QString> historyDown();
    void cancel();
    void copyOutput();
    void applySuggestion(const Suggestion &suggestion);
    void execute(bool useSudo, const std::optional<QString> &password, FinishedHook onFinished);

    // The pipeline's text steps, in order, without running anything:
    // rewriting, then workflow and alias expansion. isWorkflow tells whether
    // a workflow was expanded.
    QString finalCommand(const QString &input, bool *isWorkflow = nullptr) const;

signals:
    void inputTextChanged(const QString &text);
    void outputTextChanged(const QString &text);
    void outputAttributedChanged(const vazu::StyledText &text);
    void isRunningChanged(bool running);
    void canCancelChanged(bool canCancel);
    void suggestionsChanged(const QList<vazu::Suggestion> &suggestions);
    void selectedIndexChanged(int index);
    void showHistoryPanelChanged(bool show);
    void activeRemoteHostIdChanged(const std::optional<QString> &id);

    void suggestionPanelShowRequested();
    void suggestionPanelHideRequested();
    void focusInputRequested();
    void activateAndFocusRequested();

private:
    void inputDidChange(const QString &text);
    void setOutput(const QString &text, qsizetype mark);
    void outputDidChange(const QString &text);
    void defaultsDidChange();
    void dismissSuggestions();
    void endHistoryNavigation();
    QString expandAliasOnce(const QString &line) const;
    void finishExecution(quint64 generation, const ExecResult<QString> &result, const FinishedHook &onFinished);

    CommandHistory &history_;
    AliasStore &aliases_;
    WorkflowStore &workflows_;
    PathStore &paths_;

    QString inputText_;
    HeldOutput outputText_;
    qsizetype outputLineFeeds_ = -1;
    // How many units at the front of the output are the failure mark, which
    // the output's carriage returns do not reach.
    qsizetype outputMark_ = 0;
    StyledText outputAttributed_;
    bool isRunning_ = false;
    bool canCancel_ = false;
    QList<Suggestion> suggestions_;
    int selectedIndex_ = 0;
    bool showHistoryPanel_ = false;
    std::optional<QString> activeRemoteHostId_;

    QPointer<QObject> session_;
    ExecuteHandler executeHandler_;
    CancelHandler cancelHandler_;
    HistoryNavigator navigator_;
    std::optional<QString> historyWrite_; // the text a history step returned
    std::unique_ptr<CommandSuggester> suggester_;
    QString workingDirectory_;
    bool cachedColorsEnabled_ = true;
    AppSettings::OutputColorScheme cachedColorScheme_ = AppSettings::OutputColorScheme::automatic;
    quint64 runGeneration_ = 0;
    // The run that was in flight when the newest began, and its result if
    // it ended first: shown after all should the session refuse the newest
    // as busy.
    quint64 earlierRun_ = 0;
    struct HeldResult {
        ExecResult<QString> result;
        FinishedHook onFinished;
    };
    std::optional<HeldResult> earlierResult_;
    quint64 completionGeneration_ = 0;
};

} // namespace vazu

Q_DECLARE_METATYPE(std::optional<QString>)
