/*
 * Checks that the machine's own address text is not a loopback one and is shared between calls,
 * and that a table of address pairs gets the expected subnet verdict and error text.
 */
#include "net/sockets/local_address.h"

#include <gtest/gtest.h>

#include <string>

namespace pelrano {
namespace {

TEST(LocalAddress, IsNeverALoopbackAddress)
{
    const UString& first = getLocalIPAddress();
    const std::string text = first.text8();
    EXPECT_NE(text.rfind("127.", 0), 0u) << text;
    EXPECT_EQ(&getLocalIPAddress(), &first) << "one program-wide text";
    UString all = "given";
    if (getLocalIPAddresses(all))
        EXPECT_EQ(std::string(all.text8()).rfind("given\r\n", 0), 0u) << "a given text is continued";
    else
        EXPECT_EQ(all, "given");
}

TEST(IsOtherSubnet, JudgesByTheFirstThreeFields)
{
    struct Case {
        const char* local;
        const char* server;
        bool other;
    };
    const Case cases[] = {
        {"192.168.1.5", "192.168.1.20", false},
        {"192.168.1.5", "192.168.2.1", true},
        {"192.168.1.5", "192.168.1.20:8080", false},
        {"192.168.1.5", "192.168.1", false},
        {"192.168.1.5", "192.168", true},
        {"192.168.1.5", "printer.local", true},
        {"", "printer.local", false},
        {"192.168.1.5", "192.168.00.1", true},
        {"192.168.1.5", "192..1.1", true},
        {"192.168.10.5", "192.168.010.1", true},
        {"10.0.0.2", "10.0.0.7", false},
        {"", "10.0.0.7", true},
    };
    for (const Case& c : cases) {
        // The preset text shows that a false result leaves the caller's message alone.
        UString message = "untouched";
        EXPECT_EQ(isOtherSubnet(message, UString(c.server), UString(c.local)), c.other)
            << c.local << " / " << c.server;
        if (c.other)
            EXPECT_EQ(std::string(message.text8()).rfind("Error connecting to the server.", 0), 0u)
                << message.text8();
        else
            EXPECT_EQ(message, "untouched");
    }
}

} // namespace
} // namespace pelrano
