// A run's output on its way from each road to what the view model
// publishes: the values stay exactly the text the road delivered, however
// the model holds it.

#include "window/core/CommandViewModel.h"

#include "window/core/ANSIParser.h"

#include "execution/OutputBuffer.h"
#include "execution/RemoteExecution.h"
#include "execution/SessionRouter.h"
#include "stores/AliasStore.h"
#include "stores/CommandHistory.h"
#include "stores/PathStore.h"
#include "stores/WorkflowStore.h"

#include "support/Wait.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <memory>
#include <optional>

using namespace vazu;
using namespace std::chrono_literals;

namespace {

// A remote client as the window sees one: the host's reply is JSON text,
// whose output string the completion carries.
class JsonReplyRemote final : public RemoteExecution {
public:
    QByteArray reply;
    void execute(const QString &, const RemoteHost &, RemoteCommandKind, double, Completion completion) override
    {
        // A reply that is no valid JSON, or that has no string under "output", ends as an empty
        // string, since each step of the chain falls back to an empty value.
        const QString output = QJsonDocument::fromJson(reply).object().value(QLatin1String("output")).toString();
        // The completion runs from the event loop after execute has returned; the captured copies
        // keep it and the text alive until then.
        QTimer::singleShot(0, [completion, output] { completion(output); });
    }
    void cleanupStaleTransport(const QString &, std::function<void(bool)> done) override
    {
        QTimer::singleShot(0, [done] { done(false); });
    }
};

enum class Road { oneShot, persistentShell, remote };

QByteArray repeatedPast(const QByteArray &piece, qsizetype size)
{
    // The division rounds down and one copy is added, so the result is longer than size: a 7-byte
    // piece and size 20 give 20 / 7 + 1 = 3 copies, 21 bytes. An exact multiple gets a further
    // copy too. The piece must not be empty, or this divides by zero.
    return piece.repeated(size / piece.size() + 1);
}

TEST(OutputRoadsTest, PublishedValuesAreTheDeliveredTextOnEveryRoad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Decoding shrinks the text: 日本 goes from 6 bytes to 2 UTF-16 units. UTF-8 spends at most
    // three bytes on a unit, so three times the threshold in bytes keeps the delivered text above
    // CompactFrom, as the size assertion below needs.
    const qsizetype large = 3 * HeldOutput::CompactFrom;
    const struct {
        const char *name;
        QByteArray bytes;
        // Rows with escape sequences expect shownPlusLeftOut, except the one that also has a \r
        // inside its lines, which expects utf8; the row without escapes expects text.
        HeldOutput::Form form; // how the model holds it
    } cases[] = {
        {"plain", repeatedPast("-rw-r--r-- 1 me me 120 notes.txt\n", large), HeldOutput::Form::text},
        {"coloured", repeatedPast("\x1b[1;34mdir\x1b[0m  \x1b[38;5;208mfile.cpp\x1b[m 日本\n", large),
         HeldOutput::Form::shownPlusLeftOut},
        {"carriage returns", repeatedPast("\x1b[32mabc\rxy\x1b[0m\n", large), HeldOutput::Form::utf8},
        {"not UTF-8", repeatedPast("\x1b[31m\xff\xfe bad \xc3( \xe6\x97\x1b[0m\n", large),
         HeldOutput::Form::shownPlusLeftOut},
        {"past the cap", repeatedPast("\x1b[35mdata\x1b[0m line\n", OutputBuffer::DefaultCap + 4096),
         HeldOutput::Form::shownPlusLeftOut},
    };
    for (const Road road : {Road::oneShot, Road::persistentShell, Road::remote}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on road " + std::to_string(int(road)));
            const QString file = dir.filePath(QStringLiteral("output"));
            {
                // The file is flushed and closed when this block ends, before cat reads it.
                // Truncate matters because every round reuses the name: a shorter case would
                // otherwise keep the tail of a longer one.
                QFile out(file);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(out.write(c.bytes), c.bytes.size());
            }
            auto remote = std::make_shared<JsonReplyRemote>();
            if (road == Road::remote) {
                // The host read the bytes as the local roads do.
                QJsonObject object;
                // JSON strings hold text, not arbitrary bytes, so the invalid sequences of the
                // "not UTF-8" row must be decoded before they go in.
                object.insert(QLatin1String("output"), trimLineBreaks(decodeUtf8Lossy(c.bytes)));
                remote->reply = QJsonDocument(object).toJson(QJsonDocument::Compact);
            }
            SessionRouter::Hooks hooks;
            hooks.activeRemoteHostId = [road] { return road == Road::remote ? QStringLiteral("h#1") : QString(); };
            SessionRouter::Services services;
            services.remote = remote;
            services.hostForID = [](const QString &) { return std::optional<RemoteHost>(RemoteHost{"h", "h", 1}); };
            services.runLimit = 60;
            SessionRouter router(road == Road::persistentShell, hooks, services);
            ASSERT_EQ(router.usesSessionMode(), road == Road::persistentShell);

            CommandHistory history(dir.path());
            AliasStore aliases(dir.path());
            WorkflowStore workflows(dir.path());
            PathStore paths(dir.path());
            CommandViewModel model(CommandViewModel::Stores{&history, &aliases, &workflows, &paths});
            // What the road delivered, as it came.
            std::optional<QString> delivered;
            SessionRouter::ExecuteHandler handler = router.executeHandler();
            // Records the router's result on its way to the model. The checks below compare with
            // this and not with c.bytes, so decoding or trimming done by the road does not count
            // as a difference.
            model.setExecuteHandler([&delivered, handler](const QString &command, bool isWorkflow, bool useSudo,
                                                          const std::optional<QString> &password,
                                                          CommandViewModel::ExecuteCompletion completion) {
                handler(command, isWorkflow, useSudo, password, [&delivered, completion](ExecResult<QString> result) {
                    EXPECT_TRUE(result.ok());
                    // Copied before the move below, which may leave result without its text.
                    if (result.ok())
                        delivered = *result;
                    completion(std::move(result));
                });
            });
            QSignalSpy changes(&model, &CommandViewModel::outputTextChanged);
            std::optional<QString> finished;
            model.setInputText(QStringLiteral("cat ") + file);
            model.execute(false, std::nullopt, [&finished](const QString &output) { finished = output; });
            ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, 30s));
            ASSERT_TRUE(delivered.has_value());
            ASSERT_GT(delivered->size(), HeldOutput::CompactFrom);

            EXPECT_EQ(model.heldOutput().form(), c.form);
            // Compared inside EXPECT_TRUE, a mismatch reports just the expression; EXPECT_EQ would
            // print both large texts in full.
            EXPECT_TRUE(model.outputText() == *delivered);
            EXPECT_TRUE(*finished == *delivered);
            ASSERT_FALSE(changes.isEmpty());
            // Just the last emission has to carry the final text; earlier ones are free to differ.
            EXPECT_TRUE(changes.last().at(0).toString() == *delivered);
            EXPECT_EQ(model.outputTextLineFeeds(), delivered->count(u'\n'));
            EXPECT_TRUE(model.outputAttributed() == ANSIParser::parse(*delivered));
            model.copyOutput();
            EXPECT_TRUE(QGuiApplication::clipboard()->text() == *delivered);
            // The clipboard outlives the round, so text left there could satisfy a later round
            // whose copy did nothing.
            QGuiApplication::clipboard()->clear();

            // Colours turned off and on again: the shown text follows, the
            // raw text stays as it came.
            const bool colours = AppSettings::colorsEnabled();
            AppSettings::defaults().setBool(AppSettings::Key::colorsEnabled, !colours);
            ASSERT_TRUE(test::waitUntil([&] { return model.outputAttributed().colored == !colours; }, 5s));
            EXPECT_TRUE(model.outputAttributed() == ANSIParser::parse(*delivered, !colours));
            EXPECT_TRUE(model.outputText() == *delivered);
            // Removing the key brings back the default instead of writing the old value, so the
            // wait below relies on the key having been unset when colours was read.
            AppSettings::defaults().remove(AppSettings::Key::colorsEnabled);
            ASSERT_TRUE(test::waitUntil([&] { return model.outputAttributed().colored == colours; }, 5s));
            EXPECT_TRUE(model.outputText() == *delivered);
            EXPECT_EQ(model.heldOutput().form(), c.form);
        }
    }
}

} // namespace
