#pragma once

// YamlRecordFields<Record>: one table per record type that both reads and
// writes the record in a data file: the list's key under the root and, in
// file order, each field's key and the member it fills. The member's type
// is the field's kind: a QString is a string, a qint64 an integer, a
// QDateTime a timestamp.
//
//     constexpr auto hostFields = yamlRecordFields<RemoteHost>(u"hosts", {
//         {u"name", &RemoteHost::name},
//         {u"host", &RemoteHost::host},
//         {u"port", &RemoteHost::port},
//     });
//     Result<QList<RemoteHost>> hosts = hostFields.decodeList(root);
//     Result<QByteArray> text = YamlCoder::encode(hostFields.encodeList(hosts));
//
// A table is constant data (keys are string literals), so it is there
// before any store and after the last: a store's write queue may still
// encode a last save while the program's statics are torn down.
//
// Reading: the list is required (YamlCoder::requireSequence), and so is
// every field of every item, checked in table order; the first one missing
// or of the wrong kind fails the whole list with YamlCoder's description
// of it, where the item is named "<list>[<index>]" ("hosts[2]"). Keys the
// table does not name are not asked for (a store reads its optional ones
// from the item itself, see decodeList's `take`). Writing: each record is a
// mapping of the table's fields in table order; `extra` may add members
// after them.

#include "platform/Result.h"
#include "stores/YamlCoder.h"
#include "stores/YamlNode.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vazu {

// One field of a record: its key in the file and the member it fills.
template <typename Record>
struct YamlField {
    QStringView key;
    std::variant<QString Record::*, qint64 Record::*, QDateTime Record::*> member;
};

template <typename Record, std::size_t Count>
class YamlRecordFields {
public:
    constexpr YamlRecordFields(QStringView listKey, const std::array<YamlField<Record>, Count> &fields)
        : listKey_(listKey), fields_(fields)
    {
    }

    QString listKey() const { return text(listKey_); }

    // One item of the list; `where` names it for the error text.
    platform::Result<Record> decode(const YamlNode &item, const QString &where) const
    {
        Record record{};
        for (const YamlField<Record> &field : fields_) {
            auto read = std::visit([&](auto member) { return readInto(record, member, item, text(field.key), where); },
                                   field.member);
            if (!read)
                return read.error();
        }
        return record;
    }

    YamlNode encode(const Record &record) const
    {
        YamlNode mapping = YamlNode::mapping();
        for (const YamlField<Record> &field : fields_)
            std::visit([&](auto member) { mapping.insert(text(field.key), nodeOf(record.*member)); }, field.member);
        return mapping;
    }

    // Every item of the list under the root, in order, each handed to `take`
    // with the item it was read from.
    platform::Result<void> decodeList(const YamlNode &root,
                                      const std::function<void(const YamlNode &item, Record &&record)> &take) const
    {
        const QString key = listKey();
        auto items = YamlCoder::requireSequence(root, key, {});
        if (!items)
            return items.error();
        for (std::size_t i = 0; i < (*items)->size(); ++i) {
            const YamlNode &item = (**items)[i];
            auto record = decode(item, key + QStringLiteral("[%1]").arg(i));
            if (!record)
                return record.error();
            take(item, std::move(record).value());
        }
        return {};
    }

    platform::Result<QList<Record>> decodeList(const YamlNode &root) const
    {
        QList<Record> records;
        auto read = decodeList(root, [&](const YamlNode &, Record &&record) { records.append(std::move(record)); });
        if (!read)
            return read.error();
        return records;
    }

    // A root mapping holding the list of `records`; `extra` may add members
    // to each record's mapping after the table's fields.
    template <typename Records>
    YamlNode encodeList(const Records &records,
                        const std::function<void(const Record &record, YamlNode &mapping)> &extra = {}) const
    {
        YamlNode list = YamlNode::sequence();
        for (const Record &record : records) {
            YamlNode mapping = encode(record);
            if (extra)
                extra(record, mapping);
            list.append(std::move(mapping));
        }
        YamlNode root = YamlNode::mapping();
        root.insert(listKey(), std::move(list));
        return root;
    }

private:
    // A key as a QString over the literal itself, without a copy.
    static QString text(QStringView key) { return QString::fromRawData(key.data(), key.size()); }

    template <typename Value>
    static platform::Result<void> readInto(Record &record, Value Record::*member, const YamlNode &item,
                                           const QString &key, const QString &where)
    {
        auto value = [&] {
            if constexpr (std::is_same_v<Value, QString>)
                return YamlCoder::requireString(item, key, where);
            else if constexpr (std::is_same_v<Value, qint64>)
                return YamlCoder::requireInteger(item, key, where);
            else
                return YamlCoder::requireTimestamp(item, key, where);
        }();
        if (!value)
            return value.error();
        record.*member = std::move(value).value();
        return {};
    }

    static YamlNode nodeOf(const QString &value) { return YamlNode::string(value); }
    static YamlNode nodeOf(qint64 value) { return YamlNode::integer(value); }
    static YamlNode nodeOf(const QDateTime &value) { return YamlNode::timestamp(value); }

    QStringView listKey_;
    std::array<YamlField<Record>, Count> fields_;
};

// The table of `Record`, its field count taken from the list.
template <typename Record, std::size_t Count>
constexpr YamlRecordFields<Record, Count> yamlRecordFields(QStringView listKey,
                                                           const YamlField<Record> (&fields)[Count])
{
    return YamlRecordFields<Record, Count>(listKey, std::to_array(fields));
}

} // namespace vazu
