#include "remote/RemoteAddress.h"

#include <QStringList>

#include <arpa/inet.h>

namespace vazu::remote {

namespace {

bool parsesAs(int family, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    unsigned char buffer[sizeof(struct in6_addr)];
    return inet_pton(family, bytes.constData(), buffer) == 1;
}

bool isSignedInteger(const QString &text)
{
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    if (i == text.size())
        return false;
    bool fits = false;
    text.toLongLong(&fits, 10);
    for (; i < text.size(); ++i)
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return false;
    return fits;
}

} // namespace

QString parseHostPort(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return t;
    if (t.startsWith(u'[') && t.contains(u']')) {
        const qsizetype close = t.indexOf(u']');
        return t.mid(1, close - 1);
    }
    if (t.count(u':') == 1) {
        const qsizetype colon = t.indexOf(u':');
        const QString port = t.mid(colon + 1);
        if (!port.isEmpty() && isSignedInteger(port))
            return t.left(colon);
    }
    return t;
}

QString urlHost(const QString &text)
{
    const QString host = parseHostPort(text);
    if (parsesAs(AF_INET6, host))
        return QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}

bool isValidHostName(const QString &text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    for (const QString &label : text.split(u'.')) {
        if (label.isEmpty() || label.size() > 63)
            return false;
        if (label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (const QChar c : label)
            if (!c.isLetterOrNumber() && c != u'-' && c != u'_')
                return false;
    }
    return true;
}

bool isValidHost(const QString &text)
{
    return parsesAs(AF_INET, text) || parsesAs(AF_INET6, text) || isValidHostName(text);
}

} // namespace vazu::remote
