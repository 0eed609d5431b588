/*
 * Builds errors as plain values; both localized overloads resolve their text first, then go
 * through make, which sets the domain isExecutionError() tests for.
 */
#include "execution/ExecutionError.h"

#include "platform/Localization.h"

namespace vazu {

ExecutionError ExecutionError::make(qint64 code, QString description)
{
    return ExecutionError{QString::fromLatin1(Domain), code, std::move(description)};
}

ExecutionError ExecutionError::localized(qint64 code, const QString &key)
{
    return make(code, platform::localized(key));
}

ExecutionError ExecutionError::localized(qint64 code, const QString &key, qint64 argument)
{
    return make(code, platform::localizedFormat(key, argument));
}

// The separate domain keeps errno 2 unequal to a command's exit status 2, even when code and text
// match.
ExecutionError ExecutionError::posix(int error, QString description)
{
    return ExecutionError{QString::fromLatin1(PosixDomain), error, std::move(description)};
}

} // namespace vazu
