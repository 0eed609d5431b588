#include "platform/Log.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

std::string captured(const std::function<void()> &write)
{
    testing::internal::CaptureStdout();
    write();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(LogTest, LinesAreWrittenAsTheyAreAndEachSubsystemCanBeSilenced)
{
    // Spaces at either end, a tab and non-ASCII text stay as they were.
    const QString line = QStringLiteral("  ⚠️ 加载别名失败:\tnone  ");
    EXPECT_EQ(captured([&] { vazu::platform::log(line); }), line.toStdString() + "\n");

    // Qt's own messages do not reach standard output.
    EXPECT_EQ(captured([] { qWarning("a warning of Qt's"); }), "");

    const QLoggingCategory stores("vazu.stores");
    QLoggingCategory::setFilterRules(QStringLiteral("vazu.stores.info=false"));
    EXPECT_EQ(captured([&] { vazu::platform::writeLog(stores, QStringLiteral("hidden")); }), "");
    EXPECT_EQ(captured([] { vazu::platform::log(QStringLiteral("shown")); }), "shown\n");
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(captured([&] { vazu::platform::writeLog(stores, QStringLiteral("back")); }), "back\n");
}
