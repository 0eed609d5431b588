#include "velmorane/URLSessionTransport.h"

#include "EventThread.h"
#include "SocketError.h"
#include "WebSocketLink.h"
#include "velmorane/WebSocketLimits.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace velmorane {

namespace {

constexpr double maxOpenWait = 86400.0; // one day
constexpr int politeCloseMs = 3000;

// The network thread of the client transports alive in this process.
std::shared_ptr<detail::EventLoop> sharedClientLoop()
{
    struct Shared {
        std::mutex mutex;
        std::weak_ptr<detail::EventLoop> loop;
    };
    static auto *const shared = new Shared; // never destroyed: transports may outlive static destruction
    std::lock_guard lock(shared->mutex);
    auto loop = shared->loop.lock();
    if (!loop) {
        loop = std::make_shared<detail::EventLoop>(QStringLiteral("com.velmorane.send"));
        shared->loop = loop;
    }
    return loop;
}

} // namespace

struct URLSessionTransport::Task {
    bool open = false;  // handshake done
    bool armed = false; // messages go to onReceive
    bool ended = false;
    std::optional<Error> error;
    QList<QByteArray> held;
    QList<std::pair<QByteArray, Completion>> queuedSends;
    std::function<void(Result<void>)> opening;
    std::shared_ptr<ClockTimer> openTimer;
};

URLSessionTransport::URLSessionTransport(ConnectionConfig config, std::shared_ptr<const ConnectionTransform> transform,
                                         std::optional<ReconnectPolicy> reconnectPolicy, std::shared_ptr<Clock> clock)
    : TransportBase(sharedClientLoop()), config_(std::move(config)), transform_(std::move(transform)),
      reconnectPolicy_(std::move(reconnectPolicy)), clock_(clock ? std::move(clock) : Clock::system())
{
}

URLSessionTransport::~URLSessionTransport()
{
    release();
    std::shared_ptr<ClockTimer> reopen;
    {
        std::lock_guard lock(lock_);
        reopen = std::move(reopenTimer_);
    }
    if (reopen)
        reopen->cancel();
    thread_->stop([this] {
        for (auto &[socket, task] : tasks_) {
            if (task->openTimer)
                task->openTimer->cancel();
            QObject::disconnect(socket, nullptr, thread_->context(), nullptr);
            for (auto &[data, done] : task->queuedSends)
                if (done)
                    done(ConnectionError::closed());
            if (auto opening = std::exchange(task->opening, {}))
                opening(ConnectionError::closed());
            socket->abort();
            socket->deleteLater();
        }
        tasks_.clear();
    });
}

URLSessionTransport::Task *URLSessionTransport::find(detail::WebSocketLink *socket)
{
    auto it = tasks_.find(socket);
    return it == tasks_.end() ? nullptr : it->second.get();
}

void URLSessionTransport::connect(Completion done)
{
    thread_->post([this, done = std::move(done)] {
        const std::optional<QUrl> url = config_.url();
        if (!url) {
            if (done)
                done(ConnectionError::invalidURL());
            return;
        }
        {
            std::lock_guard lock(lock_);
            isClosedByUser_ = false;
        }
        assign(ConnectionState::connecting());
        openTask(*url, [this, done](Result<void> result) {
            if (!result) {
                if (done)
                    done(result.error());
                return;
            }
            detail::WebSocketLink *current = opened();
            if (done)
                done(Result<void>::success());
            if (current)
                thread_->post([this, current] { arm(current); });
        });
    });
}

void URLSessionTransport::openTask(const QUrl &url, std::function<void(Result<void>)> done)
{
    const double timeout = config_.connectTimeout;
    if (!(timeout > 0 && std::isfinite(timeout))) {
        done(ConnectionError::timeout());
        return;
    }

    auto *socket = new detail::WebSocketLink(ws::Role::client, WebSocketLimits::maxMessageSize, thread_->context());
    auto owned = std::make_unique<Task>();
    Task *task = owned.get();
    tasks_.emplace(socket, std::move(owned));

    detail::WebSocketLink *previous;
    {
        std::lock_guard lock(lock_);
        previous = std::exchange(task_, socket);
    }
    // A socket replaced by a new one is cancelled, not left running.
    if (previous && previous != socket)
        retire(previous, ConnectionError::notConnected(), false);

    task->opening = std::move(done);
    task->openTimer =
        clock_->schedule(std::min(timeout, maxOpenWait), 0, 0, [poster = thread_->poster(), this, socket] {
            poster->post([this, socket] { finishOpening(socket, ConnectionError::timeout()); });
        });

    QObject *context = thread_->context();
    QObject::connect(socket, &detail::WebSocketLink::connected, context, [this, socket] {
        Task *t = find(socket);
        if (!t)
            return;
        t->open = true;
        socket->ping();
        const auto queued = std::exchange(t->queuedSends, {});
        for (const auto &[data, sent] : queued) {
            const qint64 written = socket->sendBinaryMessage(data);
            if (!sent)
                continue;
            if (written != data.size())
                sent(ConnectionError::sendFailed(detail::socketError(socket->error(), socket->errorString())));
            else
                sent(Result<void>::success());
        }
    });
    QObject::connect(socket, &detail::WebSocketLink::pong, context, [this, socket] {
        Task *t = find(socket);
        if (t && t->opening)
            finishOpening(socket, Result<void>::success());
    });
    auto received = [this, socket](const QByteArray &message) {
        Task *t = find(socket);
        if (!t)
            return;
        if (t->armed)
            deliver(message);
        else
            t->held.append(message);
    };
    QObject::connect(socket, &detail::WebSocketLink::binaryMessageReceived, context, received);
    QObject::connect(socket, &detail::WebSocketLink::textMessageReceived, context, received);
    QObject::connect(socket, &detail::WebSocketLink::errorOccurred, context,
                     [this, socket](QAbstractSocket::SocketError code) {
                         Task *t = find(socket);
                         if (!t)
                             return;
                         if (!t->error)
                             t->error = detail::socketError(code, socket->errorString());
                         if (t->opening)
                             finishOpening(socket, *t->error);
                     });
    QObject::connect(socket, &detail::WebSocketLink::disconnected, context, [this, socket] {
        Task *t = find(socket);
        if (!t)
            return;
        t->ended = true;
        if (t->opening) {
            // The socket's error signal may follow its disconnection: let it.
            thread_->post([this, socket] {
                if (Task *opening = find(socket); opening && opening->opening)
                    finishOpening(socket, opening->error ? *opening->error : Error(ConnectionError::closed()));
            });
        } else if (t->armed) {
            lost(socket);
        }
    });
    socket->open(url);
}

detail::WebSocketLink *URLSessionTransport::opened()
{
    assign(ConnectionState::connected());
    reconnectAttempt_ = 0;
    std::lock_guard lock(lock_);
    return task_;
}

void URLSessionTransport::finishOpening(detail::WebSocketLink *socket, Result<void> result)
{
    Task *task = find(socket);
    if (!task || !task->opening)
        return;
    auto done = std::exchange(task->opening, {});
    if (task->openTimer)
        task->openTimer->cancel();
    if (!result) {
        // A socket that could not be confirmed is cancelled rather than left
        // running in the background.
        {
            std::lock_guard lock(lock_);
            if (task_ == socket)
                task_ = nullptr;
        }
        retire(socket, ConnectionError::sendFailed(result.error()), false);
    }
    done(std::move(result));
}

void URLSessionTransport::arm(detail::WebSocketLink *socket)
{
    Task *task = find(socket);
    if (!task || task->armed)
        return;
    task->armed = true;
    const QList<QByteArray> held = std::exchange(task->held, {});
    for (const QByteArray &message : held)
        deliver(message);
    if (task->ended && find(socket))
        lost(socket);
}

void URLSessionTransport::deliver(const QByteArray &message)
{
    Result<QByteArray> decoded = transform_->decode(message);
    if (!decoded)
        return;
    ReceiveHandler handler;
    {
        std::lock_guard lock(lock_);
        handler = onReceive_;
    }
    if (handler)
        handler(*decoded);
}

void URLSessionTransport::lost(detail::WebSocketLink *socket)
{
    Task *task = find(socket);
    if (!task)
        return;
    const Error cause = task->error ? *task->error : Error(ConnectionError::closed());
    bool current;
    {
        std::lock_guard lock(lock_);
        current = task_ == socket;
    }
    retire(socket, ConnectionError::notConnected(), false);
    if (current)
        handleDisconnect(cause, false);
}

void URLSessionTransport::handleDisconnect(const Error &error, bool afterFailedReopen)
{
    bool byUser;
    bool hadTask;
    {
        std::lock_guard lock(lock_);
        byUser = isClosedByUser_;
        hadTask = task_ != nullptr || afterFailedReopen;
        task_ = nullptr;
    }
    if (byUser)
        return; // close() has reported the end already
    if (!hadTask || !reconnectPolicy_) {
        assign(ConnectionState::closed(error.localizedDescription()));
        return;
    }
    const std::optional<QUrl> url = config_.url();
    if (!url) {
        assign(ConnectionState::closed(QStringLiteral("invalid url")));
        return;
    }
    if (reconnectAttempt_ >= reconnectPolicy_->maxAttempts) {
        assign(ConnectionState::closed(QStringLiteral("reconnect attempts exhausted")));
        return;
    }
    const double delay = std::min(reconnectPolicy_->maxDelay,
                                  reconnectPolicy_->initialDelay
                                      * std::pow(reconnectPolicy_->multiplier, static_cast<double>(reconnectAttempt_)));
    ++reconnectAttempt_;
    assign(ConnectionState::reconnecting(reconnectAttempt_));
    auto timer = clock_->schedule(
        delay, 0, 0, [poster = thread_->poster(), this, url = *url] { poster->post([this, url] { reopen(url); }); });
    std::shared_ptr<ClockTimer> previous;
    {
        std::lock_guard lock(lock_);
        if (isClosedByUser_) {
            previous = timer;
        } else {
            previous = std::exchange(reopenTimer_, timer);
        }
    }
    if (previous)
        previous->cancel();
}

void URLSessionTransport::reopen(const QUrl &url)
{
    {
        std::lock_guard lock(lock_);
        if (isClosedByUser_)
            return;
        reopenTimer_.reset();
    }
    openTask(url, [this](Result<void> result) {
        if (!result) {
            handleDisconnect(result.error(), true);
            return;
        }
        if (detail::WebSocketLink *current = opened())
            arm(current);
    });
}

void URLSessionTransport::retire(detail::WebSocketLink *socket, const Error &reason, bool politely)
{
    auto it = tasks_.find(socket);
    if (it == tasks_.end())
        return;
    std::unique_ptr<Task> task = std::move(it->second);
    tasks_.erase(it);
    if (task->openTimer)
        task->openTimer->cancel();
    QObject::disconnect(socket, nullptr, thread_->context(), nullptr);
    for (auto &[data, done] : task->queuedSends)
        if (done)
            done(reason);
    if (politely && socket->isOpen()) {
        QObject::connect(socket, &detail::WebSocketLink::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(politeCloseMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->close(ws::CloseCode::normal);
    } else {
        socket->dispose();
    }
    if (auto opening = std::exchange(task->opening, {}))
        opening(reason);
}

void URLSessionTransport::send(const QByteArray &data, Completion done)
{
    thread_->post([this, data, done = std::move(done)] {
        auto finish = [&done](Result<void> result) {
            if (done)
                done(std::move(result));
        };
        detail::WebSocketLink *socket;
        {
            std::lock_guard lock(lock_);
            if (released_)
                return finish(ConnectionError::closed());
            socket = task_;
        }
        Result<QByteArray> encoded = transform_->encode(data);
        if (!encoded)
            return finish(encoded.error());
        Task *task = socket ? find(socket) : nullptr;
        if (!task)
            return finish(ConnectionError::notConnected());
        if (!task->open) {
            task->queuedSends.append({*encoded, done});
            return;
        }
        const qint64 written = socket->sendBinaryMessage(*encoded);
        if (written != encoded->size())
            return finish(ConnectionError::sendFailed(detail::socketError(socket->error(), socket->errorString())));
        finish(Result<void>::success());
    });
}

void URLSessionTransport::close()
{
    detail::WebSocketLink *socket;
    std::shared_ptr<ClockTimer> reopen;
    {
        std::lock_guard lock(lock_);
        isClosedByUser_ = true;
        socket = std::exchange(task_, nullptr);
        reopen = std::move(reopenTimer_);
    }
    if (reopen)
        reopen->cancel();
    if (socket)
        thread_->post([this, socket] {
            Task *task = find(socket);
            if (!task)
                return;
            if (task->opening)
                finishOpening(socket, ConnectionError::closed());
            else
                retire(socket, ConnectionError::closed(), true);
        });
    assign(ConnectionState::closed());
}

} // namespace velmorane
