#pragma once

#include "velmorane/Error.h"

#include <avahi-common/error.h>

#include <cerrno>

namespace velmorane::detail {

inline constexpr const char *avahiErrorDomain = "Velmorane.Avahi";

// An Avahi error number as an error; Avahi's time-out is the POSIX ETIMEDOUT.
inline Error avahiError(int code)
{
    if (code == AVAHI_ERR_TIMEOUT)
        return Error::posix(ETIMEDOUT);
    return Error(QString::fromLatin1(avahiErrorDomain), code, QString::fromUtf8(avahi_strerror(code)));
}

} // namespace velmorane::detail
