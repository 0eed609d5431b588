#pragma once

// The program's log: plain lines on standard output, written whole and
// flushed at once, safe from any thread. No levels, no log file.
//
//     vazu::platform::log(QStringLiteral("⚠️ 加载别名失败: ") + error.description);

#include <QString>

namespace vazu::platform {

void log(const QString &line);

} // namespace vazu::platform
