#include "stores/YamlCoder.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <yaml.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vazu {

using platform::Error;
using platform::makeError;
using platform::Result;

namespace {

// ---- Writing ---------------------------------------------------------------

int appendToBuffer(void *data, unsigned char *buffer, size_t size)
{
    static_cast<QByteArray *>(data)->append(reinterpret_cast<const char *>(buffer), static_cast<qsizetype>(size));
    return 1;
}

class Emitter {
public:
    Emitter()
    {
        ok_ = yaml_emitter_initialize(&emitter_) != 0;
        if (!ok_)
            return;
        yaml_emitter_set_output(&emitter_, appendToBuffer, &output_);
        yaml_emitter_set_indent(&emitter_, 2);
        yaml_emitter_set_width(&emitter_, 80);
        yaml_emitter_set_unicode(&emitter_, 0);
        yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
        yaml_emitter_set_canonical(&emitter_, 0);
    }
    ~Emitter()
    {
        if (ok_)
            yaml_emitter_delete(&emitter_);
    }

    Result<QByteArray> run(const YamlNode &root)
    {
        if (!ok_)
            return makeError(QStringLiteral("The YAML emitter could not be created."));
        yaml_event_t event;
        yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
        if (!emitEvent(event))
            return failure();
        yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
        if (!emitEvent(event))
            return failure();
        if (!node(root))
            return failure();
        yaml_document_end_event_initialize(&event, 1);
        if (!emitEvent(event))
            return failure();
        yaml_stream_end_event_initialize(&event);
        if (!emitEvent(event))
            return failure();
        if (!yaml_emitter_flush(&emitter_))
            return failure();
        return output_;
    }

private:
    bool emitEvent(yaml_event_t &event) { return yaml_emitter_emit(&emitter_, &event) != 0; }

    Error failure() const
    {
        const char *problem = emitter_.problem ? emitter_.problem : "unknown error";
        return makeError(QStringLiteral("The YAML text could not be written: %1").arg(QString::fromUtf8(problem)));
    }

    bool scalar(const QString &text, yaml_scalar_style_t style)
    {
        const QByteArray bytes = text.toUtf8();
        yaml_event_t event;
        if (!yaml_scalar_event_initialize(&event, nullptr, nullptr,
                                          reinterpret_cast<yaml_char_t *>(const_cast<char *>(bytes.constData())),
                                          static_cast<int>(bytes.size()), 1, 1, style))
            return false;
        return emitEvent(event);
    }

    bool node(const YamlNode &n)
    {
        yaml_event_t event;
        switch (n.type()) {
        case YamlNode::Type::Null:
            return scalar(QStringLiteral("null"), YAML_PLAIN_SCALAR_STYLE);
        case YamlNode::Type::Scalar:
            if (n.scalarKind() == YamlNode::ScalarKind::Verbatim)
                return scalar(n.text(), YAML_PLAIN_SCALAR_STYLE);
            // libyaml moves on to double quotes by itself where single
            // quotes cannot hold the text (non-ASCII, control characters).
            return scalar(n.text(), YamlCoder::resolvesAsNonString(n.text()) ? YAML_SINGLE_QUOTED_SCALAR_STYLE
                                                                             : YAML_PLAIN_SCALAR_STYLE);
        case YamlNode::Type::Sequence:
            if (!yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1,
                                                      n.items().empty() ? YAML_FLOW_SEQUENCE_STYLE
                                                                        : YAML_BLOCK_SEQUENCE_STYLE)
                || !emitEvent(event))
                return false;
            for (const YamlNode &item : n.items()) {
                if (!node(item))
                    return false;
            }
            yaml_sequence_end_event_initialize(&event);
            return emitEvent(event);
        case YamlNode::Type::Mapping:
            if (!yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1,
                                                     n.members().empty() ? YAML_FLOW_MAPPING_STYLE
                                                                         : YAML_BLOCK_MAPPING_STYLE)
                || !emitEvent(event))
                return false;
            for (const YamlMember &m : n.members()) {
                if (!scalar(m.key, YamlCoder::resolvesAsNonString(m.key) ? YAML_SINGLE_QUOTED_SCALAR_STYLE
                                                                         : YAML_PLAIN_SCALAR_STYLE))
                    return false;
                if (!node(m.value))
                    return false;
            }
            yaml_mapping_end_event_initialize(&event);
            return emitEvent(event);
        }
        return false;
    }

    bool ok_ = false;
    yaml_emitter_t emitter_{};
    QByteArray output_;
};

// ---- Reading ---------------------------------------------------------------

constexpr int kMaxDepth = 64;
constexpr qsizetype kMaxNodes = 1'000'000;

QString parserProblem(const yaml_parser_t &parser)
{
    QString text = QString::fromUtf8(parser.problem ? parser.problem : "unknown error");
    if (parser.context)
        text = QString::fromUtf8(parser.context) + u' ' + text;
    text +=
        QStringLiteral(" (line %1, column %2)").arg(parser.problem_mark.line + 1).arg(parser.problem_mark.column + 1);
    return QStringLiteral("The given data was not valid YAML: %1").arg(text);
}

Error composerProblem(const char *problem, const yaml_mark_t &mark)
{
    return makeError(QStringLiteral("The given data was not valid YAML: %1 (line %2, column %3)")
                         .arg(QString::fromUtf8(problem))
                         .arg(mark.line + 1)
                         .arg(mark.column + 1));
}

Error tooDeep()
{
    return makeError(QStringLiteral("The YAML document nests too deeply."));
}

Error tooLarge()
{
    return makeError(QStringLiteral("The YAML document is too large."));
}

QString scalarText(const yaml_event_t &event)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(event.data.scalar.value),
                             static_cast<qsizetype>(event.data.scalar.length));
}

// Builds the first document of the stream from libyaml's events, one event
// at a time, so that a document that nests deeper than kMaxDepth or holds
// more than kMaxNodes nodes is refused where that happens, before libyaml
// reads the rest of it.
// Aliases stand for a copy of their anchored node; a node's depth counts
// from the root (0) and includes what aliases bring in. Keys that are not
// text are never asked for: their values are dropped.
class TreeBuilder {
public:
    explicit TreeBuilder(yaml_parser_t &parser) : parser_(parser) {}

    // Nothing for a stream without a document.
    Result<std::optional<YamlNode>> run()
    {
        while (!done_) {
            yaml_event_t event;
            if (!yaml_parser_parse(&parser_, &event))
                return makeError(parserProblem(parser_));
            std::unique_ptr<yaml_event_t, void (*)(yaml_event_t *)> guard(&event, yaml_event_delete);
            auto handled = handle(event);
            if (!handled)
                return handled.error();
        }
        return std::move(root_);
    }

private:
    struct Built {
        YamlNode node;
        qsizetype count = 1; // nodes in this subtree
        int height = 1;      // levels in this subtree
    };
    struct Frame {
        Built built;
        std::string anchor;
        // Mappings: the next node is a key; the last key, when it was text.
        bool expectingKey = true;
        std::optional<QString> key;
    };
    struct Anchor {
        std::optional<Built> built; // nothing while the node is still open
        yaml_mark_t mark{};
    };

    bool keyPosition() const
    {
        return !frames_.empty() && frames_.back().built.node.isMapping() && frames_.back().expectingKey;
    }
    int depth() const { return static_cast<int>(frames_.size()); }

    Result<void> handle(const yaml_event_t &event)
    {
        switch (event.type) {
        case YAML_STREAM_END_EVENT:
            done_ = true;
            return {};
        case YAML_DOCUMENT_END_EVENT:
            // Only the first document counts; the rest of the stream is not read.
            done_ = true;
            return {};
        case YAML_SCALAR_EVENT: {
            // Text keys are not counted as nodes.
            auto opened = open(event.data.scalar.anchor, event.start_mark, !keyPosition());
            if (!opened)
                return opened;
            const bool quoted =
                event.data.scalar.style != YAML_PLAIN_SCALAR_STYLE && event.data.scalar.style != YAML_ANY_SCALAR_STYLE;
            return close(Built{YamlNode::scalar(scalarText(event), quoted)}, event.data.scalar.anchor);
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
            const bool sequence = event.type == YAML_SEQUENCE_START_EVENT;
            const yaml_char_t *anchor = sequence ? event.data.sequence_start.anchor : event.data.mapping_start.anchor;
            auto opened = open(anchor, event.start_mark, true);
            if (!opened)
                return opened;
            Frame frame;
            frame.built.node = sequence ? YamlNode::sequence() : YamlNode::mapping();
            frame.anchor = anchor ? reinterpret_cast<const char *>(anchor) : "";
            frames_.push_back(std::move(frame));
            return {};
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
            Frame frame = std::move(frames_.back());
            frames_.pop_back();
            return close(std::move(frame.built),
                         frame.anchor.empty() ? nullptr : reinterpret_cast<const yaml_char_t *>(frame.anchor.c_str()));
        }
        case YAML_ALIAS_EVENT:
            return alias(event);
        case YAML_NO_EVENT:
        case YAML_STREAM_START_EVENT:
        case YAML_DOCUMENT_START_EVENT:
            break;
        }
        return {};
    }

    // A node begins at the current depth: refused when that is too deep or
    // one node too many; its anchor is known from here on.
    Result<void> open(const yaml_char_t *anchor, const yaml_mark_t &mark, bool counted)
    {
        if (depth() > kMaxDepth)
            return tooDeep();
        if (counted && ++count_ > kMaxNodes)
            return tooLarge();
        if (anchor) {
            const std::string name(reinterpret_cast<const char *>(anchor));
            if (anchors_.count(name) > 0)
                return composerProblem("found duplicate anchor", mark);
            anchors_.emplace(name, Anchor{std::nullopt, mark});
        }
        return {};
    }

    Result<void> close(Built built, const yaml_char_t *anchor)
    {
        if (anchor)
            anchors_[reinterpret_cast<const char *>(anchor)].built = built;
        return deliver(std::move(built));
    }

    Result<void> alias(const yaml_event_t &event)
    {
        const auto found = anchors_.find(reinterpret_cast<const char *>(event.data.alias.anchor));
        if (found == anchors_.end())
            return composerProblem("found undefined alias", event.start_mark);
        // An alias inside its own anchored node would nest without end.
        if (!found->second.built)
            return tooDeep();
        const Built &target = *found->second.built;
        if (keyPosition()) {
            Frame &parent = frames_.back();
            parent.key = target.node.isScalar() ? std::optional<QString>(target.node.text()) : std::nullopt;
            parent.expectingKey = false;
            return {};
        }
        if (depth() + target.height - 1 > kMaxDepth)
            return tooDeep();
        count_ += target.count;
        if (count_ > kMaxNodes)
            return tooLarge();
        return deliver(target);
    }

    // A finished node goes to its parent (or becomes the root).
    Result<void> deliver(Built built)
    {
        if (frames_.empty()) {
            root_ = std::move(built.node);
            return {};
        }
        Frame &parent = frames_.back();
        if (keyPosition()) {
            // Keys that are not text are built (and bounded) but never kept.
            parent.key = built.node.isScalar() ? std::optional<QString>(built.node.text()) : std::nullopt;
            parent.expectingKey = false;
            return {};
        }
        parent.built.count += built.count;
        parent.built.height = std::max(parent.built.height, built.height + 1);
        if (parent.built.node.isSequence()) {
            parent.built.node.append(std::move(built.node));
        } else {
            if (parent.key)
                parent.built.node.insert(*parent.key, std::move(built.node));
            parent.key.reset();
            parent.expectingKey = true;
        }
        return {};
    }

    yaml_parser_t &parser_;
    std::vector<Frame> frames_;
    std::map<std::string, Anchor> anchors_;
    std::optional<YamlNode> root_;
    qsizetype count_ = 0;
    bool done_ = false;
};

bool matchesAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (text == QLatin1String(word))
            return true;
    }
    return false;
}

QString location(const QString &key, const QString &where)
{
    return where.isEmpty() ? QStringLiteral("\"%1\"").arg(key) : QStringLiteral("\"%1\" in %2").arg(key, where);
}

Error typeMismatch(const QString &expected, const YamlNode &found, const QString &key, const QString &where)
{
    QString what = found.typeDescription();
    if (found.isScalar())
        what = QStringLiteral("\"%1\"").arg(found.text());
    return makeError(QStringLiteral("Expected %1 for key %2 but found %3.").arg(expected, location(key, where), what));
}

} // namespace

Result<QByteArray> YamlCoder::encode(const YamlNode &root)
{
    Emitter emitter;
    return emitter.run(root);
}

Result<YamlNode> YamlCoder::decode(const QByteArray &utf8)
{
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser))
        return makeError(QStringLiteral("The YAML parser could not be created."));
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(utf8.constData()),
                                 static_cast<size_t>(utf8.size()));
    yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
    std::unique_ptr<yaml_parser_t, void (*)(yaml_parser_t *)> guard(&parser, yaml_parser_delete);
    auto built = TreeBuilder(parser).run();
    if (!built)
        return built.error();
    if (!*built)
        return makeError(QStringLiteral("The given data was not valid YAML: the document is empty."));
    YamlNode &root = **built;
    if (!root.isMapping())
        return makeError(
            QStringLiteral("Expected a mapping at the root of the document but found %1.").arg(root.typeDescription()));
    return std::move(root);
}

bool YamlCoder::resolvesAsNonString(const QString &text)
{
    if (text.isEmpty())
        return true;
    // Null, Boolean, merge and value keys of YAML 1.1.
    if (matchesAny(text, {"~",  "null", "Null", "NULL", "y",    "Y",    "yes",  "Yes",   "YES",   "n",
                          "N",  "no",   "No",   "NO",   "true", "True", "TRUE", "false", "False", "FALSE",
                          "on", "On",   "ON",   "off",  "Off",  "OFF",  "<<",   "="}))
        return true;
    const QChar first = text.front();
    if (!(first.isDigit() || first == u'-' || first == u'+' || first == u'.'))
        return false;
    static const QRegularExpression patterns(
        QStringLiteral("\\A(?:"
                       // Integers: binary, octal (1.1 and 1.2), decimal, hexadecimal, sexagesimal.
                       "[-+]?0b[0-1_]+"
                       "|[-+]?0[0-7_]+"
                       "|[-+]?0o[0-7]+"
                       "|[-+]?(?:0|[1-9][0-9_]*)"
                       "|[-+]?0x[0-9a-fA-F_]+"
                       "|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+"
                       // Floats: 1.1 and 1.2 forms, sexagesimal, infinities and NaN.
                       "|[-+]?(?:[0-9][0-9_]*)?\\.[0-9.]*(?:[eE][-+]?[0-9]+)?"
                       "|[-+]?[0-9][0-9_]*(?:\\.[0-9_]*)?[eE][-+]?[0-9]+"
                       "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\\.[0-9_]*"
                       "|[-+]?\\.(?:inf|Inf|INF)"
                       "|\\.(?:nan|NaN|NAN)"
                       // Timestamps.
                       "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}"
                       "(?:(?:[Tt]|[ \\t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(?:\\.[0-9]*)?"
                       "(?:[ \\t]*(?:Z|[-+][0-9]{1,2}(?::?[0-9]{2})?))?)?"
                       ")\\z"));
    return patterns.match(text).hasMatch();
}

std::optional<qint64> YamlCoder::parseInteger(const QString &raw)
{
    QString text = raw;
    text.remove(u'_');
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (text.front() == u'-' || text.front() == u'+') {
        negative = text.front() == u'-';
        text.remove(0, 1);
    }
    if (text.isEmpty())
        return std::nullopt;
    int base = 10;
    if (text.startsWith(QLatin1String("0x"))) {
        base = 16;
        text.remove(0, 2);
    } else if (text.startsWith(QLatin1String("0b"))) {
        base = 2;
        text.remove(0, 2);
    } else if (text.startsWith(QLatin1String("0o"))) {
        base = 8;
        text.remove(0, 2);
    } else if (text.size() > 1 && text.front() == u'0') {
        base = 8;
        text.remove(0, 1);
    }
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text) {
        const int digit = c.isDigit() ? c.digitValue()
                          : (base == 16 && c.toLower() >= u'a' && c.toLower() <= u'f')
                              ? c.toLower().unicode() - 'a' + 10
                              : -1;
        if (digit < 0 || digit >= base || c.unicode() > 127)
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong magnitude = text.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    if (negative) {
        if (magnitude > static_cast<qulonglong>(LLONG_MAX) + 1)
            return std::nullopt;
        return magnitude == static_cast<qulonglong>(LLONG_MAX) + 1 ? LLONG_MIN : -static_cast<qint64>(magnitude);
    }
    if (magnitude > static_cast<qulonglong>(LLONG_MAX))
        return std::nullopt;
    return static_cast<qint64>(magnitude);
}

std::optional<QDateTime> YamlCoder::parseTimestamp(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})"
                       "(?:(?:[Tt]|[ \\t]+)([0-9]{1,2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]*))?"
                       "(?:[ \\t]*(Z|([-+])([0-9]{1,2})(?::?([0-9]{2}))?))?)?\\z"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    if (!m.hasCaptured(4))
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    const QTime time(hour, minute, second);
    if (!time.isValid())
        return std::nullopt;
    // The fraction, rounded to whole milliseconds (999.5 carries over).
    qint64 ms = 0;
    const QString fraction = m.captured(7);
    if (!fraction.isEmpty()) {
        const QString padded = (fraction + QStringLiteral("0000")).left(4);
        ms = (padded.toLongLong() + 5) / 10;
    }
    QDateTime moment(date, time, Qt::UTC);
    moment = moment.addMSecs(ms);
    if (m.hasCaptured(9)) {
        const int sign = m.captured(9) == u"-" ? -1 : 1;
        const int offsetHours = m.captured(10).toInt();
        const int offsetMinutes = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        moment = moment.addSecs(-sign * (offsetHours * 3600 + offsetMinutes * 60));
    }
    return moment;
}

Result<const YamlNode *> YamlCoder::requireMember(const YamlNode &record, const QString &key, const QString &where)
{
    if (!record.isMapping())
        return makeError(
            QStringLiteral("Expected a mapping%1 but found %2.")
                .arg(where.isEmpty() ? QString() : QStringLiteral(" at %1").arg(where), record.typeDescription()));
    const YamlNode *value = record.member(key);
    if (!value)
        return makeError(QStringLiteral("No value associated with key %1.").arg(location(key, where)));
    return value;
}

Result<QString> YamlCoder::requireString(const YamlNode &record, const QString &key, const QString &where)
{
    auto value = requireMember(record, key, where);
    if (!value)
        return value.error();
    const YamlNode *node = *value;
    if (node->isScalar())
        return node->text();
    return typeMismatch(QStringLiteral("a string"), *node, key, where);
}

Result<qint64> YamlCoder::requireInteger(const YamlNode &record, const QString &key, const QString &where)
{
    auto value = requireMember(record, key, where);
    if (!value)
        return value.error();
    const YamlNode *node = *value;
    if (node->isScalar()) {
        if (auto number = parseInteger(node->text()))
            return *number;
    }
    return typeMismatch(QStringLiteral("an integer"), *node, key, where);
}

Result<QDateTime> YamlCoder::requireTimestamp(const YamlNode &record, const QString &key, const QString &where)
{
    auto value = requireMember(record, key, where);
    if (!value)
        return value.error();
    const YamlNode *node = *value;
    if (node->isScalar()) {
        if (auto moment = parseTimestamp(node->text()))
            return *moment;
    }
    return typeMismatch(QStringLiteral("a timestamp"), *node, key, where);
}

Result<const std::vector<YamlNode> *> YamlCoder::requireSequence(const YamlNode &record, const QString &key,
                                                                 const QString &where)
{
    auto value = requireMember(record, key, where);
    if (!value)
        return value.error();
    const YamlNode *node = *value;
    if (node->isSequence())
        return &node->items();
    return typeMismatch(QStringLiteral("a sequence"), *node, key, where);
}

Result<QStringList> YamlCoder::requireStringList(const YamlNode &record, const QString &key, const QString &where)
{
    auto items = requireSequence(record, key, where);
    if (!items)
        return items.error();
    QStringList out;
    out.reserve(static_cast<qsizetype>((*items)->size()));
    qsizetype index = 0;
    for (const YamlNode &item : **items) {
        if (!item.isScalar())
            return typeMismatch(QStringLiteral("a string"), item, QStringLiteral("%1[%2]").arg(key).arg(index), where);
        out.append(item.text());
        ++index;
    }
    return out;
}

} // namespace vazu
