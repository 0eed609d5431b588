#pragma once

// YamlNode: one node of a YAML document as the record coder reads and writes
// it: nothing (null), a scalar, a sequence or a mapping whose keys keep their
// order.
//
// Building a document to write (see YamlCoder::encode):
//
//     YamlNode record = YamlNode::mapping();
//     record.insert("name", YamlNode::string(alias.name));
//     record.insert("count", YamlNode::integer(entry.count));
//     record.insert("pairedAt", YamlNode::timestamp(client.pairedAt));
//     YamlNode list = YamlNode::sequence();
//     list.append(std::move(record));
//     YamlNode root = YamlNode::mapping();
//     root.insert("aliases", std::move(list));
//
// A string node is written so that it reads back as the same string (quoted
// where YAML 1.1 would read it as another type); integer and timestamp nodes
// are written plain. Reading a document gives scalars as text; the typed
// readers of YamlCoder (requireString, requireInteger ...) interpret them.

#include <QDateTime>
#include <QString>

#include <vector>

namespace vazu {

struct YamlMember;

class YamlNode {
public:
    enum class Type { Null, Scalar, Sequence, Mapping };
    // How a scalar is written: String scalars get quotes where needed,
    // Verbatim ones (numbers, timestamps) are written as they are.
    enum class ScalarKind { String, Verbatim };

    YamlNode() = default;

    static YamlNode null();
    static YamlNode string(const QString &text);
    static YamlNode integer(qint64 value);
    static YamlNode timestamp(const QDateTime &moment);
    // A scalar read from a document: `quoted` tells a quoted or block scalar
    // ('~', "yes", |) from a plain one (~, yes).
    static YamlNode scalar(const QString &text, bool quoted);
    static YamlNode sequence();
    static YamlNode mapping();

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool isScalar() const { return type_ == Type::Scalar; }
    bool isSequence() const { return type_ == Type::Sequence; }
    bool isMapping() const { return type_ == Type::Mapping; }

    // Scalars.
    const QString &text() const { return text_; }
    bool isQuoted() const { return quoted_; }
    ScalarKind scalarKind() const { return kind_; }

    // Sequences.
    const std::vector<YamlNode> &items() const { return items_; }
    void append(YamlNode item);

    // Mappings, in document order. member() finds the first member of a key.
    const std::vector<YamlMember> &members() const { return members_; }
    const YamlNode *member(const QString &key) const;
    void insert(const QString &key, YamlNode value);

    // A short name of the node's type for error texts ("a scalar" ...).
    QString typeDescription() const;

private:
    Type type_ = Type::Null;
    ScalarKind kind_ = ScalarKind::String;
    bool quoted_ = false;
    QString text_;
    std::vector<YamlNode> items_;
    std::vector<YamlMember> members_;
};

struct YamlMember {
    QString key;
    YamlNode value;
};

// The timestamp form of the data files: UTC, "2026-12-26T10:31:05Z", with
// ".5", ".25" or ".125" for the milliseconds when there are any.
QString formatYamlTimestamp(const QDateTime &moment);

} // namespace vazu
