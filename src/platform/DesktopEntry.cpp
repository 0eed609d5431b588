#include "platform/DesktopEntry.h"

#include "platform/BuildConfig.h"

#include <QFile>

namespace vazu::platform {

QString desktopEntryFileName()
{
    return QString::fromLatin1(buildconfig::appId) + QStringLiteral(".desktop");
}

QString desktopExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = argument.isEmpty();
    for (QChar c : argument)
        quote = quote || reserved.contains(c);
    QString quoted;
    if (quote) {
        quoted += u'"';
        for (QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        quoted += u'"';
    } else {
        quoted = argument;
    }
    quoted.replace(u'%', QStringLiteral("%%"));
    // The string escapes of a value come on top of the quoting.
    QString value;
    for (QChar c : quoted) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

QByteArray desktopEntryText(const QString &execValue, const QStringList &extraLines)
{
    QFile file(QStringLiteral(":/desktop/") + desktopEntryFileName());
    QString text;
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    QStringList lines = text.split(u'\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.startsWith(QLatin1String("Exec=")))
            line = QStringLiteral("Exec=") + execValue;
    }
    // The entry is one group: extra keys go at its end.
    lines += extraLines;
    return (lines.join(u'\n') + u'\n').toUtf8();
}

} // namespace vazu::platform
