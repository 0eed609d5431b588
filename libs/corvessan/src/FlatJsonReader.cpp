/*
 * Reads one flat JSON object in a single forward pass. parse drives a Scanner over the text and
 * fills entries_ up to count_; a Scanner step that matches leaves the position just after what it
 * read. Keys and string values are views into the caller's bytes, so that text must outlive their
 * use. find searches the counted entries, and toString decodes a found string.
 */
#include "FlatJsonReader.h"

#include <array>
#include <charconv>
#include <cstring>
#include <system_error>

namespace corvessan::detail {

namespace {

// The bytes a string holds as they are: printable ASCII but the quote and
// the backslash.
constexpr std::array<bool, 256> kPlainStringByte = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c)
        plain[size_t(c)] = c != '"' && c != '\\';
    return plain;
}();

class Scanner {
public:
    explicit Scanner(QByteArrayView text) : p_(text.data()), end_(text.data() + text.size()) {}

    void skipSpace()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }
    bool atEnd() const { return p_ == end_; }
    bool take(char c)
    {
        if (p_ == end_ || *p_ != c)
            return false;
        ++p_;
        return true;
    }
    bool takeWord(const char *word)
    {
        // What follows the word is not looked at: in truex, parse finds the x where it wants a
        // comma or a brace and refuses.
        const auto length = qsizetype(std::strlen(word));
        if (end_ - p_ < length || std::memcmp(p_, word, size_t(length)) != 0)
            return false;
        p_ += length;
        return true;
    }

    // After the opening quote: the contents up to the closing quote, which
    // is taken. Printable ASCII and valid escapes only.
    bool string(QByteArrayView &contents, bool &escaped)
    {
        const char *start = p_;
        escaped = false;
        while (p_ != end_) {
            // The cast matters where char is signed: byte 0xE9 would be -23 and index before the
            // table.
            while (p_ != end_ && kPlainStringByte[static_cast<unsigned char>(*p_)])
                ++p_;
            if (p_ == end_)
                break;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                contents = QByteArrayView(start, p_ - start);
                ++p_;
                return true;
            }
            if (c < 0x20 || c >= 0x7F)
                return false;
            // What is left is a backslash.
            escaped = true;
            if (!escape())
                return false;
        }
        return false;
    }

    bool number(FlatJsonReader::Value &value)
    {
        const char *start = p_;
        bool integral = true;
        take('-');
        // After a leading 0 no further digit is taken, so 01 stops at the 1 and parse refuses it,
        // as JSON requires. A lone minus fails in digits().
        if (take('0')) {
        } else if (!digits()) {
            return false;
        }
        if (take('.')) {
            integral = false;
            if (!digits())
                return false;
        }
        if (take('e') || take('E')) {
            integral = false;
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        value.kind = FlatJsonReader::Kind::Number;
        if (integral) {
            const auto parsed = std::from_chars(start, p_, value.integer);
            // An integer beyond 64 bits, such as 9223372036854775808, only leaves isInteger false;
            // the double below still gets its value.
            value.isInteger = parsed.ec == std::errc() && parsed.ptr == p_;
        }
        const auto parsed = std::from_chars(start, p_, value.number);
        // Out of range either way (1e999, 1e-999): left to the general reader.
        return parsed.ec == std::errc() && parsed.ptr == p_;
    }

private:
    bool digits()
    {
        const char *start = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
        return p_ != start;
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // At a backslash: one escape, taken.
    bool escape()
    {
        ++p_;
        if (p_ == end_)
            return false;
        const char c = *p_++;
        // strchr also finds the terminating zero of its list, so a zero byte must be ruled out
        // separately.
        if (std::strchr("\"\\/bfnrt", c) && c != 0)
            return true;
        if (c != 'u' || end_ - p_ < 4)
            return false;
        // The length check above lets the loop read four digits without testing for the end. For
        // 00e9 the unit goes 0, 0, 14, 233.
        int unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(*p_++);
            if (digit < 0)
                return false;
            unit = unit * 16 + digit;
        }
        // Surrogates escaped one by one: left to the general reader.
        return unit < 0xD800 || unit >= 0xE000;
    }

    const char *p_;
    const char *const end_;
};

} // namespace

bool FlatJsonReader::parse(QByteArrayView json)
{
    count_ = 0;
    Scanner in(json);
    in.skipSpace();
    if (!in.take('{'))
        return false;
    in.skipSpace();
    if (!in.take('}')) {
        for (;;) {
            // Tested before a key is read: twelve entries pass, and a comma after the twelfth
            // refuses the text.
            if (count_ == maxEntries)
                return false;
            Entry &entry = entries_[size_t(count_)];
            bool escapedKey = false;
            // A key with an escape is refused because find compares raw bytes. A trailing comma
            // also ends here, since no quote follows it.
            if (!in.take('"') || !in.string(entry.key, escapedKey) || escapedKey)
                return false;
            // Keeps the keys distinct, so the first match in find is the only one; twelve keys
            // cost at most 66 comparisons.
            for (int i = 0; i < count_; ++i) {
                if (entries_[size_t(i)].key == entry.key)
                    return false;
            }
            in.skipSpace();
            if (!in.take(':'))
                return false;
            in.skipSpace();
            Value &value = entry.value;
            // Entries are reused between calls. Without this reset, 1.5 read into a slot that held
            // 5 would keep isInteger true.
            value = Value();
            if (in.take('"')) {
                value.kind = Kind::String;
                if (!in.string(value.text, value.escaped))
                    return false;
            } else if (in.takeWord("true")) {
                value.kind = Kind::True;
            } else if (in.takeWord("false")) {
                value.kind = Kind::False;
            } else if (in.takeWord("null")) {
                value.kind = Kind::Null;
            } else if (!in.number(value)) {
                return false;
            }
            // Counted only once its value is complete, so find does not see a half-read entry.
            ++count_;
            in.skipSpace();
            if (in.take('}'))
                break;
            if (!in.take(','))
                return false;
            in.skipSpace();
        }
    }
    in.skipSpace();
    if (!in.atEnd()) {
        // With trailing text, as in {"a":1} x, the entries are already complete; clearing the
        // count makes find return nullptr for them.
        count_ = 0;
        return false;
    }
    return true;
}

const FlatJsonReader::Value *FlatJsonReader::find(QLatin1StringView key) const
{
    const QByteArrayView wanted(key.data(), key.size());
    for (int i = 0; i < count_; ++i) {
        if (entries_[size_t(i)].key == wanted)
            return &entries_[size_t(i)].value;
    }
    return nullptr;
}

QString FlatJsonReader::toString(const Value &value)
{
    // Without escapes the bytes are printable ASCII, which Latin-1 maps one to one.
    if (!value.escaped)
        return QString::fromLatin1(value.text.data(), value.text.size());
    QString text(value.text.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const char *p = value.text.data();
    const char *const end = p + value.text.size();
    // parse() has checked every escape.
    while (p != end) {
        const char c = *p++;
        if (c != '\\') {
            *out++ = char16_t(c);
            continue;
        }
        const char kind = *p++;
        switch (kind) {
        case 'b':
            *out++ = u'\b';
            break;
        case 'f':
            *out++ = u'\f';
            break;
        case 'n':
            *out++ = u'\n';
            break;
        case 'r':
            *out++ = u'\r';
            break;
        case 't':
            *out++ = u'\t';
            break;
        case 'u': {
            char16_t unit = 0;
            for (int i = 0; i < 4; ++i) {
                const char h = *p++;
                // Digits sort below letters in ASCII, and the or with 0x20 turns F into f, which
                // gives 15. For 0041 the unit goes 0, 0, 4, 65.
                unit = char16_t(unit * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10));
            }
            *out++ = unit;
            break;
        }
        default:
            *out++ = char16_t(kind);
            break; // " \ /
        }
    }
    text.truncate(out - reinterpret_cast<char16_t *>(text.data()));
    return text;
}

} // namespace corvessan::detail
