/*
 * Saves settings with Preferences and has a separate Python script read the same file, so that two
 * implementations of the file format check each other. The helper runs the script through a shell
 * and turns its "name=value" lines into a map, to which it adds the exit status. The test then
 * compares that map, as text, with the values it set.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/streams/data_stream.h"
#include "settings/preferences.h"
#include "support/settings_fixture.h"

namespace pelrano {
namespace {

using PreferencesReaderTest = SettingsTest;

// Runs the independent reader on the settings file; the key text travels in its environment.
std::map<std::string, std::string> readWithScript(const std::string& file)
{
    ::setenv("PELRANO_STREAM_KEY_TEXT", utf8(DataStream::keyText()).c_str(), 1);
    const std::string command =
        std::string("python3 ") + PELRANO_TEST_DATA_DIR + "/read_preferences.py '" + file + "' 2>&1";
    std::map<std::string, std::string> fields;
    FILE* pipe = ::popen(command.c_str(), "r");
    // The empty map has no "exit" entry, so the caller's at() throws and the test fails.
    if (pipe == nullptr)
        return fields;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // The first '=' splits, so "a=b=c" gives "a" the value "b=c". A line without one, such as
        // Python error text that 2>&1 sends here, is gathered under "?" for the failure message.
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            fields[text.substr(0, equals)] = text.substr(equals + 1);
        else
            fields["?"] += text;
    }
    // pclose waits for the script to end. Anything but a normal exit becomes -1, which the test
    // refuses like any other status than 0.
    const int status = ::pclose(pipe);
    ::unsetenv("PELRANO_STREAM_KEY_TEXT");
    fields["exit"] = std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return fields;
}

TEST_F(PreferencesReaderTest, ScriptAgreesWithTheProgram)
{
    Preferences prefs(context());
    prefs.flags = 0x40080915;
    prefs.serverPort = 9123;
    prefs.imageSizeMM = 101.5;
    prefs.printingPaused = 1;
    prefs.defaultMarginsMM[0] = 1.5;
    prefs.defaultMarginsMM[3] = -3.25;
    prefs.password = "abcdefgh";
    prefs.sharedFolder = u"/home/zoë/Pelrano Files";
    prefs.textFontSize = 11;
    prefs.contactFontSize = 7;
    ASSERT_TRUE(prefs.save());

    const auto fields = readWithScript(settingsFile().string());
    ASSERT_EQ(fields.at("exit"), "0") << (fields.count("?") ? fields.at("?") : "");
    EXPECT_EQ(fields.at("digest"), "ok");
    EXPECT_EQ(fields.at("fileVersion"), "27");
    EXPECT_EQ(fields.at("fileFormat"), "4");
    EXPECT_EQ(fields.at("version"), "27");
    EXPECT_EQ(fields.at("format"), "4");
    EXPECT_EQ(fields.at("flags"), "40080915");
    EXPECT_EQ(fields.at("serverPort"), "9123");
    EXPECT_EQ(fields.at("imageSizeMM"), "101.5");
    EXPECT_EQ(fields.at("printingPaused"), "1");
    // The two margins the test left alone come back as the default 25.4.
    EXPECT_EQ(fields.at("defaultMarginsMM"), "1.5,25.4,25.4,-3.25");
    EXPECT_EQ(fields.at("passwordLength"), "8");
    EXPECT_EQ(fields.at("sharedFolder"), "/home/zoë/Pelrano Files");
    EXPECT_EQ(fields.at("textFontSize"), "11");
    EXPECT_EQ(fields.at("contactFontSize"), "7");
}

} // namespace
} // namespace pelrano
