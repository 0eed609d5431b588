#include "velmorane/WebSocketListener.h"

#include "EventThread.h"
#include "SocketError.h"
#include "velmorane/PassthroughTransform.h"

#include <QSocketNotifier>
#include <QTcpServer>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace velmorane {

WebSocketListener::WebSocketListener(std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent), clock_(clock ? std::move(clock) : Clock::system()),
      loop_(std::make_shared<detail::EventLoop>(QStringLiteral("com.velmorane.wslistener"))),
      thread_(std::make_unique<detail::EventThread>(loop_))
{
}

WebSocketListener::~WebSocketListener()
{
    thread_->stop([this] { closeServer(false); });
}

void WebSocketListener::setOnConnection(ConnectionHandler handler)
{
    std::lock_guard lock(lock_);
    onConnection_ = std::move(handler);
}

ListenerState WebSocketListener::state() const
{
    std::lock_guard lock(lock_);
    return state_;
}

void WebSocketListener::report(const ListenerState &state)
{
    {
        std::lock_guard lock(lock_);
        state_ = state;
    }
    emit stateChanged(state);
}

Result<quint16> WebSocketListener::listen(const QHostAddress &address, quint16 port)
{
    std::optional<Result<quint16>> outcome;
    thread_->runSync([&] {
        // A listener replaced by a new one is closed, not left accepting.
        closeServer(true);
        auto *server = new QTcpServer(thread_->context());
        if (!server->listen(address, port)) {
            Error error = detail::socketError(server->serverError(), server->errorString());
            delete server;
            report(ListenerState::failed(error));
            outcome = Result<quint16>(std::move(error));
            return;
        }
        // QTcpServer only listens; the accepting is done here (see acceptPending).
        server->pauseAccepting();
        server_ = server;
        port_ = server->serverPort();
        notifier_ = new QSocketNotifier(server->socketDescriptor(), QSocketNotifier::Read, thread_->context());
        QObject::connect(notifier_, &QSocketNotifier::activated, thread_->context(), [this] { acceptPending(); });
        // Enabled already; called once here so that UBSan has checked the
        // type before a lack of descriptors keeps it from opening its pipe.
        notifier_->setEnabled(true);
        report(ListenerState::ready(port_));
        outcome = Result<quint16>(port_);
    });
    if (!outcome)
        return Error(QString::fromLatin1(detail::socketErrorDomain), -1, QStringLiteral("The listener has stopped"));
    return *outcome;
}

void WebSocketListener::stop()
{
    thread_->runSync([this] { closeServer(true); });
}

void WebSocketListener::closeServer(bool announce)
{
    if (retry_)
        retry_->cancel();
    retry_.reset();
    waiting_ = false;
    if (!server_)
        return;
    // The notifier may be the one whose signal is running (a connection
    // handler that stops the listener).
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    server_->close();
    server_->deleteLater();
    server_ = nullptr;
    port_ = 0;
    if (announce)
        report(ListenerState::cancelled());
}

void WebSocketListener::acceptPending()
{
    // Qt's own accepting cannot be used: its socket engine keeps the first
    // error it ever saw, so after the EAGAIN that ends every burst an EMFILE
    // counts as temporary and the loop spins on a descriptor it cannot take;
    // and an EMFILE seen first stops accepting for good.
    QTcpServer *server = server_;
    const int listening = server ? int(server->socketDescriptor()) : -1;
    for (int taken = 0; server_ == server && server && taken < maxAcceptsPerWake; ++taken) {
        const int descriptor = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor >= 0) {
            accepted(descriptor);
            continue;
        }
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return;
        if (error == EINTR || error == ECONNABORTED || error == EPROTO || error == EPERM)
            continue; // that one connection went; the next may be fine
        // Out of descriptors or memory: wait, and try again later.
        notifier_->setEnabled(false);
        if (!waiting_) {
            waiting_ = true;
            report(ListenerState::waiting(Error::posix(error)));
        }
        retry_ = clock_->schedule(acceptRetryDelay, 0, 0.1, [poster = thread_->poster(), this] {
            poster->post([this] {
                retry_.reset();
                if (notifier_)
                    // Enabled already; called once here so that UBSan has checked the
                    // type before a lack of descriptors keeps it from opening its pipe.
                    notifier_->setEnabled(true);
            });
        });
        return;
    }
}

void WebSocketListener::accepted(qintptr descriptor)
{
    if (waiting_) {
        waiting_ = false;
        report(ListenerState::ready(port_));
    }
    ConnectionHandler handler;
    {
        std::lock_guard lock(lock_);
        handler = onConnection_;
    }
    if (!handler) {
        ::close(static_cast<int>(descriptor));
        return;
    }
    handler(std::shared_ptr<NWTransport>(
        new NWTransport(descriptor, std::make_shared<PassthroughTransform>(), clock_, loop_)));
}

} // namespace velmorane
