#include "CoreTestSupport.h"

#include "settings/core/PairingFlow.h"
#include "settings/core/RemoteHostsEditor.h"

#include "platform/InMemorySecretStore.h"
#include "platform/Localization.h"
#include "remote/RemoteConnectionManager.h"
#include "stores/AppSettings.h"
#include "stores/KeychainHelper.h"
#include "stores/PairedClientStore.h"
#include "stores/RemoteAccessPolicyStore.h"
#include "stores/RemoteHostStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace vazu::settings::core {
namespace {

// The client's and the host's stores over a folder of their own.
struct Stores {
    QTemporaryDir folder;
    platform::InMemorySecretStore secrets;
    KeychainHelper keychain{secrets};
    RemoteHostStore hosts{keychain, folder.path()};
    PairedClientStore clients{secrets, folder.path()};
    RemoteAccessPolicyStore policy{folder.path()};
    remote::RemoteConnectionManager connections{[this] {
        remote::RemoteConnectionManager::Options options;
        options.keychain = &keychain;
        return options;
    }()};

    RemoteServices services()
    {
        RemoteServices s;
        s.hosts = &hosts;
        s.clients = &clients;
        s.policy = &policy;
        s.keychain = &keychain;
        s.connections = &connections;
        return s;
    }

    QString policyFile()
    {
        policy.flush();
        QFile file(policy.fileURL());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST(RemoteHostsEditor, HostAddressTextBracketsOnlyIPv6Literals)
{
    struct Case {
        const char *host;
        qint64 port;
        const char *shown;
    } cases[] = {
        {"::1", 52731, "[::1]:52731"},
        {"fe80::1%eth0", 52731, "[fe80::1%eth0]:52731"},
        {"studio.local", 52731, "studio.local:52731"},
        {"192.168.1.20", 8000, "192.168.1.20:8000"},
        {"not:an:address", 1, "not:an:address:1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoteHostsEditor::hostAddressText(c.host, c.port), c.shown) << c.host;
}

TEST(RemoteHostsEditor, BlockedWordsAreTrimmedKeptInTheirCaseAndRemovedExactly)
{
    Stores stores;
    RemoteHostsEditor editor(stores.services());
    EXPECT_EQ(editor.blockedWordsSummary(), platform::localized("settings.remote.blocked.empty"));

    EXPECT_TRUE(editor.addBlockedWord("  rm  "));
    EXPECT_TRUE(editor.addBlockedWord("RM"));
    EXPECT_TRUE(editor.addBlockedWord(""));
    EXPECT_TRUE(editor.addBlockedWord(" \t "));
    EXPECT_TRUE(editor.addBlockedWord("rm"));
    EXPECT_TRUE(editor.addBlockedWord("shutdown\n"));
    EXPECT_EQ(editor.blockedWords(), (QStringList{"rm", "RM", "shutdown"}));
    EXPECT_EQ(editor.blockedWordsSummary(), platform::localizedFormat("settings.remote.blocked.summary", qint64(3)));
    EXPECT_TRUE(stores.policyFile().contains("RM"));

    EXPECT_TRUE(editor.removeBlockedWord("rm"));
    EXPECT_EQ(editor.blockedWords(), (QStringList{"RM", "shutdown"}));
    EXPECT_TRUE(editor.removeBlockedWord("missing"));
    EXPECT_EQ(editor.blockedWords(), (QStringList{"RM", "shutdown"}));
    const QString file = stores.policyFile();
    EXPECT_TRUE(file.contains("RM")) << file.toStdString();
    EXPECT_FALSE(file.contains("- rm")) << file.toStdString();
}

TEST(RemoteHostsEditor, CapabilitiesAreStoredAndTheCommandCheckFollows)
{
    Stores stores;
    RemoteHostsEditor editor(stores.services());
    EXPECT_TRUE(editor.allowedCapabilities().empty());
    EXPECT_TRUE(stores.policy.checkRemoteCommand("ls", RemoteCapability::execCommand));

    EXPECT_TRUE(editor.setAllowed(RemoteCapability::execCommand, true));
    EXPECT_TRUE(editor.setAllowed(RemoteCapability::fileAccess, true));
    EXPECT_FALSE(stores.policy.checkRemoteCommand("ls", RemoteCapability::execCommand));
    EXPECT_TRUE(stores.policy.checkRemoteCommand("ls", RemoteCapability::sudoCommand));
    EXPECT_TRUE(editor.setAllowed(RemoteCapability::fileAccess, false));
    EXPECT_EQ(editor.allowedCapabilities(), std::set<RemoteCapability>{RemoteCapability::execCommand});

    // What a new store (the next start) reads back.
    RemoteAccessPolicyStore reread(stores.folder.path());
    EXPECT_EQ(reread.allowedCapabilities, std::set<RemoteCapability>{RemoteCapability::execCommand});
}

// The host's command handlers and the policy file's reload change the policy
// on threads of their own, under its lock; the pane's reads take it too (the
// thread checker's suite shows a read that does not).
TEST(RemoteHostsEditor, ThePolicyIsReadUnderItsLockWhileAnotherThreadChangesIt)
{
    Stores stores;
    RemoteHostsEditor editor(stores.services());
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; !done && i < 20000; ++i) {
            std::lock_guard guard(stores.policy.lock);
            if (i % 2 == 0) {
                stores.policy.blockedWords.append(QStringLiteral("rm"));
                stores.policy.allowedCapabilities.insert(RemoteCapability::execCommand);
            } else {
                stores.policy.blockedWords.clear();
                stores.policy.allowedCapabilities.clear();
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        EXPECT_LE(editor.blockedWords().size(), 1);
        EXPECT_LE(editor.allowedCapabilities().size(), 1u);
        EXPECT_FALSE(editor.blockedWordsSummary().isEmpty());
    }
    done = true;
    writer.join();
}

TEST(RemoteHostsEditor, RemovingAHostDeletesItsTokenAndEveryEntryOfItsIdentifier)
{
    Stores stores;
    stores.hosts.hosts = {{"Studio", "studio.local", 52731},
                          {"Other", "other.local", 52731},
                          {"Studio again", "studio.local", 52731},
                          {"Studio on 8000", "studio.local", 8000}};
    stores.hosts.save();
    ASSERT_TRUE(stores.keychain.saveToken("t1", "studio.local#52731"));
    ASSERT_TRUE(stores.keychain.saveToken("t2", "studio.local#8000"));
    RemoteHostsEditor editor(stores.services());

    EXPECT_TRUE(editor.removeRemoteHost({"Studio", "studio.local", 52731}));
    QStringList left;
    for (const RemoteHost &host : editor.remoteHosts())
        left << host.name;
    EXPECT_EQ(left, (QStringList{"Other", "Studio on 8000"}));
    EXPECT_FALSE(stores.keychain.readToken("studio.local#52731"));
    EXPECT_EQ(stores.keychain.readToken("studio.local#8000"), QString("t2"));
    RemoteHostStore reread(stores.keychain, stores.folder.path());
    EXPECT_EQ(reread.hosts.size(), 2);

    // A host that is gone already: nothing removed, the file written again.
    EXPECT_TRUE(editor.removeRemoteHost({"Studio", "studio.local", 52731}));
    EXPECT_EQ(editor.remoteHosts().size(), 2);
}

TEST(RemoteHostsEditor, RevokingRemovesEveryClientWithTheSameNameAndHashPrefix)
{
    Stores stores;
    const QString hash = QString(64, 'a');
    stores.clients.clients = {{"Laptop", hash, {}},
                              {"Laptop", QString(8, 'a') + QString(56, 'b'), {}},
                              {"Laptop", QString(64, 'c'), {}},
                              {"Tablet", hash, {}}};
    RemoteHostsEditor editor(stores.services());
    editor.removePairedClient(stores.clients.clients[0]);
    QStringList left;
    for (const PairedClient &client : editor.pairedClients())
        left << client.id();
    EXPECT_EQ(left, (QStringList{"Laptop_cccccccc", "Tablet_aaaaaaaa"}));
}

TEST(RemoteHostsEditor, HostModeIsStoredUnderItsKey)
{
    Stores stores;
    RemoteHostsEditor editor(stores.services());
    EXPECT_FALSE(RemoteHostsEditor::allowControl());
    editor.setAllowControl(true);
    EXPECT_TRUE(AppSettings::allowRemoteControl());
    editor.setAllowControl(false);
    EXPECT_FALSE(AppSettings::allowRemoteControl());
    EXPECT_TRUE(AppSettings::defaults().contains("vazu.remote.allowControl"));
}

TEST(PairingFlow, ValidationTakesTheHostPartAndADecimalPort)
{
    const QString badHost = platform::localized("settings.remote.error.host.invalid");
    const QString badPort = platform::localized("settings.remote.error.port");
    struct Case {
        QString host;
        QString port;
        QString expected; // "host#port", or the error text
    } cases[] = {
        {"studio.local:52800", "52731", "studio.local#52731"},
        {" studio.local ", "52731", "studio.local#52731"},
        {"[fe80::1]", "52731", "fe80::1#52731"},
        {"[fe80::1]:52800", "52731", "fe80::1#52731"},
        {"192.168.1.20", "+52731", "192.168.1.20#52731"},
        {"192.168.1.20", "1", "192.168.1.20#1"},
        {"192.168.1.20", "65535", "192.168.1.20#65535"},
        {"192.168.1.20", "0", badPort},
        {"192.168.1.20", "65536", badPort},
        {"192.168.1.20", "52 731", badPort},
        {"192.168.1.20", "abc", badPort},
        {"192.168.1.20", "", badPort},
        {"192.168.1.20", "-1", badPort},
        {"192.168.1.20", " 52731", badPort},
        {"192.168.1.20", "99999999999", badPort},
        {"", "52731", badHost},
        {"   ", "52731", badHost},
        {QString(64, 'a') + ".local", "52731", badHost},
        {"bad host", "52731", badHost},
        {"-studio", "52731", badHost},
        // The host is checked first.
        {"", "0", badHost},
    };
    for (const Case &c : cases) {
        const auto result = PairingFlow::validate(c.host, c.port);
        QString shown;
        if (const auto *target = std::get_if<PairingFlow::Target>(&result))
            shown = target->host + '#' + QString::number(target->port);
        else
            shown = std::get<QString>(result);
        EXPECT_EQ(shown, c.expected) << c.host.toStdString() << " / " << c.port.toStdString();
    }
}

TEST(PairingFlow, AnInvalidInputSendsNothingAndStaysOnTheHostStep)
{
    Stores stores;
    PairingFlow flow(stores.services());
    flow.requestPairing("bad host", "52731");
    EXPECT_EQ(flow.step(), PairingFlow::Step::inputHost);
    EXPECT_FALSE(flow.isProcessing());
    EXPECT_EQ(flow.errorMessage(), platform::localized("settings.remote.error.host.invalid"));
    // No code step yet: pair() does nothing.
    flow.pair("123456", "");
    EXPECT_FALSE(flow.isProcessing());
}

} // namespace
} // namespace vazu::settings::core
