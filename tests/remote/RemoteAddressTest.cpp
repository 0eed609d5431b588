#include "remote/RemoteAddress.h"

#include <gtest/gtest.h>

TEST(RemoteAddressTest, HostPartOfAddressTexts)
{
    const std::pair<const char *, const char *> cases[] = {
        {"192.168.1.20:52731", "192.168.1.20"},
        {"  office.local:80 \n", "office.local"},
        {"[fe80::1%en0]:52731", "fe80::1%en0"},
        {"[::1]", "::1"},
        {"fe80::1", "fe80::1"},     // more than one ":": the whole text
        {"host:port", "host:port"}, // not a number after the ":"
        {"host:", "host:"},
        {"plain", "plain"},
        {"", ""},
        // The port is any whole signed 64-bit number; no range test.
        {"mac1:99999", "mac1"},
        {"mac1:+80", "mac1"},
        {"mac1:-1", "mac1"},
        {"mac1:9223372036854775807", "mac1"},
        {"mac1:9223372036854775808", "mac1:9223372036854775808"},
        {"mac1:+", "mac1:+"},
        {"mac1:8 0", "mac1:8 0"},
    };
    for (const auto &[input, host] : cases)
        EXPECT_EQ(vazu::remote::parseHostPort(input), QString(host)) << input;
}
