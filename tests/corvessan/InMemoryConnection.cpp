#include "InMemoryConnection.h"

InMemoryConnection::InMemoryConnection() : TransportBase(QStringLiteral("com.velmorane.inmemory"))
{
    state_ = velmorane::ConnectionState::connected();
}

InMemoryConnection::~InMemoryConnection()
{
    release();
}

std::pair<std::shared_ptr<InMemoryConnection>, std::shared_ptr<InMemoryConnection>> InMemoryConnection::pair()
{
    auto a = std::make_shared<InMemoryConnection>();
    auto b = std::make_shared<InMemoryConnection>();
    a->peer_ = b;
    b->peer_ = a;
    return {a, b};
}

void InMemoryConnection::connect(Completion done)
{
    if (done)
        done(velmorane::Result<void>());
}

void InMemoryConnection::send(const QByteArray &data, Completion done)
{
    int index;
    {
        std::lock_guard guard(lock_);
        index = sendCalls_++;
        if (hold_) {
            held_.push_back({Held{data, std::move(done)}, index});
            return;
        }
    }
    finish(data, done, index);
}

void InMemoryConnection::finish(const QByteArray &data, const Completion &done, int index)
{
    std::shared_ptr<InMemoryConnection> peer;
    std::optional<velmorane::Error> failure;
    {
        std::lock_guard guard(lock_);
        if (failure_ && failure_->first == index)
            failure = failure_->second;
        else
            sent_.push_back(data);
        if (deliver_)
            peer = peer_.lock();
    }
    if (!failure && peer)
        peer->inject(data);
    if (done)
        done(failure ? velmorane::Result<void>(*failure) : velmorane::Result<void>());
}

void InMemoryConnection::close()
{
    assign(velmorane::ConnectionState::closed());
}

void InMemoryConnection::inject(const QByteArray &bytes)
{
    ReceiveHandler handler = onReceive();
    if (handler)
        handler(bytes);
}

void InMemoryConnection::holdSends(bool hold)
{
    std::lock_guard guard(lock_);
    hold_ = hold;
}

bool InMemoryConnection::completeNext()
{
    std::pair<Held, int> next;
    {
        std::lock_guard guard(lock_);
        if (held_.empty())
            return false;
        next = std::move(held_.front());
        held_.pop_front();
    }
    finish(next.first.data, next.first.done, next.second);
    return true;
}

void InMemoryConnection::failSend(int index, const velmorane::Error &error)
{
    std::lock_guard guard(lock_);
    failure_.emplace(index, error);
}

void InMemoryConnection::disconnectPeer()
{
    std::lock_guard guard(lock_);
    deliver_ = false;
}

std::vector<QByteArray> InMemoryConnection::sent() const
{
    std::lock_guard guard(lock_);
    return sent_;
}

int InMemoryConnection::sendCalls() const
{
    std::lock_guard guard(lock_);
    return sendCalls_;
}

int InMemoryConnection::heldSends() const
{
    std::lock_guard guard(lock_);
    return int(held_.size());
}
