#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <cstdint>

namespace corvessan::detail {

// Writes one flat JSON object straight into a byte buffer, without building
// a QJsonObject first. The text is the one QJsonDocument's compact form
// gives for the same object, byte for byte: the caller writes the keys in
// the order QJsonObject keeps them (sorted), strings are escaped the way Qt
// escapes them (", \, \b, \f, \n, \r, \t, other control characters as
// \u00xx, a lone surrogate as \uxxxx, everything else as UTF-8) and numbers
// are formatted the way Qt formats them.
//
//     JsonObjectWriter json(buffer); // clears buffer, keeps its storage
//     json.string("id", id);
//     json.string("type", u"cancel");
//     json.finish();
class JsonObjectWriter {
public:
    explicit JsonObjectWriter(QByteArray &out);

    // key is a plain ASCII name that needs no escaping.
    void string(const char *key, QStringView value);
    void base64(const char *key, QByteArrayView bytes);
    void integer(const char *key, std::int64_t value);
    // value is finite (the caller refuses the others). A whole number goes
    // as an integer, as Qt writes it.
    void number(const char *key, double value);
    void finish();

private:
    void key(const char *name);

    QByteArray &out_;
    bool first_ = true;
};

} // namespace corvessan::detail
