/*
 * Fills a ClipManager::Environment with callbacks and builds the clip manager from it, which then
 * reaches the settings, the event loop and the desktop through them. Folder and saving are wired
 * in both modes, posting whenever an application exists; the rest stays at its defaults in service
 * mode. The settings are captured by reference, so they must outlive the manager.
 */
#include "app/clip_sharing.h"

#include "core/text/app_hooks.h"
#include "framework/dialogs/alerts.h"
#include "framework/windows/c_application.h"
#include "framework/windows/shell_helpers.h"
#include "platform/event_loop.h"
#include "server/clips/clip_clipboard.h"
#include "server/clips/clip_manager.h"
#include "settings/preferences.h"
#include "settings/program_folders.h"

namespace pelrano {

ClipSharing::ClipSharing(Preferences& settings, bool serviceMode, std::function<void()> showWindow,
                         std::function<void()> refreshPreview)
{
    ClipManager::Environment environment;
    environment.clipFolder = [&settings] { return settings.programFolders().getClipboardDirectory(); };
    environment.saveSettings = [&settings] {
        if (!settings.save())
            logCoreLine("Couldn't save preferences file");
    };
    // Received clips are written a slice per loop pass, so other peers are served meanwhile.
    if (CApplication* application = CApplication::instance())
        environment.post = application->GetEventLoop().poster();
    if (!serviceMode) {
        clipboard = std::make_unique<SystemClipboardDirector>();
        environment.clipboard = clipboard.get();
        // The application is looked up on each call, not captured; when there is none, the chore
        // is dropped without a report.
        environment.addChore = [](CChore* chore) {
            if (CApplication* application = CApplication::instance())
                application->AddIdleChore(chore);
        };
        environment.removeChore = [](CChore* chore) {
            if (CApplication* application = CApplication::instance())
                application->RemoveIdleChore(chore);
        };
        // The check box writes its state straight through `alwaysTrust`, so that pointer must be
        // valid whenever the box reports a change.
        environment.ask = [](const UString& message, const UString& checkTitle, bool* alwaysTrust) {
            return alertWithCheckBox(
                message.wideChars(), nullptr, nullptr, checkTitle.wideChars(),
                [alwaysTrust](bool on) { *alwaysTrust = on; }, 0);
        };
        environment.showMainWindow = std::move(showWindow);
        environment.openFile = [](const std::string& path) { return shellOpenFile(path); };
        environment.openAddress = [](const std::string& address) { return shellOpen(address); };
        environment.openFolder = [](const std::string& folder) { return shellOpenFolder(folder); };
        environment.refreshPreview = std::move(refreshPreview);
    }
    manager = std::make_unique<ClipManager>(settings, std::move(environment));
}

// Defined here because the header only forward-declares the two owned classes, and unique_ptr
// needs them complete to delete them. Members go in reverse order, so the manager is destroyed
// before the clipboard it points to.
ClipSharing::~ClipSharing() = default;

} // namespace pelrano
