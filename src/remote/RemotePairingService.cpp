/*
 * Answers the three pairing requests around one shared session, the code and salt of the latest
 * hello. hello() replaces the session, verify() works on a copy of it, and a successful pairing
 * removes it. The first-version proof finishes within verify(); a CPace verify leaves a PendingRun
 * for the client's address, which confirm() takes out and checks. lock_ guards session_ and runs_
 * and is held only for short reads and writes, not while keys are computed or signals emitted.
 */
#include "remote/RemotePairingService.h"

#include "remote/PairingV2.h"

#include "corvessan/HexText.h"
#include "corvessan/KeyDerivation.h"
#include "corvessan/PairingHandshake.h"
#include "corvessan/PairingToken.h"
#include "platform/Log.h"
#include "stores/PairedClient.h"

#include <chrono>

#include <algorithm>
#include <cmath>

namespace vazu::remote {

using Request = velmorane::HTTPPairingServer::Request;
using Response = velmorane::HTTPPairingServer::Response;
using corvessan::PairingHandshake;

namespace {

Response status(qint64 code, QByteArray body = {})
{
    return Response{code, {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}}, std::move(body)};
}

// 429 with the seconds to wait: the lock's rest, or the minute that limits
// hellos when nothing is locked.
Response tooManyRequests(double lockRemaining)
{
    // The wait is rounded up so that a client does not return before the lock ends: 12.3 seconds
    // left gives 13, and 0.2 gives 1.
    Response response = status(429);
    const qint64 wait = lockRemaining > 0 ? qint64(std::ceil(lockRemaining)) : 60;
    response.headers.insert(QStringLiteral("Retry-After"), QString::number(wait));
    return response;
}

} // namespace

// Members are set up in declaration order, options_ first, so the identifier and the throttle can
// read it after the move.
RemotePairingService::RemotePairingService(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)),
      serverId_(QStringLiteral("zendarlowe-host-")
                + (options_.computerName.isEmpty() ? QStringLiteral("Mac") : options_.computerName)),
      throttle_(options_.throttleClock)
{
}

Response RemotePairingService::handle(const Request &request)
{
    if (request.path == QLatin1String("/pair/hello"))
        return hello(request.peerAddress);
    if (request.path == QLatin1String("/pair/verify"))
        return verify(request);
    if (request.path == QLatin1String(pairingv2::confirmPath))
        return confirm(request);
    return status(404);
}

void RemotePairingService::clear()
{
    // Runs go with the session they belong to; a confirm arriving afterwards finds none and gets
    // 404.
    std::lock_guard guard(lock_);
    session_.reset();
    runs_.clear();
}

// Also times the pending runs, so a clock passed in for the throttle moves their expiry along with
// it.
double RemotePairingService::now() const
{
    if (options_.throttleClock)
        return options_.throttleClock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Response RemotePairingService::hello(const QString &peer)
{
    // Asked before a code is drawn: a throttled hello leaves the current session and its code in
    // force.
    if (!throttle_.allowHello(peer))
        return tooManyRequests(throttle_.lockRemaining(peer));
    Session session{std::make_shared<corvessan::PairingCode>(codeValidity, codeLock, options_.codeClock), serverId_,
                    corvessan::KeyDerivation::randomBytes(32)};
    const QString code = session.code->code();
    PairingHandshake::HelloResponse answer{serverId_, corvessan::hexString(session.salt), {1}, std::nullopt};
    if (!options_.computerName.isEmpty())
        answer.serverName = options_.computerName;
    {
        std::lock_guard guard(lock_);
        // The previous code stops being accepted here. Its runs may still sit in runs_, but
        // confirm() compares code pointers and turns them away.
        session_ = std::move(session);
    }
    // Emitted after the lock is released. A directly connected slot runs on this thread, and one
    // that called clear() would otherwise wait on a mutex already held.
    emit pairingCodeIssued(code);
    return status(200, pairingv2::withVersion(answer.toJson()));
}

Response RemotePairingService::verify(const Request &request)
{
    std::optional<Session> session;
    {
        std::lock_guard guard(lock_);
        // The copy shares the PairingCode, so attempts spent through it count for the session
        // itself, and the code outlives a hello or clear() that replaces session_ meanwhile.
        session = session_;
    }
    if (!session)
        return status(400);
    if (pairingv2::isVerifyRequest(request.body))
        return verifyV2(request, *session);
    auto parsed = PairingHandshake::VerifyRequest::fromJson(request.body);
    if (!parsed)
        return status(400);
    // The lock can be the address's or the code's, and the longer rest is reported: 0 and 42.5
    // seconds give a Retry-After of 43.
    if (!throttle_.allowVerify(request.peerAddress) || session->code->isLocked())
        return tooManyRequests(std::max(throttle_.lockRemaining(request.peerAddress), session->code->lockRemaining()));
    if (session->code->isConsumed())
        return status(400);

    const QByteArray pairKey = PairingHandshake::derivePairKey(session->code->code(), session->serverId, session->salt);
    const QByteArray proof = corvessan::dataFromHex(parsed->proof);
    // A proof that decodes to nothing is treated like a wrong one. Either costs twice: an attempt
    // of the code, whoever asks, and a failure against this address.
    if (proof.isEmpty() || !PairingHandshake::verifyProof(pairKey, session->salt, proof)) {
        (void)session->code->verify(QString::fromLatin1(dummyGuess));
        throttle_.recordFailure(request.peerAddress);
        platform::log(QStringLiteral("❌ [Server] Invalid pairing proof"));
        return status(401);
    }
    // The proof has shown that the client knows the code, so the code is given its own digits to
    // record the use. If it refuses them, the request ends before a token exists.
    if (!session->code->verify(session->code->code()))
        return status(400);
    {
        std::lock_guard guard(lock_);
        // A newer hello may have replaced the session since it was copied; only the one this
        // client answered is removed.
        if (session_ && session_->code == session->code)
            session_.reset();
    }

    const QString deviceName = parsed->deviceName.value_or(QStringLiteral("Unknown Device"));
    const corvessan::PairingToken token = corvessan::PairingToken::generate(parsed->deviceName);
    emit clientPaired(deviceName, token.hash(), QDateTime::currentDateTimeUtc(), false);
    return status(200, PairingHandshake::VerifyResponse{token.rawValue, std::nullopt, token.rawValue}.toJson());
}

Response RemotePairingService::verifyV2(const Request &request, const Session &session)
{
    auto parsed = pairingv2::VerifyRequest::fromJson(request.body);
    if (!parsed)
        return status(400);
    if (!throttle_.allowVerify(request.peerAddress) || session.code->isLocked())
        return tooManyRequests(std::max(throttle_.lockRemaining(request.peerAddress), session.code->lockRemaining()));
    if (session.code->isConsumed() || session.code->isExpired())
        return status(400);
    const auto share = pairingv2::fromHex(parsed->cpaceShare, corvessan::Cpace::pointSize);
    if (!share)
        return status(400);
    // Uses the same inputs as the client: code, identifier, salt and device name. A share that is
    // refused up to this point costs neither an attempt nor a failure.
    const auto answer = pairingv2::respond(
        pairingv2::inputs(session.code->code(), session.serverId, session.salt, parsed->deviceName.value_or(QString())),
        *share);
    if (!answer)
        return status(400);
    // The run spends an attempt of the code and stays a failure until its
    // confirm proves the code: a relay that drops confirms gets no more
    // guesses than one who sends wrong ones.
    (void)session.code->verify(QString::fromLatin1(dummyGuess));
    // Kept in the run so that confirm() can withdraw exactly this failure.
    const PairingThrottle::Failure failure = throttle_.recordFailure(request.peerAddress);
    {
        std::lock_guard guard(lock_);
        // A second verify from the same address replaces its earlier run, so only the latest can
        // be confirmed. The run keeps the token's hash, not the token.
        runs_.insert(request.peerAddress,
                     PendingRun{session.code, answer->expectedTa, corvessan::PairingToken::hashOf(answer->token),
                                parsed->deviceName.value_or(QStringLiteral("Unknown Device")), now(), failure});
    }
    return status(
        200, pairingv2::VerifyAnswer{corvessan::hexString(answer->share), corvessan::hexString(answer->tb)}.toJson());
}

Response RemotePairingService::confirm(const Request &request)
{
    auto parsed = pairingv2::ConfirmRequest::fromJson(request.body);
    if (!parsed)
        return status(400);
    std::optional<PendingRun> run;
    {
        std::lock_guard guard(lock_);
        auto found = runs_.find(request.peerAddress);
        if (found != runs_.end()) {
            // One confirm per run, whatever it carries.
            if (session_ && session_->code == found->code && now() - found->startedAt <= pairingv2::pendingLifetime)
                run = *found;
            // Erased whether it matched or not, after the copy was taken. A client whose tag is
            // wrong has to start again with a verify, which spends another attempt.
            runs_.erase(found);
        }
    }
    if (!run)
        return status(404);
    const auto ta = pairingv2::fromHex(parsed->confirm, corvessan::Cpace::keySize);
    // On a wrong tag nothing is given back: the attempt and the failure counted at the verify
    // stand.
    if (!ta || !corvessan::Cpace::tagMatches(run->expectedTa, *ta)) {
        platform::log(QStringLiteral("❌ [Server] Invalid pairing proof"));
        return status(401);
    }
    {
        std::lock_guard guard(lock_);
        if (session_ && session_->code == run->code)
            session_.reset();
        // Unlike the first-version path, the code is not given its own digits here; ending the
        // session is what retires it. Emptying the runs of all addresses keeps another client from
        // confirming under it.
        runs_.clear();
    }
    throttle_.withdrawFailure(request.peerAddress, run->failure);
    // Built here because the answer needs the client's id; the signal takes its values from the
    // same object, so both describe one record.
    const PairedClient client{run->deviceName, run->tokenHash, QDateTime::currentDateTimeUtc(), true};
    emit clientPaired(client.deviceName, client.tokenHash, client.pairedAt, true);
    return status(200, pairingv2::ConfirmAnswer{client.id()}.toJson());
}

} // namespace vazu::remote
