#include "remote/RemoteExecutor.h"

#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteExecPayload.h"

#include "base/QueuedCall.h"
#include "execution/OutputBuffer.h"
#include "platform/Localization.h"
#include "velmorane/ConnectionState.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>

namespace vazu::remote {

using corvessan::ClientMessage;
using corvessan::ServerMessage;

namespace {

// Who sends the command of a call that waits for the host's pong: the
// channel's own handler when the pong comes (it answers from the thread that
// took the frame, with no round trip through the main thread), or the main
// thread when its pause ends first. Whoever claims it first sends it; a
// call that ended claims it so that nothing is sent after its end.
struct CommandRelay {
    enum State { waiting, claimed };
    explicit CommandRelay(ClientMessage command) : message(std::move(command)) {}

    std::atomic<int> state{waiting};
    const ClientMessage message;

    bool claim()
    {
        int expected = waiting;
        return state.compare_exchange_strong(expected, claimed);
    }
    bool isClaimed() const { return state.load() == claimed; }
};

// One call's state; touched on the main thread only (the relay excepted).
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
    // Once true, the command may have reached the host: a lost channel ends
    // the call as a failure of the host's, never as a connection error that
    // the road would answer by sending the command again.
    bool commandSent = false;
    bool awaitingBind = false;           // a second-version host: the command after its pong
    std::shared_ptr<CommandRelay> relay; // a second-version host's command
    bool begun = false;                  // the manager handed the channel over
    std::optional<QString> pingFailure;  // the ping failed before that
    QTimer *timer = nullptr;
    QElapsedTimer sinceStart;
    qint64 waitMs = 0;
    std::shared_ptr<Call> keepAlive; // from begin() until the call ends

    void start();
    void begin(RemoteConnectionManager::Channel made);
    ClientMessage commandMessage() const;
    void sendCommand();
    // Notes a command the channel's handler sent (the main thread claims the
    // relay only where it sends or ends the call itself).
    void noteRelayedCommand()
    {
        if (!commandSent && !finished && relay && relay->isClaimed())
            commandSent = true;
    }
    void handle(const ServerMessage &message);
    void lost(const QString &reason);
    void timedOut();
    // The error for a channel that ended: as the host's failure once the
    // command went out, with the output that had arrived above the reason;
    // a connection error while nothing was sent.
    RemoteExecError endedError(const QString &reason) const;
    void finish(RemoteExecution::Outcome outcome);
    void deliver(RemoteExecution::Outcome outcome);
};

template <typename F>
void onMain(QObject *context, F &&job)
{
    base::postTo(context, std::forward<F>(job));
}

// Sends the command; a send that fails ends the call as a connection error
// (a message the transport did not take whole never reaches the host's
// handlers: nothing was delivered). Any thread.
void sendCommandOn(corvessan::SecureChannel &channel, const ClientMessage &message, std::weak_ptr<Call> weak,
                   QObject *context)
{
    channel.send(message, [weak, context](const corvessan::Result<void, corvessan::ChannelError> &sent) {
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

// Installs the call's handlers on a new channel and sends the ping (on the
// main thread). The handlers reach the call only by posting there.
void attachAndPing(const RemoteConnectionManager::Channel &made, const std::weak_ptr<Call> &weak, QObject *context,
                   const std::shared_ptr<CommandRelay> &relay)
{
    std::weak_ptr<corvessan::SecureChannel> weakChannel = made.channel;
    made.channel->setOnServerMessage([weak, context, relay, weakChannel](const ServerMessage &message) {
        onMain(context, [weak, message] {
            if (auto self = weak.lock())
                self->handle(message);
        });
        // After the post above: the main thread hears of the pong, and so
        // that the command is under way, before any later end of the call.
        if (relay && message.get<ServerMessage::Pong>() && relay->claim())
            if (auto live = weakChannel.lock())
                sendCommandOn(*live, relay->message, weak, context);
    });
    made.channel->setOnError([weak, context](const corvessan::ChannelError &error) {
        onMain(context, [weak, text = error.errorDescription()] {
            if (auto self = weak.lock()) {
                self->noteRelayedCommand();
                self->finish(RemoteExecError::server(self->commandSent ? self->endedError(text).text : text));
            }
        });
    });
    // A one-shot connection never reconnects: its end is watched instead.
    // The end goes through the channel's queue, behind the messages that
    // arrived before it, so that their output is in when the call ends.
    std::weak_ptr<base::SerialQueue> queue = made.channel->executor();
    made.transport->setOnStateChange([weak, context, queue](const velmorane::ConnectionState &state) {
        if (state.kind() != velmorane::ConnectionState::Kind::closed)
            return;
        auto end = [weak, context, reason = state.reason().value_or(QStringLiteral("Connection closed."))] {
            onMain(context, [weak, reason] {
                if (auto self = weak.lock())
                    self->lost(reason);
            });
        };
        if (auto executor = queue.lock())
            executor->async(end);
        else
            end();
    });
    made.channel->send(ClientMessage::ping(std::chrono::system_clock::now()),
                       [weak, context](const corvessan::Result<void, corvessan::ChannelError> &sent) {
                           if (sent)
                               return;
                           onMain(context, [weak, text = sent.error().errorDescription()] {
                               auto self = weak.lock();
                               if (!self)
                                   return;
                               // Before the channel came, the connection's
                               // own failure ends the call, if it failed.
                               if (!self->begun) {
                                   self->pingFailure = text;
                                   return;
                               }
                               self->noteRelayedCommand();
                               self->finish(self->endedError(text));
                           });
                       });
}

void Call::start()
{
    if (!manager)
        return deliver(RemoteExecError::connection(QStringLiteral("remote execution is not available")));
    id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // A second-version host answers the ping with a pong once it has bound
    // the connection: a connection it refuses (it forgot the key) is then
    // known to have run nothing. A host that does not answer gets the
    // command after the first version's pause all the same. The manager
    // starts such a host's channel while the connection opens: the ping
    // leaves with the socket's opening, and the command from the transport's
    // thread on the pong.
    relay = std::make_shared<CommandRelay>(commandMessage());
    auto self = shared_from_this();
    std::weak_ptr<Call> weak = self;
    QObject *context = manager;
    manager->makeChannel(
        host,
        [self](RemoteConnectionManager::ChannelResult result) {
            if (auto *error = std::get_if<RemoteExecError>(&result))
                return self->deliver(*error);
            self->begin(std::get<RemoteConnectionManager::Channel>(std::move(result)));
        },
        [weak, context, relay = relay](const RemoteConnectionManager::Channel &made) {
            attachAndPing(made, weak, context, relay);
        });
}

void Call::begin(RemoteConnectionManager::Channel made)
{
    channel = std::move(made);
    begun = true;
    if (finished) {
        // Ended by what the channel brought before it reached this thread.
        if (manager)
            manager->removeChannel(channel.channel, host.id());
        return;
    }
    keepAlive = shared_from_this();
    if (pingFailure)
        return finish(endedError(*pingFailure));
    std::weak_ptr<Call> weak = weak_from_this();
    QObject *context = manager;
    awaitingBind = RemoteExecutor::commandStart(channel.orderedHost) == RemoteExecutor::CommandStart::afterPong;
    if (!awaitingBind)
        relay.reset();
    if (!channel.opened)
        attachAndPing(channel, weak, context, relay);

    // Precise: a coarse timer may fire after the host's own stop at the same
    // limit, whose "done 15" would then end the call instead.
    timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, context, [weak] {
        if (auto self = weak.lock())
            self->timedOut();
    });
    const double wait = std::isfinite(timeout) ? std::clamp(timeout + 2, 0.0, 86400.0) : 86400.0;
    waitMs = qint64(wait * 1000);
    sinceStart.start();
    timer->start(int(waitMs));

    QTimer::singleShot(RemoteExecutor::v1CommandDelayMs, context, [weak] {
        if (auto self = weak.lock())
            self->sendCommand();
    });
}

ClientMessage Call::commandMessage() const
{
    return kind == RemoteCommandKind::command
               ? ClientMessage::exec(id, command, timeout)
               : ClientMessage::custom(QString::fromLatin1(execV2Type),
                                       RemoteExecPayload{id, command, rawValue(kind), timeout}.toJson());
}

void Call::sendCommand()
{
    if (finished || commandSent)
        return;
    awaitingBind = false;
    commandSent = true;
    // The channel's handler sent it on the pong already.
    if (relay && !relay->claim())
        return;
    sendCommandOn(*channel.channel, relay ? relay->message : commandMessage(), weak_from_this(), manager);
}

void Call::handle(const ServerMessage &message)
{
    if (finished)
        return;
    noteRelayedCommand();
    if (message.get<ServerMessage::Pong>()) {
        if (awaitingBind)
            sendCommand();
        return;
    }
    if (const auto *output = message.get<ServerMessage::Output>(); output && output->id == id)
        return data.append(output->data);
    const auto *done = message.get<ServerMessage::Done>();
    const auto *error = message.get<ServerMessage::Error>();
    if (done && done->id != id)
        done = nullptr;
    if (error && error->id && *error->id != id)
        error = nullptr;
    if (!done && !error)
        return;
    // An end at or after the limit (the host stops the run there too) is the
    // timeout, whichever of the two this thread took up first.
    if (sinceStart.isValid() && sinceStart.elapsed() >= waitMs)
        return timedOut();
    if (error)
        return finish(RemoteExecError::server(error->message));
    const QString text = QString::fromUtf8(data.bytes());
    if (done->exit == 0)
        return finish(text);
    finish(RemoteExecError::commandFailed(
        done->exit, text.isEmpty() ? platform::localizedFormat("error.exit.code", qint64(done->exit)) : text));
}

void Call::timedOut()
{
    finish(RemoteExecError::server(platform::localized("error.remote.timeout")));
}

RemoteExecError Call::endedError(const QString &reason) const
{
    if (!commandSent)
        return RemoteExecError::connection(reason);
    QString text = QString::fromUtf8(data.bytes());
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return RemoteExecError::server(text + reason);
}

void Call::lost(const QString &reason)
{
    if (finished)
        return;
    noteRelayedCommand();
    // Refused under a cached key before the command went out: the host
    // forgot the key. Once the command may have reached it, it is never sent
    // again.
    if (!commandSent && channel.fromCache && !retried && manager) {
        finished = true;
        if (relay)
            (void)relay->claim();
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
    finish(endedError(reason));
}

void Call::finish(RemoteExecution::Outcome outcome)
{
    if (finished)
        return;
    finished = true;
    if (relay)
        (void)relay->claim();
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

RemoteExecutor::CommandStart RemoteExecutor::commandStart(bool orderedHost)
{
    return orderedHost ? CommandStart::afterPong : CommandStart::afterPause;
}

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
