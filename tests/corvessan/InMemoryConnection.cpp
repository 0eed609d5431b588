#include "InMemoryConnection.h"

std::pair<std::shared_ptr<InMemoryConnection>, std::shared_ptr<InMemoryConnection>> InMemoryConnection::pair()
{
    auto a = std::make_shared<InMemoryConnection>();
    auto b = std::make_shared<InMemoryConnection>();
    a->m_peer = b;
    b->m_peer = a;
    return {a, b};
}

velmorane::ConnectionState InMemoryConnection::state() const
{
    std::lock_guard guard(m_lock);
    return m_state;
}

InMemoryConnection::StateHandler InMemoryConnection::onStateChange() const
{
    std::lock_guard guard(m_lock);
    return m_onStateChange;
}

void InMemoryConnection::setOnStateChange(StateHandler handler)
{
    std::lock_guard guard(m_lock);
    m_onStateChange = std::move(handler);
}

InMemoryConnection::ReceiveHandler InMemoryConnection::onReceive() const
{
    std::lock_guard guard(m_lock);
    return m_onReceive;
}

void InMemoryConnection::setOnReceive(ReceiveHandler handler)
{
    std::lock_guard guard(m_lock);
    m_onReceive = std::move(handler);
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
        std::lock_guard guard(m_lock);
        index = m_sendCalls++;
        if (m_hold) {
            m_held.push_back({Held{data, std::move(done)}, index});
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
        std::lock_guard guard(m_lock);
        if (m_failure && m_failure->first == index)
            failure = m_failure->second;
        else
            m_sent.push_back(data);
        if (m_deliver)
            peer = m_peer.lock();
    }
    if (!failure && peer)
        peer->inject(data);
    if (done)
        done(failure ? velmorane::Result<void>(*failure) : velmorane::Result<void>());
}

void InMemoryConnection::close()
{
    std::lock_guard guard(m_lock);
    m_state = velmorane::ConnectionState::closed();
}

void InMemoryConnection::inject(const QByteArray &bytes)
{
    ReceiveHandler handler = onReceive();
    if (handler)
        handler(bytes);
}

void InMemoryConnection::holdSends(bool hold)
{
    std::lock_guard guard(m_lock);
    m_hold = hold;
}

bool InMemoryConnection::completeNext()
{
    std::pair<Held, int> next;
    {
        std::lock_guard guard(m_lock);
        if (m_held.empty())
            return false;
        next = std::move(m_held.front());
        m_held.pop_front();
    }
    finish(next.first.data, next.first.done, next.second);
    return true;
}

void InMemoryConnection::failSend(int index, const velmorane::Error &error)
{
    std::lock_guard guard(m_lock);
    m_failure.emplace(index, error);
}

void InMemoryConnection::disconnectPeer()
{
    std::lock_guard guard(m_lock);
    m_deliver = false;
}

std::vector<QByteArray> InMemoryConnection::sent() const
{
    std::lock_guard guard(m_lock);
    return m_sent;
}

int InMemoryConnection::sendCalls() const
{
    std::lock_guard guard(m_lock);
    return m_sendCalls;
}

int InMemoryConnection::heldSends() const
{
    std::lock_guard guard(m_lock);
    return int(m_held.size());
}
