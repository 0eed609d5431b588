#include "platform/Log.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace vazu::platform {

namespace {

QtMessageHandler previousHandler = nullptr;

bool isOurs(const char *category)
{
    return category && std::strncmp(category, "vazu", 4) == 0 && (category[4] == '\0' || category[4] == '.');
}

void printLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtInfoMsg || !isOurs(context.category)) {
        if (previousHandler)
            previousHandler(type, context, message);
        return;
    }
    static std::mutex mutex;
    QByteArray bytes = message.toUtf8();
    bytes.append('\n');
    std::lock_guard lock(mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

void writeLog(const QLoggingCategory &category, const QString &line)
{
    static const bool installed = [] {
        previousHandler = qInstallMessageHandler(printLine);
        return true;
    }();
    (void)installed;
    if (!category.isInfoEnabled())
        return;
    // The line as it is: no formatting, no spaces trimmed.
    const QMessageLogContext context(nullptr, 0, nullptr, category.categoryName());
    qt_message_output(QtInfoMsg, context, line);
}

} // namespace vazu::platform
