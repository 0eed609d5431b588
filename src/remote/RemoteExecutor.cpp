#include "remote/RemoteExecutor.h"

#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteExecPayload.h"

#include "execution/OutputBuffer.h"
#include "platform/Localization.h"
#include "velmorane/ConnectionState.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <cmath>

namespace vazu::remote {

using corvessan::ClientMessage;
using corvessan::ServerMessage;

namespace {

// One call's state; touched on the main thread only.
struct Call : std::enable_shared_from_this<Call> {
    QPointer<RemoteConnectionManager> manager;
    RemoteHost host;
    QString command;
    RemoteCommandKind kind = RemoteCommandKind::command;
    double timeout = 10;
    RemoteExecution::Completion completion;
    bool retried = false;

    RemoteConnectionManager::Channel channel;
    QString id;
    OutputBuffer data; // at most its cap, as a local run keeps
    bool finished = false;
    bool commandSent = false;
    bool anyReply = false;
    QTimer *timer = nullptr;
    std::shared_ptr<Call> keepAlive; // from begin() until the call ends

    void start();
    void begin(RemoteConnectionManager::Channel made);
    void sendCommand();
    void handle(const ServerMessage &message);
    void lost(const QString &reason);
    void finish(RemoteExecution::Outcome outcome);
    void deliver(RemoteExecution::Outcome outcome);
};

template <typename F>
void onMain(QObject *context, F &&job)
{
    QMetaObject::invokeMethod(context, std::forward<F>(job), Qt::QueuedConnection);
}

void Call::start()
{
    if (!manager)
        return deliver(RemoteExecError::connection(QStringLiteral("remote execution is not available")));
    auto self = shared_from_this();
    manager->makeChannel(host, [self](RemoteConnectionManager::ChannelResult result) {
        if (auto *error = std::get_if<RemoteExecError>(&result))
            return self->deliver(*error);
        self->begin(std::get<RemoteConnectionManager::Channel>(std::move(result)));
    });
}

void Call::begin(RemoteConnectionManager::Channel made)
{
    channel = std::move(made);
    keepAlive = shared_from_this();
    id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    std::weak_ptr<Call> weak = weak_from_this();
    QObject *context = manager;
    channel.channel->setOnServerMessage([weak, context](const ServerMessage &message) {
        onMain(context, [weak, message] {
            if (auto self = weak.lock())
                self->handle(message);
        });
    });
    channel.channel->setOnError([weak, context](const corvessan::ChannelError &error) {
        onMain(context, [weak, text = error.errorDescription()] {
            if (auto self = weak.lock())
                self->finish(RemoteExecError::server(text));
        });
    });
    // A one-shot connection never reconnects: its end is watched instead.
    channel.transport->setOnStateChange([weak, context](const velmorane::ConnectionState &state) {
        if (state.kind() != velmorane::ConnectionState::Kind::closed)
            return;
        onMain(context, [weak, reason = state.reason().value_or(QStringLiteral("Connection closed."))] {
            if (auto self = weak.lock())
                self->lost(reason);
        });
    });

    timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [weak] {
        if (auto self = weak.lock())
            self->finish(RemoteExecError::server(platform::localized("error.remote.timeout")));
    });
    const double wait = std::isfinite(timeout) ? std::clamp(timeout + 2, 0.0, 86400.0) : 86400.0;
    timer->start(int(wait * 1000));

    channel.channel->send(ClientMessage::ping(std::chrono::system_clock::now()),
                          [weak, context](const corvessan::Result<void, corvessan::ChannelError> &sent) {
                              if (sent)
                                  return;
                              onMain(context, [weak, text = sent.error().errorDescription()] {
                                  if (auto self = weak.lock())
                                      self->finish(RemoteExecError::connection(text));
                              });
                          });
    if (channel.orderedHost)
        return sendCommand();
    QTimer::singleShot(RemoteExecutor::v1CommandDelayMs, context, [weak] {
        if (auto self = weak.lock())
            self->sendCommand();
    });
}

void Call::sendCommand()
{
    if (finished)
        return;
    const ClientMessage message =
        kind == RemoteCommandKind::command
            ? ClientMessage::exec(id, command, timeout)
            : ClientMessage::custom(QString::fromLatin1(execV2Type),
                                    RemoteExecPayload{id, command, rawValue(kind), timeout}.toJson());
    std::weak_ptr<Call> weak = weak_from_this();
    QObject *context = manager;
    commandSent = true;
    channel.channel->send(message, [weak, context](const corvessan::Result<void, corvessan::ChannelError> &sent) {
        if (sent)
            return;
        onMain(context, [weak, text = sent.error().errorDescription()] {
            if (auto self = weak.lock()) {
                self->commandSent = false;
                self->finish(RemoteExecError::connection(text));
            }
        });
    });
}

void Call::handle(const ServerMessage &message)
{
    if (finished)
        return;
    if (const auto *output = message.get<ServerMessage::Output>(); output && output->id == id) {
        anyReply = true;
        data.append(output->data);
    } else if (const auto *done = message.get<ServerMessage::Done>(); done && done->id == id) {
        anyReply = true;
        const QString text = QString::fromUtf8(data.bytes());
        if (done->exit == 0)
            return finish(text);
        finish(RemoteExecError::commandFailed(
            done->exit, text.isEmpty() ? platform::localizedFormat("error.exit.code", qint64(done->exit)) : text));
    } else if (const auto *error = message.get<ServerMessage::Error>(); error && (!error->id || *error->id == id)) {
        anyReply = true;
        finish(RemoteExecError::server(error->message));
    }
}

void Call::lost(const QString &reason)
{
    if (finished)
        return;
    // Refused before any reply under a cached key: the host forgot the key.
    if (!anyReply && channel.fromCache && !retried && manager) {
        finished = true;
        if (timer)
            timer->deleteLater();
        manager->removeChannel(channel.channel, host.id());
        manager->forgetSession(host.id());
        auto again = std::make_shared<Call>();
        again->manager = manager;
        again->host = host;
        again->command = command;
        again->kind = kind;
        again->timeout = timeout;
        again->completion = std::move(completion);
        again->retried = true;
        again->start();
        keepAlive.reset();
        return;
    }
    finish(commandSent ? RemoteExecError::server(reason) : RemoteExecError::connection(reason));
}

void Call::finish(RemoteExecution::Outcome outcome)
{
    if (finished)
        return;
    finished = true;
    if (timer)
        timer->deleteLater();
    timer = nullptr;
    if (channel.transport)
        channel.transport->setOnStateChange({});
    if (manager && channel.channel)
        manager->removeChannel(channel.channel, host.id());
    auto self = std::move(keepAlive);
    deliver(std::move(outcome));
}

void Call::deliver(RemoteExecution::Outcome outcome)
{
    if (auto done = std::exchange(completion, {}))
        done(std::move(outcome));
}

} // namespace

void RemoteExecutor::execute(RemoteConnectionManager &manager, const QString &command, const RemoteHost &host,
                             RemoteCommandKind kind, double timeout, RemoteExecution::Completion completion)
{
    auto call = std::make_shared<Call>();
    call->manager = &manager;
    call->host = host;
    call->command = command;
    call->kind = kind;
    call->timeout = timeout;
    call->completion = std::move(completion);
    call->start();
}

} // namespace vazu::remote
