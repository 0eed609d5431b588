/*
 * Cuts brackets and port off an address text; the host that remains is not checked.
 */
#include "app/HostAddress.h"

namespace vazu {

QString parseHostPort(const QString &address)
{
    const QString text = address.trimmed();
    if (text.startsWith(QLatin1Char('[')) && text.contains(QLatin1Char(']')))
        return text.mid(1, text.indexOf(QLatin1Char(']')) - 1);
    // An unbracketed IPv6 address has several colons, so "fe80::1" stays whole, while "box:80"
    // gives "box".
    if (text.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        const QString port = text.mid(colon + 1);
        bool number = !port.isEmpty();
        for (const QChar ch : port)
            number = number && ch >= u'0' && ch <= u'9';
        if (number)
            return text.left(colon);
    }
    return text;
}

} // namespace vazu
