#pragma once

#include "velmorane/Error.h"

#include <QAbstractSocket>

namespace velmorane::detail {

inline constexpr const char *socketErrorDomain = "Velmorane.Socket";

// A socket's error as an error object: domain "Velmorane.Socket", the
// QAbstractSocket error number and Qt's text.
inline Error socketError(QAbstractSocket::SocketError code, const QString &text)
{
    return Error(QString::fromLatin1(socketErrorDomain), static_cast<qint64>(code), text);
}

} // namespace velmorane::detail
