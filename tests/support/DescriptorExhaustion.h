#pragma once

// Uses up every file descriptor the process may open, for tests of what a
// listener does when accept() fails with EMFILE; release() gives them back
// (so does the destructor). The soft limit is lowered for the while, so that
// a large one does not cost a million descriptors. Nothing that needs a new
// descriptor may run between the two calls (no new sockets, threads or files).
// UBSan opens a pipe the first time it checks a type: let the code under test
// run its path once before, so that it meets nothing new in between.

#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <vector>

namespace vazu::test {

class DescriptorExhaustion {
public:
    DescriptorExhaustion()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 4096);
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd;
             (fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0 || (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken_.push_back(fd);
    }
    ~DescriptorExhaustion() { release(); }
    DescriptorExhaustion(const DescriptorExhaustion &) = delete;
    DescriptorExhaustion &operator=(const DescriptorExhaustion &) = delete;

    bool exhausted() const { return !taken_.empty(); }

    void release()
    {
        for (int fd : taken_)
            ::close(fd);
        taken_.clear();
        if (!restored_)
            setrlimit(RLIMIT_NOFILE, &saved_);
        restored_ = true;
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
    bool restored_ = false;
};

} // namespace vazu::test
