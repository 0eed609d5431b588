/*
 * Builds the errors that wrap another error, and gives every kind its text and equality. The
 * wrapped error is copied to the heap and shared between copies, since Error itself contains an
 * optional ConnectionError and could not be a direct member.
 */
#include "velmorane/ConnectionError.h"

#include "velmorane/Error.h"

namespace velmorane {

ConnectionError::ConnectionError(Kind kind, const Error &underlying)
    : kind_(kind), underlying_(std::make_shared<const Error>(underlying))
{
}

ConnectionError ConnectionError::sendFailed(const Error &underlying)
{
    return ConnectionError(Kind::sendFailed, underlying);
}

ConnectionError ConnectionError::receiveFailed(const Error &underlying)
{
    return ConnectionError(Kind::receiveFailed, underlying);
}

QString ConnectionError::errorDescription() const
{
    switch (kind_) {
    case Kind::sendFailed:
        // For example, sendFailed(timeout()) reads "Send failed: Connection timed out."
        return QStringLiteral("Send failed: ") + (underlying_ ? underlying_->localizedDescription() : QString());
    case Kind::receiveFailed:
        return QStringLiteral("Receive failed: ") + (underlying_ ? underlying_->localizedDescription() : QString());
    case Kind::invalidURL:
        return QStringLiteral("Invalid connection URL.");
    case Kind::notConnected:
        return QStringLiteral("Connection is not established.");
    case Kind::timeout:
        return QStringLiteral("Connection timed out.");
    case Kind::closed:
        return QStringLiteral("Connection closed.");
    }
    return {};
}

bool ConnectionError::operator==(const ConnectionError &other) const
{
    if (kind_ != other.kind_)
        return false;
    // Kinds match here: two errors without a wrapped one are equal, but one with and one without
    // are not.
    if (!underlying_ || !other.underlying_)
        return !underlying_ && !other.underlying_;
    // Error's comparison compares its own ConnectionError in turn, so nested wrapping is followed
    // to the end.
    return *underlying_ == *other.underlying_;
}

} // namespace velmorane
