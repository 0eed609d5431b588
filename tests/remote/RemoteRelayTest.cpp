// An attacker between our client and our host, as one table: what it may
// delete or drop, and what it gets for it.

#include "Relays.h"

#include "remote/PairingV2.h"

#include "corvessan/PairingHandshake.h"
#include "corvessan/PairingToken.h"
#include "platform/Localization.h"

#include <gtest/gtest.h>

using namespace vazu;
using namespace vazu::remote;
using namespace vazu::remote::test;

namespace {

struct RelayWorld {
    HostSide host;
    ClientSide client;
    HttpRelay pairingRelay;
    WebSocketRelay commandRelay;
    quint16 pairingPort = pairingRelay.listen(host.server->pairingListeningPort());
    // The client knows the host only through the relay.
    RemoteHost target{QStringLiteral("Relayed"), QStringLiteral("127.0.0.1"),
                      commandRelay.listen(host.server->listeningPort())};

    struct Pairing {
        std::optional<QString> error;
        bool offered = false;
        QString code;
    };
    // Pairs through the relay with the code the host shows (or `guess`).
    Pairing pair(bool consent, std::optional<QString> guess = std::nullopt)
    {
        auto pairing = std::make_shared<RemotePairingClient>(target, pairingPort, &client.keychain, &client.manager);
        host.lastCode.clear();
        std::optional<std::optional<QString>> asked;
        pairing->requestCode([&](std::optional<QString> error) { asked = error; });
        if (!waitFor([&] { return asked.has_value() && (asked->has_value() || !host.lastCode.isEmpty()); }))
            return {QStringLiteral("no answer to hello"), false, {}};
        if (*asked)
            return {**asked, false, {}};
        if (consent)
            pairing->allowUnprotectedPairing();
        std::optional<RemotePairingClient::Result> result;
        pairing->verify(guess.value_or(host.lastCode), QStringLiteral("Laptop"),
                        [&](RemotePairingClient::Result r) { result = r; });
        if (!waitFor([&] { return result.has_value(); }))
            return {QStringLiteral("no answer to verify"), pairing->offersProtectedPairing(), host.lastCode};
        const auto *error = std::get_if<QString>(&*result);
        return {error ? std::optional(*error) : std::nullopt, pairing->offersProtectedPairing(), host.lastCode};
    }

    qsizetype requestsTo(const char *path) const { return pairingRelay.requestPaths.count(QLatin1String(path)); }
};

// One request from the relay itself, as a plain blocking socket sends it;
// the answer's status.
int rawPost(quint16 port, const char *path, const QByteArray &body)
{
    return blockingPost(port, path, body).status;
}

void stripAuthVersionAfterASignIn(RelayWorld &w)
{
    // Paired the older way (the user agreed), so only the sign-in pins it.
    w.pairingRelay.stripFromAnswers = {"pairVersion"};
    ASSERT_EQ(w.pair(true).error, std::nullopt);
    ASSERT_FALSE(w.client.keychain.isSignInPinned(w.target.id()));
    ASSERT_EQ(w.client.run("printf one", w.target), RemoteExecution::Outcome(QStringLiteral("one")));
    EXPECT_TRUE(w.client.keychain.isSignInPinned(w.target.id()));
    ASSERT_TRUE(waitFor([&] { return w.host.paired.clients.value(0).protectedSignIn; }));

    w.commandRelay.stripAuthVersion = true;
    w.commandRelay.fromClient.clear();
    w.client.manager.forgetSession(w.target.id());
    const auto refused = w.client.run("printf two", w.target);
    ASSERT_TRUE(std::holds_alternative<RemoteExecError>(refused)) << describe(refused).toStdString();
    EXPECT_EQ(std::get<RemoteExecError>(refused).kind, RemoteExecError::Case::server);
    EXPECT_EQ(std::get<RemoteExecError>(refused).text, platform::localized("error.remote.signIn.unprotected"));
    const QString tokenHash = w.host.paired.clients[0].tokenHash;
    EXPECT_FALSE(w.commandRelay.sawText(tokenHash.toLatin1()));
    EXPECT_FALSE(w.commandRelay.sawText("client-auth"));

    // Had the relay the hash (from an older store, say), the host refuses it
    // for this client now, and cancels the connection.
    const int pending = w.host.server->core()->pendingSessionCount();
    FirstVersionClient thief{tokenHash, {}, {}};
    thief.authenticate(w.host.server->listeningPort());
    EXPECT_EQ(w.host.server->core()->pendingSessionCount(), pending);
    EXPECT_FALSE(thief.send(w.host.server->listeningPort(), thief.commandFrames("T", "id"), 1500));
}

void stripAuthVersionAfterACpacePairing(RelayWorld &w)
{
    ASSERT_EQ(w.pair(false).error, std::nullopt);
    EXPECT_TRUE(w.client.keychain.isSignInPinned(w.target.id())) << "pinned by the pairing alone";
    w.commandRelay.stripAuthVersion = true;
    const auto refused = w.client.run("printf one", w.target);
    ASSERT_TRUE(std::holds_alternative<RemoteExecError>(refused));
    EXPECT_EQ(std::get<RemoteExecError>(refused).kind, RemoteExecError::Case::server);
    EXPECT_FALSE(w.commandRelay.sawText(w.host.paired.clients[0].tokenHash.toLatin1()));
}

void stripPairVersion(RelayWorld &w)
{
    w.pairingRelay.stripFromAnswers = {"pairVersion"};
    const auto refused = w.pair(false);
    EXPECT_FALSE(refused.offered);
    EXPECT_EQ(refused.error, RemotePairingClient::unprotectedRefusedText());
    EXPECT_EQ(w.requestsTo("/pair/verify"), 0) << "nothing about the code left this machine";
    EXPECT_TRUE(w.host.paired.clients.isEmpty());
    EXPECT_FALSE(w.client.keychain.readToken(w.target.id()));

    // With the user's consent it pairs the first version's way, and runs.
    ASSERT_EQ(w.pair(true).error, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return w.host.paired.clients.size() == 1; }));
    EXPECT_FALSE(w.host.paired.clients[0].protectedSignIn);
    EXPECT_EQ(w.client.run("printf old", w.target), RemoteExecution::Outcome(QStringLiteral("old")));
}

void dropTheConfirmAndGuess(RelayWorld &w)
{
    w.pairingRelay.dropPaths = {pairingv2::confirmPath};
    const auto dropped = w.pair(false);
    ASSERT_TRUE(dropped.error);
    EXPECT_GE(w.requestsTo("/pair/confirm"), 1); // Qt's HTTP client sends it again once
    EXPECT_TRUE(w.host.paired.clients.isEmpty()) << "nothing is recorded without the confirm";
    EXPECT_FALSE(w.client.keychain.readToken(w.target.id()));

    // What the relay saw of that run lets it test no code offline: it must
    // run CPace with the host, one guess a run, while the code lasts. The
    // client's run spent the first of the code's five attempts before the
    // lock, so the relay gets four runs, and none of them pairs.
    const QByteArray clientVerify = w.pairingRelay.requestBodies[w.pairingRelay.requestPaths.indexOf("/pair/verify")];
    const quint16 hostPort = w.host.server->pairingListeningPort();
    int runs = 0;
    int status = 200;
    for (int guess = 0; status == 200 && runs < 20; ++guess) {
        // Its own runs, or the client's recorded share again: each is a run.
        const QByteArray body =
            guess % 2
                ? clientVerify
                : pairingv2::VerifyRequest{1, std::nullopt,
                                           corvessan::hexString(
                                               corvessan::Cpace::start(QByteArray::number(100000 + guess), "ci", "sid")
                                                   .share)}
                      .toJson();
        status = rawPost(hostPort, "/pair/verify", body);
        runs += status == 200;
        EXPECT_EQ(rawPost(hostPort, pairingv2::confirmPath,
                          pairingv2::ConfirmRequest{QString(128, QLatin1Char('0'))}.toJson()),
                  status == 200 ? 401 : 404);
    }
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(status, 429);
    EXPECT_TRUE(w.host.paired.clients.isEmpty());
}

void verifyCarriesNoProof(RelayWorld &w)
{
    // Two runs with the same (wrong) code against the same hello.
    const QString wrong = QStringLiteral("000000");
    w.pair(false, wrong);
    const QByteArray firstVerify = w.pairingRelay.requestBodies.last();
    EXPECT_FALSE(QJsonDocument::fromJson(firstVerify).object().contains("proof"));
    EXPECT_TRUE(QJsonDocument::fromJson(firstVerify).object().contains("cpaceShare"));
    ASSERT_EQ(w.pair(false).error, std::nullopt);
    const QByteArray secondVerify =
        w.pairingRelay.requestBodies[w.pairingRelay.requestPaths.lastIndexOf("/pair/verify")];
    EXPECT_NE(QJsonDocument::fromJson(firstVerify).object().value("cpaceShare"),
              QJsonDocument::fromJson(secondVerify).object().value("cpaceShare"))
        << "the share is no function of the code and public values";
}

} // namespace

TEST(RemoteRelay, WhatARelayMayDeleteOrDropAndWhatItGets)
{
    struct Row {
        const char *what;
        void (*run)(RelayWorld &);
    } rows[] = {
        {"strip authVersion after a v2 sign-in: refused, no hash on the wire", stripAuthVersionAfterASignIn},
        {"strip authVersion after a CPace pairing: refused", stripAuthVersionAfterACpacePairing},
        {"strip pairVersion: nothing pairs without consent", stripPairVersion},
        {"drop the confirm and try codes: one guess a run", dropTheConfirmAndGuess},
        {"a v2 verify carries no proof", verifyCarriesNoProof},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        RelayWorld world;
        row.run(world);
    }
}
