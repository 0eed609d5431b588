#include "FirstVersionPeers.h"

#include "remote/RemoteCommandHandlers.h"
#include "remote/RemoteExecPayload.h"

#include "corvessan/PairingToken.h"
#include "execution/OutputBuffer.h"
#include "platform/Localization.h"

#include <QFile>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace vazu;
using namespace vazu::remote;
using namespace vazu::remote::test;
using corvessan::ClientMessage;
using corvessan::ServerMessage;

namespace {

// One bound channel to our host, held open, written and read by hand: the
// test decides what is sent and when the replies are read.
class RawChannel {
public:
    explicit RawChannel(const QByteArray &key)
        : sealer_(std::make_shared<corvessan::AESGCMCipher>(*corvessan::AESGCMCipher::create(key)), 1), codec_(1)
    {
    }

    bool open(quint16 port) { return socket_.open(port); }

    void send(const ClientMessage &message)
    {
        socket_.socket.sendBinaryMessage(
            *sealer_.seal(message.frameType(), nextSeq_++, *corvessan::MessageCodec::encode(message)));
        socket_.socket.flush();
    }
    void exec(const QString &id, const QString &kind, const QString &command, double timeout = 10)
    {
        send(ClientMessage::custom(QString::fromLatin1(execV2Type),
                                   RemoteExecPayload{id, command, kind, timeout}.toJson()));
    }

    // What arrived for one request, read until its done or error.
    struct Reply {
        QByteArray output; // both streams, in order
        qint64 outputBytes = 0;
        std::optional<int> exit;
        std::optional<QString> error;
        bool ended() const { return exit || error; }
    };

    // Output beyond this many bytes per request is counted, not kept.
    void keepOutput(qsizetype bytes) { keep_ = bytes; }

    // Reads what has arrived (replies of every request, kept by id); false
    // when the connection has ended or a frame does not open.
    bool take()
    {
        for (QByteArray &chunk : socket_.received) {
            if (chunk.startsWith('{'))
                continue; // the new connection's plain challenge
            auto frames = codec_.decode(chunk);
            if (!frames)
                return false;
            for (const auto &frame : *frames) {
                QByteArray plain;
                if (!sealer_.open(frame, plain))
                    return false;
                auto message = corvessan::MessageCodec::decodeServer(plain);
                if (!message)
                    return false;
                ++messages_;
                pongs_ += message->get<ServerMessage::Pong>() ? 1 : 0;
                if (const auto *output = message->get<ServerMessage::Output>()) {
                    Reply &reply = replies_[output->id];
                    reply.outputBytes += output->data.size();
                    if (reply.output.size() < keep_)
                        reply.output += output->data;
                } else if (const auto *done = message->get<ServerMessage::Done>()) {
                    replies_[done->id].exit = done->exit;
                } else if (const auto *error = message->get<ServerMessage::Error>()) {
                    replies_[error->id.value_or(QString())].error = error->message;
                }
            }
        }
        socket_.received.clear();
        return !socket_.closed;
    }

    std::optional<Reply> waitFor(const QString &id, int ms = 10000)
    {
        vazu::remote::test::waitFor([&] { return !take() || replies_[id].ended(); }, ms);
        if (!replies_[id].ended())
            return std::nullopt;
        return replies_[id];
    }

    int messages() const { return messages_; }
    int pongs() const { return pongs_; }
    bool closed() const { return socket_.closed; }

private:
    PlainSocket socket_;
    corvessan::FrameSealer sealer_;
    corvessan::FrameCodec codec_;
    std::uint32_t nextSeq_ = 0;
    std::map<QString, Reply> replies_;
    int messages_ = 0;
    int pongs_ = 0;
    qsizetype keep_ = 1 << 20;
};

// A host with one client paired by a known token, as the first protocol
// version authenticates it (the token hash in clear, which our host still
// takes), and one bound channel to it.
struct BoundHost {
    HostSide host;
    QString tokenHash = corvessan::PairingToken::hashOf(QStringLiteral("ad").repeated(32));
    FirstVersionClient client{tokenHash, {}, {}};
    std::unique_ptr<RawChannel> channel;

    explicit BoundHost(RemoteServerManager::Options options = {}) : host(options)
    {
        host.paired.clients.append(PairedClient{"raw", tokenHash, QDateTime::currentDateTimeUtc()});
        host.server->pairedClientsChanged();
    }

    // Authenticates, opens the channel and binds it with a ping.
    bool bind()
    {
        const quint16 port = host.server->listeningPort();
        if (!client.authenticate(port))
            return false;
        channel = std::make_unique<RawChannel>(client.key);
        if (!channel->open(port))
            return false;
        channel->send(ClientMessage::ping(std::chrono::system_clock::now()));
        return true;
    }
};

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool residentSizeMeaningful = false; // the sanitizer keeps freed memory in quarantine
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool residentSizeMeaningful = false;
#else
constexpr bool residentSizeMeaningful = true;
#endif
#else
constexpr bool residentSizeMeaningful = true;
#endif

} // namespace

TEST(RemoteHostRoad, AdministratorRoadTakesTheCommandAsOneArgumentAndKindTextsAreExact)
{
    // The administrator program pkexec is replaced by a script that shows
    // the arguments it gets, one per line; "deny" plays a dismissed prompt.
    QTemporaryDir tools;
    const QString elevate = tools.filePath("elevate");
    {
        QFile script(elevate);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "case \"$4\" in deny*) echo 'Request dismissed' >&2; exit 126;; esac\n"
                     "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    }
    QFile::setPermissions(elevate, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    RemoteServerManager::Options options;
    options.handlers.elevate = elevate;
    BoundHost bound(options);
    {
        std::lock_guard guard(bound.host.policy.lock);
        bound.host.policy.allowedCapabilities.erase(RemoteCapability::sudoCommand);
    }
    ASSERT_TRUE(bound.bind());
    RawChannel &channel = *bound.channel;
    const QString tricky = R"(printf '%s' "q\"b\\c" $HOME; echo 'two  spaces')";

    struct Case {
        const char *id;
        QString kind;
        QString command;
        bool allowSudo;
        std::optional<QString> output;
        std::optional<int> exit;
        std::optional<QString> error;
    } cases[] = {
        // Without the capability: refused, nothing runs.
        {"refused", "sudo", tricky, false, std::nullopt, std::nullopt,
         platform::localized("error.remote.capability.denied")},
        // Case matters: "Sudo" is a plain shell run and needs only execCommand.
        {"capital", "Sudo", "printf plain", false, QStringLiteral("plain"), 0, std::nullopt},
        // The shell, its flags and the command as separate arguments, unchanged.
        {"admin", "sudo", tricky, true, QStringLiteral("[/bin/zsh]\n[-l]\n[-c]\n[") + tricky + "]\n", 0, std::nullopt},
        // A dismissed prompt: its message and status, as done, not as error.
        {"dismissed", "sudo", "deny me", true, QStringLiteral("Request dismissed\n"), 126, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        {
            std::lock_guard guard(bound.host.policy.lock);
            if (c.allowSudo)
                bound.host.policy.allowedCapabilities.insert(RemoteCapability::sudoCommand);
            else
                bound.host.policy.allowedCapabilities.erase(RemoteCapability::sudoCommand);
        }
        channel.exec(c.id, c.kind, c.command);
        auto reply = channel.waitFor(c.id);
        ASSERT_TRUE(reply);
        if (c.output) {
            EXPECT_EQ(QString::fromUtf8(reply->output), *c.output);
        }
        EXPECT_EQ(reply->exit, c.exit);
        EXPECT_EQ(reply->error, c.error);
    }
}

TEST(RemoteHostRoad, PingCancelAndUnknownCustomMessagesAreIgnored)
{
    BoundHost bound;
    ASSERT_TRUE(bound.bind());
    RawChannel &channel = *bound.channel;
    const QString marker = bound.host.folder.filePath("ran");

    channel.send(ClientMessage::cancel(QStringLiteral("nothing-runs")));
    channel.send(ClientMessage::ping(std::chrono::system_clock::now()));
    channel.send(ClientMessage::custom(QStringLiteral("frobnicate"), QByteArrayLiteral("{\"cmd\":\"touch x\"}")));
    // Nothing answers them (the one message is the pong to the binding
    // ping) and the channel stays open.
    waitFor([&] { return !channel.take(); }, 400);
    EXPECT_EQ(channel.messages(), 1);
    EXPECT_EQ(channel.pongs(), 1);
    EXPECT_FALSE(channel.closed());

    // A cancel for a running command changes nothing: it runs to its end.
    channel.send(ClientMessage::exec(QStringLiteral("slow"), "sleep 0.3; touch " + marker + "; printf finished", 10));
    channel.send(ClientMessage::cancel(QStringLiteral("slow")));
    auto reply = channel.waitFor(QStringLiteral("slow"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->output, "finished");
    EXPECT_EQ(reply->exit, 0);
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_FALSE(channel.closed());
}

TEST(RemoteHostRoad, AReaderThatStallsHoldsEndlessOutputBackAndTheTimeoutEndsIt)
{
    BoundHost bound;
    ASSERT_TRUE(bound.bind());
    RawChannel &channel = *bound.channel;

    // `yes` with a timeout of 1 s: the host ends it 3 s in. The client reads
    // nothing for 4 s (this thread sleeps; the host runs on its own threads).
    channel.exec(QStringLiteral("yes"), QStringLiteral("command"), QStringLiteral("yes"), 1);
    ASSERT_TRUE(waitFor([&] { return !channel.take() || channel.messages() > 0; }));
    const qint64 before = residentBytes();
    qint64 peak = before;
    for (int i = 0; i < 40; ++i) {
        QThread::msleep(100);
        peak = std::max(peak, residentBytes());
    }
    auto reply = channel.waitFor(QStringLiteral("yes"), 30000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->exit, 15); // SIGTERM
    // All the host read is delivered before done: what it read while the
    // client stalled is the pause's bound plus what the sockets' buffers
    // hold, not what `yes` can write in 3 s.
    EXPECT_LT(reply->outputBytes, RemoteCommandHandlers::outputBacklogLimit + (48 << 20));
    EXPECT_TRUE(reply->output.startsWith("y\ny\n"));
    if (residentSizeMeaningful) {
        EXPECT_LT(peak - before, 128 << 20) << "resident size grew while the client stalled";
    }
    std::printf("stalled reader: %lld bytes delivered, resident growth %lld KiB\n",
                static_cast<long long>(reply->outputBytes), static_cast<long long>((peak - before) / 1024));
}

TEST(RemoteHostRoad, OutputHeldBackForASlowReaderArrivesWhole)
{
    BoundHost bound;
    ASSERT_TRUE(bound.bind());
    RawChannel &channel = *bound.channel;
    constexpr qint64 size = 48 << 20;
    channel.keepOutput(size + 16);

    channel.exec(QStringLiteral("big"), QStringLiteral("command"),
                 QStringLiteral("head -c %1 /dev/zero | tr '\\0' z; printf end").arg(size), 60);
    ASSERT_TRUE(waitFor([&] { return !channel.take() || channel.messages() > 0; }));
    // A stall well past the pause's bound, then reading in slow rounds: the
    // run pauses and resumes, and nothing is lost or reordered.
    QThread::msleep(1500);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(channel.take());
        QThread::msleep(50);
    }
    auto reply = channel.waitFor(QStringLiteral("big"), 60000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->exit, 0);
    ASSERT_EQ(reply->outputBytes, size + 3);
    EXPECT_EQ(reply->output.count('z'), size);
    EXPECT_TRUE(reply->output.endsWith("end"));
}

TEST(RemoteHostRoad, OurClientKeepsAtMostALocalRunsOutputCap)
{
    HostSide host;
    ClientSide client;
    const RemoteHost target = hostOf(host);
    ASSERT_EQ(client.pair(host, target), std::nullopt);
    // Two MiB past the cap: what does not fit is dropped and the notice
    // marks the drop (a later chunk that fits again may follow it, as in a
    // local run, so the notice need not end the text).
    const auto outcome =
        client.run(QStringLiteral("head -c %1 /dev/zero | tr '\\0' a").arg(OutputBuffer::DefaultCap + (2 << 20)),
                   target, RemoteCommandKind::command, 30);
    ASSERT_TRUE(std::holds_alternative<QString>(outcome)) << describe(outcome).left(200).toStdString();
    const QString text = std::get<QString>(outcome);
    EXPECT_TRUE(text.contains(QString::fromUtf8(OutputBuffer::truncationNotice()))) << text.right(40).toStdString();
    EXPECT_LE(text.count(QLatin1Char('a')), OutputBuffer::DefaultCap);
    EXPECT_GT(text.count(QLatin1Char('a')), OutputBuffer::DefaultCap - (1 << 20));
}
