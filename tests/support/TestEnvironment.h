#pragma once

#include <QString>

namespace vazu::test {

// The private world every test process runs in: a fresh HOME with its own
// XDG folders, removed when the process ends. Tests never see the user's
// dotfiles, settings or data.
class TestEnvironment {
public:
    static void install();
    static QString home();
};

// True when the named service was started for this run by the test script
// (VAZU_TEST_KEYRING, VAZU_TEST_AVAHI, VAZU_TEST_DISPLAY ...).
bool serviceAvailable(const char *variable);

} // namespace vazu::test
