#pragma once

// HTTPSession: the HTTP client machinery the pairing client sends through:
// a thread of its own ("com.velmorane.http") with a network access manager
// that never uses a proxy. One session can serve many clients; releasing it
// aborts the requests still running (their completions get the error).

#include "velmorane/Result.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace velmorane {

namespace detail {
class EventThread;
}

class HTTPSession {
public:
    // The status (absent when the reply was not HTTP), the body, and the
    // "Retry-After" header when it holds delta-seconds.
    struct Reply {
        std::optional<int> status;
        QByteArray body;
        std::optional<qint64> retryAfter;
    };
    using Completion = std::function<void(Result<Reply>)>;

    // Replies are small JSON records; a host that sends more than this is
    // cut off (announced or streamed) rather than read into memory.
    static constexpr qint64 maxReplySize = 1048576;

    HTTPSession();
    ~HTTPSession();
    HTTPSession(const HTTPSession &) = delete;
    HTTPSession &operator=(const HTTPSession &) = delete;

    // Sends one request; `done` runs on the session's thread with the reply,
    // or with the transport's error (domain "Velmorane.Network"; a reply
    // above maxReplySize fails there too).
    void send(const QByteArray &method, const QUrl &url, const QMap<QString, QString> &headers,
              const std::optional<QByteArray> &body, double timeoutSeconds, Completion done);

    // Runs a job on the session's thread, where completions run.
    void post(std::function<void()> job);

private:
    QNetworkAccessManager *manager_ = nullptr; // owned by the thread
    std::unique_ptr<detail::EventThread> thread_;
};

} // namespace velmorane
