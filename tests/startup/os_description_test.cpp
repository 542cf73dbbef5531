/*
 * Checks how a distribution's display name is cut out of os-release text, and how a full
 * description is put together from a named file and the running kernel's release.
 */
#include "startup/os_description.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace pelrano {
namespace {

TEST(OsDescription, PrettyNameFromOsReleaseText)
{
    struct Case {
        const char* content;
        const char* expected;
    };
    // A backslash before a quote is dropped inside double quotes, while single quotes keep
    // backslashes as they are. The other rows cover a carriage return before the newline, a key
    // that merely ends in PRETTY_NAME and a missing closing quote, which still yields the text.
    const Case cases[] = {
        {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single quoted \\n kept'\n", "Single quoted \\n kept"},
        {"PRETTY_NAME=Plain\r\nID=x\r\n", "Plain"},
        {"PRETTY_NAME=\"Has \\\"escaped\\\" quotes\"\n", "Has \"escaped\" quotes"},
        {"ID=x\nMY_PRETTY_NAME=\"not this\"\n", ""},
        {"PRETTY_NAME=\"unterminated", "unterminated"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(osReleasePrettyName(c.content), c.expected) << c.content;
}

TEST(OsDescription, LongValueIsBounded)
{
    std::string content = "PRETTY_NAME=" + std::string(100000, 'x');
    // A long value is cut to 4096 bytes, not rejected.
    EXPECT_EQ(osReleasePrettyName(content).size(), 4096u);
}

TEST(OsDescription, ReadsKernelReleaseAndNamedFile)
{
    std::string path = ::testing::TempDir() + "os-release-test";
    std::ofstream(path) << "PRETTY_NAME=\"Test OS 1\"\n";
    OsDescription os = readOsDescription(path.c_str());
    EXPECT_FALSE(os.kernelRelease.empty());
    EXPECT_EQ(os.distributionName, "Test OS 1");
    EXPECT_EQ(operatingSystemText(os), "Linux OS: " + os.kernelRelease + " Test OS 1");

    // A file that cannot be opened gives an empty name, not an error.
    EXPECT_EQ(readOsDescription("/nonexistent/os-release").distributionName, "");
}

} // namespace
} // namespace pelrano
