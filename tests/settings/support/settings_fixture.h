#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/support/text_helpers.h"
#include "core/text/app_language.h"
#include "core/text/ustring.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano {

// A private folder per test holding the XDG configuration folder, and a logger that keeps its
// lines.
class SettingsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Reading a settings file may have switched the interface language.
        AppLanguage::shared().setLanguage("en-us");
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

    test::TempFolder m_folder;
    std::filesystem::path m_root{m_folder.path()};
    std::vector<std::string> m_lines;

private:
    test::ScopedEnv m_configHome{"XDG_CONFIG_HOME", (m_root / "config").c_str()};
};

using test::utf8;

} // namespace pelrano
