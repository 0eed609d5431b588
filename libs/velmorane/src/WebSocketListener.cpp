#include "velmorane/WebSocketListener.h"

#include "EventThread.h"
#include "SocketError.h"
#include "velmorane/PassthroughTransform.h"

#include <QTcpServer>

#include <unistd.h>

namespace velmorane {

namespace {

// Hands out the descriptors of accepted connections, so that each transport
// can adopt its socket on its own thread.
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

WebSocketListener::WebSocketListener(std::shared_ptr<Clock> clock)
    : clock_(clock ? std::move(clock) : Clock::system()),
      thread_(std::make_unique<detail::EventThread>(QStringLiteral("com.velmorane.wslistener")))
{
}

WebSocketListener::~WebSocketListener()
{
    thread_->stop([this] {
        if (server_) {
            server_->close();
            server_->deleteLater();
            server_ = nullptr;
        }
    });
}

void WebSocketListener::setOnConnection(ConnectionHandler handler)
{
    std::lock_guard lock(lock_);
    onConnection_ = std::move(handler);
}

Result<quint16> WebSocketListener::listen(const QHostAddress &address, quint16 port)
{
    std::optional<Result<quint16>> outcome;
    thread_->runSync([&] {
        // A listener replaced by a new one is closed, not left accepting.
        if (server_) {
            server_->close();
            server_->deleteLater();
            server_ = nullptr;
        }
        auto *server = new DescriptorServer(thread_->context(), [this](qintptr descriptor) {
            ConnectionHandler handler;
            {
                std::lock_guard lock(lock_);
                handler = onConnection_;
            }
            if (!handler) {
                ::close(static_cast<int>(descriptor));
                return;
            }
            handler(std::make_shared<NWTransport>(descriptor, std::make_shared<PassthroughTransform>(), clock_));
        });
        if (!server->listen(address, port)) {
            outcome = Result<quint16>(detail::socketError(server->serverError(), server->errorString()));
            server->deleteLater();
            return;
        }
        server_ = server;
        outcome = Result<quint16>(server->serverPort());
    });
    if (!outcome)
        return Error(QString::fromLatin1(detail::socketErrorDomain), -1, QStringLiteral("The listener has stopped"));
    return *outcome;
}

void WebSocketListener::stop()
{
    thread_->runSync([this] {
        if (server_) {
            server_->close();
            server_->deleteLater();
            server_ = nullptr;
        }
    });
}

} // namespace velmorane
