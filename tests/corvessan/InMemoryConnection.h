#pragma once

#include "velmorane/TransportBase.h"

#include <QByteArray>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

// One end of an in-memory transport pair, on the transports' own base (the
// state, the callbacks and their lock; a state change is told as the real
// transports tell it). It starts connected. A sent message is recorded and,
// unless the test holds sends back, handed at once to the peer's receive
// callback on the sending thread; the completion follows. Tests can also
// hold completions back, fail the n-th send, and inject raw bytes as if they
// had arrived from the peer.
class InMemoryConnection : public velmorane::TransportBase {
public:
    InMemoryConnection();
    ~InMemoryConnection() override;

    static std::pair<std::shared_ptr<InMemoryConnection>, std::shared_ptr<InMemoryConnection>> pair();

    void connect(Completion done) override;
    void send(const QByteArray &data, Completion done) override;
    void close() override;

    // Delivers bytes to this end's receive callback, as if the peer sent them.
    void inject(const QByteArray &bytes);

    // Sends wait for completeNext() instead of finishing at once.
    void holdSends(bool hold);
    // Finishes the oldest held send (delivering it to the peer); false when
    // none is held.
    bool completeNext();
    // The send with this zero-based index fails with the error instead of
    // being delivered.
    void failSend(int index, const velmorane::Error &error);
    // Messages written by this end are not delivered to the peer (they are
    // still recorded).
    void disconnectPeer();

    std::vector<QByteArray> sent() const;
    int sendCalls() const;
    int heldSends() const;

private:
    struct Held {
        QByteArray data;
        Completion done;
    };
    void finish(const QByteArray &data, const Completion &done, int index);

    // Under TransportBase's lock.
    std::weak_ptr<InMemoryConnection> peer_;
    std::vector<QByteArray> sent_;
    std::deque<std::pair<Held, int>> held_;
    bool hold_ = false;
    bool deliver_ = true;
    int sendCalls_ = 0;
    std::optional<std::pair<int, velmorane::Error>> failure_;
};
