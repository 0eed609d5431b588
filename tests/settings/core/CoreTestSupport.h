#pragma once

// Helpers of the settings core tests: readable Qt strings in failures and a
// fresh folder per test.

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace vazu::test {

inline std::string show(const std::optional<QString> &text)
{
    return text ? '"' + text->toStdString() + '"' : std::string("none");
}

} // namespace vazu::test
