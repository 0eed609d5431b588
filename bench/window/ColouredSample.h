#pragma once

// The coloured output the window benchmarks feed: an SGR sequence about
// every 10 characters, lines of about 80.

#include <QByteArray>

namespace vazu::benchsupport {

// `mebibytes` MiB of such output.
inline QByteArray colouredBytes(int mebibytes)
{
    const char *sequences[] = {"\x1b[1;31m",          "\x1b[0m", "\x1b[38;5;196m", "\x1b[32m",
                               "\x1b[38;2;10;20;30m", "\x1b[4m", "\x1b[m",         "\x1b[90;47m"};
    const char *words[] = {"src/main", ".cpp: ok ", "warning: ", "12345678 ", "-rw-r--r-"};
    const qsizetype size = qsizetype(mebibytes) * 1024 * 1024;
    QByteArray out;
    out.reserve(size + 256);
    int i = 0;
    while (out.size() < size) {
        out += sequences[i % 8];
        out += words[i % 5];
        if (i % 8 == 7)
            out += '\n';
        ++i;
    }
    return out;
}

} // namespace vazu::benchsupport
