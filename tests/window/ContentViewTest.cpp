#include "platform/AppNotifications.h"
#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "window/ContentView.h"
#include "window/RunTextField.h"
#include "window/SudoPasswordDialog.h"
#include "window/core/CommandViewModel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace vazu;
using platform::UserDefaults;

namespace {

struct RunCall {
    QString command;
    bool useSudo;
    std::optional<QString> password;
};

class ContentViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().remove(AppSettings::Key::sudoDefault);
        UserDefaults::standard().setString(AppSettings::Key::mainUIMode, "lite");
    }
    void TearDown() override
    {
        view.reset();
        UserDefaults::standard().remove(AppSettings::Key::sudoDefault);
        UserDefaults::standard().remove(AppSettings::Key::mainUIMode);
    }

    void make()
    {
        model = std::make_unique<CommandViewModel>();
        model->setExecuteHandler([this](const QString &command, bool, bool useSudo,
                                        const std::optional<QString> &password,
                                        CommandViewModel::ExecuteCompletion completion) {
            runs.push_back({command, useSudo, password});
            pending = std::move(completion);
        });
        ContentView::SessionHooks hooks;
        hooks.setContentWidth = [this](qreal w) { widths << w; };
        hooks.setContentHeight = [this](qreal h) { heights << h; };
        hooks.refreshTitle = [this] { ++titleRefreshes; };
        view = std::make_unique<ContentView>(model.get(), hooks);
        view->resize(600, 300);
        view->show();
    }

    void finish(const QString &output)
    {
        ASSERT_TRUE(pending);
        pending(output);
        pending = nullptr;
        QCoreApplication::processEvents();
    }

    std::unique_ptr<CommandViewModel> model;
    std::unique_ptr<ContentView> view;
    std::vector<RunCall> runs;
    CommandViewModel::ExecuteCompletion pending;
    QList<qreal> widths;
    QList<qreal> heights;
    int titleRefreshes = 0;
};

TEST(ContentViewSizes, OutputHeightAndWidthTables)
{
    struct Height {
        int lines;
        int pane;
    };
    for (const Height c : {Height{1, 60}, Height{2, 60}, Height{3, 80}, Height{10, 220}, Height{11, 220},
                           Height{40, 220}}) {
        QStringList lines;
        for (int i = 0; i < c.lines; ++i)
            lines << QStringLiteral("line %1").arg(i);
        EXPECT_EQ(ContentView::outputHeightFor(lines.join('\n')), c.pane) << c.lines;
    }
    EXPECT_EQ(ContentView::outputHeightFor("a\n"), 60); // a trailing line feed adds an empty piece
    struct Width {
        qreal reported;
        qreal wanted;
    };
    for (const Width c : {Width{0, 520}, Width{300, 520}, Width{600, 640}, Width{1160, 1200}, Width{2000, 1200}})
        EXPECT_EQ(ContentView::wantedWidth(c.reported), c.wanted) << c.reported;
}

TEST_F(ContentViewTest, WindowHeightFollowsTheOutputInBothModes)
{
    for (const char *mode : {"lite", "classic"}) {
        UserDefaults::standard().setString(AppSettings::Key::mainUIMode, mode);
        heights.clear();
        make();
        const bool lite = QString(mode) == "lite";
        EXPECT_EQ(view->windowHeight(), lite ? 56 : 140) << mode;
        model->setOutputText("one\ntwo\nthree");
        QCoreApplication::processEvents();
        EXPECT_EQ(view->windowHeight(), lite ? 160 : 200) << mode;
        // Classic reports its height too, so it shrinks and grows with the output.
        ASSERT_FALSE(heights.isEmpty()) << mode;
        if (lite)
            EXPECT_EQ(heights.last(), 160);
        else
            EXPECT_GE(heights.last(), 200);
        model->setOutputText("");
        if (lite) {
            EXPECT_EQ(heights.last(), 56);
        } else {
            // 140, or what the rows need where they need more: the input
            // field keeps its height in a window of the reported height.
            EXPECT_GE(heights.last(), 140);
            EXPECT_EQ(heights.last(), view->reportedHeight());
            view->resize(600, static_cast<int>(heights.last()));
            QCoreApplication::processEvents();
            EXPECT_EQ(view->inputField()->height(), 44);
        }
    }
}

TEST_F(ContentViewTest, ReturnRunsAndEmptyInputDoesNothing)
{
    make();
    RunTextField *field = view->inputField();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(runs.empty());

    QTest::keyClicks(field, "   ");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(runs.size(), 1u); // blanks are characters: handed on
    finish("");

    QTest::keyClicks(field, "echo hi");
    EXPECT_EQ(model->inputText(), "echo hi");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].command, "echo hi");
    EXPECT_FALSE(runs[1].useSudo);
    finish("hi");
    EXPECT_EQ(model->outputText(), "hi");
}

TEST_F(ContentViewTest, AltReturnAsksForThePasswordAndRunsWithSudoOnce)
{
    make();
    model->setInputText("apt update");
    QTest::keyClick(view->inputField(), Qt::Key_Return, Qt::AltModifier);
    ASSERT_TRUE(view->sudoDialog()->isVisible());
    EXPECT_TRUE(runs.empty());

    QTest::keyClicks(view->sudoDialog()->passwordField(), "secret");
    QTest::keyClick(view->sudoDialog()->passwordField(), Qt::Key_Return);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].useSudo);
    EXPECT_EQ(runs[0].password, std::optional<QString>("secret"));
    EXPECT_TRUE(view->sudoDialog()->password().isEmpty()); // nothing kept
    EXPECT_FALSE(view->useSudo());
    finish("done");

    // Cancelling runs nothing.
    QTest::keyClick(view->inputField(), Qt::Key_Return, Qt::AltModifier);
    ASSERT_TRUE(view->sudoDialog()->isVisible());
    QTest::keyClicks(view->sudoDialog()->passwordField(), "typed");
    QTest::keyClick(view->sudoDialog()->passwordField(), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_FALSE(view->sudoDialog()->isVisible());
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_TRUE(view->sudoDialog()->password().isEmpty());
}

TEST_F(ContentViewTest, DefaultSudoChecksTheClassicToggleAndFollowsTheSetting)
{
    UserDefaults::standard().setString(AppSettings::Key::mainUIMode, "classic");
    UserDefaults::standard().setBool(AppSettings::Key::sudoDefault, true);
    make();
    EXPECT_TRUE(view->useSudo());
    ASSERT_NE(view->sudoToggle(), nullptr);
    EXPECT_TRUE(view->sudoToggle()->isChecked());
    EXPECT_FALSE(view->sudoToggle()->isEnabled());
    model->setInputText("id");
    view->submit();
    EXPECT_TRUE(view->sudoDialog()->isVisible());
    view->sudoDialog()->reject();

    UserDefaults::standard().setBool(AppSettings::Key::sudoDefault, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->useSudo());
    EXPECT_FALSE(view->sudoToggle()->isChecked());
    EXPECT_TRUE(view->sudoToggle()->isEnabled());
}

TEST_F(ContentViewTest, WidestLineAsksForAWindowWidth)
{
    make();
    model->setOutputText(QString(300, 'x'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !widths.isEmpty(); }, 2000));
    EXPECT_EQ(widths.last(), 1200);
}

TEST_F(ContentViewTest, RemoteHostNotificationSetsOrClearsTheHost)
{
    make();
    auto &hub = platform::AppNotifications::shared();
    hub.post("RemoteHostDidChange", {}, {{"hostId", "office#52731"}});
    EXPECT_EQ(model->activeRemoteHostId(), std::optional<QString>("office#52731"));
    EXPECT_EQ(titleRefreshes, 1);
    hub.post("RemoteHostDidChange", {}, {{"hostId", 42}});
    EXPECT_EQ(model->activeRemoteHostId(), std::optional<QString>("office#52731"));
    EXPECT_EQ(titleRefreshes, 1);
    hub.post("RemoteHostDidChange");
    EXPECT_EQ(model->activeRemoteHostId(), std::nullopt);
    EXPECT_EQ(titleRefreshes, 2);
}

TEST_F(ContentViewTest, LiteBarShowsOnlyProgressWhileRunning)
{
    make();
    model->setInputText("sleep 1");
    view->submit();
    auto *progress = view->findChild<QProgressBar *>();
    auto *run = view->findChild<QToolButton *>("runButton");
    auto *copy = view->findChild<QToolButton *>("copyButton");
    ASSERT_TRUE(progress && run && copy);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(run->isVisible());
    EXPECT_FALSE(copy->isVisible());
    finish("slept");
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(run->isVisible());
    EXPECT_TRUE(copy->isVisible());
}

} // namespace
