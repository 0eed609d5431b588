/*
 * Reads an RSS feed into a list of items and ranks them by version. parseAppcast() walks the XML
 * with a forward-only reader and hands the item elements to readItem(), which must consume them up
 * to their end tag so that the outer loops stay in step. newestItem() ranks through
 * compareVersions(), which sees only the numbers that versionNumbers() finds.
 */
#include "platform/Appcast.h"

#include <QXmlStreamReader>

#include <algorithm>

namespace vazu::platform {

namespace {

// A run of digits becomes one number and any other character only separates. Text without digits
// gives an empty list, which compares equal to "0".
QList<qulonglong> versionNumbers(const QString &text)
{
    QList<qulonglong> numbers;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!text.at(i).isDigit()) {
            ++i;
            continue;
        }
        qulonglong value = 0;
        while (i < text.size() && text.at(i).isDigit()) {
            const qulonglong digit = static_cast<qulonglong>(text.at(i).digitValue());
            // Sticks at the largest 64-bit value instead of wrapping round to a small one:
            // 1844674407370955161 followed by 5 still fits exactly, followed by 6 it saturates,
            // and further digits leave it there.
            value = value > (~0ULL - digit) / 10 ? ~0ULL : value * 10 + digit;
            ++i;
        }
        numbers.append(value);
    }
    return numbers;
}

QUrl urlFrom(const QString &text)
{
    // In strict mode a malformed address gives an invalid QUrl instead of a corrected one.
    return QUrl(text.trimmed(), QUrl::StrictMode);
}

void readItem(QXmlStreamReader &xml, QList<AppcastItem> &items)
{
    AppcastItem item;
    // Ends at the item's own end tag, provided every branch has consumed its child element
    // completely.
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (name == u"title") {
            item.title = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (name == u"link") {
            item.link = urlFrom(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        } else if (name == u"version") {
            item.version = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (name == u"shortVersionString") {
            item.shortVersion = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (name == u"releaseNotesLink") {
            item.releaseNotesLink = urlFrom(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        } else if (name == u"enclosure") {
            for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                const QStringView key = attribute.name();
                const QString value = attribute.value().toString().trimmed();
                if (key == u"url") {
                    item.enclosureUrl = urlFrom(value);
                } else if (key == u"length") {
                    bool ok = false;
                    const qint64 length = value.toLongLong(&ok);
                    // Text that is no number, or a negative one, counts as not given.
                    item.enclosureLength = ok && length >= 0 ? length : -1;
                } else if (key == u"edSignature") {
                    item.edSignature = value.toLatin1();
                } else if (key == u"version" && item.version.isEmpty()) {
                    // An element takes precedence in either order: the attribute fills only an
                    // empty field, and an element that comes later overwrites it.
                    item.version = value;
                } else if (key == u"shortVersionString" && item.shortVersion.isEmpty()) {
                    item.shortVersion = value;
                }
            }
            // Reading attributes does not move the reader. Without this skip the next
            // readNextStartElement() would meet the enclosure's end tag, return false and end the
            // item early.
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    if (!item.version.isEmpty())
        items.append(item);
}

} // namespace

Result<QList<AppcastItem>> parseAppcast(const QByteArray &feed)
{
    if (feed.trimmed().isEmpty())
        return makeError(QStringLiteral("The update feed is empty"));
    QXmlStreamReader xml(feed);
    QList<AppcastItem> items;
    if (!xml.readNextStartElement()) {
        return makeError(QStringLiteral("The update feed is not well-formed XML: %1 (line %2)")
                             .arg(xml.errorString())
                             .arg(xml.lineNumber()));
    }
    if (xml.name() != u"rss")
        return makeError(
            QStringLiteral("The update feed is not an RSS feed (its root is <%1>)").arg(xml.name().toString()));
    while (xml.readNextStartElement()) {
        if (xml.name() != u"channel") {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() == u"item")
                readItem(xml, items);
            else
                xml.skipCurrentElement();
        }
    }
    // Read to the end, so that a break after the last item is found too.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    // One break anywhere discards the items already gathered; a well-formed feed without items
    // gives an empty list, not an error.
    if (xml.hasError())
        return makeError(QStringLiteral("The update feed is not well-formed XML: %1 (line %2)")
                             .arg(xml.errorString())
                             .arg(xml.lineNumber()));
    return items;
}

// The reference points into `items`, so the list must outlive it.
const AppcastItem &newestItem(const QList<AppcastItem> &items)
{
    qsizetype best = 0;
    for (qsizetype i = 1; i < items.size(); ++i) {
        if (compareVersions(items[i].version, items[best].version) > 0)
            best = i;
    }
    return items[best];
}

int compareVersions(const QString &left, const QString &right)
{
    const QList<qulonglong> a = versionNumbers(left);
    const QList<qulonglong> b = versionNumbers(right);
    const qsizetype count = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < count; ++i) {
        // The shorter version is padded with zeros: "1.4" against "1.4.1" ties twice, then
        // compares 0 with 1 and gives -1.
        const qulonglong x = i < a.size() ? a[i] : 0;
        const qulonglong y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace vazu::platform
