#pragma once

// ReconnectPolicy: the schedule on which a client transport reopens a lost
// socket. The remote client uses {1.0, 2.0, 30.0, 10}: retries after 1, 2, 4,
// 8, 16, 30, 30, 30, 30 and 30 seconds, then gives up.
//
//     velmorane::ReconnectPolicy policy{1.0, 2.0, 30.0, 10};
//     policy.delay(3);    // 8.0
//     policy.delay(10);   // nullopt: no further attempt
//
// No field is validated.

#include <QtGlobal>

#include <optional>

namespace velmorane {

struct ReconnectPolicy {
    double initialDelay = 0; // seconds
    double multiplier = 0;
    double maxDelay = 0; // seconds
    qint64 maxAttempts = 0;

    // Seconds to wait before the given zero-based attempt:
    // min(maxDelay, initialDelay * multiplier^attempt); absent once attempt
    // reaches maxAttempts.
    std::optional<double> delay(qint64 attempt) const;

    bool operator==(const ReconnectPolicy &other) const = default;
};

} // namespace velmorane
