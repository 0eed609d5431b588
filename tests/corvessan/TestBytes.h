#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// Hex helpers for the protocol tests, and printing of Qt byte arrays in
// assertion messages.
inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

inline QByteArray repeated(char byte, int count)
{
    return QByteArray(count, byte);
}

QT_BEGIN_NAMESPACE
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << "hex:" << bytes.toHex().constData();
}
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
