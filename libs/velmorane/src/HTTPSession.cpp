#include "velmorane/HTTPSession.h"

#include "EventThread.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>

namespace velmorane {

namespace {

constexpr double defaultTimeout = 60.0;

// "Retry-After: 42"; the HTTP-date form is not read.
std::optional<qint64> retryAfter(const QNetworkReply &reply)
{
    bool ok = false;
    const qint64 seconds = reply.rawHeader("Retry-After").trimmed().toLongLong(&ok);
    if (!ok || seconds < 0)
        return std::nullopt;
    return seconds;
}

} // namespace

HTTPSession::HTTPSession() : thread_(std::make_unique<detail::EventThread>(QStringLiteral("com.velmorane.http")))
{
    thread_->runSync([this] {
        manager_ = new QNetworkAccessManager(thread_->context());
        manager_->setProxy(QNetworkProxy::NoProxy);
    });
}

HTTPSession::~HTTPSession()
{
    thread_->stop([this] {
        for (QNetworkReply *reply : manager_->findChildren<QNetworkReply *>())
            reply->abort();
    });
}

void HTTPSession::post(std::function<void()> job)
{
    thread_->post(std::move(job));
}

void HTTPSession::send(const QByteArray &method, const QUrl &url, const QMap<QString, QString> &headers,
                       const std::optional<QByteArray> &body, double timeoutSeconds, Completion done)
{
    thread_->post([this, method, url, headers, body, timeoutSeconds, done = std::move(done)] {
        QNetworkRequest request(url);
        const double seconds = timeoutSeconds > 0 && std::isfinite(timeoutSeconds) ? timeoutSeconds : defaultTimeout;
        request.setTransferTimeout(static_cast<int>(std::clamp(seconds * 1000.0, 1.0, 2147483647.0)));
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        QNetworkReply *reply =
            body ? manager_->sendCustomRequest(request, method, *body) : manager_->sendCustomRequest(request, method);
        auto tooLarge = std::make_shared<bool>(false);
        QObject::connect(reply, &QNetworkReply::downloadProgress, thread_->context(),
                         [reply, tooLarge](qint64 received, qint64 total) {
                             if (*tooLarge || (received <= maxReplySize && total <= maxReplySize))
                                 return;
                             *tooLarge = true;
                             reply->abort();
                         });
        QObject::connect(reply, &QNetworkReply::finished, thread_->context(), [reply, done, tooLarge] {
            reply->deleteLater();
            if (*tooLarge) {
                if (done)
                    done(Error(QStringLiteral("Velmorane.Network"), QNetworkReply::UnknownContentError,
                               QStringLiteral("The reply is larger than %1 bytes").arg(maxReplySize)));
                return;
            }
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid()) {
                if (done)
                    done(Reply{status.toInt(), reply->readAll(), retryAfter(*reply)});
                return;
            }
            if (reply->error() != QNetworkReply::NoError) {
                if (done)
                    done(Error(QStringLiteral("Velmorane.Network"), reply->error(), reply->errorString()));
                return;
            }
            if (done)
                done(Reply{std::nullopt, reply->readAll(), std::nullopt});
        });
    });
}

} // namespace velmorane
