#include "RemotePeers.h"

#include "platform/Localization.h"
#include "platform/SupportFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vazu;
using namespace vazu::remote;
using namespace vazu::remote::test;

namespace {

RemoteExecution::Outcome text(const QString &value)
{
    return value;
}
RemoteExecution::Outcome refused(const QString &message)
{
    return RemoteExecError::server(message);
}

class RemoteSubcommandTest : public ::testing::Test {
protected:
    static RemoteServerManager::Options hostOptions()
    {
        RemoteServerManager::Options options;
        // The administrator road without a prompt: the same arguments after env.
        options.handlers.elevate = QStringLiteral("/usr/bin/env");
        return options;
    }

    void SetUp() override
    {
        target = hostOf(host);
        ASSERT_EQ(client.pair(host, target), std::nullopt);
        host.aliases.setAliases({});
    }

    struct Case {
        RemoteCommandKind kind;
        QString command;
        RemoteExecution::Outcome expected;
    };
    void check(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            const auto outcome = client.run(c.command, target, c.kind);
            EXPECT_EQ(outcome, c.expected) << rawValue(c.kind).toStdString() << " " << c.command.toStdString() << " -> "
                                           << describe(outcome).toStdString();
        }
    }

    HostSide host{hostOptions()};
    ClientSide client;
    RemoteHost target;
};

} // namespace

TEST_F(RemoteSubcommandTest, Aliases)
{
    const auto alias = RemoteCommandKind::alias;
    check({
        {alias, "list", text("\n")},
        {alias, "LIST", text("\n")},
        {alias, "add ll ls -la", text("ok\n")},
        {alias, "add  ll  ls -la ", text("ok\n")},
        {alias, "list", text("ll\tls -la\n")},
        {alias, "add ll", refused("alias add <name> <expansion>")},
        {alias, "add", refused("alias add <name> <expansion>")},
        {alias, "remove nothing", text("ok\n")},
        {alias, "remove", refused("alias remove <name>")},
        {alias, "remove ll", text("ok\n")},
        {alias, "list", text("\n")},
        {alias, "", refused("alias: missing subcommand")},
        {alias, "Frob x", refused("unknown alias subcommand: Frob")},
        {alias, "  list", text("\n")},
        {alias, "   ", refused("alias: missing subcommand")},
        {alias, "  Frob  x", refused("unknown alias subcommand: Frob")},
    });
}

TEST_F(RemoteSubcommandTest, History)
{
    for (const char *line : {"ls", "git push", "git status"})
        host.history.recordCommand(line);
    const auto history = RemoteCommandKind::history;
    check({
        {history, "search push", text("1\tgit push\n")},
        {history, "search push 0", text("\n")},
        {history, "list 0", text("\n")},
        {history, "list -3", text("\n")},
        {history, "search", refused("history search <query> [limit]")},
        {history, "", refused("history: missing subcommand")},
        {history, "bogus", refused("unknown history subcommand: bogus")},
        {history, "clear", text("ok\n")},
        {history, "list", text("\n")},
    });
    const auto listed = client.run("list 1000", target, history);
    EXPECT_EQ(listed, text("\n"));
}

TEST_F(RemoteSubcommandTest, FilesAndTheFrameLimit)
{
    const QString folder = host.folder.filePath("files");
    QDir().mkpath(folder + "/b-dir");
    QFile(folder + "/a.txt").open(QIODevice::WriteOnly);
    QFile(folder + "/.hidden").open(QIODevice::WriteOnly);
    QFile big(folder + "/big.bin");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(13 * 1024 * 1024, 'z'));
    big.close();
    const auto file = RemoteCommandKind::file;
    check({
        {file, "write ~/remote-note.txt\nhello", text("ok\n")},
        {file, "read ~/remote-note.txt", text("hello")},
        {file, "write ~/remote-note.txt", refused("file write <path>\\n<content>")},
        {file, "list " + folder, text(".hidden\na.txt\nb-dir\nbig.bin\n")},
        {file, "", refused("file: missing subcommand")},
        {file, "read", refused("file read <path>")},
        {file, "list", refused("file list <path>")},
        {file, "zap x", refused("unknown file subcommand: zap")},
        {file, "  read ~/remote-note.txt", text("hello")},
        {file, "  zap", refused("unknown file subcommand: zap")},
    });
    // This program's own folders are not written: the access policy there
    // would let a client grant itself more.
    const QString policy = platform::supportFolderPath() + "/remote_access.yml";
    const bool existed = QFile::exists(policy);
    const auto refusedWrite = client.run("write " + policy + "\nallowedCapabilities: [fileAccess]", target, file);
    ASSERT_TRUE(std::holds_alternative<RemoteExecError>(refusedWrite)) << describe(refusedWrite).toStdString();
    EXPECT_TRUE(std::get<RemoteExecError>(refusedWrite).text.startsWith("file write refused: "));
    EXPECT_EQ(QFile::exists(policy), existed);
    QFile note(QDir::homePath() + "/remote-note.txt");
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_EQ(note.readAll(), "hello");

    for (const QString &command : {QString("read /no/such/file"), "read " + folder + "/big.bin"}) {
        const auto outcome = client.run(command, target, file);
        ASSERT_TRUE(std::holds_alternative<RemoteExecError>(outcome)) << command.toStdString();
        EXPECT_EQ(std::get<RemoteExecError>(outcome).kind, RemoteExecError::Case::server);
    }
}

TEST_F(RemoteSubcommandTest, ShellAdministratorAndPolicy)
{
    const QString marker = host.folder.filePath("ran");
    {
        std::lock_guard guard(host.policy.lock);
        host.policy.allowedCapabilities.erase(RemoteCapability::fileAccess);
        host.policy.blockedWords = {"shutdown"};
    }
    check({
        // The command reaches the shell as one argument, quotes and backslashes unchanged.
        {RemoteCommandKind::sudo, R"(printf '%s' 'q"b\c')", text(R"(q"b\c)")},
        {RemoteCommandKind::command, "shutdown -h now; touch " + marker,
         refused(platform::localizedFormat("error.remote.blocked.word", QStringLiteral("shutdown")))},
        {RemoteCommandKind::file, "read ~/x", refused(platform::localized("error.remote.capability.denied"))},
    });
    EXPECT_FALSE(QFile::exists(marker));

    // Ten MiB of output arrive whole.
    const auto big = client.run("head -c 10485760 /dev/zero | tr '\\0' a", target, RemoteCommandKind::command, 30);
    ASSERT_TRUE(std::holds_alternative<QString>(big)) << describe(big).left(200).toStdString();
    EXPECT_EQ(std::get<QString>(big).size(), 10485760);
    EXPECT_EQ(std::get<QString>(big).count(QLatin1Char('a')), 10485760);
}
