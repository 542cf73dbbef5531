#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/crypto/aes_cipher.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

std::vector<std::u16string> g_seen;

TEST(AppHooksTest, CallsReachTheHooksOnceSet)
{
    logCoreLine(UString("dropped"));

    std::vector<std::string> lines;
    setLogLineHook([&lines](std::string_view line, bool verbose) {
        lines.push_back((verbose ? "verbose:" : "line:") + std::string(line));
    });
    setAlertHook([](const UString& message) { g_seen.push_back(u"alert:" + message.text()); });
    logCoreLine(UString(u"Gr\u00FC\u00DFe"));
    logCoreLine("bytes \xC3\xBC");
    logCoreLine(std::string("a std::string"));
    logCoreLine(static_cast<const char*>(nullptr));
    logCoreVerbose("quiet");
    logCoreVerbose(UString("quiet text"));
    showAlertMessage(UString("a message"));
    setLogLineHook({});
    setAlertHook(nullptr);
    logCoreLine("dropped again");

    EXPECT_EQ(lines, (std::vector<std::string>{"line:Gr\xC3\xBC\xC3\x9F"
                                               "e",
                                               "line:bytes \xC3\xBC", "line:a std::string",
                                               "line:", "verbose:quiet", "verbose:quiet text"}));
    EXPECT_EQ(g_seen, (std::vector<std::u16string>{u"alert:a message"}));
}

// Threads keep logging while the hook is replaced: every line reaches the old or the new hook,
// and a hook stays alive while a line is going through it.
TEST(AppHooksTest, TheLogHookMayBeReplacedWhileThreadsLog)
{
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    setLogLineHook([&first](std::string_view, bool) { ++first; });
    constexpr int kThreads = 4;
    constexpr int kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kLines; ++i)
                logCoreLine("line");
        });
    setLogLineHook([&second](std::string_view, bool) { ++second; });
    for (std::thread& thread : threads)
        thread.join();
    setLogLineHook({});
    EXPECT_EQ(first + second, kThreads * kLines);
}

TEST(AppHooksTest, ErrorAlertShowsTheExceptionLine)
{
    g_seen.clear();
    setAlertHook([](const UString& message) { g_seen.push_back(message.text()); });
    showErrorAlert(AppException(105, UString("Went wrong")), "Saving");
    showErrorAlert(AppException(105, UString("No prefix")), "");
    setAlertHook(nullptr);
    EXPECT_EQ(g_seen, (std::vector<std::u16string>{u"Saving: Went wrong 105", u"No prefix 105"}));
}

// Failures the core only reports (or reports before raising) reach the log hook, one line each.
TEST(AppHooksTest, CoreFailuresReachTheLog)
{
    std::vector<std::string> lines;
    setLogLineHook([&lines](std::string_view line, bool) { lines.emplace_back(line); });
    const std::string missing = std::string(PELRANO_TEST_OUTPUT_DIR) + "/no/such/file";
    const UString path(missing.c_str());

    DataBuffer buffer;
    EXPECT_FALSE(buffer.loadFromFile(path));
    EXPECT_FALSE(buffer.saveToFile(path));
    DataBuffer out;
    EXPECT_THROW(aesDecryptSource(out, "0123456789abcdef0", 17, "secret phrase"), CException);
    DataFileSource gz;
    gz.open(path, 0, false, false);
    EXPECT_THROW(out.unzipFrom(gz), AppException);
    setLogLineHook({});

    const std::string quoted = "\"" + missing + "\"";
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[0], "Error opening file " + quoted + ", err=2");
    EXPECT_EQ(lines[1], "Error writing to file " + quoted + ", err=2");
    EXPECT_EQ(lines[2].substr(0, 5), "dec1 ");
    EXPECT_EQ(lines[3], "Error opening file for unzip:2 " + quoted);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("secret"), std::string::npos);
}

} // namespace
} // namespace pelrano
