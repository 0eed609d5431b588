/*
 * Fills domain, code and description at construction, whether from plain values, an errno number
 * or a ConnectionError, so the getters simply return them.
 */
#include "velmorane/Error.h"

#include <cstring>

namespace velmorane {

Error::Error(QString domain, qint64 code, QString localizedDescription)
    : domain_(std::move(domain)), code_(code), description_(std::move(localizedDescription))
{
}

// The code is the enumerator's position, so timeout gives 4; reordering Kind would change the
// codes. The original is kept too, for connectionError().
Error::Error(const ConnectionError &error)
    : domain_(QString::fromLatin1(connectionErrorDomain)), code_(static_cast<qint64>(error.kind())),
      description_(error.errorDescription()), connection_(error)
{
}

Error Error::posix(int errnum)
{
    // strerrordesc_np gives the English text whatever the locale.
    const char *text = strerrordesc_np(errnum);
    // The text is null for a number the C library doesn't know, hence the fallback.
    return Error(QString::fromLatin1(posixDomain), errnum,
                 text ? QString::fromUtf8(text) : QStringLiteral("Unknown error %1").arg(errnum));
}

QString Error::domain() const
{
    return domain_;
}
qint64 Error::code() const
{
    return code_;
}
QString Error::localizedDescription() const
{
    return description_;
}

bool Error::isConnectionError(ConnectionError::Kind kind) const
{
    return connection_ && connection_->kind() == kind;
}

// The retry delay counts: otherwise identical errors with different waits are unequal.
bool Error::operator==(const Error &other) const
{
    return domain_ == other.domain_ && code_ == other.code_ && description_ == other.description_
           && connection_ == other.connection_ && retryAfter_ == other.retryAfter_;
}

} // namespace velmorane
