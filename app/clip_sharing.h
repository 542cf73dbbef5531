#pragma once

#include <functional>
#include <memory>

namespace pelrano {

class ClipManager;
class Preferences;
class SystemClipboardDirector;

// The program's clip manager with what it works through: on the desktop the system clipboard,
// the accept prompt as an idle chore with the framework's alert, and the desktop's opener; in
// service mode none of these, so clips from trusted senders are only saved and others refused.
struct ClipSharing {
    // `refreshPreview` shows the clip folder's files anew after they were read (may be empty).
    ClipSharing(Preferences& settings, bool serviceMode, std::function<void()> showWindow,
                std::function<void()> refreshPreview = {});
    ~ClipSharing();

    std::unique_ptr<SystemClipboardDirector> clipboard;
    std::unique_ptr<ClipManager> manager;
};

} // namespace pelrano
