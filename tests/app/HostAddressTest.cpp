/*
 * Runs a table of address texts through vazu::parseHostPort: a numeric port, brackets and outer
 * spaces are cut off, and other texts, even the empty one, come back whole.
 */
#include "app/HostAddress.h"

#include <gtest/gtest.h>

TEST(HostAddressTest, HostPartOfAddressTexts)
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
    };
    for (const auto &[input, host] : cases)
        EXPECT_EQ(vazu::parseHostPort(input), QString(host)) << input;
}
