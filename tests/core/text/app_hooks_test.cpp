#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crypto/aes_cipher.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

std::vector<std::u16string> g_seen;
int g_shown = 0;

TEST(AppHooksTest, CallsReachTheHooksOnceSet)
{
    logCoreLine(UString("dropped"));
    showMainWindow();
    EXPECT_EQ(g_shown, 0);

    setLogLineHook([](const UString& line) { g_seen.push_back(u"log:" + line.text()); });
    setAlertHook([](const UString& message) { g_seen.push_back(u"alert:" + message.text()); });
    setShowMainWindowHook([] { ++g_shown; });
    logCoreLine(UString("a line"));
    showAlertMessage(UString("a message"));
    showMainWindow();
    setLogLineHook(nullptr);
    setAlertHook(nullptr);
    setShowMainWindowHook(nullptr);

    EXPECT_EQ(g_seen, (std::vector<std::u16string>{u"log:a line", u"alert:a message"}));
    EXPECT_EQ(g_shown, 1);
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
    g_seen.clear();
    setLogLineHook([](const UString& line) { g_seen.push_back(line.text()); });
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
    setLogLineHook(nullptr);

    const std::u16string quoted = u"\"" + path.text() + u"\"";
    ASSERT_EQ(g_seen.size(), 4U);
    EXPECT_EQ(g_seen[0], u"Error opening file " + quoted + u", err=2");
    EXPECT_EQ(g_seen[1], u"Error writing to file " + quoted + u", err=2");
    EXPECT_EQ(g_seen[2].substr(0, 5), u"dec1 ");
    EXPECT_EQ(g_seen[3], u"Error opening file for unzip:2 " + quoted);
    for (const std::u16string& line : g_seen)
        EXPECT_EQ(line.find(u"secret"), std::u16string::npos);
}

} // namespace
} // namespace pelrano
