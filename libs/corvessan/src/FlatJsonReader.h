#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>

#include <array>
#include <cstdint>

namespace corvessan::detail {

// A quick reader for the usual shape of a channel message: one JSON object
// with a few keys whose values are plain strings, numbers, true, false or
// null. It looks at the text in place and builds nothing until a value is
// asked for.
//
// parse() accepts only text it is sure about and whose values it reads
// exactly as QJsonDocument would: strictly valid JSON, at most maxEntries
// distinct keys of plain ASCII (no escapes), string values of printable
// ASCII with the standard escapes (a \u escape outside the surrogate range),
// numbers that fit a double. It refuses everything else (nested values, raw
// non-ASCII bytes, duplicate keys, errors of any kind); the caller then reads
// the text the general way, which gives the same values and the errors'
// wording.
class FlatJsonReader {
public:
    enum class Kind : std::uint8_t { String, Number, True, False, Null };

    struct Value {
        Kind kind = Kind::Null;
        QByteArrayView text;  // a string's contents as written, between its quotes
        bool escaped = false; // the string's contents hold backslash escapes
        double number = 0;
        bool isInteger = false; // written without fraction or exponent, within 64 bits
        std::int64_t integer = 0;
    };

    static constexpr int maxEntries = 12;

    bool parse(QByteArrayView json);

    // The value of a key, or nullptr.
    const Value *find(QLatin1StringView key) const;

    // A string value's text, escapes resolved.
    static QString toString(const Value &value);

private:
    struct Entry {
        QByteArrayView key;
        Value value;
    };

    std::array<Entry, maxEntries> entries_;
    int count_ = 0;
};

} // namespace corvessan::detail
