#include "window/core/CommandViewModel.h"

#include "window/core/ANSIParser.h"
#include "window/core/CommandSuggester.h"
#include "window/core/ErrorExplainer.h"
#include "window/core/FreedMemory.h"
#include "window/core/InteractiveCommand.h"

#include "execution/ExecutionError.h"
#include "execution/MainThread.h"
#include "platform/Localization.h"
#include "stores/AliasStore.h"
#include "stores/CommandHistory.h"
#include "stores/PathStore.h"
#include "stores/WorkflowStore.h"

#include <QClipboard>
#include <QGuiApplication>

#include <utility>

namespace vazu {

namespace {

template <typename T>
T &orShared(T *given)
{
    return given ? *given : T::shared();
}

const QString FailureMark = QStringLiteral("❌ ");

// Puts `mark` in front of a parsed text, in the plain style; the styles stay
// in the order the runs first use them, as the parse leaves them.
void withMark(StyledText &styled, QStringView mark)
{
    const auto length = qint32(mark.size());
    styled.text.prepend(mark);
    if (!styled.colored)
        return;
    for (StyledRun &run : styled.runs)
        run.start += length;
    const auto plain = qint32(styled.styles.indexOf(SGRState{}));
    if (plain != 0) {
        // The plain style becomes the first one.
        for (StyledRun &run : styled.runs) {
            if (run.styleIndex == plain)
                run.styleIndex = 0;
            else if (plain < 0 || run.styleIndex < plain)
                ++run.styleIndex;
        }
        if (plain > 0)
            styled.styles.remove(plain);
        styled.styles.prepend(SGRState{});
    }
    if (!styled.runs.isEmpty() && styled.runs.first().styleIndex == 0) {
        styled.runs.first().start = 0;
        styled.runs.first().length += length;
    } else {
        styled.runs.prepend(StyledRun{0, length, 0});
    }
}

} // namespace

CommandViewModel::CommandViewModel(QObject *parent) : CommandViewModel(Stores{}, parent)
{
}

CommandViewModel::CommandViewModel(const Stores &stores, QObject *parent)
    : QObject(parent), history_(orShared(stores.history)), aliases_(orShared(stores.aliases)),
      workflows_(orShared(stores.workflows)), paths_(orShared(stores.paths)),
      suggester_(std::make_unique<CommandSuggester>(history_, aliases_, workflows_)),
      cachedColorsEnabled_(AppSettings::colorsEnabled()), cachedColorScheme_(AppSettings::colorScheme())
{
    qRegisterMetaType<vazu::StyledText>();
    qRegisterMetaType<vazu::Suggestion>();
    qRegisterMetaType<std::optional<QString>>();
    // The output reaction runs once at creation.
    outputDidChange(QString());
    // Writes may come from any thread; the context makes them queued then.
    connect(&AppSettings::defaults(), &platform::UserDefaults::changed, this, &CommandViewModel::defaultsDidChange);
}

CommandViewModel::~CommandViewModel()
{
    // A window closing with a large output: its memory goes back once the
    // view that shares the shown text has gone too.
    if (outputText_.size() > LargeOutputText)
        releaseFreedMemorySoon();
}

// Observable fields ----------------------------------------------------------

void CommandViewModel::setInputText(const QString &text)
{
    inputText_ = text;
    inputDidChange(text);
    emit inputTextChanged(inputText_);
}

void CommandViewModel::setOutputText(const QString &text)
{
    setOutput(text, 0);
}

// A failure reads "❌ " and then the failed command's text: the mark goes in
// front of that text as it is shown (`mark` units), so that a carriage return
// in its first line goes back to where the text starts, not over the mark.
void CommandViewModel::setOutput(const QString &text, qsizetype mark)
{
    outputMark_ = mark;
    const bool droppingLarge = outputText_.size() > LargeOutputText;
    outputText_.hold(text, text); // as it is, for the subscribers
    outputLineFeeds_ = text.isEmpty() ? -1 : text.count(u'\n');
    emit outputTextChanged(text);
    outputDidChange(text);
    if (droppingLarge)
        releaseFreedMemorySoon(); // once the caller let go of the text too
}

void CommandViewModel::setIsRunning(bool running)
{
    isRunning_ = running;
    emit isRunningChanged(running);
}

void CommandViewModel::setCanCancel(bool canCancel)
{
    canCancel_ = canCancel;
    emit canCancelChanged(canCancel);
}

void CommandViewModel::setSuggestions(const QList<Suggestion> &suggestions)
{
    suggestions_ = suggestions;
    emit suggestionsChanged(suggestions_);
}

void CommandViewModel::setSelectedIndex(int index)
{
    selectedIndex_ = index;
    emit selectedIndexChanged(index);
}

void CommandViewModel::setShowHistoryPanel(bool show)
{
    showHistoryPanel_ = show;
    emit showHistoryPanelChanged(show);
}

void CommandViewModel::setActiveRemoteHostId(const std::optional<QString> &id)
{
    activeRemoteHostId_ = id;
    emit activeRemoteHostIdChanged(activeRemoteHostId_);
}

QString CommandViewModel::workingDirectory() const
{
    return workingDirectory_.isEmpty() ? AppSettings::defaultWorkingDirectory() : workingDirectory_;
}

// Reactions ------------------------------------------------------------------

void CommandViewModel::inputDidChange(const QString &text)
{
    dismissSuggestions();
    // Writing a history step's result into the input keeps the walk going;
    // any other change ends it.
    const bool fromHistory = historyWrite_ && *historyWrite_ == text;
    historyWrite_.reset();
    if (!fromHistory)
        endHistoryNavigation();
}

void CommandViewModel::outputDidChange(const QString &text)
{
    if (outputMark_ == 0 || text.size() < outputMark_) {
        outputAttributed_ = ANSIParser::parse(text);
    } else {
        outputAttributed_ = ANSIParser::parse(QStringView(text).sliced(outputMark_).toString());
        withMark(outputAttributed_, QStringView(text).first(outputMark_));
    }
    // The shown text holds most of the output once already.
    outputText_.hold(text, outputAttributed_.text);
    emit outputAttributedChanged(outputAttributed_);
}

void CommandViewModel::defaultsDidChange()
{
    const bool colors = AppSettings::colorsEnabled();
    const AppSettings::OutputColorScheme scheme = AppSettings::colorScheme();
    if (colors == cachedColorsEnabled_ && scheme == cachedColorScheme_)
        return;
    cachedColorsEnabled_ = colors;
    cachedColorScheme_ = scheme;
    const QString output = outputText_.text();
    outputDidChange(output);
    if (output.size() > LargeOutputText)
        releaseFreedMemorySoon();
}

void CommandViewModel::dismissSuggestions()
{
    ++completionGeneration_; // results asked for before now are stale
    setSuggestions({});
    setSelectedIndex(0);
    emit suggestionPanelHideRequested();
}

void CommandViewModel::endHistoryNavigation()
{
    navigator_.end();
}

// Focus and copy -------------------------------------------------------------

void CommandViewModel::focusInput()
{
    emit focusInputRequested();
}

void CommandViewModel::activateAndFocus()
{
    if (!session_)
        return;
    emit activateAndFocusRequested();
}

void CommandViewModel::copyOutput()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(outputText());
    }
    focusInput();
}

// Completion -----------------------------------------------------------------

void CommandViewModel::refreshSuggestions()
{
    if (inputText_.isEmpty()) {
        dismissSuggestions();
        return;
    }
    const quint64 generation = ++completionGeneration_;
    const QString input = inputText_;
    QPointer<CommandViewModel> self(this);
    suggester_->suggest(input, workingDirectory(), [self, generation, input](QList<Suggestion> found) {
        // Dropped when the window is gone, or the input changed (or another
        // request was made) since this one.
        if (!self || self->completionGeneration_ != generation || self->inputText_ != input)
            return;
        if (found.isEmpty()) {
            self->dismissSuggestions();
            return;
        }
        self->setSuggestions(found);
        self->setSelectedIndex(0);
        emit self->suggestionPanelShowRequested();
    });
}

void CommandViewModel::acceptSelectedSuggestion()
{
    if (selectedIndex_ >= 0 && selectedIndex_ < suggestions_.size())
        applySuggestion(suggestions_.at(selectedIndex_));
}

void CommandViewModel::applySuggestion(const Suggestion &suggestion)
{
    QStringList pieces = inputText_.split(u' ');
    if (pieces.size() < 2) {
        setInputText(suggestion.text);
    } else {
        pieces.removeLast();
        setInputText(pieces.join(u' ') + u' ' + suggestion.text);
    }
    dismissSuggestions();
    endHistoryNavigation();
    focusInput();
}

// History --------------------------------------------------------------------

std::optional<QString> CommandViewModel::historyUp()
{
    CommandHistory &history = history_;
    const std::optional<QString> step = navigator_.historyUp(
        inputText_, [&history] { return HistoryNavigator::copyEntries(history); }, history.now());
    historyWrite_ = step;
    return step;
}

std::optional<QString> CommandViewModel::historyDown()
{
    const std::optional<QString> step = navigator_.historyDown();
    historyWrite_ = step;
    return step;
}

// Running --------------------------------------------------------------------

QString CommandViewModel::expandAliasOnce(const QString &line) const
{
    // An alias that starts with its own name (ls -> ls -G) would grow on
    // every re-run of the written-back line; a line that already starts
    // with the expansion is left as it is.
    const qsizetype space = line.indexOf(u' ');
    const QString head = space < 0 ? line : line.left(space);
    if (!head.isEmpty()) {
        if (const std::optional<QString> expansion = aliases_.expansionForName(head)) {
            if (!expansion->isEmpty() && (line == *expansion || line.startsWith(*expansion + u' ')))
                return line;
        }
    }
    return aliases_.expandAlias(line);
}

QString CommandViewModel::finalCommand(const QString &input, bool *isWorkflow) const
{
    const CommandRewriter::ShellFamily family = CommandRewriter::currentShellFamily();
    PathStore &paths = paths_;
    QString line = CommandRewriter::rewriteAppBundlePath(input, workingDirectory(), family);
    line = CommandRewriter::rewriteAppName(
        line, [&paths](const QString &name) { return paths.findAppBundle(name); }, family);
    const QString expanded = workflows_.expandWorkflow(line);
    if (isWorkflow)
        *isWorkflow = expanded != line;
    return expandAliasOnce(expanded);
}

void CommandViewModel::execute(bool useSudo, const std::optional<QString> &password, FinishedHook onFinished)
{
    if (inputText_.isEmpty())
        return;

    bool isWorkflow = false;
    const QString command = finalCommand(inputText_, &isWorkflow);
    if (command != inputText_)
        setInputText(command);

    // A run begun now outdates every earlier one, unless the session
    // refuses it as busy with the one still in flight (see finishExecution).
    const quint64 earlier = isRunning_ ? runGeneration_ : 0;
    const quint64 generation = ++runGeneration_;
    earlierRun_ = 0;
    earlierResult_.reset();

    const bool runs = command.contains(u'\n') || !InteractiveCommand::isInteractiveCommand(command);
    if (!runs) {
        setIsRunning(false);
        setCanCancel(false);
        const QString refusal = platform::localized(QStringLiteral("error.interactive.command"));
        setOutputText(refusal);
        if (onFinished)
            onFinished(refusal);
        return;
    }

    history_.recordCommand(command);
    endHistoryNavigation();
    setIsRunning(true);
    setCanCancel(true);
    // A run handed on while another goes keeps that one's output until the
    // session has said whether it takes the new one.
    earlierRun_ = earlier;
    if (!earlier)
        setOutputText(QString());

    if (executeHandler_) {
        QPointer<CommandViewModel> self(this);
        executeHandler_(command, isWorkflow, useSudo, password,
                        [self, generation, onFinished](ExecResult<QString> result) {
                            // Any thread: everything else happens on the main thread.
                            onMainThread([self, generation, onFinished, result = std::move(result)] {
                                if (self)
                                    self->finishExecution(generation, result, onFinished);
                            });
                        });
        return;
    }

    setIsRunning(false);
    setCanCancel(false);
    const QString missing = QStringLiteral("❌ 执行器未配置");
    setOutputText(missing);
    if (onFinished)
        onFinished(missing);
}

void CommandViewModel::finishExecution(quint64 generation, const ExecResult<QString> &result,
                                       const FinishedHook &onFinished)
{
    if (generation != runGeneration_) {
        // A late completion of an older run never replaces a newer one; the
        // run the newer one may yet be refused for is kept until it is.
        if (generation == earlierRun_)
            earlierResult_ = HeldResult{result, onFinished};
        return;
    }
    if (earlierRun_ && !result && result.error().code == ExecutionError::Busy) {
        // The session refused this run while the earlier one still goes:
        // say so, and the earlier run keeps its place, its stop control and
        // its output.
        const quint64 earlier = std::exchange(earlierRun_, 0);
        std::optional<HeldResult> earlierResult = std::exchange(earlierResult_, std::nullopt);
        runGeneration_ = earlier;
        const QString refusal =
            FailureMark + result.error().description + ErrorExplainer::errorExplanation(result.error().description);
        setOutput(refusal, FailureMark.size());
        if (onFinished)
            onFinished(refusal);
        if (earlierResult)
            finishExecution(earlier, earlierResult->result, earlierResult->onFinished);
        return;
    }
    earlierRun_ = 0;
    earlierResult_.reset();
    setIsRunning(false);
    setCanCancel(false);

    QString output;
    qsizetype mark = 0;
    if (!result) {
        const QString description = result.error().description;
        if (InteractiveCommand::isInteractiveError(description))
            output = FailureMark + platform::localized(QStringLiteral("error.interactive.command"));
        else
            output = FailureMark + description + ErrorExplainer::errorExplanation(description);
        mark = FailureMark.size();
    } else {
        output = result->isEmpty() ? platform::localized(QStringLiteral("output.success")) : *result;
    }
    setOutput(output, mark);
    if (onFinished)
        onFinished(output);
}

void CommandViewModel::cancel()
{
    if (!isRunning_)
        return;
    if (cancelHandler_)
        cancelHandler_();
    earlierRun_ = 0;
    earlierResult_.reset();
    setIsRunning(false);
    setCanCancel(false);
    setOutputText(platform::localized(QStringLiteral("output.cancelled")));
}

} // namespace vazu
