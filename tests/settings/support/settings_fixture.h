#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app_language.h"
#include "core/ustring.h"
#include "settings/preferences.h"

namespace pelrano {

// A private XDG configuration folder per test and a logger that keeps its lines.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = std::filesystem::temp_directory_path() / "pelrano-settings-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadConfigHome = old != nullptr;
        if (old != nullptr)
            m_oldConfigHome = old;
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    }

    void TearDown() override
    {
        // Reading a settings file may have switched the interface language.
        AppLanguage::shared().setLanguage("en-us");
        if (m_hadConfigHome)
            ::setenv("XDG_CONFIG_HOME", m_oldConfigHome.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    PreferencesContext context()
    {
        PreferencesContext context;
        context.log = [this](const UString& line) {
            UString copy(line);
            m_lines.emplace_back(copy.toMultiByte(65001));
        };
        return context;
    }

    std::filesystem::path settingsFolder() const { return m_root / "config" / "pelrano"; }
    std::filesystem::path settingsFile() const { return settingsFolder() / "Preferences"; }

    // Files beside the settings file whose names begin with "Preferences.unreadable-".
    std::vector<std::filesystem::path> keptAside() const
    {
        std::vector<std::filesystem::path> found;
        if (!std::filesystem::exists(settingsFolder()))
            return found;
        for (const auto& entry : std::filesystem::directory_iterator(settingsFolder()))
            if (entry.path().filename().string().rfind("Preferences.unreadable-", 0) == 0)
                found.push_back(entry.path());
        return found;
    }

    bool logged(const std::string& line) const
    {
        for (const std::string& l : m_lines)
            if (l == line)
                return true;
        return false;
    }

    std::filesystem::path m_root;
    std::vector<std::string> m_lines;

private:
    bool m_hadConfigHome = false;
    std::string m_oldConfigHome;
};

inline std::string utf8(const UString& text)
{
    UString copy(text);
    return copy.toMultiByte(65001);
}

} // namespace pelrano
