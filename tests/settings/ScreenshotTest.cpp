#include "SettingsTestSupport.h"

#include "settings/AboutView.h"
#include "settings/HelpView.h"
#include "settings/SettingsView.h"
#include "settings/StartupPane.h"
#include "settings/UpdatesPane.h"

#include "stores/AliasStore.h"
#include "stores/PathStore.h"
#include "stores/WorkflowStore.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>

namespace vazu::settings {
namespace {

using test::artefactFolder;
using test::looksLikeAKey;
using test::shownTexts;

// The settings window with every pane, as the launcher makes it (the
// Startup and Updates panes come from factories; no updater here).
void addEveryPane(SettingsView &view)
{
    view.setPaneFactory(core::SettingsCategory::startup, [] { return new StartupPane; });
    view.setPaneFactory(core::SettingsCategory::updates, [] { return new UpdatesPane; });
}

// Each pane, the help topics and the about window at their sizes: no dotted
// key anywhere, and a picture of each in build/test-artefacts to look at.
TEST(Screenshots, EveryPaneShowsTextsNotKeys)
{
    AliasStore::shared().setAliases({{"gs", "git status"}, {"html", "<img src=x>"}});
    WorkflowStore::shared().setWorkflows(
        {{"deploy", "git pull\nmake", "Build and ship"}, {"clean", "rm -rf build", ""}});
    PathStore::shared().setPaths({"~/bin", "/opt/missing/tools"});
    PathStore::shared().save();
    auto services = std::make_shared<test::FakeServices>();
    SettingsView view(services);
    addEveryPane(view);
    view.resize(720, 480);
    view.show();
    for (core::SettingsCategory category : core::allSettingsCategories) {
        SCOPED_TRACE(core::rawValue(category).toStdString());
        view.select(category);
        QCoreApplication::processEvents();
        for (const QString &text : shownTexts(&view))
            EXPECT_FALSE(looksLikeAKey(text)) << text.toStdString();
        view.grab().save(artefactFolder() + "/settings-" + core::rawValue(category) + ".png");
    }

    HelpView help(services);
    help.resize(720, 480);
    help.show();
    for (core::HelpTopic topic : core::allHelpTopics) {
        SCOPED_TRACE(core::rawValue(topic).toStdString());
        help.selectTopic(topic);
        QCoreApplication::processEvents();
        for (const QString &text : shownTexts(&help))
            EXPECT_FALSE(looksLikeAKey(text)) << text.toStdString();
        help.grab().save(artefactFolder() + "/help-" + core::rawValue(topic) + ".png");
    }
    help.setSearchText("pairing");
    QCoreApplication::processEvents();
    help.grab().save(artefactFolder() + "/help-search.png");

    AboutView about(services);
    about.show();
    about.adjustSize();
    QCoreApplication::processEvents();
    for (const QString &text : shownTexts(&about))
        EXPECT_FALSE(looksLikeAKey(text)) << text.toStdString();
    about.grab().save(artefactFolder() + "/about.png");
}

// The same panes made under a dark desktop palette, to look at.
TEST(Screenshots, DarkPaletteKeepsTheTextsReadable)
{
    const QPalette light = QApplication::palette();
    const QPalette dark = test::darkPalette();
    QApplication::setPalette(dark);
    auto services = std::make_shared<test::FakeServices>();
    {
        SettingsView view(services);
        addEveryPane(view);
        view.resize(720, 480);
        view.show();
        for (core::SettingsCategory category : core::allSettingsCategories) {
            SCOPED_TRACE(core::rawValue(category).toStdString());
            view.select(category);
            QCoreApplication::processEvents();
            // Every text stands off the dark window colour (hints included,
            // which are the text colour made partly transparent).
            const int window = dark.color(QPalette::Window).lightness();
            for (QLabel *label : view.pane()->findChildren<QLabel *>()) {
                const QColor text = label->palette().color(QPalette::WindowText);
                const double shown = text.alphaF() * text.lightness() + (1 - text.alphaF()) * window;
                EXPECT_GT(shown - window, 60) << label->objectName().toStdString();
            }
            view.grab().save(artefactFolder() + "/dark-settings-" + core::rawValue(category) + ".png");
        }
        HelpView help(services);
        help.resize(720, 480);
        help.show();
        help.setSearchText("session");
        QCoreApplication::processEvents();
        help.grab().save(artefactFolder() + "/dark-help.png");
    }
    QApplication::setPalette(light);
}

} // namespace
} // namespace vazu::settings
