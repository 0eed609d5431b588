#include "stores/RemoteAccessPolicyStore.h"
#include "platform/AtomicFile.h"
#include "platform/Localization.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using vazu::RemoteAccessPolicyStore;
using vazu::RemoteCapability;
using vazu::test::waitUntil;
using namespace std::chrono_literals;

namespace {

std::string contents(const QString &path)
{
    auto read = vazu::platform::readWholeFile(path);
    return read ? read->toStdString() : std::string("<missing>");
}

void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QString denied()
{
    return vazu::platform::localized(QStringLiteral("error.remote.capability.denied"));
}

QString blocked(const QString &word)
{
    return vazu::platform::localizedFormat(QStringLiteral("error.remote.blocked.word"), word);
}

class RemoteAccessPolicyStoreTest : public ::testing::Test {
protected:
    QString policyFile() const { return folder_.filePath(QStringLiteral("remote_access.yml")); }
    QTemporaryDir folder_;
};

TEST_F(RemoteAccessPolicyStoreTest, RefusalsAreLocalisedTexts)
{
    EXPECT_NE(denied(), QStringLiteral("error.remote.capability.denied"));
    EXPECT_TRUE(blocked(QStringLiteral("rm")).contains(QStringLiteral("rm")));
    EXPECT_FALSE(blocked(QStringLiteral("rm")).contains(QStringLiteral("%@")));
}

TEST_F(RemoteAccessPolicyStoreTest, DefaultsAllowNothing)
{
    RemoteAccessPolicyStore store(folder_.path());
    EXPECT_TRUE(store.allowedCapabilities.empty());
    EXPECT_TRUE(store.blockedWords.isEmpty());
    for (RemoteCapability capability : vazu::allRemoteCapabilities())
        EXPECT_EQ(store.checkRemoteCommand(QStringLiteral("ls"), capability), denied());
}

TEST_F(RemoteAccessPolicyStoreTest, DecidesEachCommand)
{
    const QStringList rm = {QStringLiteral("rm")};
    struct Case {
        QStringList words;
        QString command;
        RemoteCapability capability;
        std::optional<QString> refusedFor; // nothing: may run; "" : capability denied
    };
    const std::optional<QString> runs;
    const std::optional<QString> capabilityDenied = QString();
    const Case cases[] = {
        {rm, QStringLiteral("ls -la"), RemoteCapability::execCommand, runs},
        {rm, QStringLiteral("rm -rf /tmp/x"), RemoteCapability::execCommand, QStringLiteral("rm")},
        {rm, QStringLiteral("/bin/rm x"), RemoteCapability::execCommand, QStringLiteral("rm")},
        {rm, QStringLiteral("RM x"), RemoteCapability::execCommand, QStringLiteral("rm")},
        {rm, QStringLiteral("echo 'rm'"), RemoteCapability::execCommand, QStringLiteral("rm")},
        {rm, QStringLiteral("r\\m x"), RemoteCapability::execCommand, QStringLiteral("rm")},
        {rm, QStringLiteral("r''m x"), RemoteCapability::execCommand, QStringLiteral("rm")},
        {rm, QStringLiteral("ls;rm x"), RemoteCapability::execCommand, QStringLiteral("rm")},
        {rm, QStringLiteral("x=$(rm)"), RemoteCapability::execCommand, QStringLiteral("rm")},
        {rm, QStringLiteral("ls\r\nrm x"), RemoteCapability::execCommand, QStringLiteral("rm")},
        {rm, QStringLiteral("cd a/b/RM/"), RemoteCapability::execCommand, QStringLiteral("rm")},
        {rm, QStringLiteral("echo rm.txt"), RemoteCapability::execCommand, runs},
        {rm, QStringLiteral("echo farm"), RemoteCapability::execCommand, runs},
        {rm, QStringLiteral("echo 'rm x"), RemoteCapability::execCommand, runs},
        {rm, QStringLiteral("echo a>rm"), RemoteCapability::execCommand, runs},
        {rm, QStringLiteral("ls"), RemoteCapability::sudoCommand, capabilityDenied},
        {rm, QStringLiteral("rm x"), RemoteCapability::sudoCommand, capabilityDenied},
        {{QStringLiteral("Sudo"), QStringLiteral("rm")},
         QStringLiteral("sudo rm x"),
         RemoteCapability::execCommand,
         QStringLiteral("Sudo")},
        {{QStringLiteral("rm -rf")},
         QStringLiteral("echo 'rm -rf'"),
         RemoteCapability::execCommand,
         QStringLiteral("rm -rf")},
        {{QStringLiteral("rm -rf")}, QStringLiteral("rm -rf /"), RemoteCapability::execCommand, runs},
        {{QStringLiteral("/bin/rm")},
         QStringLiteral("/bin/rm x"),
         RemoteCapability::execCommand,
         QStringLiteral("/bin/rm")},
        {{QStringLiteral("/bin/rm")}, QStringLiteral("/usr/bin/rm x"), RemoteCapability::execCommand, runs},
        {{QStringLiteral("/bin/rm")}, QStringLiteral("rm x"), RemoteCapability::execCommand, runs},
        {{QString(), QStringLiteral("ls")}, QStringLiteral("ls"), RemoteCapability::execCommand, QStringLiteral("ls")},
        {{QStringLiteral("ÉCHO")}, QStringLiteral("écho hi"), RemoteCapability::execCommand, QStringLiteral("ÉCHO")},
    };
    RemoteAccessPolicyStore store(folder_.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        {
            std::lock_guard guard(store.lock);
            store.allowedCapabilities = {RemoteCapability::execCommand};
            store.blockedWords = c.words;
        }
        std::optional<QString> expected;
        if (c.refusedFor)
            expected = c.refusedFor->isNull() ? denied() : blocked(*c.refusedFor);
        EXPECT_EQ(store.checkRemoteCommand(c.command, c.capability), expected);
    }
}

TEST_F(RemoteAccessPolicyStoreTest, TokenizesLikeAShellLine)
{
    struct Case {
        QString command;
        QStringList words;
    };
    const Case cases[] = {
        {QStringLiteral("echo \"a \\\"b\\\" c\""), {QStringLiteral("echo"), QStringLiteral("a \"b\" c")}},
        {QStringLiteral("echo 'a\\b'"), {QStringLiteral("echo"), QStringLiteral("a\\b")}},
        {QStringLiteral("echo \"it's\""), {QStringLiteral("echo"), QStringLiteral("it's")}},
        {QStringLiteral("a\\ b"), {QStringLiteral("a b")}},
        {QStringLiteral("\"a\"'b'c"), {QStringLiteral("abc")}},
        {QStringLiteral("a<b>c=d,e"), {QStringLiteral("a<b>c=d,e")}},
        {QStringLiteral("a;;b||c&&d"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {QStringLiteral("(a){b}`c`$d\te\nf\rg"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e"),
          QStringLiteral("f"), QStringLiteral("g")}},
        {QStringLiteral("echo 'a;b' \"c|d\""), {QStringLiteral("echo"), QStringLiteral("a;b"), QStringLiteral("c|d")}},
        {QStringLiteral("echo 'rm x"), {QStringLiteral("echo"), QStringLiteral("rm x")}},
        {QStringLiteral("ab\\"), {QStringLiteral("ab")}},
        {QStringLiteral("'' \"\"   "), {}},
        {QString(), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoteAccessPolicyStore::tokenizeCommand(c.command), c.words) << c.command.toStdString();
}

TEST_F(RemoteAccessPolicyStoreTest, SavesTheFileLayoutAndLoadsItBack)
{
    {
        RemoteAccessPolicyStore store(folder_.path());
        EXPECT_EQ(store.fileURL(), policyFile());
        {
            std::lock_guard guard(store.lock);
            store.allowedCapabilities.insert(RemoteCapability::fileAccess);
            store.allowedCapabilities.insert(RemoteCapability::execCommand);
        }
        store.addBlockedWord(QStringLiteral("rm"));
        store.addBlockedWord(QStringLiteral("yes"));
        store.addBlockedWord(QStringLiteral("rm -rf"));
        store.addBlockedWord(QStringLiteral("删除"));
        store.flush();
        EXPECT_EQ(contents(policyFile()), contents(QStringLiteral(VAZU_TEST_DATA_DIR "/remote_access.yml")));
    }
    RemoteAccessPolicyStore reloaded(folder_.path());
    EXPECT_EQ(reloaded.allowedCapabilities, (std::set{RemoteCapability::execCommand, RemoteCapability::fileAccess}));
    EXPECT_EQ(reloaded.blockedWords, (QStringList{QStringLiteral("rm"), QStringLiteral("yes"), QStringLiteral("rm -rf"),
                                                  QStringLiteral("删除")}));
}

TEST_F(RemoteAccessPolicyStoreTest, EmptyListsAreWrittenAsFlowSequences)
{
    RemoteAccessPolicyStore store(folder_.path());
    store.savePolicy();
    store.flush();
    const std::string text = contents(policyFile());
    EXPECT_NE(text.find("\nallowedCapabilities: []\nblockedWords: []\n"), std::string::npos) << text;
}

TEST_F(RemoteAccessPolicyStoreTest, UnknownAndRepeatedCapabilitiesCollapseOnLoad)
{
    writeFile(policyFile(), "allowedCapabilities: [execCommand, launchRockets, ExecCommand, execCommand]\n"
                            "blockedWords: [' rm ', rm, rm]\n");
    RemoteAccessPolicyStore store(folder_.path());
    EXPECT_EQ(store.allowedCapabilities, std::set{RemoteCapability::execCommand});
    EXPECT_EQ(store.blockedWords, (QStringList{QStringLiteral(" rm "), QStringLiteral("rm"), QStringLiteral("rm")}))
        << "words stay exactly as stored";
    store.savePolicy();
    store.flush();
    const std::string text = contents(policyFile());
    EXPECT_NE(text.find("\nallowedCapabilities:\n- execCommand\nblockedWords:\n"), std::string::npos) << text;
}

TEST_F(RemoteAccessPolicyStoreTest, AnUnreadableFileKeepsTheDefaultsAndIsKept)
{
    const QByteArray text = "allowedCapabilities: [execCommand]\n";
    writeFile(policyFile(), text);
    testing::internal::CaptureStdout();
    RemoteAccessPolicyStore store(folder_.path());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(store.allowedCapabilities.empty());
    EXPECT_EQ(log.rfind("⚠️ 加载远程访问策略失败: ", 0), 0u) << log;
    EXPECT_NE(log.find("\"blockedWords\""), std::string::npos) << log;

    store.addBlockedWord(QStringLiteral("rm"));
    store.flush();
    const QStringList aside =
        QDir(folder_.path()).entryList({QStringLiteral("remote_access.yml.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(contents(folder_.filePath(aside.first())), text.toStdString());
}

TEST_F(RemoteAccessPolicyStoreTest, AddBlockedWordTrimsAndSkipsDuplicates)
{
    RemoteAccessPolicyStore store(folder_.path());
    store.addBlockedWord(QStringLiteral(" \t\n "));
    store.flush();
    EXPECT_FALSE(QFile::exists(policyFile())) << "an empty word saves nothing";

    store.addBlockedWord(QStringLiteral("  rm \n"));
    store.flush();
    EXPECT_EQ(store.blockedWords, QStringList{QStringLiteral("rm")});
    ASSERT_TRUE(QFile::remove(policyFile()));

    store.addBlockedWord(QStringLiteral("rm"));
    store.addBlockedWord(QStringLiteral("RM"));
    store.flush();
    EXPECT_EQ(store.blockedWords, (QStringList{QStringLiteral("rm"), QStringLiteral("RM")}));
    EXPECT_TRUE(QFile::exists(policyFile())) << "a listed word still saves";
}

// The remote host checks commands from its worker threads while the settings
// pane edits the policy on the main thread.
TEST_F(RemoteAccessPolicyStoreTest, ChecksFromOtherThreadsWhileThePolicyChanges)
{
    RemoteAccessPolicyStore store(folder_.path());
    {
        std::lock_guard guard(store.lock);
        store.allowedCapabilities = {RemoteCapability::execCommand};
    }
    std::atomic<bool> done = false;
    std::atomic<int> refusals = 0;
    std::vector<std::thread> checkers;
    for (int t = 0; t < 4; ++t) {
        checkers.emplace_back([&] {
            while (!done) {
                if (store.checkRemoteCommand(QStringLiteral("sudo rm -rf x"), RemoteCapability::execCommand))
                    ++refusals;
            }
        });
    }
    for (int i = 0; i < 50; ++i)
        store.addBlockedWord(QStringLiteral("word%1").arg(i));
    store.addBlockedWord(QStringLiteral("rm"));
    while (refusals == 0)
        std::this_thread::yield();
    done = true;
    for (std::thread &checker : checkers)
        checker.join();
    store.flush();
    RemoteAccessPolicyStore reloaded(folder_.path());
    EXPECT_EQ(reloaded.blockedWords.size(), 51);
}

} // namespace

// The file is re-read when it changes on disk, as its header promises: a
// replacement by rename and a write in place both count; a half-written
// file is ignored (and kept) until it decodes; a file that is gone allows
// nothing; the store's own writes do not read back over newer changes.
TEST_F(RemoteAccessPolicyStoreTest, TheFileIsReadAgainWhenItChangesOnDisk)
{
    RemoteAccessPolicyStore store(folder_.path());
    const QByteArray header = "# Zendarlowe remote access policy\n";
    auto allows = [&](RemoteCapability capability) { return !store.checkRemoteCommand("ls", capability); };

    // Replaced by rename, as an editor or another program writes it.
    ASSERT_TRUE(vazu::platform::writeFileAtomically(
        policyFile(), header + "allowedCapabilities:\n- execCommand\nblockedWords:\n- shutdown\n"));
    ASSERT_TRUE(waitUntil([&] { return allows(RemoteCapability::execCommand); }, 5s));
    EXPECT_EQ(store.checkRemoteCommand("shutdown now", RemoteCapability::execCommand), blocked("shutdown"));

    // Half written in place: ignored, and not set aside.
    const QByteArray whole = header + "allowedCapabilities:\n- fileAccess\nblockedWords: [reboot]\n";
    const QByteArray half = whole.left(whole.indexOf("[reboot]") + 3);
    writeFile(policyFile(), half);
    store.reloadFromDisk();
    EXPECT_TRUE(allows(RemoteCapability::execCommand));
    EXPECT_FALSE(allows(RemoteCapability::fileAccess));
    EXPECT_EQ(contents(policyFile()), half.toStdString());
    EXPECT_TRUE(QDir(folder_.path()).entryList({"remote_access.yml.unreadable-*"}, QDir::Files).isEmpty());
    // Finished in place: taken.
    writeFile(policyFile(), whole);
    ASSERT_TRUE(waitUntil([&] { return allows(RemoteCapability::fileAccess); }, 5s));
    EXPECT_FALSE(allows(RemoteCapability::execCommand));
    EXPECT_EQ(store.blockedWords, QStringList{"reboot"});

    // Gone: nothing is allowed.
    ASSERT_TRUE(QFile::remove(policyFile()));
    ASSERT_TRUE(waitUntil([&] { return !allows(RemoteCapability::fileAccess); }, 5s));

    // The store's own quick changes: the last one stands, in memory and on disk.
    for (RemoteCapability capability :
         {RemoteCapability::execCommand, RemoteCapability::runWorkflow, RemoteCapability::modifyHistory}) {
        {
            std::lock_guard guard(store.lock);
            store.allowedCapabilities.insert(capability);
        }
        store.savePolicy();
        QCoreApplication::processEvents();
    }
    // The writes are done; the watcher's events for them were queued by the
    // renames themselves, the re-reads they ask for run before flush()
    // returns, and what those would replace is replaced on this thread.
    store.flush();
    QCoreApplication::processEvents();
    store.flush();
    QCoreApplication::processEvents();
    const std::set<RemoteCapability> expected{RemoteCapability::execCommand, RemoteCapability::runWorkflow,
                                              RemoteCapability::modifyHistory};
    EXPECT_EQ(store.allowedCapabilities, expected);
    RemoteAccessPolicyStore reread(folder_.path());
    EXPECT_EQ(reread.allowedCapabilities, expected);
}
