#pragma once

// AvahiQtPoll: Avahi's main-loop interface over the Qt event loop of the
// thread it is made on, so that an Avahi client and its callbacks live on
// one of the library's own threads with no lock of Avahi's held. Use it, and
// every Avahi object made with it, only on that thread.

#include <avahi-common/watch.h>

namespace velmorane::detail {

class AvahiQtPoll {
public:
    AvahiQtPoll();
    ~AvahiQtPoll() = default;
    AvahiQtPoll(const AvahiQtPoll &) = delete;
    AvahiQtPoll &operator=(const AvahiQtPoll &) = delete;

    const AvahiPoll *poll() const { return &poll_; }

private:
    AvahiPoll poll_;
};

} // namespace velmorane::detail
