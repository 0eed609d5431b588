#include "settings/AboutView.h"

#include "settings/PaneKit.h"
#include "settings/SettingsServices.h"
#include "settings/core/AboutInfo.h"

#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "window/AdaptiveWindowBackground.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vazu::settings {

using platform::localized;

namespace {
QPushButton *linkButton(const QString &symbol, const QString &key, QWidget *parent)
{
    auto *button = new QPushButton(localized(key), parent);
    button->setObjectName(key);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    const QColor link = parent->palette().color(QPalette::Link);
    button->setIcon(symbolIcon(symbol, 11, link));
    button->setIconSize(QSize(11, 11));
    QFont font = button->font();
    font.setPixelSize(12);
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, link);
    button->setPalette(palette);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; }"));
    return button;
}
} // namespace

AboutView::AboutView(std::shared_ptr<SettingsServices> services, QWidget *parent)
    : QWidget(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("AboutView"));
    setFixedWidth(320);
    background_ = new AdaptiveWindowBackground(AppSettings::appearanceStyle(), this);
    background_->lower();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    const QIcon appIcon = QGuiApplication::windowIcon();
    icon->setPixmap(appIcon.isNull() ? symbolPixmap(QStringLiteral("vazu"), 80, QColor(), devicePixelRatioF())
                                     : appIcon.pixmap(80, 80));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);

    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    QLabel *name = makeLabel(core::aboutAppName(), 22, this, true);
    name->setObjectName(QStringLiteral("appName"));
    name->setAlignment(Qt::AlignCenter);
    names->addWidget(name);
    QLabel *version =
        makeLabel(localized(QStringLiteral("about.version")) + QLatin1Char(' ') + core::aboutVersionText(), 12, this);
    version->setObjectName(QStringLiteral("about.version"));
    version->setAlignment(Qt::AlignCenter);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette secondary = version->palette();
    secondary.setColor(QPalette::WindowText, Palette::secondaryText(this));
    version->setPalette(secondary);
    names->addWidget(version);
    column->addLayout(names);

    QLabel *description = makeLabel(localized(QStringLiteral("about.description")), 12, this);
    description->setObjectName(QStringLiteral("about.description"));
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    description->setPalette(secondary);
    column->addWidget(description);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);

    // The links are one column, leading-aligned, centred as a whole.
    auto *linkColumn = new QWidget(this);
    linkColumn->setObjectName(QStringLiteral("links"));
    auto *links = new QVBoxLayout(linkColumn);
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(8);
    auto *repository = linkButton(QStringLiteral("insert-link"), QStringLiteral("about.repository"), linkColumn);
    auto *license = linkButton(QStringLiteral("text-x-generic"), QStringLiteral("about.license"), linkColumn);
    links->addWidget(repository, 0, Qt::AlignLeft);
    links->addWidget(license, 0, Qt::AlignLeft);
    column->addWidget(linkColumn, 0, Qt::AlignHCenter);
    connect(repository, &QPushButton::clicked, this, [this] { services_->openLink(QUrl(core::repositoryURL())); });
    connect(license, &QPushButton::clicked, this, [this] { services_->openLink(QUrl(core::licenseURL())); });

    QLabel *copyright = makeLabel(localized(QStringLiteral("about.copyright")), 10, this);
    copyright->setObjectName(QStringLiteral("about.copyright"));
    copyright->setAlignment(Qt::AlignCenter);
    copyright->setWordWrap(true);
    copyright->setContentsMargins(0, 4, 0, 0);
    QPalette faint = copyright->palette();
    QColor faintColour = Palette::secondaryText(this);
    faintColour.setAlphaF(0.36f);
    faint.setColor(QPalette::WindowText, faintColour);
    copyright->setPalette(faint);
    column->addWidget(copyright);

    connect(&AppSettings::defaults(), &platform::UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String(AppSettings::Key::appearanceStyle))
            background_->setStyle(AppSettings::appearanceStyle());
    });
    // 320 wide and as high as the wrapped texts need there.
    setFixedHeight(column->totalHeightForWidth(320));
}

void AboutView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    background_->setGeometry(rect());
}

} // namespace vazu::settings
