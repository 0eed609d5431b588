#pragma once

// YamlCoder: the YAML record coder of the data files, on libyaml.
//
// Writing: build a YamlNode tree (records are mappings with their keys in
// field order) and encode it:
//
//     Result<QByteArray> text = YamlCoder::encode(root);
//
// The output has an indent of 2, block mappings and sequences, list items at
// the start of the line under their key ("- "), an empty list as "[]", no
// document markers, lines of at most about 80 columns, line feeds, ASCII
// only. A string that YAML 1.1 would read back as another type ("", "~",
// "yes", "on", "8000", "0x1F", "1:20", ".inf", "2024-01-01" ...) is written
// in single quotes; non-ASCII text and control characters come out
// double-quoted with escapes; text with line breaks comes out quoted. So
// every string reads back as the same string.
//
// Reading:
//
//     Result<YamlNode> doc = YamlCoder::decode(bytes);  // root must be a mapping
//     auto list = YamlCoder::requireSequence(*doc, "aliases", {});
//     for (item : list) {
//         auto name = YamlCoder::requireString(item, "name", "aliases[0]");
//         ...
//     }
//
// decode() fails for text that is not UTF-8, is not YAML, holds no document
// or whose root is not a mapping, and for a document that nests deeper than
// 64 levels or holds more than a million nodes (aliases count with what
// they stand for). Both limits apply while the text is parsed, so such a
// document is refused at the point where it passes them: the time spent
// never depends on what follows. Only the first document of a stream is
// read. The require* readers fail with a
// description naming the key and where it was looked for; keys a record
// does not know are simply not asked for. A string field takes any scalar
// (a plain 8000 reads as "8000"); an integer field takes YAML 1.1 integers;
// a timestamp field takes the YAML 1.1 timestamp forms (a date alone is
// midnight UTC, no zone means UTC).

#include "platform/Result.h"
#include "stores/YamlNode.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

namespace vazu {

class YamlCoder {
public:
    static platform::Result<QByteArray> encode(const YamlNode &root);
    static platform::Result<YamlNode> decode(const QByteArray &utf8);

    // True when `text` written as a plain scalar would read back as
    // something other than this string under YAML 1.1 (or 1.2) rules.
    static bool resolvesAsNonString(const QString &text);

    // Typed readers of a record's member. `where` names the record for the
    // error text ("entries[3]"); empty for the root.
    static platform::Result<const YamlNode *> requireMember(const YamlNode &record, const QString &key,
                                                            const QString &where);
    static platform::Result<QString> requireString(const YamlNode &record, const QString &key, const QString &where);
    static platform::Result<qint64> requireInteger(const YamlNode &record, const QString &key, const QString &where);
    static platform::Result<QDateTime> requireTimestamp(const YamlNode &record, const QString &key,
                                                        const QString &where);
    static platform::Result<const std::vector<YamlNode> *> requireSequence(const YamlNode &record, const QString &key,
                                                                           const QString &where);
    static platform::Result<QStringList> requireStringList(const YamlNode &record, const QString &key,
                                                           const QString &where);

    // Scalar interpretations, for callers that walk nodes themselves.
    static std::optional<qint64> parseInteger(const QString &text);
    static std::optional<QDateTime> parseTimestamp(const QString &text);
};

} // namespace vazu
