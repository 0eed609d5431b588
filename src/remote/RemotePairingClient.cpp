/*
 * Takes a pairing from the hello to a saved token, one HTTP request at a time, moving each answer
 * to the main thread before it touches a member. requestCode() fills hello_ and v2_; verify()
 * reads them to pick the first-version proof or the CPace exchange, so a hello must have succeeded
 * first. Both ways end in save(), the one place that writes the Keychain and drops the manager's
 * session. A failed request is reported twice: as text through the completion, and as a kind in
 * lastFailure_, which is set before that completion runs.
 */
#include "remote/RemotePairingClient.h"

#include "remote/PairingV2.h"
#include "remote/RemoteConnectionManager.h"

#include "corvessan/HexText.h"
#include "execution/MainThread.h"
#include "platform/Localization.h"
#include "stores/KeychainHelper.h"
#include "velmorane/HTTPPairingClient.h"

#include <QNetworkReply>

namespace vazu::remote {

using corvessan::PairingHandshake;

RemotePairingClient::RemotePairingClient(RemoteHost host, quint16 pairingPort, KeychainHelper *keychain,
                                         RemoteConnectionManager *manager)
    : host_(std::move(host)), keychain_(keychain ? keychain : &KeychainHelper::shared()),
      manager_(manager ? manager : &RemoteConnectionManager::shared())
{
    // The host's usual connection settings serve here too; only the pairing port is replaced.
    // host_ is read rather than the parameter, which has been moved from by now.
    velmorane::ConnectionConfig config = RemoteConnectionManager::configFor(host_);
    config.pairingPort = pairingPort;
    client_ = std::make_shared<velmorane::HTTPPairingClient>(config);
}

RemotePairingClient::~RemotePairingClient() = default;

// Sorts an error by its innermost known cause. One level of connection error is unwrapped first,
// so a 429 inside a connection error is still found as tooManyTries, with the wait the host gave.
// Whatever matches no case comes out as Kind::other, the default of Failure.
RemotePairingClient::Failure RemotePairingClient::classify(const velmorane::Error &error)
{
    const velmorane::Error *cause = &error;
    if (const auto &wrapped = error.connectionError(); wrapped && wrapped->underlying())
        cause = wrapped->underlying();
    if (cause->isConnectionError(velmorane::ConnectionError::Kind::timeout))
        return {Failure::Kind::noAnswer, std::nullopt};
    // The domain is checked before the code, because 401 and 429 are read as HTTP statuses only in
    // the pairing client's own errors.
    if (cause->domain() == QLatin1String(velmorane::HTTPPairingClient::errorDomain)) {
        if (cause->code() == 401)
            return {Failure::Kind::wrongCode, std::nullopt};
        if (cause->code() == 429)
            return {Failure::Kind::tooManyTries, cause->retryAfterSeconds()};
    }
    // The request's time limit ends it as cancelled.
    if (cause->domain() == QLatin1String("Velmorane.Network") && cause->code() == QNetworkReply::OperationCanceledError)
        return {Failure::Kind::noAnswer, std::nullopt};
    return {};
}

QString RemotePairingClient::wrongCodeText()
{
    return platform::localized(QStringLiteral("error.remote.pairing.wrongCode"));
}

QString RemotePairingClient::unprotectedRefusedText()
{
    return platform::localized(QStringLiteral("error.remote.pairing.unprotected"));
}

void RemotePairingClient::requestCode(std::function<void(std::optional<QString>)> done)
{
    // Held weakly, unlike in the verify steps: a hello leaves nothing on the host that this side
    // must save, so its answer may be lost with the object. In that case, and after cancel(), done
    // is not called at all.
    std::weak_ptr<RemotePairingClient> weak = weak_from_this();
    client_->hello([weak, done](velmorane::Result<QByteArray> body) {
        onMainThread([weak, done, body] {
            auto self = weak.lock();
            if (!self || self->cancelled_)
                return;
            self->lastFailure_ = {};
            if (!body) {
                self->lastFailure_ = classify(body.error());
                return done(body.error().localizedDescription());
            }
            auto hello = PairingHandshake::HelloResponse::fromJson(*body);
            if (!hello)
                return done(QStringLiteral("The host's answer is not a pairing hello."));
            // Both fields come from the same body and are replaced together, so the choice in
            // verify() matches the identifier and salt it will use.
            self->hello_ = *hello;
            self->v2_ = pairingv2::offered(*body);
            done(std::nullopt);
        });
    });
}

// The protected pairing is taken whenever the host offered it; allowUnprotectedPairing() matters
// only when it did not. Without that consent the call ends here with a text and nothing is sent to
// the host.
void RemotePairingClient::verify(const QString &code, const QString &deviceName, std::function<void(Result)> done)
{
    lastFailure_ = {};
    if (!hello_)
        return onMainThread([done] { done(QStringLiteral("No pairing code was requested.")); });
    if (v2_)
        return verifyV2(code, deviceName, std::move(done));
    if (!unprotectedAllowed_)
        return onMainThread([done] { done(unprotectedRefusedText()); });
    verifyV1(code, deviceName, std::move(done));
}

// Reached only through verify(), which has checked hello_, so it can be dereferenced here. The
// token is written first: if that fails, the error text is returned and the host's mark and the
// cached session stay as they were. The mark is written on both paths, since pairing the older way
// must clear one left by an earlier protected pairing.
RemotePairingClient::Result RemotePairingClient::save(const QString &token, bool protectedPairing)
{
    if (auto saved = keychain_->saveToken(token, host_.id()); !saved)
        return saved.error().description;
    (void)keychain_->setSignInPinned(host_.id(), protectedPairing);
    manager_->forgetSession(host_.id());
    return Paired{token, hello_->serverId, hello_->serverName, protectedPairing};
}

void RemotePairingClient::verifyV1(const QString &code, const QString &deviceName, std::function<void(Result)> done)
{
    // The hello's nonce is the salt, and it is used twice: to derive the key from the code, and as
    // the message the proof is computed over. The host repeats both steps with its own copy.
    const QByteArray salt = corvessan::dataFromHex(hello_->nonce);
    const QByteArray pairKey = PairingHandshake::derivePairKey(code, hello_->serverId, salt);
    const PairingHandshake::VerifyRequest request{corvessan::hexString(PairingHandshake::computeProof(pairKey, salt)),
                                                  1, deviceName};
    // Held until the answer is in: the host records us when it answers.
    auto self = shared_from_this();
    client_->verify(request.toJson(), [self, done](velmorane::Result<QByteArray> answer) {
        onMainThread([self, done, answer] {
            if (!answer) {
                self->lastFailure_ = classify(answer.error());
                return done(answer.error().localizedDescription());
            }
            auto verified = PairingHandshake::VerifyResponse::fromJson(*answer);
            if (!verified)
                return done(QStringLiteral("The host's answer is not a pairing token."));
            done(self->save(verified->token, false));
        });
    });
}

// Three steps: send our share, check the host's tag, send our tag. The token is known after the
// second, but is saved only once the host has answered the third, because the host records this
// client at the confirm and not before.
void RemotePairingClient::verifyV2(const QString &code, const QString &deviceName, std::function<void(Result)> done)
{
    // The run holds this side's half of the exchange and travels into the callback, where finish()
    // needs it together with the host's share and tag.
    const pairingv2::Initiator run = pairingv2::initiate(
        pairingv2::inputs(code, hello_->serverId, corvessan::dataFromHex(hello_->nonce), deviceName));
    // An empty name is left out of the request. The host then puts an empty string into its own
    // inputs, the same value that went into ours, so both ends still agree.
    const pairingv2::VerifyRequest request{1, deviceName.isEmpty() ? std::nullopt : std::optional(deviceName),
                                           corvessan::hexString(run.own.share)};
    auto self = shared_from_this();
    client_->verify(request.toJson(), [self, run, done](velmorane::Result<QByteArray> answer) {
        onMainThread([self, run, done, answer] {
            if (!answer) {
                self->lastFailure_ = classify(answer.error());
                return done(answer.error().localizedDescription());
            }
            const auto reply = pairingv2::VerifyAnswer::fromJson(*answer);
            // Share and tag must decode to their exact sizes. A missing reply and a malformed
            // field both leave an empty optional, so one test below covers them.
            const auto share =
                reply ? pairingv2::fromHex(reply->cpaceShare, corvessan::Cpace::pointSize) : std::nullopt;
            const auto tb = reply ? pairingv2::fromHex(reply->confirm, corvessan::Cpace::keySize) : std::nullopt;
            if (!share || !tb)
                return done(QStringLiteral("The host's answer is not a pairing share."));
            const auto finished = pairingv2::finish(run, *share, *tb);
            if (const auto *refusal = std::get_if<pairingv2::Refusal>(&finished)) {
                // No HTTP error stands behind this refusal, as the host answered 200, so
                // classify() has nothing to read and the kind is set by hand. Other refusals keep
                // Kind::other.
                if (*refusal == pairingv2::Refusal::wrongCode)
                    self->lastFailure_ = {Failure::Kind::wrongCode, std::nullopt};
                return done(*refusal == pairingv2::Refusal::wrongCode
                                ? wrongCodeText()
                                : QStringLiteral("The host's answer is not a pairing share."));
            }
            const auto &result = std::get<pairingv2::Finished>(finished);
            // Stopping here leaves nothing to undo: the host still holds only a pending run, which
            // lapses without its confirm.
            const std::optional<QUrl> url = self->client_->config().pairingURL(QLatin1String(pairingv2::confirmPath));
            if (!url)
                return done(QStringLiteral("The host's pairing address is not valid."));
            // result refers into finished, which is gone when this callback returns; the confirm's
            // callback carries its own copy.
            const QString token = result.token;
            self->client_->post(*url, {}, pairingv2::ConfirmRequest{corvessan::hexString(result.ta)}.toJson(),
                                [self, done, token](velmorane::Result<QByteArray> confirmed) {
                                    onMainThread([self, done, token, confirmed] {
                                        if (!confirmed) {
                                            self->lastFailure_ = classify(confirmed.error());
                                            return done(confirmed.error().localizedDescription());
                                        }
                                        if (!pairingv2::ConfirmAnswer::fromJson(*confirmed))
                                            return done(QStringLiteral("The host's answer is not a pairing confirm."));
                                        done(self->save(token, true));
                                    });
                                });
        });
    });
}

} // namespace vazu::remote
