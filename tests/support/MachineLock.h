#pragma once

// A lock that every test process on this machine takes by the same name,
// whichever build folder it runs from: for what ctest's RESOURCE_LOCK cannot
// keep apart, such as two suites run at once that both need a fixed port.
// The constructor waits until the lock is free; the destructor (or the
// process ending) releases it. An flock on /tmp/vazu-test-NAME.lock.

#include <QString>

namespace vazu::test {

class MachineLock {
public:
    explicit MachineLock(const QString &name);
    ~MachineLock();
    MachineLock(const MachineLock &) = delete;
    MachineLock &operator=(const MachineLock &) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace vazu::test
