#pragma once

#include <cstdint>
#include <functional>

#include "core/text/ustring.h"
#include "printing/queue_clock.h"

namespace pelrano {

class ConditionalLogger;
class DataSource;
class Preferences;
class PreviewManager;
class Spooler;

// What the printer manager and its parts (the printer list, the queue files, the queue step)
// need of the program around them; start-up fills it, tests hand fakes. Nothing is owned.
struct PrinterManagerContext {
    // The main document's logger; required.
    ConditionalLogger* logger = nullptr;
    // The print dispatcher (used by the queue step).
    PreviewManager* previewManager = nullptr;
    // The settings; null: no printer settings entries, no manual-queue keeping.
    Preferences* preferences = nullptr;
    // The printing system; null: no system printers.
    Spooler* spooler = nullptr;
    // Brings the main window forward on its printers view (a document was held for manual
    // printing).
    std::function<void()> showPrintersView;
    // The cipher of the start-up self-test; empty: AES of the core library.
    std::function<void(DataSource& out, const void* input, std::int64_t length, const char* key)> encipher;
    std::function<void(DataSource& out, const void* input, std::int64_t length, const char* key)> decipher;
    // The queue's clocks; null: the system's.
    QueueClock* clock = nullptr;
    // The queue folder; empty: the settings' (ProgramFolders::getQueueDirectory).
    UString queueFolder;
    // Syncs an open descriptor of the queue folder, as fsync answers (0, or -1 with errno set);
    // empty: fsync. Called on the loop and on the group sync's thread. Tests give a disk that
    // fails.
    std::function<int(int folderFd)> syncFolder;
};

// The context's clocks: its own, else the system's.
inline const QueueClock& queueClockOf(const PrinterManagerContext& context)
{
    return context.clock != nullptr ? *context.clock : systemQueueClock();
}

} // namespace pelrano
