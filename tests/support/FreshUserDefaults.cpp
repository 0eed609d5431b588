#include "platform/UserDefaults.h"

#include <QSettings>
#include <QStringList>
#include <gtest/gtest.h>

// Every test of an executable built with this file starts from empty user
// defaults, as it does when ctest runs it in a process of its own: run as one
// process, what one test stored (a hot key, the time of the last update
// check) would change what the next one reads. The shared instance lives as
// long as the process; this empties it before each test.
namespace {

class FreshUserDefaults : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override
    {
        auto &defaults = vazu::platform::UserDefaults::standard();
        // Every write is synced at once, so the file lists every key; only
        // read here, every removal goes through the shared instance.
        const QStringList keys = QSettings(defaults.fileName(), QSettings::IniFormat).allKeys();
        for (const QString &key : keys)
            defaults.remove(key);
    }
};

[[maybe_unused]] const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FreshUserDefaults);
    return true;
}();

} // namespace
