#include "platform/Log.h"

#include <cstdio>
#include <mutex>

namespace vazu::platform {

void log(const QString &line)
{
    static std::mutex mutex;
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    std::lock_guard lock(mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace vazu::platform
