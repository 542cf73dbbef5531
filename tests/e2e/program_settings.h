#pragma once

// The settings file a run of the real program starts with.

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "e2e/program_run.h"
#include "settings/preferences.h"

namespace pelrano::e2e {

// Writes the settings file the service reads (in its state folder, which ends in "/"), or the
// desktop's (in the sandbox's XDG config folder), with what `adjust` sets.
inline void writeProgramSettings(Sandbox& box, bool serviceMode, const std::string& stateFolder,
                                 const std::function<void(Preferences&)>& adjust)
{
    test::ScopedEnv config("XDG_CONFIG_HOME", (box.root() + "/config").c_str());
    test::ScopedEnv data("XDG_DATA_HOME", (box.root() + "/data").c_str());
    PreferencesContext context;
    context.serviceMode = serviceMode;
    context.folders.serviceMode = serviceMode;
    const std::string folder = serviceMode ? stateFolder : box.dataFolder();
    std::filesystem::create_directories(folder);
    context.folders.startupDataFolder = UString(folder.c_str());
    Preferences settings(std::move(context));
    if (adjust)
        adjust(settings);
    ASSERT_TRUE(settings.save());
}

// Reads the desktop's settings file of the sandbox and hands the settings to `read`.
inline void readProgramSettings(Sandbox& box, const std::function<void(const Preferences&)>& read)
{
    test::ScopedEnv config("XDG_CONFIG_HOME", (box.root() + "/config").c_str());
    test::ScopedEnv data("XDG_DATA_HOME", (box.root() + "/data").c_str());
    PreferencesContext context;
    context.folders.startupDataFolder = UString(box.dataFolder().c_str());
    Preferences settings(std::move(context));
    ASSERT_EQ(settings.load(), 1);
    read(settings);
}

// Reads a copy of the settings file that a running service keeps in its state folder (which ends
// in "/") and hands the settings to `read`: loading the file itself would tidy the service's
// save files away. False, with nothing read, while there is no whole file.
inline bool readServiceSettingsCopy(const std::string& stateFolder,
                                    const std::function<void(const Preferences&)>& read)
{
    test::TempFolder copy;
    std::error_code error;
    std::filesystem::copy_file(stateFolder + "Preferences", copy.file("Preferences"), error);
    if (error)
        return false;
    PreferencesContext context;
    context.serviceMode = true;
    context.folders.serviceMode = true;
    context.folders.startupDataFolder = UString(copy.dir().c_str());
    Preferences settings(std::move(context));
    if (settings.load() != 1)
        return false;
    read(settings);
    return true;
}

} // namespace pelrano::e2e
