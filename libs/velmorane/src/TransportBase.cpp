#include "velmorane/TransportBase.h"

#include "EventThread.h"

namespace velmorane {

TransportBase::TransportBase(const QString &threadLabel) : thread_(std::make_unique<detail::EventThread>(threadLabel))
{
}

TransportBase::TransportBase(std::shared_ptr<detail::EventLoop> loop)
    : thread_(std::make_unique<detail::EventThread>(std::move(loop)))
{
}

TransportBase::~TransportBase() = default;

ConnectionState TransportBase::state() const
{
    std::lock_guard lock(lock_);
    return state_;
}

RemoteConnection::StateHandler TransportBase::onStateChange() const
{
    std::lock_guard lock(lock_);
    return onStateChange_;
}

void TransportBase::setOnStateChange(StateHandler handler)
{
    std::lock_guard lock(lock_);
    onStateChange_ = std::move(handler);
}

RemoteConnection::ReceiveHandler TransportBase::onReceive() const
{
    std::lock_guard lock(lock_);
    return onReceive_;
}

void TransportBase::setOnReceive(ReceiveHandler handler)
{
    std::lock_guard lock(lock_);
    onReceive_ = std::move(handler);
}

void TransportBase::release()
{
    std::lock_guard lock(lock_);
    released_ = true;
    onStateChange_ = nullptr;
    onReceive_ = nullptr;
}

void TransportBase::assign(const ConnectionState &state)
{
    StateHandler handler;
    {
        std::lock_guard lock(lock_);
        state_ = state;
        handler = onStateChange_;
    }
    if (!handler)
        return;
    if (thread_->isCurrent())
        handler(state);
    else
        thread_->post([this, handler, state] {
            {
                std::lock_guard lock(lock_);
                if (released_)
                    return;
            }
            handler(state);
        });
}

} // namespace velmorane
