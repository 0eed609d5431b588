#include "velmorane/WebSocketListener.h"

#include "EventThread.h"
#include "SocketError.h"
#include "velmorane/PassthroughTransform.h"

#include <QTcpServer>

#include <fcntl.h>
#include <unistd.h>

namespace velmorane {

namespace {

// Hands out the descriptors of accepted connections, so that each transport
// adopts its socket in its own context.
class DescriptorServer final : public QTcpServer {
public:
    explicit DescriptorServer(QObject *parent, std::function<void(qintptr)> accepted)
        : QTcpServer(parent), accepted_(std::move(accepted))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { accepted_(descriptor); }

private:
    std::function<void(qintptr)> accepted_;
};

} // namespace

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
        QTcpServer *server = makeServer();
        if (!server->listen(address, port)) {
            Error error = detail::socketError(server->serverError(), server->errorString());
            delete server;
            report(ListenerState::failed(error));
            outcome = Result<quint16>(std::move(error));
            return;
        }
        server_ = server;
        port_ = server->serverPort();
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

void WebSocketListener::closeServer(bool report)
{
    if (retry_)
        retry_->cancel();
    retry_.reset();
    waiting_ = false;
    if (!server_)
        return;
    server_->close();
    delete server_;
    server_ = nullptr;
    port_ = 0;
    if (report)
        this->report(ListenerState::cancelled());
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

QTcpServer *WebSocketListener::makeServer()
{
    auto *server = new DescriptorServer(thread_->context(), [this](qintptr descriptor) { accepted(descriptor); });
    QObject::connect(server, &QTcpServer::acceptError, thread_->context(), [this] { acceptFailed(); });
    return server;
}

void WebSocketListener::acceptFailed()
{
    if (!server_)
        return;
    if (!waiting_) {
        waiting_ = true;
        report(ListenerState::waiting(detail::socketError(server_->serverError(), server_->errorString())));
    }
    scheduleRetry();
}

void WebSocketListener::scheduleRetry()
{
    if (retry_)
        retry_->cancel();
    retry_ = clock_->schedule(acceptRetryDelay, 0, 0.1,
                              [poster = thread_->poster(), this] { poster->post([this] { retryAccepting(); }); });
}

void WebSocketListener::retryAccepting()
{
    // Qt stops accepting after an error that is not temporary (EMFILE,
    // ENFILE, ENOBUFS), and its socket engine keeps that error for good, so
    // resuming the same server would stop again at the next empty queue. A
    // new server takes over the same listening socket (its queue included).
    retry_.reset();
    if (!server_)
        return;
    const int descriptor = ::fcntl(int(server_->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        return scheduleRetry(); // still out of descriptors
    QTcpServer *fresh = makeServer();
    if (!fresh->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete fresh;
        return scheduleRetry();
    }
    server_->close();
    delete server_;
    server_ = fresh;
}

} // namespace velmorane
