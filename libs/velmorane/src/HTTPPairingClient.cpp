/*
 * Sends pairing requests through an HTTPSession and reduces each reply to a body or an error. The
 * public calls meet in request(), which merges the headers, sends and sorts the outcome. hello()
 * and verify() first build their URL from the config, and failInvalidURL() reports when that
 * yields none.
 */
#include "velmorane/HTTPPairingClient.h"

namespace velmorane {

// A null session is replaced by a new one of the client's own.
HTTPPairingClient::HTTPPairingClient(ConnectionConfig config, std::shared_ptr<HTTPSession> session)
    : config_(std::move(config)), session_(session ? std::move(session) : std::make_shared<HTTPSession>())
{
}

void HTTPPairingClient::hello(Completion done) const
{
    const std::optional<QUrl> url = config_.pairingURL(QStringLiteral("/pair/hello"));
    if (!url) {
        failInvalidURL(std::move(done));
        return;
    }
    request("GET", *url, {}, std::nullopt, std::move(done));
}

void HTTPPairingClient::verify(const QByteArray &body, Completion done) const
{
    const std::optional<QUrl> url = config_.pairingURL(QStringLiteral("/pair/verify"));
    if (!url) {
        failInvalidURL(std::move(done));
        return;
    }
    request("POST", *url, {}, body, std::move(done));
}

void HTTPPairingClient::failInvalidURL(Completion done) const
{
    // Reported on the session's thread like every other outcome.
    if (done)
        session_->post([done] { done(ConnectionError::invalidURL()); });
}

void HTTPPairingClient::get(const QUrl &url, const Headers &headers, Completion done) const
{
    request("GET", url, headers, std::nullopt, std::move(done));
}

void HTTPPairingClient::post(const QUrl &url, const Headers &headers, const QByteArray &body, Completion done) const
{
    request("POST", url, headers, body, std::move(done));
}

void HTTPPairingClient::request(const QByteArray &method, const QUrl &url, const Headers &extra,
                                const std::optional<QByteArray> &body, Completion done) const
{
    // Extra headers replace the JSON content type whatever their case.
    Headers headers;
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        // insert() replaces only a key of the same spelling, so an extra "content-type" would
        // otherwise be sent beside "Content-Type". Extras that differ only in case replace one
        // another too, the last one winning.
        for (auto existing = headers.begin(); existing != headers.end();) {
            if (existing.key().compare(it.key(), Qt::CaseInsensitive) == 0)
                existing = headers.erase(existing);
            else
                ++existing;
        }
        headers.insert(it.key(), it.value());
    }
    // The callback captures done alone and touches nothing of the client, which may be gone when
    // the reply arrives.
    session_->send(method, url, headers, body, config_.connectTimeout, [done](Result<HTTPSession::Reply> reply) {
        if (!done)
            return;
        if (!reply) {
            const Error &error = reply.error();
            // An error that already is a connection error passes unchanged, so it is not wrapped
            // twice.
            done(error.connectionError() ? error : Error(ConnectionError::sendFailed(error)));
            return;
        }
        // A reply without a status counts as a success, like 200 to 299. A 429 becomes an error
        // with code 429 and the text "HTTP 429", wrapped in sendFailed and carrying the reply's
        // retryAfter.
        if (reply->status && (*reply->status < 200 || *reply->status > 299)) {
            Error status(QString::fromLatin1(errorDomain), *reply->status,
                         QStringLiteral("HTTP %1").arg(*reply->status));
            status.setRetryAfterSeconds(reply->retryAfter);
            done(ConnectionError::sendFailed(status));
            return;
        }
        done(std::move(reply->body));
    });
}

} // namespace velmorane
