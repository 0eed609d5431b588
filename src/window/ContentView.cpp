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
    : QWidget(parent), m_viewModel(viewModel), m_hooks(std::move(hooks)), m_mode(AppSettings::mainUIMode())
{
    setObjectName("contentView");
    m_useSudo = UserDefaults::standard().boolValue(AppSettings::Key::sudoDefault, false);

    m_panel = new SuggestionPanel(this);
    m_panel->onHover = [this](int index) {
        if (m_viewModel)
            m_viewModel->setSelectedIndex(index);
    };
    m_panel->onClick = [this](int index) {
        if (!m_viewModel)
            return;
        m_viewModel->setSelectedIndex(index);
        m_viewModel->acceptSelectedSuggestion();
    };

    m_sudoDialog = new SudoPasswordDialog(this);
    m_sudoDialog->onConfirm = [this] { confirmSudo(); };
    m_sudoDialog->onCancel = [this] { cancelSudo(); };

    CommandViewModel *vm = viewModel;
    connect(vm, &CommandViewModel::inputTextChanged, this, [this](const QString &text) {
        if (m_field)
            m_field->setBoundText(text);
        updateButtons();
    });
    connect(vm, &CommandViewModel::outputTextChanged, this, [this] { showOutput(); });
    connect(vm, &CommandViewModel::outputAttributedChanged, this, [this](const StyledText &text) {
        if (m_output)
            m_output->setStyledText(text);
    });
    connect(vm, &CommandViewModel::isRunningChanged, this, [this] { updateButtons(); });
    connect(vm, &CommandViewModel::canCancelChanged, this, [this] { updateButtons(); });
    connect(vm, &CommandViewModel::suggestionPanelShowRequested, this, [this] {
        if (m_viewModel && m_field)
            m_panel->show(m_field, m_viewModel->suggestions(), m_viewModel->selectedIndex());
    });
    connect(vm, &CommandViewModel::suggestionPanelHideRequested, this, [this] { m_panel->hide(); });
    connect(vm, &CommandViewModel::selectedIndexChanged, this, [this](int index) {
        if (m_panel->isVisible())
            m_panel->setSelectedIndex(index);
    });
    connect(vm, &CommandViewModel::focusInputRequested, this, [this] {
        if (m_field)
            m_field->focusWithRetries(3);
    });
    connect(vm, &CommandViewModel::activateAndFocusRequested, this, [this] {
        if (m_field && m_field->window() && !m_field->hasFocus())
            m_field->setFocus(Qt::OtherFocusReason);
    });
    connect(vm, &CommandViewModel::showHistoryPanelChanged, this, [this](bool show) { showHistorySheet(show); });

    connect(&UserDefaults::standard(), &UserDefaults::changed, this, &ContentView::onSettingChanged,
            Qt::QueuedConnection);
    connect(&AppNotifications::shared(), &AppNotifications::posted, this,
            [this](const QString &name, const QVariant &, const QVariantMap &userInfo) {
                onNotification(name, userInfo);
            });
    connect(m_sudoDialog, &QDialog::finished, this, [this] { refocusSoon(); });

    build();
}

ContentView::~ContentView()
{
    m_panel->hide();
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
    const bool empty = !m_viewModel || m_viewModel->outputText().isEmpty();
    if (m_mode == MainUIMode::lite)
        return empty ? 56 : m_outputHeight + 80;
    return empty ? 140 : m_outputHeight + 120;
}

void ContentView::build()
{
    m_panel->hide();
    // Drop the previous layout and its widgets (sheets and the panel stay).
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child != m_sudoDialog && child != m_historySheet)
            delete child;
    }
    delete layout();
    m_field = nullptr;
    m_output = nullptr;
    m_hintRow = nullptr;
    m_stopButton = nullptr;
    m_clearButton = nullptr;
    m_progress = nullptr;
    m_sudoToggle = nullptr;
    m_background = nullptr;
    m_divider = nullptr;

    const bool lite = m_mode == MainUIMode::lite;
    if (!lite) {
        m_background = new AdaptiveWindowBackground(effectiveStyle(), this);
        m_background->setGeometry(rect());
        m_background->lower();
    }

    m_field = new RunTextField;
    m_field->setFixedHeight(44);
    m_field->setObjectName("inputField");
    if (m_viewModel)
        m_field->setBoundText(m_viewModel->inputText());
    m_field->onTextChanged = [this](const QString &text) {
        if (m_viewModel)
            m_viewModel->setInputText(text);
    };
    m_field->onTab = [this] {
        if (m_viewModel)
            m_viewModel->refreshSuggestions();
    };
    m_field->onEnter = [this] { submit(); };
    m_field->onOptionEnter = [this] { submitWithSudo(); };
    m_field->onUp = [this]() -> std::optional<QString> {
        return m_viewModel ? m_viewModel->historyUp() : std::nullopt;
    };
    m_field->onDown = [this]() -> std::optional<QString> {
        return m_viewModel ? m_viewModel->historyDown() : std::nullopt;
    };

    m_copyButton = iconButton("edit-copy", "❐", lite ? 14 : 12, localized("button.copy.output"));
    m_copyButton->setObjectName("copyButton");
    connect(m_copyButton, &QToolButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->copyOutput();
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
        bar->addWidget(m_field, 1);
        m_progress = new QProgressBar;
        m_progress->setRange(0, 0);
        m_progress->setTextVisible(false);
        m_progress->setFixedSize(24, 6);
        bar->addWidget(m_progress);
        bar->addWidget(m_copyButton);
        m_runButton = iconButton("key-enter", "⏎", 16);
        m_runButton->setObjectName("runButton");
        m_runButton->setFixedSize(44, 44);
        connect(m_runButton, &QToolButton::clicked, this, &ContentView::submit);
        bar->addWidget(m_runButton);
        auto *barBox = new QWidget;
        barBox->setFixedHeight(56);
        barBox->setLayout(bar);
        root->addWidget(barBox);
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setForegroundRole(QPalette::Mid);
        m_divider = line;
        root->addWidget(line);
        m_outputArea = makeOutputArea();
        root->addWidget(m_outputArea, 1);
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
        inputRow->addWidget(m_field, 1);
        m_stopButton = iconButton("process-stop", "■", 22);
        m_stopButton->setObjectName("stopButton");
        m_stopButton->setFixedSize(24, 44);
        connect(m_stopButton, &QToolButton::clicked, this, [this] {
            if (m_viewModel)
                m_viewModel->cancel();
        });
        inputRow->addWidget(m_stopButton);
        m_runButton = iconButton("key-enter", "⏎", 20);
        m_runButton->setObjectName("runButton");
        m_runButton->setFixedSize(24, 44);
        connect(m_runButton, &QToolButton::clicked, this, &ContentView::submit);
        inputRow->addWidget(m_runButton);
        auto *inputBox = new QFrame;
        inputBox->setObjectName("inputRow");
        inputBox->setLayout(inputRow);
        inputBox->setStyleSheet("#inputRow { border-radius: 10px; background: palette(base); }");
        root->addWidget(inputBox);

        auto *controls = new QHBoxLayout;
        controls->setContentsMargins(4, 0, 4, 0);
        m_sudoToggle = new QCheckBox(localized("sudo.toggle.label"));
        m_sudoToggle->setObjectName("sudoToggle");
        m_sudoToggle->setFocusPolicy(Qt::NoFocus);
        QFont toggleFont = m_sudoToggle->font();
        toggleFont.setPixelSize(12);
        m_sudoToggle->setFont(toggleFont);
        m_sudoToggle->setIconSize(QSize(12, 12));
        connect(m_sudoToggle, &QCheckBox::clicked, this, [this](bool checked) { setUseSudo(checked); });
        controls->addWidget(m_sudoToggle);
        controls->addStretch();
        m_clearButton = iconButton("edit-clear", "✕", 12);
        m_clearButton->setObjectName("clearButton");
        connect(m_clearButton, &QToolButton::clicked, this, &ContentView::clearOutput);
        controls->addWidget(m_clearButton);
        controls->addWidget(m_copyButton);
        root->addLayout(controls);

        m_outputArea = makeOutputArea();
        root->addWidget(m_outputArea, 1);

        // One line that wraps in a narrow window, only between hints: each
        // hint stays whole and a dot stays with the hint before it.
        QStringList hints;
        for (const char *key :
             {"hint.drag.file", "hint.tab.completion", "hint.history.navigation", "hint.hide.window", "hint.shift.enter"})
            hints << localized(key).replace(QLatin1Char(' '), QChar(0x00A0));
        auto *hintLabel = plainLabel(hints.join(QStringLiteral("\u00A0\u00A0\u00B7  ")), 11);
        hintLabel->setObjectName("hintText");
        hintLabel->setWordWrap(true);
        m_hintRow = new QWidget;
        m_hintRow->setObjectName("hintRow");
        auto *hintLayout = new QHBoxLayout(m_hintRow);
        hintLayout->setContentsMargins(4, 0, 4, 0);
        hintLayout->addWidget(hintLabel, 1);
        root->addWidget(m_hintRow);
        root->addStretch();
    }
    if (m_viewModel)
        m_output->setStyledText(m_viewModel->outputAttributed());
    showOutput();
    updateButtons();
    update();
}

QWidget *ContentView::makeOutputArea()
{
    auto *area = new QWidget;
    area->setObjectName("outputArea");
    auto *layout = new QVBoxLayout(area);
    if (m_mode == MainUIMode::lite)
        layout->setContentsMargins(20, 12, 20, 12);
    else
        layout->setContentsMargins(0, 0, 0, 0);
    m_output = new OutputTextView;
    m_output->setObjectName("outputView");
    m_output->onContentWidth = [this](qreal width) { contentWidthChanged(width); };
    layout->addWidget(m_output);
    return area;
}

void ContentView::showOutput()
{
    const QString text = m_viewModel ? m_viewModel->outputText() : QString();
    const bool hasOutput = !text.isEmpty();
    m_outputHeight = outputHeightFor(text);
    if (m_output)
        m_output->setFixedHeight(m_outputHeight);
    if (m_outputArea)
        m_outputArea->setVisible(hasOutput);
    if (m_divider)
        m_divider->setVisible(hasOutput);
    if (m_hintRow)
        m_hintRow->setVisible(!hasOutput);
    updateButtons();
    // Every result reports its height, also one equal to the last report
    // (the window may have changed since); the layout tells the final one
    // when it has settled (see event()).
    m_lastReportedHeight = -1;
    reportHeight();
}

int ContentView::reportedHeight() const
{
    const int table = windowHeight();
    QLayout *rows = layout();
    if (m_mode == MainUIMode::lite || !rows)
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
    if (height == m_lastReportedHeight)
        return;
    m_lastReportedHeight = height;
    if (m_hooks.setContentHeight)
        m_hooks.setContentHeight(height);
}

void ContentView::updateButtons()
{
    if (!m_viewModel || !m_runButton)
        return;
    const bool running = m_viewModel->isRunning();
    const bool hasOutput = !m_viewModel->outputText().isEmpty();
    const bool hasInput = !m_viewModel->inputText().isEmpty();
    m_runButton->setEnabled(hasInput && !running);
    if (m_mode == MainUIMode::lite) {
        m_progress->setVisible(running);
        m_copyButton->setVisible(!running && hasOutput);
        m_runButton->setVisible(!running);
    } else {
        m_stopButton->setVisible(running && m_viewModel->canCancel());
        QIcon icon = QIcon::fromTheme(running ? "content-loading-symbolic" : "key-enter");
        if (!icon.isNull())
            m_runButton->setIcon(icon);
        m_copyButton->setVisible(hasOutput);
        m_clearButton->setVisible(hasOutput);
        const bool defaultSudo = UserDefaults::standard().boolValue(AppSettings::Key::sudoDefault, false);
        const bool effectiveSudo = defaultSudo || m_useSudo;
        m_sudoToggle->setChecked(effectiveSudo);
        m_sudoToggle->setEnabled(!defaultSudo);
        const QColor color = effectiveSudo ? QColor(255, 149, 0) : palette().color(QPalette::PlaceholderText);
        QPalette pal = m_sudoToggle->palette();
        pal.setColor(QPalette::WindowText, color);
        m_sudoToggle->setPalette(pal);
        const LockSymbol symbol = defaultSudo ? LockSymbol::fill : LockSymbol::shield;
        // Drawn in the text's colour, also while the toggle is disabled.
        const QIcon lock = lockSymbolIcon(symbol, color, 12);
        QIcon shown;
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
            shown.addPixmap(lock.pixmap(QSize(12, 12), m_sudoToggle->devicePixelRatioF()), mode);
        m_sudoToggle->setIcon(shown);
        m_sudoToggle->setProperty("symbol", QString::fromLatin1(lockSymbolName(symbol)));
    }
}

void ContentView::setUseSudo(bool on)
{
    m_useSudo = on;
    updateButtons();
}

void ContentView::submit()
{
    if (!m_viewModel || m_viewModel->inputText().isEmpty())
        return;
    if (m_useSudo) {
        m_sudoDialog->present();
        return;
    }
    QPointer<ContentView> self(this);
    m_viewModel->execute(false, std::nullopt, [self](const QString &) {
        if (self)
            self->afterRun();
    });
}

void ContentView::submitWithSudo()
{
    if (!m_viewModel || m_viewModel->inputText().isEmpty())
        return;
    m_sudoDialog->present();
}

void ContentView::confirmSudo()
{
    const QString password = m_sudoDialog->password();
    m_sudoDialog->clearPassword();
    refocusSoon();
    if (!m_viewModel)
        return;
    QPointer<ContentView> self(this);
    m_viewModel->execute(true, password, [self](const QString &) {
        if (self)
            self->afterRun();
    });
}

void ContentView::cancelSudo()
{
    m_sudoDialog->clearPassword();
}

void ContentView::afterRun()
{
    if (!m_viewModel)
        return;
    m_viewModel->setSuggestions({});
    m_viewModel->setSelectedIndex(0);
    m_panel->hide();
}

void ContentView::handleEscape()
{
    if (!m_viewModel)
        return;
    if (m_viewModel->isRunning()) {
        m_viewModel->cancel();
        return;
    }
    afterRun();
}

void ContentView::clearOutput()
{
    if (m_viewModel)
        m_viewModel->setOutputText(QString());
}

void ContentView::contentWidthChanged(qreal width)
{
    if (m_hooks.setContentWidth)
        m_hooks.setContentWidth(wantedWidth(width));
}

void ContentView::refocusSoon()
{
    QPointer<ContentView> self(this);
    QTimer::singleShot(50, this, [self] {
        if (!self || !self->m_field)
            return;
        // A sheet here is a window of its own: when it goes, the keyboard
        // must come back to this window, not to wherever the desktop puts it.
        QWidget *top = self->window();
        if (top && top->isVisible() && !top->isActiveWindow())
            top->activateWindow();
        self->m_field->setFocus(Qt::OtherFocusReason);
        if (self->m_viewModel)
            self->m_viewModel->activateAndFocus();
    });
}

void ContentView::showHistorySheet(bool show)
{
    if (show) {
        if (!m_historySheet) {
            m_historySheet = new HistorySearchView(this);
            m_historySheet->onApply = [this](const QString &command) {
                if (!m_viewModel)
                    return;
                m_viewModel->setInputText(command);
                m_viewModel->setShowHistoryPanel(false);
            };
            m_historySheet->onClose = [this] {
                if (m_viewModel)
                    m_viewModel->setShowHistoryPanel(false);
            };
        }
        if (!m_historySheet->isVisible())
            m_historySheet->present();
        return;
    }
    if (m_historySheet && m_historySheet->isVisible())
        m_historySheet->hide();
    refocusSoon();
}

void ContentView::onSettingChanged(const QString &key)
{
    if (key == QLatin1String(AppSettings::Key::sudoDefault)) {
        setUseSudo(UserDefaults::standard().boolValue(AppSettings::Key::sudoDefault, false));
    } else if (key == QLatin1String(AppSettings::Key::mainUIMode)) {
        const MainUIMode mode = AppSettings::mainUIMode();
        if (mode != m_mode) {
            m_mode = mode;
            m_lastReportedHeight = -1;
            build();
            if (m_hooks.updateUIMode)
                m_hooks.updateUIMode();
        }
    } else if (key == QLatin1String(AppSettings::Key::appearanceStyle)) {
        if (m_background)
            m_background->setStyle(effectiveStyle());
        update();
    }
}

void ContentView::onNotification(const QString &name, const QVariantMap &userInfo)
{
    if (name == QLatin1String(AppNotifications::FocusTextField)) {
        QPointer<ContentView> self(this);
        QTimer::singleShot(100, this, [self] {
            if (self && self->m_field)
                self->m_field->setFocus(Qt::OtherFocusReason);
        });
    } else if (name == QLatin1String(AppNotifications::RemoteHostDidChange)) {
        if (!m_viewModel)
            return;
        const auto it = userInfo.find(QStringLiteral("hostId"));
        if (it == userInfo.end()) {
            m_viewModel->setActiveRemoteHostId(std::nullopt);
        } else if (it->typeId() == QMetaType::QString) {
            m_viewModel->setActiveRemoteHostId(it->toString());
        } else {
            return;
        }
        if (m_hooks.refreshTitle)
            m_hooks.refreshTitle();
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
    if (m_mode != MainUIMode::lite)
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
    if (m_background)
        m_background->setGeometry(rect());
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
