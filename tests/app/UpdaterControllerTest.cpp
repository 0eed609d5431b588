/*
 * Checks what the update dialog shows for a given result and when the controller puts it on
 * screen. The dialog tests pass hand-built results straight to showResult and read back the
 * heading, message, URLs and label geometry. The controller tests store the feed address and the
 * automatic-check flag in the shared UserDefaults before they construct the controller, then let
 * QSignalSpy waits run the event loop until a check ends. Both keys are removed at the end,
 * because later tests in the same process would otherwise start with them.
 */
#include "app/UpdateResultDialog.h"
#include "app/UpdaterController.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QTcpServer>

#include <QSignalSpy>
#include <gtest/gtest.h>

using vazu::UpdaterController;
using vazu::UpdateResultDialog;
using vazu::platform::AppcastItem;
using vazu::platform::UpdateCheckResult;
using vazu::platform::Updater;
using vazu::platform::UserDefaults;

namespace {

using namespace std::chrono_literals;

// True while a thread of this process has `name` (as the system shows it,
// at most 15 characters).
bool threadNamed(const QByteArray &name)
{
    // Linux lists one directory per thread here. A thread may end between the listing and the
    // open, so a comm file that cannot be opened counts as no match.
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return true;
    }
    return false;
}

// Builds the answer to a check the user asked for. The two version fields differ on purpose: the
// headings expected below contain "2.0", so the dialog has to show shortVersion and not version.
UpdateCheckResult available(const QString &notes, const QString &link, const QString &enclosure)
{
    UpdateCheckResult result;
    result.userInitiated = true;
    result.outcome = UpdateCheckResult::Outcome::updateAvailable;
    result.item.version = "200";
    result.item.shortVersion = "2.0";
    result.item.releaseNotesLink = QUrl(notes);
    result.item.link = QUrl(link);
    result.item.enclosureUrl = QUrl(enclosure);
    return result;
}

} // namespace

TEST(UpdateResultDialogTest, OffersOnlyHttpsPagesAndShowsFeedTextAsIs)
{
    const struct {
        const char *name;
        UpdateCheckResult result;
        QString heading;
        QUrl notes;
        QUrl page;
    } cases[] = {
        {"an update with its pages",
         available("https://x.invalid/notes", "https://x.invalid/get", "https://x.invalid/Vazu-2.0.tar.gz"),
         "Zendarlowe Vazu 2.0 is available", QUrl("https://x.invalid/notes"), QUrl("https://x.invalid/get")},
        {"no product page: the download itself",
         available("https://x.invalid/notes", "", "https://x.invalid/Vazu-2.0.tar.gz"),
         "Zendarlowe Vazu 2.0 is available", QUrl("https://x.invalid/notes"),
         QUrl("https://x.invalid/Vazu-2.0.tar.gz")},
        {"pages that are not https are not offered",
         available("http://x.invalid/notes", "file:///usr/bin/xterm", "javascript:alert(1)"),
         "Zendarlowe Vazu 2.0 is available", QUrl(), QUrl()},
    };
    // Each case gets a new dialog, so a URL left by the case before cannot make an empty one look
    // right. In the last case the enclosure is not https either, so falling back to it must also
    // give no page.
    for (const auto &c : cases) {
        UpdateResultDialog dialog;
        dialog.showResult(c.result);
        EXPECT_EQ(dialog.headingText(), c.heading) << c.name;
        EXPECT_EQ(dialog.releaseNotesUrl(), c.notes) << c.name;
        EXPECT_EQ(dialog.downloadPageUrl(), c.page) << c.name;
    }

    UpdateResultDialog dialog;
    UpdateCheckResult failed;
    failed.outcome = UpdateCheckResult::Outcome::failed;
    // Feed and error text may contain markup; messageText has to return it with the tags still in
    // it.
    failed.error = "<b>not bold</b>";
    dialog.showResult(failed);
    EXPECT_EQ(dialog.headingText(), "Could not check for updates");
    EXPECT_EQ(dialog.messageText(), "<b>not bold</b>");
    EXPECT_EQ(dialog.downloadPageUrl(), QUrl());
    // Nothing here calls show(): showResult alone must bring the dialog up.
    EXPECT_TRUE(dialog.isVisible());
}

// The headline and its body stand together, whatever was shown before
// (the "checking" notice first, a long failure, a short answer after it):
// the dialog takes the height its text needs, no more.
TEST(UpdateResultDialogTest, HeadlineAndBodyStandTogether)
{
    UpdateCheckResult failed;
    failed.outcome = UpdateCheckResult::Outcome::failed;
    // 28 characters six times over give 168, meant to wrap over several lines, so that the short
    // answer shown next has spare height to give back.
    failed.error = QStringLiteral("The feed could not be read: ").repeated(6);
    UpdateCheckResult upToDate;
    upToDate.outcome = UpdateCheckResult::Outcome::upToDate;
    const struct {
        const char *name;
        std::vector<UpdateCheckResult> shown;
    } cases[] = {
        {"an update after the checking notice", {available("https://x.invalid/n", "https://x.invalid/g", "")}},
        {"a long failure", {failed}},
        {"up to date after a long failure", {failed, upToDate}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateResultDialog dialog;
        dialog.showChecking();
        for (const UpdateCheckResult &result : c.shown)
            dialog.showResult(result);
        // Showing and resizing leave layout work in the event queue; without this turn the
        // geometry read below could be out of date.
        QCoreApplication::processEvents();
        QLabel *heading = nullptr;
        QLabel *message = nullptr;
        // The labels are found by the text they show, so the heading and the message of a case
        // must differ.
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            if (label->text() == dialog.headingText())
                heading = label;
            else if (label->text() == dialog.messageText())
                message = label;
        }
        ASSERT_TRUE(heading && message);
        const int spacing = dialog.layout()->spacing();
        // QRect::bottom() is top + height - 1, hence the extra 1. A heading at top 10 with height
        // 20 has bottom 29, so a message at top 36 leaves a gap of 36 - 29 - 1 = 6 pixels.
        EXPECT_LE(message->geometry().top() - heading->geometry().bottom() - 1, spacing);
        // A label stretched to fill spare room is taller than its wrapped text needs at that
        // width; one pixel is allowed for rounding.
        EXPECT_LE(heading->height(), heading->heightForWidth(heading->width()) + 1);
        EXPECT_LE(message->height(), message->heightForWidth(message->width()) + 1);
    }
}

TEST(UpdaterControllerTest, ShowsEveryAskedForResultButOnlyNewsFromScheduledChecks)
{
    UserDefaults::standard().setString(Updater::feedAddressKey, "http://127.0.0.1:9/appcast.xml");
    UserDefaults::standard().setBool(Updater::automaticChecksKey, true);
    Updater::Config config;
    // Keeps the scheduled check well inside the five-second wait below.
    config.firstCheckDelayMs = 10;
    UpdaterController controller(nullptr, config);
    // Both spies are attached before the event loop runs again, so the 10 ms timer cannot fire
    // unseen.
    QSignalSpy finished(&controller.updater(), &Updater::checkFinished);
    QSignalSpy shown(&controller, &UpdaterController::resultShown);

    // The scheduled check fails (http is refused) and says nothing.
    ASSERT_TRUE(finished.wait(5000));
    // A silent failure must not even create the dialog; the pointer stays null until there is
    // something to show.
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(controller.dialog(), nullptr);

    // With the schedule off, the next resultShown can only come from the check asked for on the
    // following line.
    controller.updater().setAutomaticallyChecksForUpdates(false);
    controller.checkForUpdates();
    ASSERT_TRUE(shown.wait(5000));
    ASSERT_NE(controller.dialog(), nullptr);
    EXPECT_TRUE(controller.dialog()->isVisible());
    EXPECT_TRUE(controller.dialog()->messageText().contains("https only"))
        << controller.dialog()->messageText().toStdString();
    UserDefaults::standard().remove(Updater::feedAddressKey);
    UserDefaults::standard().remove(Updater::automaticChecksKey);
}

// A feed that takes the connection and never answers: the dialog says at
// once that a check is under way, and the result replaces that line.
TEST(UpdaterControllerTest, AnAskedForCheckShowsAtOnceThatItIsUnderWay)
{
    // Port 0 lets the system pick a free port. Nothing reads from or writes to the connection, so
    // the TLS handshake gets no reply and only the timeout can end the check.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    UserDefaults::standard().setString(Updater::feedAddressKey,
                                       QString("https://127.0.0.1:%1/appcast.xml").arg(silent.serverPort()));
    UserDefaults::standard().setBool(Updater::automaticChecksKey, false);
    Updater::Config config;
    // Far shorter than the five-second wait below, so the failure arrives in time.
    config.timeoutMs = 500;
    {
        // The inner scope destroys the controller, and the updater it holds, before the wait for
        // the network thread at the end.
        UpdaterController controller(nullptr, config);
        QSignalSpy shown(&controller, &UpdaterController::resultShown);
        controller.checkForUpdates();
        // No event loop turn lies between the call and these checks, so checkForUpdates has to
        // show the notice before it returns.
        ASSERT_NE(controller.dialog(), nullptr);
        EXPECT_TRUE(controller.dialog()->isVisible());
        EXPECT_EQ(controller.dialog()->headingText(), vazu::platform::localized("update.checking.title"));
        EXPECT_EQ(controller.dialog()->downloadPageUrl(), QUrl());
        ASSERT_TRUE(shown.wait(5000));
        EXPECT_EQ(controller.dialog()->headingText(), vazu::platform::localized("update.failed.title"));
    }
    UserDefaults::standard().remove(Updater::feedAddressKey);
    UserDefaults::standard().remove(Updater::automaticChecksKey);
    // The network access manager's thread made the TLS connection. Its
    // QThread reports finished before the system thread has run its
    // thread-local clean-up (OpenSSL's state among it): a program that ended
    // meanwhile showed that state as leaked. Its end is the thread's own.
    EXPECT_TRUE(vazu::test::waitUntil([] { return !threadNamed("QNetworkAccessM"); }, 10s));
}
