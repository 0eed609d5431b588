/*
 * Binds one view model to a lite or classic set of widgets and turns changes of content into size
 * requests. Typed text, keys and clicks go to the view model; its signals come back and update the
 * field, output pane, buttons, suggestion panel and history sheet. The panel and the password
 * dialog live as long as the view, while build() replaces the rest according to mode_, so members
 * of widgets_ that one mode lacks are null. showOutput() fixes the pane's height first, and a
 * queued report then hands the window's height to the session.
 */
#include "window/ContentView.h"

#include "platform/AppNotifications.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "window/AdaptiveWindowBackground.h"
#include "window/HintRow.h"
#include "window/HistorySearchView.h"
#include "window/LockSymbol.h"
#include "window/OutputTextView.h"
#include "window/RunTextField.h"
#include "window/SudoPasswordDialog.h"
#include "window/SuggestionPanel.h"
#include "window/core/CommandViewModel.h"

#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vazu {

using platform::AppNotifications;
using platform::localized;
using platform::UserDefaults;

namespace {

// The button comes back without a parent; the layout it is added to gives it one. NoFocus keeps a
// click from taking the keyboard out of the input field. The fallback text shows only where the
// icon theme has no such icon.
QToolButton *iconButton(const QString &icon, const QString &fallback, int size, const QString &tip = {})
{
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    QIcon image = QIcon::fromTheme(icon);
    if (image.isNull())
        button->setText(fallback);
    else
        button->setIcon(image);
    button->setIconSize(QSize(size, size));
    if (!tip.isEmpty())
        button->setToolTip(tip);
    return button;
}

// The classic input row's rounded box: the control background at 60 % with
// a soft shadow, drawn from the palette (so it follows the colour scheme).
class InputRowBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The box is 2 px shorter than the widget, so that the shadow, the same shape moved down
        // by 2, still fits inside and is not clipped.
        const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -2);
        QPainterPath shadow;
        shadow.addRoundedRect(box.translated(0, 2), 10, 10);
        painter.fillPath(shadow, QColor(0, 0, 0, 20));
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        QColor fill = palette().color(QPalette::Base);
        fill.setAlphaF(0.6f);
        // The opaque window colour goes under the 60 % fill; without it the shadow would shine
        // through the box.
        painter.fillPath(path, palette().color(QPalette::Window));
        painter.fillPath(path, fill);
    }
};

AppearanceStyle effectiveStyle()
{
    return AdaptiveWindowBackground::effectiveStyle(AppSettings::appearanceStyle());
}

} // namespace

// The order matters: the panel and the dialog must exist before the connections that use them and
// before build(), which hides the panel. The first height report is queued by showOutput(), so it
// reaches the session from the event loop, not from inside this constructor.
ContentView::ContentView(CommandViewModel *viewModel, SessionHooks hooks, QWidget *parent)
    : QWidget(parent), viewModel_(viewModel), hooks_(std::move(hooks)), mode_(AppSettings::mainUIMode())
{
    setObjectName("contentView");
    useSudo_ = UserDefaults::standard().boolValue(AppSettings::Key::sudoDefault, false);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    panel_ = new SuggestionPanel(this);
    panel_->onHover = [this](int index) {
        if (viewModel_)
            viewModel_->setSelectedIndex(index);
    };
    // acceptSelectedSuggestion() takes no index, so the clicked row has to become the selected one
    // first.
    panel_->onClick = [this](int index) {
        if (!viewModel_)
            return;
        viewModel_->setSelectedIndex(index);
        viewModel_->acceptSelectedSuggestion();
    };

    sudoDialog_ = new SudoPasswordDialog(this);
    sudoDialog_->setAttribute(Qt::WA_WindowPropagation); // the scheme's colours
    sudoDialog_->onConfirm = [this] { confirmSudo(); };
    sudoDialog_->onCancel = [this] { cancelSudo(); };

    CommandViewModel *vm = viewModel;
    connect(vm, &CommandViewModel::inputTextChanged, this, [this](const QString &text) {
        if (widgets_.field)
            widgets_.field->setBoundText(text);
        updateButtons();
    });
    connect(vm, &CommandViewModel::outputTextChanged, this, [this] { showOutput(); });
    connect(vm, &CommandViewModel::outputAttributedChanged, this, [this](const StyledText &text) {
        if (widgets_.output)
            widgets_.output->setStyledText(text);
    });
    connect(vm, &CommandViewModel::isRunningChanged, this, [this] { updateButtons(); });
    connect(vm, &CommandViewModel::canCancelChanged, this, [this] { updateButtons(); });
    connect(vm, &CommandViewModel::suggestionPanelShowRequested, this, [this] {
        if (viewModel_ && widgets_.field)
            panel_->show(widgets_.field, viewModel_->suggestions(), viewModel_->selectedIndex());
    });
    connect(vm, &CommandViewModel::suggestionPanelHideRequested, this, [this] { panel_->hide(); });
    connect(vm, &CommandViewModel::selectedIndexChanged, this, [this](int index) {
        if (panel_->isVisible())
            panel_->setSelectedIndex(index);
    });
    connect(vm, &CommandViewModel::focusInputRequested, this, [this] {
        if (widgets_.field)
            widgets_.field->focusWithRetries(3);
    });
    connect(vm, &CommandViewModel::activateAndFocusRequested, this, [this] {
        RunTextField *field = widgets_.field;
        if (field && field->window() && !field->hasFocus())
            field->setFocus(Qt::OtherFocusReason);
    });
    connect(vm, &CommandViewModel::showHistoryPanelChanged, this, [this](bool show) { showHistorySheet(show); });

    // Queued, because a changed mode makes onSettingChanged() destroy the current widgets: that
    // must not happen inside the call that changed the setting, which may come from one of them.
    // The slot reads the setting when it runs, so after two quick changes both calls see the later
    // value.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, &ContentView::onSettingChanged,
            Qt::QueuedConnection);
    connect(
        &AppNotifications::shared(), &AppNotifications::posted, this,
        [this](const QString &name, const QVariant &, const QVariantMap &userInfo) { onNotification(name, userInfo); });
    // QDialog emits finished for acceptance and rejection alike, so the focus returns whichever
    // way the dialog is closed.
    connect(sudoDialog_, &QDialog::finished, this, [this] { refocusSoon(); });

    // Comes before build(), since the sudo toggle's colour is taken from this palette while the
    // classic layout is set up.
    applyColorScheme();
    build();
}

ContentView::~ContentView()
{
    // The body runs before widgets_ is destroyed, so the panel is hidden while the field it was
    // shown for still exists.
    panel_->hide();
}

QPalette ContentView::schemePalette(AppSettings::OutputColorScheme scheme)
{
    if (scheme == AppSettings::OutputColorScheme::automatic)
        return QGuiApplication::palette();
    const bool dark = scheme == AppSettings::OutputColorScheme::dark;
    // Window, text, field, button, placeholder, highlight, mid line.
    const QColor window = dark ? QColor(40, 40, 42) : QColor(239, 239, 241);
    const QColor text = dark ? QColor(235, 235, 235) : QColor(30, 30, 30);
    const QColor base = dark ? QColor(58, 58, 61) : QColor(255, 255, 255);
    const QColor button = dark ? QColor(62, 62, 65) : QColor(228, 228, 231);
    const QColor placeholder = dark ? QColor(160, 160, 165) : QColor(110, 110, 115);
    // This constructor gives all colour groups the same colours. The Disabled entries set below
    // are therefore what makes disabled text look different, and they must come after it.
    QPalette palette(text, button, button.lighter(130), button.darker(150), button.darker(120), text, text, base,
                     window);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Highlight, QColor(10, 100, 220));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    // A factor under 100 makes darker() lighten: in the dark scheme the window's brightest channel
    // goes from 42 to about 52, in the light one from 241 down to about 230. Alternate rows thus
    // stand out in both.
    palette.setColor(QPalette::AlternateBase, window.darker(dark ? 80 : 105));
    palette.setColor(QPalette::Link, dark ? QColor(90, 160, 255) : QColor(0, 90, 200));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, placeholder);
    palette.setColor(QPalette::Disabled, QPalette::Text, placeholder);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, placeholder);
    return palette;
}

void ContentView::applyColorScheme()
{
    // Auto leaves the desktop's palette in place.
    const AppSettings::OutputColorScheme scheme = AppSettings::colorScheme();
    // An empty QPalette also drops the colours an earlier scheme had set, so going from dark to
    // auto brings the inherited ones back.
    setPalette(scheme == AppSettings::OutputColorScheme::automatic ? QPalette() : schemePalette(scheme));
    update();
}

int ContentView::outputHeightFor(const QString &outputText)
{
    return outputHeightForLineFeeds(outputText.count(QLatin1Char('\n')));
}

// Text with n line feeds counts as n + 1 pieces, so a trailing line feed adds one. No feeds give
// 40, raised to 60; 3 feeds give 4 pieces and 100; 9 feeds give 10 pieces and the limit of 220.
// Capping the count before the cast keeps huge outputs from overflowing int.
int ContentView::outputHeightForLineFeeds(qsizetype lineFeeds)
{
    // Past 10 pieces the height is the same.
    const int pieces = static_cast<int>(std::min<qsizetype>(lineFeeds, 100)) + 1;
    return std::min(220, std::max(60, pieces * 20 + 20));
}

// A widest line of 300 gives 340, raised to 520; 900 gives 940; 1500 gives 1540, cut to 1200.
qreal ContentView::wantedWidth(qreal widestLine)
{
    return std::min<qreal>(1200, std::max<qreal>(520, widestLine + 40));
}

// A plain table that does not look at the layout. It relies on outputHeight_, so showOutput() must
// have run for the current text: with a pane of 100 the window is 180 in lite mode and 220 in
// classic.
int ContentView::windowHeight() const
{
    const bool empty = !viewModel_ || !viewModel_->hasOutputText();
    if (mode_ == MainUIMode::lite)
        return empty ? 56 : outputHeight_ + 80;
    return empty ? 140 : outputHeight_ + 120;
}

// mode_ must hold the new mode before the call. The new widgets are complete before the assignment
// deletes the old root, and what they show is then taken from the view model, so typed text and
// output survive a mode switch.
void ContentView::build()
{
    // The panel may be showing for the old field, which is about to be deleted.
    panel_->hide();
    // The old layout goes with its root in this one assignment; the sheets
    // and the panel stay.
    widgets_ = mode_ == MainUIMode::lite ? buildLite() : buildClassic();
    // The layout makes the root a child of this view, although the unique_ptr owns it too. That
    // works because a deleted widget leaves its parent's list of children: the unique_ptr goes
    // first and the view finds nothing left to delete.
    layout()->addWidget(widgets_.root.get());
    if (widgets_.background) {
        // The background is in no layout, so its geometry is set by hand here and in
        // resizeEvent(). The root fills the view without margins, so the view's rect() also fits
        // inside the root. lower() puts it behind the rows.
        widgets_.background->setGeometry(rect());
        widgets_.background->lower();
    }
    if (viewModel_)
        widgets_.output->setStyledText(viewModel_->outputAttributed());
    showOutput();
    updateButtons();
    update();
}

RunTextField *ContentView::makeInputField()
{
    auto *field = new RunTextField;
    field->setFixedHeight(44);
    field->setObjectName("inputField");
    // The text is set before onTextChanged is assigned, so filling a new field does not write back
    // to the view model.
    if (viewModel_)
        field->setBoundText(viewModel_->inputText());
    field->onTextChanged = [this](const QString &text) {
        if (viewModel_)
            viewModel_->setInputText(text);
    };
    field->onTab = [this] {
        if (viewModel_)
            viewModel_->refreshSuggestions();
    };
    field->onEnter = [this] { submit(); };
    field->onOptionEnter = [this] { submitWithSudo(); };
    field->onUp = [this]() -> std::optional<QString> { return viewModel_ ? viewModel_->historyUp() : std::nullopt; };
    field->onDown = [this]() -> std::optional<QString> {
        return viewModel_ ? viewModel_->historyDown() : std::nullopt;
    };
    return field;
}

QToolButton *ContentView::makeCopyButton(int iconSize)
{
    QToolButton *copy = iconButton("edit-copy", "❐", iconSize, localized("button.copy.output"));
    copy->setObjectName("copyButton");
    connect(copy, &QToolButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->copyOutput();
    });
    return copy;
}

QToolButton *ContentView::makeRunButton(int iconSize, const QSize &frame)
{
    QToolButton *run = iconButton("key-enter", "⏎", iconSize);
    run->setObjectName("runButton");
    run->setFixedSize(frame);
    connect(run, &QToolButton::clicked, this, &ContentView::submit);
    return run;
}

// Writes its two widgets into the struct being built, not into widgets_, which still describes the
// old layout until build() assigns the new one.
QWidget *ContentView::makeOutputArea(Widgets &widgets, const QMargins &margins)
{
    auto *area = new QWidget;
    area->setObjectName("outputArea");
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(margins);
    widgets.output = new OutputTextView;
    widgets.output->setObjectName("outputView");
    widgets.output->onContentWidth = [this](qreal width) { contentWidthChanged(width); };
    layout->addWidget(widgets.output);
    widgets.outputArea = area;
    return area;
}

// Leaves background, stopButton, clearButton, sudoToggle and hintRow null. The bar's surface is
// drawn by paintEvent(), and while a command runs the progress bar stands where the copy and run
// buttons were.
ContentView::Widgets ContentView::buildLite()
{
    Widgets w;
    w.root = std::make_unique<QWidget>();
    auto *root = new QVBoxLayout(w.root.get());
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *barBox = new QWidget;
    barBox->setFixedHeight(56);
    auto *bar = new QHBoxLayout(barBox);
    bar->setContentsMargins(8, 0, 8, 0);
    bar->setSpacing(0);
    QToolButton *icon = iconButton("utilities-terminal", ">", 16, localized("hint.option.enter.sudo"));
    icon->setFixedSize(44, 44);
    icon->setEnabled(false);
    bar->addWidget(icon);
    w.field = makeInputField();
    // Escape stops a running command, as the classic stop button does.
    w.field->onCancel = [this] {
        if (viewModel_ && viewModel_->isRunning() && viewModel_->canCancel())
            viewModel_->cancel();
    };
    bar->addWidget(w.field, 1);
    w.progress = new QProgressBar;
    // An equal minimum and maximum make Qt show a busy indicator, as no share of the work done is
    // known.
    w.progress->setRange(0, 0);
    w.progress->setTextVisible(false);
    w.progress->setFixedSize(24, 6);
    bar->addWidget(w.progress);
    w.copyButton = makeCopyButton(14);
    bar->addWidget(w.copyButton);
    w.runButton = makeRunButton(16, QSize(44, 44));
    bar->addWidget(w.runButton);
    root->addWidget(barBox);

    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    w.divider = line;
    root->addWidget(line);
    root->addWidget(makeOutputArea(w, QMargins(20, 12, 20, 12)), 1);
    return w;
}

// Leaves divider and progress null. The background is created first, as a direct child of the
// root, and the rows are then laid out over it.
ContentView::Widgets ContentView::buildClassic()
{
    Widgets w;
    w.root = std::make_unique<QWidget>();
    w.background = new AdaptiveWindowBackground(effectiveStyle(), w.root.get());
    auto *root = new QVBoxLayout(w.root.get());
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    auto *inputBox = new InputRowBox;
    inputBox->setObjectName("inputRow");
    auto *inputRow = new QHBoxLayout(inputBox);
    inputRow->setContentsMargins(16, 0, 16, 0);
    inputRow->setSpacing(8);
    QToolButton *icon = iconButton("utilities-terminal", ">", 18);
    icon->setFixedSize(24, 44);
    icon->setEnabled(false);
    inputRow->addWidget(icon);
    w.field = makeInputField();
    inputRow->addWidget(w.field, 1);
    w.stopButton = iconButton("process-stop", "■", 22);
    w.stopButton->setObjectName("stopButton");
    w.stopButton->setFixedSize(24, 44);
    connect(w.stopButton, &QToolButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->cancel();
    });
    inputRow->addWidget(w.stopButton);
    w.runButton = makeRunButton(20, QSize(24, 44));
    inputRow->addWidget(w.runButton);
    root->addWidget(inputBox);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(4, 0, 4, 0);
    w.sudoToggle = new QCheckBox(localized("sudo.toggle.label"));
    w.sudoToggle->setObjectName("sudoToggle");
    w.sudoToggle->setFocusPolicy(Qt::NoFocus);
    QFont toggleFont = w.sudoToggle->font();
    toggleFont.setPixelSize(12);
    w.sudoToggle->setFont(toggleFont);
    w.sudoToggle->setIconSize(QSize(12, 12));
    // One 12 px line: with the hints' line the empty window is 140 high.
    w.sudoToggle->setFixedHeight(19);
    // Connected to clicked, not toggled: setChecked() in updateClassicControls() emits no clicked,
    // so showing the state cannot call setUseSudo() again.
    connect(w.sudoToggle, &QCheckBox::clicked, this, [this](bool checked) { setUseSudo(checked); });
    controls->addWidget(w.sudoToggle);
    controls->addStretch();
    w.clearButton = iconButton("edit-clear", "✕", 12);
    w.clearButton->setObjectName("clearButton");
    connect(w.clearButton, &QToolButton::clicked, this, &ContentView::clearOutput);
    controls->addWidget(w.clearButton);
    w.copyButton = makeCopyButton(12);
    controls->addWidget(w.copyButton);
    root->addLayout(controls);

    root->addWidget(makeOutputArea(w, QMargins()), 1);

    QStringList hints;
    for (const char *key :
         {"hint.drag.file", "hint.tab.completion", "hint.history.navigation", "hint.hide.window", "hint.shift.enter"})
        hints << localized(key);
    auto *hintRow = new HintRow(hints);
    hintRow->setObjectName("hintRow");
    hintRow->setContentsMargins(4, 0, 4, 0);
    w.hintRow = hintRow;
    root->addWidget(hintRow);
    // While the output area is hidden, this stretch takes up spare height and keeps the rows at
    // the top.
    root->addStretch();
    return w;
}

// Sets the pane's height and visibility, but not its text, which comes with
// outputAttributedChanged. The height is stored even without output (60 then), while
// windowHeight() ignores it in that case.
void ContentView::showOutput()
{
    const bool hasOutput = viewModel_ && viewModel_->hasOutputText();
    outputHeight_ = outputHeightForLineFeeds(hasOutput ? viewModel_->outputTextLineFeeds() : 0);
    widgets_.output->setFixedHeight(outputHeight_);
    widgets_.outputArea->setVisible(hasOutput);
    if (widgets_.divider)
        widgets_.divider->setVisible(hasOutput);
    if (widgets_.hintRow)
        widgets_.hintRow->setVisible(!hasOutput);
    updateButtons();
    // The window takes its new height once the output view shows the new
    // text (it is given it right after this), so that a window never grows
    // around what it showed before; the layout tells the final height again
    // when it has settled (see event()).
    scheduleHeightReport();
}

// Several changes in one turn of the event loop lead to a single report. The flag is cleared
// before reporting, so a change caused by the report itself can queue another. With this view as
// the context object, a pending call is dropped when the view is destroyed.
void ContentView::scheduleHeightReport()
{
    if (heightReportPending_)
        return;
    heightReportPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            heightReportPending_ = false;
            reportHeight();
        },
        Qt::QueuedConnection);
}

int ContentView::reportedHeight() const
{
    const int table = windowHeight();
    QLayout *rows = widgets_.root ? widgets_.root->layout() : nullptr;
    if (mode_ == MainUIMode::lite || !rows)
        return table;
    // The window's width is preferred, and the view's own is used while the window has none. Where
    // a row's height depends on its width, the rows are measured at that width: if they need 152
    // and the table says 140, the result is 152.
    const int width = window() && window()->width() > 0 ? window()->width() : this->width();
    const int needed = rows->hasHeightForWidth() ? rows->totalHeightForWidth(width) : rows->totalSizeHint().height();
    return std::max(table, needed);
}

void ContentView::reportHeight()
{
    // Both modes follow their content (classic too, so that it shrinks and
    // grows with the output like lite). Every report goes to the session,
    // also one equal to the last: the window may have been given another
    // height since, and the session only acts on a difference from the
    // height the window has.
    if (hooks_.setContentHeight)
        hooks_.setContentHeight(reportedHeight());
}

// Derives the buttons' state afresh from the view model, so it can be called after any change and
// in any order. The first test also covers calls made before a layout exists.
void ContentView::updateButtons()
{
    if (!viewModel_ || !widgets_.runButton)
        return;
    const bool running = viewModel_->isRunning();
    const bool hasOutput = viewModel_->hasOutputText();
    const bool hasInput = !viewModel_->inputText().isEmpty();
    widgets_.runButton->setEnabled(hasInput && !running);
    // The lite branch has to return here, because stopButton, clearButton and sudoToggle are null
    // in that mode.
    if (mode_ == MainUIMode::lite) {
        widgets_.progress->setVisible(running);
        widgets_.copyButton->setVisible(!running && hasOutput);
        widgets_.runButton->setVisible(!running);
        return;
    }
    widgets_.stopButton->setVisible(running && viewModel_->canCancel());
    // If the theme lacks the icon, the button keeps the icon or fallback text it already has.
    QIcon icon = QIcon::fromTheme(running ? "content-loading-symbolic" : "key-enter");
    if (!icon.isNull())
        widgets_.runButton->setIcon(icon);
    widgets_.copyButton->setVisible(hasOutput);
    widgets_.clearButton->setVisible(hasOutput);
    updateClassicControls();
}

// With the sudo setting on, the toggle is checked, locked and shows the filled lock. With it off,
// the toggle follows useSudo_ and stays clickable: useSudo_ true then gives a checked box, the
// shield and the orange label.
void ContentView::updateClassicControls()
{
    QCheckBox *toggle = widgets_.sudoToggle;
    const bool defaultSudo = UserDefaults::standard().boolValue(AppSettings::Key::sudoDefault, false);
    const bool effectiveSudo = defaultSudo || useSudo_;
    toggle->setChecked(effectiveSudo);
    toggle->setEnabled(!defaultSudo);
    const QColor color = effectiveSudo ? QColor(255, 149, 0) : palette().color(QPalette::PlaceholderText);
    QPalette pal = toggle->palette();
    // Set without a colour group, the colour holds for all of them, so a locked toggle keeps its
    // orange label.
    pal.setColor(QPalette::WindowText, color);
    toggle->setPalette(pal);
    const LockSymbol symbol = defaultSudo ? LockSymbol::fill : LockSymbol::shield;
    // Drawn in the text's colour, also while the toggle is disabled.
    const QIcon lock = lockSymbolIcon(symbol, color, 12);
    QIcon shown;
    // Supplying the same pixmap for Disabled keeps QIcon from making a greyed one. The pixel ratio
    // keeps the 12 px symbol sharp on scaled screens.
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
        shown.addPixmap(lock.pixmap(QSize(12, 12), toggle->devicePixelRatioF()), mode);
    toggle->setIcon(shown);
    toggle->setProperty("symbol", QString::fromLatin1(lockSymbolName(symbol)));
}

// Changes this view only; the stored default is not written.
void ContentView::setUseSudo(bool on)
{
    useSudo_ = on;
    updateButtons();
}

void ContentView::submit()
{
    if (!viewModel_ || viewModel_->inputText().isEmpty())
        return;
    // Only useSudo_ is read here, not the setting. That is why the constructor and
    // onSettingChanged() copy the setting into it. With sudo on, nothing runs yet: the run starts
    // in confirmSudo().
    if (useSudo_) {
        sudoDialog_->present();
        return;
    }
    // The run may outlast this view, so the callback holds a QPointer, which turns null when the
    // view is destroyed.
    QPointer<ContentView> self(this);
    viewModel_->execute(false, std::nullopt, [self](const QString &) {
        if (self)
            self->afterRun();
    });
}

// Asks for the password whatever the toggle says, for this one run, and leaves useSudo_ as it is.
void ContentView::submitWithSudo()
{
    if (!viewModel_ || viewModel_->inputText().isEmpty())
        return;
    sudoDialog_->present();
}

void ContentView::confirmSudo()
{
    // The password is copied out before the dialog's field is cleared; the other way round,
    // execute() would get an empty one. The dialog is cleared even if the view model has gone.
    const QString password = sudoDialog_->password();
    sudoDialog_->clearPassword();
    refocusSoon();
    if (!viewModel_)
        return;
    QPointer<ContentView> self(this);
    viewModel_->execute(true, password, [self](const QString &) {
        if (self)
            self->afterRun();
    });
}

// The focus needs no call here, as the dialog's finished signal brings it back.
void ContentView::cancelSudo()
{
    sudoDialog_->clearPassword();
}

// Puts the suggestions back to an empty list. Escape uses it too, when no command is running.
void ContentView::afterRun()
{
    if (!viewModel_)
        return;
    viewModel_->setSuggestions({});
    viewModel_->setSelectedIndex(0);
    panel_->hide();
}

void ContentView::handleEscape()
{
    if (!viewModel_)
        return;
    if (viewModel_->isRunning()) {
        viewModel_->cancel();
        return;
    }
    afterRun();
}

// Touches no widget: hiding the pane and the buttons is left to showOutput(), which answers
// outputTextChanged.
void ContentView::clearOutput()
{
    if (viewModel_)
        viewModel_->setOutputText(QString());
}

void ContentView::contentWidthChanged(qreal width)
{
    if (hooks_.setContentWidth)
        hooks_.setContentWidth(wantedWidth(width));
}

void ContentView::refocusSoon()
{
    QPointer<ContentView> self(this);
    // The delay gives a closing sheet time to disappear before the window is activated. The window
    // comes first, because a field in an inactive window gets no keys even when it holds the
    // focus.
    QTimer::singleShot(50, this, [self] {
        if (!self || !self->widgets_.field)
            return;
        // A sheet here is a window of its own: when it goes, the keyboard
        // must come back to this window, not to wherever the desktop puts it.
        QWidget *top = self->window();
        if (top && top->isVisible() && !top->isActiveWindow())
            top->activateWindow();
        self->widgets_.field->setFocus(Qt::OtherFocusReason);
        if (self->viewModel_)
            self->viewModel_->activateAndFocus();
    });
}

// The sheet is created at its first use and then kept. Its callbacks do not hide it; they clear
// the view model's flag, and the change signal leads back here with show false, so the flag and
// the sheet stay in step.
void ContentView::showHistorySheet(bool show)
{
    if (show) {
        if (!historySheet_) {
            historySheet_ = new HistorySearchView(this);
            historySheet_->setAttribute(Qt::WA_WindowPropagation); // the scheme's colours
            historySheet_->onApply = [this](const QString &command) {
                if (!viewModel_)
                    return;
                viewModel_->setInputText(command);
                viewModel_->setShowHistoryPanel(false);
            };
            historySheet_->onClose = [this] {
                if (viewModel_)
                    viewModel_->setShowHistoryPanel(false);
            };
        }
        if (!historySheet_->isVisible())
            historySheet_->present();
        return;
    }
    if (historySheet_ && historySheet_->isVisible())
        historySheet_->hide();
    refocusSoon();
}

void ContentView::onSettingChanged(const QString &key)
{
    if (key == QLatin1String(AppSettings::Key::sudoDefault)) {
        // A changed default replaces what the user had chosen with the toggle.
        setUseSudo(UserDefaults::standard().boolValue(AppSettings::Key::sudoDefault, false));
    } else if (key == QLatin1String(AppSettings::Key::mainUIMode)) {
        const MainUIMode mode = AppSettings::mainUIMode();
        if (mode != mode_) {
            // mode_ is set before build(), which picks the builder from it, and the session is
            // told last, when uiMode() and the widgets already belong to the new mode. An
            // unchanged mode rebuilds nothing.
            mode_ = mode;
            build();
            if (hooks_.updateUIMode)
                hooks_.updateUIMode();
        }
    } else if (key == QLatin1String(AppSettings::Key::appearanceStyle)) {
        // Lite mode has no background widget; there the update() below repaints the bar, whose
        // opacity depends on the style.
        if (widgets_.background)
            widgets_.background->setStyle(effectiveStyle());
        update();
    } else if (key == QLatin1String(AppSettings::Key::colorScheme)) {
        applyColorScheme();
    }
}

void ContentView::onNotification(const QString &name, const QVariantMap &userInfo)
{
    if (name == QLatin1String(AppNotifications::FocusTextField)) {
        QPointer<ContentView> self(this);
        QTimer::singleShot(100, this, [self] {
            if (self && self->widgets_.field)
                self->widgets_.field->setFocus(Qt::OtherFocusReason);
        });
    } else if (name == QLatin1String(AppNotifications::RemoteHostDidChange)) {
        if (!viewModel_)
            return;
        // No hostId means no remote host, and a string selects one. A value of another type is
        // ignored, leaving both host and title as they were.
        const auto it = userInfo.find(QStringLiteral("hostId"));
        if (it == userInfo.end()) {
            viewModel_->setActiveRemoteHostId(std::nullopt);
        } else if (it->typeId() == QMetaType::QString) {
            viewModel_->setActiveRemoteHostId(it->toString());
        } else {
            return;
        }
        if (hooks_.refreshTitle)
            hooks_.refreshTitle();
    }
}

// Receives Escape only when the focused child has not accepted it. Accepting it here stops it from
// travelling on to parent widgets.
void ContentView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        handleEscape();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ContentView::paintEvent(QPaintEvent *)
{
    if (mode_ != MainUIMode::lite)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The Active group is named so that the bar keeps its colour when the window loses focus.
    QColor fill = palette().color(QPalette::Active, QPalette::Window);
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.08f);
    painter.setPen(QPen(stroke, 0.5));
    // Half a pixel inwards on each side, so the outline is not cut off at the widget's border: a
    // 600 x 56 bar has its edge from 0.5 to 599.5 and from 0.5 to 55.5.
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The name means the member, not the free function. An empty function counts as a running
    // compositor, since calling it would throw.
    if (compositorRunning && !compositorRunning()) {
        // Without a compositor clear pixels show black: the bar is opaque
        // and square, as nothing behind it could show through.
        painter.fillRect(rect(), fill);
        painter.drawRect(edge);
        return;
    }
    QPainterPath path;
    path.addRoundedRect(edge, cornerRadius, cornerRadius);
    // Style none keeps the fill opaque; the others let 15 % of what lies behind show through.
    if (effectiveStyle() != AppearanceStyle::none)
        fill.setAlphaF(0.85f);
    painter.fillPath(path, fill);
    painter.drawPath(path);
}

void ContentView::resizeEvent(QResizeEvent *)
{
    if (widgets_.background)
        widgets_.background->setGeometry(rect());
}

// Qt posts LayoutRequest, so this already runs on a turn of its own and reports at once, without
// scheduleHeightReport().
bool ContentView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // A row that changed its size (the output pane for a new text) is laid
    // out on a later turn: only then do the rows tell their true height.
    if (event->type() == QEvent::LayoutRequest)
        reportHeight();
    return handled;
}

} // namespace vazu
