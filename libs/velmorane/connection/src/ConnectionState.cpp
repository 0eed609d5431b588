/*
 * Builds the two states that carry a payload and renders any state as text. Each factory fills
 * only its own payload, leaving the other at its default so that the memberwise equality holds.
 */
#include "velmorane/ConnectionState.h"

namespace velmorane {

ConnectionState ConnectionState::reconnecting(qint64 attempt)
{
    ConnectionState state(Kind::reconnecting);
    state.attempt_ = attempt;
    return state;
}

ConnectionState ConnectionState::closed(std::optional<QString> reason)
{
    ConnectionState state(Kind::closed);
    state.reason_ = std::move(reason);
    return state;
}

QString ConnectionState::toString() const
{
    switch (kind_) {
    case Kind::idle:
        return QStringLiteral("idle");
    case Kind::connecting:
        return QStringLiteral("connecting");
    case Kind::connected:
        return QStringLiteral("connected");
    case Kind::reconnecting:
        return QStringLiteral("reconnecting(%1)").arg(attempt_);
    case Kind::closed:
        // No reason gives "closed", while an empty reason gives "closed()".
        return reason_ ? QStringLiteral("closed(%1)").arg(*reason_) : QStringLiteral("closed");
    }
    return {};
}

} // namespace velmorane
