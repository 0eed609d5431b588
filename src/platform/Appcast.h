#pragma once

// Appcast: the RSS update feed the updater reads, and the numeric comparison
// of versions.
//
//     Result<QList<AppcastItem>> items = parseAppcast(body);
//     if (items && !items->isEmpty()) {
//         const AppcastItem &newest = newestItem(*items);
//         if (compareVersions(newest.version, "1.4.0") > 0) ...
//     }
//
// Each <item> of the feed's <channel> gives a title, a link, a version (the
// build version, compared) and a short version (shown), a release notes link
// and an <enclosure> with url, length and the EdDSA (Ed25519) signature of
// the file. Elements and attributes are matched by their local name, so the
// feed's namespace prefix does not matter; the version and short version may
// be elements of the item or attributes of its enclosure. An item with no
// version is left out. A feed that is not well-formed XML or has no <rss>
// root is an error that says where it broke.
//
// compareVersions() compares the numbers in two version texts one by one
// ("1.10" > "1.9", "2.0" == "2", "1.2b3" reads as 1.2.3); it returns -1, 0
// or 1. Pure functions, any thread.

#include "platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace vazu::platform {

struct AppcastItem {
    QString title;
    QUrl link;
    QString version;
    QString shortVersion;
    QUrl releaseNotesLink;
    QUrl enclosureUrl;
    qint64 enclosureLength = -1; // -1: not given
    QByteArray edSignature;      // base64, as written in the feed

    // The short version, or the version when there is no short one.
    QString displayVersion() const { return shortVersion.isEmpty() ? version : shortVersion; }
};

Result<QList<AppcastItem>> parseAppcast(const QByteArray &feed);

// The item with the highest version (the first of equals); `items` must not
// be empty.
const AppcastItem &newestItem(const QList<AppcastItem> &items);

int compareVersions(const QString &left, const QString &right);

} // namespace vazu::platform
