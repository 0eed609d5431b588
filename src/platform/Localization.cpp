#include "platform/Localization.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace vazu::platform {

namespace {

QHash<QString, QString> loadTables()
{
    QHash<QString, QString> table;
    const QDir folder(QStringLiteral(":/i18n/en"));
    const QStringList files = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isString() && !table.contains(it.key()))
                table.insert(it.key(), it.value().toString());
        }
    }
    return table;
}

const QHash<QString, QString> &tables()
{
    static const QHash<QString, QString> table = loadTables();
    return table;
}

} // namespace

QString localized(const QString &key)
{
    const auto &table = tables();
    const auto it = table.constFind(key);
    return it == table.constEnd() ? key : it.value();
}

QString formatString(const QString &format, const QStringList &arguments)
{
    QString out;
    out.reserve(format.size() + 16);
    qsizetype next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != u'%' || i + 1 >= n) {
            out += c;
            continue;
        }
        if (format.at(i + 1) == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // Optional position "N$".
        qsizetype j = i + 1;
        qsizetype position = -1;
        qsizetype digitsEnd = j;
        while (digitsEnd < n && format.at(digitsEnd).isDigit())
            ++digitsEnd;
        if (digitsEnd > j && digitsEnd < n && format.at(digitsEnd) == u'$') {
            position = format.mid(j, digitsEnd - j).toLongLong() - 1;
            j = digitsEnd + 1;
        }
        // Length modifiers, then the conversion.
        qsizetype k = j;
        while (k < n && (format.at(k) == u'l' || format.at(k) == u'h' || format.at(k) == u'q' || format.at(k) == u'z'))
            ++k;
        if (k >= n) {
            out += c;
            continue;
        }
        const QChar conversion = format.at(k);
        const bool known = conversion == u'@' || conversion == u'd' || conversion == u'i' || conversion == u'u';
        if (!known) {
            out += c;
            continue;
        }
        const qsizetype index = position >= 0 ? position : next++;
        if (index < 0 || index >= arguments.size()) {
            out += format.mid(i, k - i + 1);
        } else {
            out += arguments.at(index);
        }
        i = k;
    }
    return out;
}

} // namespace vazu::platform
