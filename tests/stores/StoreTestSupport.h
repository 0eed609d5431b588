#pragma once

// Helpers shared by the store tests: fixture files, file contents, a clock
// the test sets, and output capture.

#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace vazu::test {

inline QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(VAZU_TEST_DATA_DIR) + u'/' + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name.toStdString();
        return {};
    }
    return file.readAll();
}

inline std::string fileText(const QString &path)
{
    auto read = platform::readWholeFile(path);
    return read ? read->toStdString() : std::string("<missing>");
}

inline void putFile(const QString &path, const QByteArray &text)
{
    ASSERT_TRUE(platform::writeFileAtomically(path, text).ok()) << path.toStdString();
}

// A clock that stands still until moved.
class FixedClock {
public:
    explicit FixedClock(QDateTime start) : now_(std::make_shared<QDateTime>(std::move(start))) {}
    std::function<QDateTime()> function() const
    {
        auto now = now_;
        auto mutex = mutex_;
        return [now, mutex] {
            std::lock_guard lock(*mutex);
            return *now;
        };
    }
    void set(const QDateTime &moment)
    {
        std::lock_guard lock(*mutex_);
        *now_ = moment;
    }
    void advance(qint64 seconds)
    {
        std::lock_guard lock(*mutex_);
        *now_ = now_->addSecs(seconds);
    }
    QDateTime now() const
    {
        std::lock_guard lock(*mutex_);
        return *now_;
    }

private:
    std::shared_ptr<QDateTime> now_;
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

inline QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace vazu::test
