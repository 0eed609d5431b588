#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace vazu {

// A command's raw output, held beside the text the window shows for it (its
// escape sequences taken out, its carriage returns applied) in as little
// room as still gives it back exactly: the shown text already holds most of
// it once.
//
//     HeldOutput held;
//     held.hold(raw, styled.text);   // styled = ANSIParser::parse(raw)
//     QString again = held.text();   // == raw, always
//
// The forms, the first that fits:
// - the text itself, when it is small (CompactFrom units or fewer), or the
//   shown text when they are the same (output with nothing to take out);
// - the shown text plus what it leaves out: where each stretch of the raw
//   text that the shown text lacks goes, and each distinct stretch once
//   (coloured output: a few colours' sequences, many times over);
// - UTF-8, when it takes less room and reads back as the same text (output
//   whose carriage returns rewrote lines);
// - the text itself.
// The shown text is kept shared, not copied; it stays alive with this
// object. text() makes the raw text again on each call of the compact forms.
//
// Not thread-safe; values are copied as any Qt value.
class HeldOutput {
public:
    static constexpr qsizetype CompactFrom = 64 * 1024; // UTF-16 units

    enum class Form { text, shownPlusLeftOut, utf8 };

    void hold(const QString &raw, const QString &shown);
    void clear() { *this = HeldOutput(); }

    QString text() const;
    qsizetype size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    Form form() const { return form_; }

private:
    bool holdAsLeftOut(QStringView raw);
    qsizetype leftOutBytes() const
    {
        return qsizetype(steps_.size()) + stretches_.size() * qsizetype(sizeof(char16_t))
               + qsizetype(stretchEnds_.size() * sizeof(quint32));
    }

    Form form_ = Form::text;
    qsizetype size_ = 0;
    QString text_; // the raw text (text form) or the shown text
    QByteArray utf8_;
    // Shown plus left out: for each left-out stretch, the count of shown
    // units before it (since the one before) and the stretch's number, each
    // as a base-128 varint; the distinct stretches end to end and where
    // each ends.
    std::string steps_;
    QString stretches_;
    std::vector<quint32> stretchEnds_;
};

} // namespace vazu
