#include "stores/YamlStore.h"

#include <gtest/gtest.h>

// The shared stores (CommandHistory::shared() and the others) live until the
// process exits and write on queues of their own. The application waits for
// those writes when it quits (YamlStore::flushAll()); a test executable does
// the same once its last test ended. Otherwise a write still running while
// the exit handlers destroy Qt's globals (the calendars a timestamp is
// formatted with, first used by that write) crashes the program after every
// test passed.
namespace {

class FlushedStores : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest &) override { vazu::YamlStore::flushAll(); }
};

[[maybe_unused]] const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FlushedStores);
    return true;
}();

} // namespace
