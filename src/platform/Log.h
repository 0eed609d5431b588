#pragma once

// The program's log: plain lines on standard output, written whole and
// flushed at once, safe from any thread. No levels, no log file.
//
//     vazu::platform::log(QStringLiteral("⚠️ 加载别名失败: ") + error.description);
//
// Each line goes through Qt's logging as an info message of its subsystem's
// category: "vazu.<target>" ("vazu.stores", "vazu.execution", ...), which
// every library target names for its own files (see vazu_library), or
// "vazu" elsewhere. So QT_LOGGING_RULES can silence a subsystem
// ("vazu.stores.info=false"). The message handler prints these lines as they
// are, without any pattern, and hands every other message to the handler
// that was there before.

#include <QLoggingCategory>
#include <QString>

#ifndef VAZU_LOG_CATEGORY
#define VAZU_LOG_CATEGORY "vazu"
#endif

namespace vazu::platform {

// Writes one line as an info message of `category`.
void writeLog(const QLoggingCategory &category, const QString &line);

// Per file, so that each target's files use their own category.
namespace {

inline const QLoggingCategory &subsystemLogCategory()
{
    static const QLoggingCategory category(VAZU_LOG_CATEGORY);
    return category;
}

inline void log(const QString &line)
{
    writeLog(subsystemLogCategory(), line);
}

} // namespace

} // namespace vazu::platform
