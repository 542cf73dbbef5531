#include <cstdio>
#include <cstring>
#include <memory>

#include "app/server_doc.h"
#include "app/startup_preferences.h"
#include "core/app_language.h"
#include "core/version.h"
#include "settings/preferences.h"
#include "startup/program_main.h"
#include "startup/startup_values.h"

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0)) {
        std::printf("%s %s\n", pelrano::kProgramName, pelrano::kProgramVersion);
        return 0;
    }
    if (argc == 2) {
        pelrano::readProgramNames(pelrano::startupValues());
        int status = pelrano::runServiceCommand(argv[1], pelrano::startupValues().programPath);
        if (status >= 0)
            return status;
    }
    // The translation tables follow the settings' language from the first lookup on.
    pelrano::AppLanguage::setSetupHook(pelrano::initTranslations);
    pelrano::StartupPreferences settings;
    return pelrano::winMain(
        argc, argv, [] { return std::make_unique<pelrano::ServerDoc>(); }, &settings);
}
