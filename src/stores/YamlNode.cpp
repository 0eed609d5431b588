/*
 * Builds the value tree that passes between the stores and the record coder. Each factory sets a
 * type tag and fills only the storage that goes with it, so callers check the type before using
 * text, items or members. append() and insert() do not look at the tag: call them on a sequence
 * and a mapping respectively.
 */
#include "stores/YamlNode.h"

#include <QTimeZone>

namespace vazu {

YamlNode YamlNode::null()
{
    return YamlNode();
}

YamlNode YamlNode::string(const QString &text)
{
    YamlNode node;
    node.type_ = Type::Scalar;
    node.kind_ = ScalarKind::String;
    node.text_ = text;
    return node;
}

YamlNode YamlNode::integer(qint64 value)
{
    YamlNode node;
    node.type_ = Type::Scalar;
    node.kind_ = ScalarKind::Verbatim;
    node.text_ = QString::number(value);
    return node;
}

YamlNode YamlNode::timestamp(const QDateTime &moment)
{
    YamlNode node;
    node.type_ = Type::Scalar;
    node.kind_ = ScalarKind::Verbatim;
    node.text_ = formatYamlTimestamp(moment);
    return node;
}

// A plain 8000 also gets the String kind; only quoted_ being false records that it was plain.
YamlNode YamlNode::scalar(const QString &text, bool quoted)
{
    YamlNode node;
    node.type_ = Type::Scalar;
    node.kind_ = ScalarKind::String;
    node.quoted_ = quoted;
    node.text_ = text;
    return node;
}

YamlNode YamlNode::sequence()
{
    YamlNode node;
    node.type_ = Type::Sequence;
    return node;
}

YamlNode YamlNode::mapping()
{
    YamlNode node;
    node.type_ = Type::Mapping;
    return node;
}

void YamlNode::append(YamlNode item)
{
    items_.push_back(std::move(item));
}

// The pointer refers into members_, so a later insert() on this node can invalidate it.
const YamlNode *YamlNode::member(const QString &key) const
{
    for (const YamlMember &m : members_) {
        if (m.key == key)
            return &m.value;
    }
    return nullptr;
}

// A repeated key is added, not replaced, and member() keeps returning the earlier value.
void YamlNode::insert(const QString &key, YamlNode value)
{
    members_.push_back(YamlMember{key, std::move(value)});
}

QString YamlNode::typeDescription() const
{
    switch (type_) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Scalar:
        return QStringLiteral("a scalar");
    case Type::Sequence:
        return QStringLiteral("a sequence");
    case Type::Mapping:
        return QStringLiteral("a mapping");
    }
    return {};
}

QString formatYamlTimestamp(const QDateTime &moment)
{
    const QDateTime utc = moment.toUTC();
    QString text = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const int ms = utc.time().msec();
    if (ms != 0) {
        // Padding to three digits keeps the place value: 50 ms gives "050", then ".05". Trimming
        // stops because a nonzero ms has a nonzero digit.
        QString fraction = QStringLiteral("%1").arg(ms, 3, 10, QLatin1Char('0'));
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
        text += u'.' + fraction;
    }
    text += u'Z';
    return text;
}

} // namespace vazu
