#include "window/ContentView.h"

#include "platform/AppNotifications.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "window/AdaptiveWindowBackground.h"
#include "window/HistorySearchView.h"
#include "window/LockSymbol.h"
#include "window/OutputTextView.h"
#include "window/RunTextField.h"
#include "window/SudoPasswordDialog.h"
#include "window/SuggestionPanel.h"
#include "window/core/CommandViewModel.h"

#include <QCheckBox>
#include <QFrame>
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

QLabel *plainLabel(const QString &text, int pixels)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

AppearanceStyle effectiveStyle()
{
    return AdaptiveWindowBackground::effectiveStyle(AppSettings::appearanceStyle());
}

} // namespace

ContentView::ContentView(CommandViewModel *viewModel, SessionHooks hooks, QWidget *parent)
    : QWidget(parent), viewModel_(viewModel), hooks_(std::move(hooks)), mode_(AppSettings::mainUIMode())
{
    setObjectName("contentView");
    useSudo_ = UserDefaults::standard().boolValue(AppSettings::Key::sudoDefault, false);

    panel_ = new SuggestionPanel(this);
    panel_->onHover = [this](int index) {
        if (viewModel_)
            viewModel_->setSelectedIndex(index);
    };
    panel_->onClick = [this](int index) {
        if (!viewModel_)
            return;
        viewModel_->setSelectedIndex(index);
        viewModel_->acceptSelectedSuggestion();
    };

    sudoDialog_ = new SudoPasswordDialog(this);
    sudoDialog_->onConfirm = [this] { confirmSudo(); };
    sudoDialog_->onCancel = [this] { cancelSudo(); };

    CommandViewModel *vm = viewModel;
    connect(vm, &CommandViewModel::inputTextChanged, this, [this](const QString &text) {
        if (field_)
            field_->setBoundText(text);
        updateButtons();
    });
    connect(vm, &CommandViewModel::outputTextChanged, this, [this] { showOutput(); });
    connect(vm, &CommandViewModel::outputAttributedChanged, this, [this](const StyledText &text) {
        if (output_)
            output_->setStyledText(text);
    });
    connect(vm, &CommandViewModel::isRunningChanged, this, [this] { updateButtons(); });
    connect(vm, &CommandViewModel::canCancelChanged, this, [this] { updateButtons(); });
    connect(vm, &CommandViewModel::suggestionPanelShowRequested, this, [this] {
        if (viewModel_ && field_)
            panel_->show(field_, viewModel_->suggestions(), viewModel_->selectedIndex());
    });
    connect(vm, &CommandViewModel::suggestionPanelHideRequested, this, [this] { panel_->hide(); });
    connect(vm, &CommandViewModel::selectedIndexChanged, this, [this](int index) {
        if (panel_->isVisible())
            panel_->setSelectedIndex(index);
    });
    connect(vm, &CommandViewModel::focusInputRequested, this, [this] {
        if (field_)
            field_->focusWithRetries(3);
    });
    connect(vm, &CommandViewModel::activateAndFocusRequested, this, [this] {
        if (field_ && field_->window() && !field_->hasFocus())
            field_->setFocus(Qt::OtherFocusReason);
    });
    connect(vm, &CommandViewModel::showHistoryPanelChanged, this, [this](bool show) { showHistorySheet(show); });

    connect(&UserDefaults::standard(), &UserDefaults::changed, this, &ContentView::onSettingChanged,
            Qt::QueuedConnection);
    connect(
        &AppNotifications::shared(), &AppNotifications::posted, this,
        [this](const QString &name, const QVariant &, const QVariantMap &userInfo) { onNotification(name, userInfo); });
    connect(sudoDialog_, &QDialog::finished, this, [this] { refocusSoon(); });

    build();
}

ContentView::~ContentView()
{
    panel_->hide();
}

int ContentView::outputHeightFor(const QString &outputText)
{
    const int pieces = static_cast<int>(outputText.count(QLatin1Char('\n'))) + 1;
    return std::min(220, std::max(60, pieces * 20 + 20));
}

qreal ContentView::wantedWidth(qreal widestLine)
{
    return std::min<qreal>(1200, std::max<qreal>(520, widestLine + 40));
}

int ContentView::windowHeight() const
{
    const bool empty = !viewModel_ || viewModel_->outputText().isEmpty();
    if (mode_ == MainUIMode::lite)
        return empty ? 56 : outputHeight_ + 80;
    return empty ? 140 : outputHeight_ + 120;
}

void ContentView::build()
{
    panel_->hide();
    // Drop the previous layout and its widgets (sheets and the panel stay).
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child != sudoDialog_ && child != historySheet_)
            delete child;
    }
    delete layout();
    field_ = nullptr;
    output_ = nullptr;
    hintRow_ = nullptr;
    stopButton_ = nullptr;
    clearButton_ = nullptr;
    progress_ = nullptr;
    sudoToggle_ = nullptr;
    background_ = nullptr;
    divider_ = nullptr;

    const bool lite = mode_ == MainUIMode::lite;
    if (!lite) {
        background_ = new AdaptiveWindowBackground(effectiveStyle(), this);
        background_->setGeometry(rect());
        background_->lower();
        // No layout shows it: a view already on screen (a switch from lite)
        // would keep it hidden and show the bare translucent window.
        background_->show();
    }

    field_ = new RunTextField;
    field_->setFixedHeight(44);
    field_->setObjectName("inputField");
    if (viewModel_)
        field_->setBoundText(viewModel_->inputText());
    field_->onTextChanged = [this](const QString &text) {
        if (viewModel_)
            viewModel_->setInputText(text);
    };
    field_->onTab = [this] {
        if (viewModel_)
            viewModel_->refreshSuggestions();
    };
    field_->onEnter = [this] { submit(); };
    field_->onOptionEnter = [this] { submitWithSudo(); };
    field_->onUp = [this]() -> std::optional<QString> { return viewModel_ ? viewModel_->historyUp() : std::nullopt; };
    field_->onDown = [this]() -> std::optional<QString> {
        return viewModel_ ? viewModel_->historyDown() : std::nullopt;
    };

    copyButton_ = iconButton("edit-copy", "❐", lite ? 14 : 12, localized("button.copy.output"));
    copyButton_->setObjectName("copyButton");
    connect(copyButton_, &QToolButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->copyOutput();
    });

    auto *root = new QVBoxLayout(this);
    if (lite) {
        root->setContentsMargins(0, 0, 0, 0);
        root->setSpacing(0);
        auto *bar = new QHBoxLayout;
        bar->setContentsMargins(8, 0, 8, 0);
        bar->setSpacing(0);
        auto *icon = iconButton("utilities-terminal", ">", 16, localized("hint.option.enter.sudo"));
        icon->setFixedSize(44, 44);
        icon->setEnabled(false);
        bar->addWidget(icon);
        bar->addWidget(field_, 1);
        progress_ = new QProgressBar;
        progress_->setRange(0, 0);
        progress_->setTextVisible(false);
        progress_->setFixedSize(24, 6);
        bar->addWidget(progress_);
        bar->addWidget(copyButton_);
        runButton_ = iconButton("key-enter", "⏎", 16);
        runButton_->setObjectName("runButton");
        runButton_->setFixedSize(44, 44);
        connect(runButton_, &QToolButton::clicked, this, &ContentView::submit);
        bar->addWidget(runButton_);
        auto *barBox = new QWidget;
        barBox->setFixedHeight(56);
        barBox->setLayout(bar);
        root->addWidget(barBox);
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setForegroundRole(QPalette::Mid);
        divider_ = line;
        root->addWidget(line);
        outputArea_ = makeOutputArea();
        root->addWidget(outputArea_, 1);
    } else {
        root->setContentsMargins(20, 20, 20, 20);
        root->setSpacing(12);
        auto *inputRow = new QHBoxLayout;
        inputRow->setContentsMargins(16, 0, 16, 0);
        inputRow->setSpacing(8);
        auto *icon = iconButton("utilities-terminal", ">", 18);
        icon->setFixedSize(24, 44);
        icon->setEnabled(false);
        inputRow->addWidget(icon);
        inputRow->addWidget(field_, 1);
        stopButton_ = iconButton("process-stop", "■", 22);
        stopButton_->setObjectName("stopButton");
        stopButton_->setFixedSize(24, 44);
        connect(stopButton_, &QToolButton::clicked, this, [this] {
            if (viewModel_)
                viewModel_->cancel();
        });
        inputRow->addWidget(stopButton_);
        runButton_ = iconButton("key-enter", "⏎", 20);
        runButton_->setObjectName("runButton");
        runButton_->setFixedSize(24, 44);
        connect(runButton_, &QToolButton::clicked, this, &ContentView::submit);
        inputRow->addWidget(runButton_);
        auto *inputBox = new QFrame;
        inputBox->setObjectName("inputRow");
        inputBox->setLayout(inputRow);
        inputBox->setStyleSheet("#inputRow { border-radius: 10px; background: palette(base); }");
        root->addWidget(inputBox);

        auto *controls = new QHBoxLayout;
        controls->setContentsMargins(4, 0, 4, 0);
        sudoToggle_ = new QCheckBox(localized("sudo.toggle.label"));
        sudoToggle_->setObjectName("sudoToggle");
        sudoToggle_->setFocusPolicy(Qt::NoFocus);
        QFont toggleFont = sudoToggle_->font();
        toggleFont.setPixelSize(12);
        sudoToggle_->setFont(toggleFont);
        sudoToggle_->setIconSize(QSize(12, 12));
        connect(sudoToggle_, &QCheckBox::clicked, this, [this](bool checked) { setUseSudo(checked); });
        controls->addWidget(sudoToggle_);
        controls->addStretch();
        clearButton_ = iconButton("edit-clear", "✕", 12);
        clearButton_->setObjectName("clearButton");
        connect(clearButton_, &QToolButton::clicked, this, &ContentView::clearOutput);
        controls->addWidget(clearButton_);
        controls->addWidget(copyButton_);
        root->addLayout(controls);

        outputArea_ = makeOutputArea();
        root->addWidget(outputArea_, 1);

        // One line that wraps in a narrow window, only between hints: each
        // hint stays whole and a dot stays with the hint before it.
        QStringList hints;
        for (const char *key : {"hint.drag.file", "hint.tab.completion", "hint.history.navigation", "hint.hide.window",
                                "hint.shift.enter"})
            hints << localized(key).replace(QLatin1Char(' '), QChar(0x00A0));
        auto *hintLabel = plainLabel(hints.join(QStringLiteral("\u00A0\u00A0\u00B7  ")), 11);
        hintLabel->setObjectName("hintText");
        hintLabel->setWordWrap(true);
        hintRow_ = new QWidget;
        hintRow_->setObjectName("hintRow");
        auto *hintLayout = new QHBoxLayout(hintRow_);
        hintLayout->setContentsMargins(4, 0, 4, 0);
        hintLayout->addWidget(hintLabel, 1);
        root->addWidget(hintRow_);
        root->addStretch();
    }
    if (viewModel_)
        output_->setStyledText(viewModel_->outputAttributed());
    showOutput();
    updateButtons();
    update();
}

QWidget *ContentView::makeOutputArea()
{
    auto *area = new QWidget;
    area->setObjectName("outputArea");
    auto *layout = new QVBoxLayout(area);
    if (mode_ == MainUIMode::lite)
        layout->setContentsMargins(20, 12, 20, 12);
    else
        layout->setContentsMargins(0, 0, 0, 0);
    output_ = new OutputTextView;
    output_->setObjectName("outputView");
    output_->onContentWidth = [this](qreal width) { contentWidthChanged(width); };
    layout->addWidget(output_);
    return area;
}

void ContentView::showOutput()
{
    const QString text = viewModel_ ? viewModel_->outputText() : QString();
    const bool hasOutput = !text.isEmpty();
    outputHeight_ = outputHeightFor(text);
    if (output_)
        output_->setFixedHeight(outputHeight_);
    if (outputArea_)
        outputArea_->setVisible(hasOutput);
    if (divider_)
        divider_->setVisible(hasOutput);
    if (hintRow_)
        hintRow_->setVisible(!hasOutput);
    updateButtons();
    // Every result reports its height, also one equal to the last report
    // (the window may have changed since); the layout tells the final one
    // when it has settled (see event()).
    lastReportedHeight_ = -1;
    reportHeight();
}

int ContentView::reportedHeight() const
{
    const int table = windowHeight();
    QLayout *rows = layout();
    if (mode_ == MainUIMode::lite || !rows)
        return table;
    const int width = window() && window()->width() > 0 ? window()->width() : this->width();
    const int needed = rows->hasHeightForWidth() ? rows->totalHeightForWidth(width) : rows->totalSizeHint().height();
    return std::max(table, needed);
}

void ContentView::reportHeight()
{
    // Both modes follow their content (classic too, so that it shrinks and
    // grows with the output like lite).
    const int height = reportedHeight();
    if (height == lastReportedHeight_)
        return;
    lastReportedHeight_ = height;
    if (hooks_.setContentHeight)
        hooks_.setContentHeight(height);
}

void ContentView::updateButtons()
{
    if (!viewModel_ || !runButton_)
        return;
    const bool running = viewModel_->isRunning();
    const bool hasOutput = !viewModel_->outputText().isEmpty();
    const bool hasInput = !viewModel_->inputText().isEmpty();
    runButton_->setEnabled(hasInput && !running);
    if (mode_ == MainUIMode::lite) {
        progress_->setVisible(running);
        copyButton_->setVisible(!running && hasOutput);
        runButton_->setVisible(!running);
    } else {
        stopButton_->setVisible(running && viewModel_->canCancel());
        QIcon icon = QIcon::fromTheme(running ? "content-loading-symbolic" : "key-enter");
        if (!icon.isNull())
            runButton_->setIcon(icon);
        copyButton_->setVisible(hasOutput);
        clearButton_->setVisible(hasOutput);
        const bool defaultSudo = UserDefaults::standard().boolValue(AppSettings::Key::sudoDefault, false);
        const bool effectiveSudo = defaultSudo || useSudo_;
        sudoToggle_->setChecked(effectiveSudo);
        sudoToggle_->setEnabled(!defaultSudo);
        const QColor color = effectiveSudo ? QColor(255, 149, 0) : palette().color(QPalette::PlaceholderText);
        QPalette pal = sudoToggle_->palette();
        pal.setColor(QPalette::WindowText, color);
        sudoToggle_->setPalette(pal);
        const LockSymbol symbol = defaultSudo ? LockSymbol::fill : LockSymbol::shield;
        // Drawn in the text's colour, also while the toggle is disabled.
        const QIcon lock = lockSymbolIcon(symbol, color, 12);
        QIcon shown;
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
            shown.addPixmap(lock.pixmap(QSize(12, 12), sudoToggle_->devicePixelRatioF()), mode);
        sudoToggle_->setIcon(shown);
        sudoToggle_->setProperty("symbol", QString::fromLatin1(lockSymbolName(symbol)));
    }
}

void ContentView::setUseSudo(bool on)
{
    useSudo_ = on;
    updateButtons();
}

void ContentView::submit()
{
    if (!viewModel_ || viewModel_->inputText().isEmpty())
        return;
    if (useSudo_) {
        sudoDialog_->present();
        return;
    }
    QPointer<ContentView> self(this);
    viewModel_->execute(false, std::nullopt, [self](const QString &) {
        if (self)
            self->afterRun();
    });
}

void ContentView::submitWithSudo()
{
    if (!viewModel_ || viewModel_->inputText().isEmpty())
        return;
    sudoDialog_->present();
}

void ContentView::confirmSudo()
{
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

void ContentView::cancelSudo()
{
    sudoDialog_->clearPassword();
}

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
    QTimer::singleShot(50, this, [self] {
        if (!self || !self->field_)
            return;
        // A sheet here is a window of its own: when it goes, the keyboard
        // must come back to this window, not to wherever the desktop puts it.
        QWidget *top = self->window();
        if (top && top->isVisible() && !top->isActiveWindow())
            top->activateWindow();
        self->field_->setFocus(Qt::OtherFocusReason);
        if (self->viewModel_)
            self->viewModel_->activateAndFocus();
    });
}

void ContentView::showHistorySheet(bool show)
{
    if (show) {
        if (!historySheet_) {
            historySheet_ = new HistorySearchView(this);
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
        setUseSudo(UserDefaults::standard().boolValue(AppSettings::Key::sudoDefault, false));
    } else if (key == QLatin1String(AppSettings::Key::mainUIMode)) {
        const MainUIMode mode = AppSettings::mainUIMode();
        if (mode != mode_) {
            mode_ = mode;
            lastReportedHeight_ = -1;
            build();
            if (hooks_.updateUIMode)
                hooks_.updateUIMode();
        }
    } else if (key == QLatin1String(AppSettings::Key::appearanceStyle)) {
        if (background_)
            background_->setStyle(effectiveStyle());
        update();
    }
}

void ContentView::onNotification(const QString &name, const QVariantMap &userInfo)
{
    if (name == QLatin1String(AppNotifications::FocusTextField)) {
        QPointer<ContentView> self(this);
        QTimer::singleShot(100, this, [self] {
            if (self && self->field_)
                self->field_->setFocus(Qt::OtherFocusReason);
        });
    } else if (name == QLatin1String(AppNotifications::RemoteHostDidChange)) {
        if (!viewModel_)
            return;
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
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    QColor fill = palette().color(QPalette::Active, QPalette::Window);
    if (effectiveStyle() != AppearanceStyle::none)
        fill.setAlphaF(0.85f);
    painter.fillPath(path, fill);
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.08f);
    painter.setPen(QPen(stroke, 0.5));
    painter.drawPath(path);
}

void ContentView::resizeEvent(QResizeEvent *)
{
    if (background_)
        background_->setGeometry(rect());
}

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
