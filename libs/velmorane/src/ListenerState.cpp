#include "velmorane/ListenerState.h"

namespace velmorane {

ListenerState ListenerState::ready(quint16 port)
{
    ListenerState state;
    state.kind_ = Kind::ready;
    state.port_ = port;
    return state;
}

ListenerState ListenerState::waiting(Error error)
{
    ListenerState state;
    state.kind_ = Kind::waiting;
    state.error_ = std::move(error);
    return state;
}

ListenerState ListenerState::failed(Error error)
{
    ListenerState state;
    state.kind_ = Kind::failed;
    state.error_ = std::move(error);
    return state;
}

ListenerState ListenerState::cancelled()
{
    return ListenerState();
}

} // namespace velmorane
