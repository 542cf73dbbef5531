// Feeds arbitrary bytes to the readers of the program's own stored files, by the input's first
// byte:
//   0  the rest is a settings file, loaded by the settings object as at start-up;
//   1  the rest is the plain settings stream, which is enciphered and given its digest trailer
//      first, so the load reaches the records behind the file's checks;
//   2  the rest is a queue file, restored by the printer manager as at start-up, with a new
//      job queued behind what it restored.
// Each must end normally or with the program's own exception turned into its fallback (the
// settings file kept aside, the queue file set aside), never a crash, a sanitizer report, a hang
// or an allocation far beyond the input. Files go to $TMPDIR (a tmpfs such as /dev/shm keeps
// runs fast).
//
// With STREAM_FUZZ_MAKE_SEEDS=<folder> the target writes its seeds there and ends: a settings
// object with printers, users and accounts, saved, in both settings forms, and a queued
// document in each stored queue file form.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/lists/key_value_list.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "printing/conditional_logger.h"
#include "printing/printer_manager.h"
#include "settings/authorisation_holder.h"
#include "settings/helper_app.h"
#include "settings/preferences.h"
#include "settings/preferences_stream.h"
#include "settings/printer_settings.h"
#include "settings/relay_invite.h"
#include "settings/user_access.h"

namespace {

using namespace pelrano;
namespace fs = std::filesystem;

enum Mode : std::uint8_t { settingsFile = 0, settingsStream = 1, queueFile = 2, modeCount = 3 };

class SilentLogger : public ConditionalLogger {
public:
    void log(const UString&) override {}
    void logVerbose(const UString&) override {}
};

const fs::path& root()
{
    static const fs::path folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/stream-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return fs::path(pattern);
    }();
    return folder;
}

fs::path settingsFolder()
{
    return root() / "config" / "pelrano";
}

fs::path queueFolder()
{
    return root() / "queue";
}

void writeFile(const fs::path& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void emptyFolder(const fs::path& folder)
{
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);
}

PreferencesContext quietSettings()
{
    PreferencesContext context;
    context.log = [](const UString&) {};
    return context;
}

void loadSettingsFile(const std::uint8_t* data, std::size_t size)
{
    emptyFolder(settingsFolder());
    writeFile(settingsFolder() / "Preferences", data, size);
    Preferences settings(quietSettings());
    settings.load();
    // A stored language switches the interface; the next input starts from the same one.
    AppLanguage::shared().setLanguage("en-us");
}

void loadSettingsStream(const std::uint8_t* data, std::size_t size)
{
    DataBuffer file;
    {
        PreferencesStream stream;
        stream.buffer().appendBytes(data, static_cast<std::int64_t>(size));
        try {
            if (!stream.makeFileBytes(file))
                return;
        } catch (const CException&) {
            return;
        }
    }
    loadSettingsFile(file.data(), static_cast<std::size_t>(file.length()));
}

PrinterManagerContext queueContext(SilentLogger& logger, Preferences* settings)
{
    PrinterManagerContext context;
    context.logger = &logger;
    context.preferences = settings;
    context.queueFolder = UString(queueFolder().c_str());
    return context;
}

// A small text job for printer P1.
std::unique_ptr<PrintRequest> seedRequest()
{
    auto request = std::make_unique<PrintRequest>();
    request->setVersion(2);
    request->setPrinterName(UString("P1"));
    request->setFilename(UString("report.txt"));
    request->setFormat(UString("TEXT"));
    request->setCopies(2);
    request->setDid(7);
    request->addFormatAttribute(UString("Paper Tray"), UString("Tray 2"));
    DataCollection body;
    const std::string text = "line one\nline two\nline three\n";
    body.appendBytes(text.data(), static_cast<std::int64_t>(text.size()));
    request->setBodyData(body);
    return request;
}

void restoreQueueFile(const std::uint8_t* data, std::size_t size)
{
    emptyFolder(queueFolder());
    writeFile(queueFolder() / "print.q", data, size);
    encryptionAvailable = 1;
    SilentLogger logger;
    PrinterManager manager(queueContext(logger, nullptr));
    manager.printerList().addPrinter(new Printer(UString("P1")));
    manager.files().readQueueFiles();
    for (std::int32_t p = 0; p < manager.printerList().getPrinters().count(); ++p) {
        Printer& printer = *manager.printerList().getPrinters().get(p);
        for (std::int32_t i = 0; i < printer.documentCount(); ++i)
            (void)printer.getDocument(i)->getStatusText();
    }
    // The next job queues behind whatever was restored.
    const std::unique_ptr<PrintRequest> next = seedRequest();
    manager.files().queuePrintRequest(*manager.printerList().findPrinter(UString("P1")), *next, 1, true,
                                      UString("ann"));
}

// --- Seeds ---------------------------------------------------------------------------------------

void writeSeed(const fs::path& folder, const char* name, Mode mode, const std::string& bytes)
{
    std::string seed(1, static_cast<char>(mode));
    seed += bytes;
    writeFile(folder / name, reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
}

void fillSettings(Preferences& settings)
{
    settings.serverName = UString("front-desk");
    settings.language = UString("de");
    settings.password = UString("admin-pw");
    settings.sharedFolder = UString("/srv/shared");
    settings.queuedFileNames.append(new UString("print.q"));
    settings.hiddenWarnings.append(new UString("NO_PRINTERS"));
    settings.clientAppCodes.append(new UString("ios"));
    settings.clientPlatforms.append(new UString("iPhone"));
    for (const char* name : {"Office Laser", "Label"}) {
        PrinterSettings* printer = settings.getPrinterSettings(UString(name));
        printer->setFlag(PrinterSettings::kHidden, 1);
        auto* entry = new KeyValue();
        entry->key = UString("Paper Tray");
        entry->value = UString("Tray 2");
        printer->settings().addEntry(entry);
    }
    auto* app = new HelperApp();
    app->setFileType(UString("pdf"));
    app->setApplicationPath(UString("/usr/bin/viewer"));
    settings.helperApps.append(app);
    for (const char* name : {"ann", "bob"}) {
        auto* user = new UserAccess();
        user->setUserName(UString(name));
        user->setPassword(UString("secret"));
        user->setThirdText(UString("staff"));
        settings.userList.append(user);
    }
    auto* invite = new ProxyInvite();
    invite->setCode(123456);
    invite->setCreated(800000000.0);
    settings.relayInvites.invitations().append(invite);
    auto* holder = new AuthorisationHolder();
    holder->setAccessToken(UString("access"));
    holder->setRefreshToken(UString("refresh"));
    settings.authorisationManager.holders().append(holder);
    settings.relayMailAccount.setServer("mail.example.org");
    settings.relayMailAccount.setUserName("relay");
    settings.ensureRelayIdentity();
}

void makeSeeds(const fs::path& folder)
{
    fs::create_directories(folder);
    emptyFolder(settingsFolder());
    Preferences settings(quietSettings());
    fillSettings(settings);
    if (!settings.save())
        std::abort();
    writeSeed(folder, "settings-file", settingsFile, readFile(settingsFolder() / "Preferences"));
    {
        PreferencesStream stream;
        settings.write(stream);
        DataBuffer& plain = stream.buffer();
        std::string bytes(reinterpret_cast<const char*>(plain.data()),
                          static_cast<std::size_t>(plain.length()));
        writeSeed(folder, "settings-stream", settingsStream, bytes);
        // The same stream labelled with the format older programs wrote before encipherment: a
        // plain file without a digest, whose secrets the reader takes in their older form.
        bytes[3] = 2;
        writeSeed(folder, "settings-file-format-2", settingsFile, bytes);
    }

    SilentLogger logger;
    emptyFolder(queueFolder());
    PrinterManager manager(queueContext(logger, &settings));
    Printer* printer = manager.printerList().addPrinter(new Printer(UString("P1")));
    const char* names[] = {"queue-plain", "queue-compressed", "queue-enciphered",
                           "queue-enciphered-compressed"};
    for (int form = 0; form < 4; ++form) {
        encryptionAvailable = form >= 2 ? 1 : 0;
        manager.files().queueFileFlags.peerAcceptsCompressed = form % 2 == 1;
        const std::unique_ptr<PrintRequest> request = seedRequest();
        QueueDocument* queued =
            manager.files().queuePrintRequest(*printer, *request, form + 1, form != 1, UString("ann"));
        writeSeed(folder, names[form], queueFile,
                  readFile(fs::path(queued->queueFilePath.toMultiByte(65001))));
    }
    encryptionAvailable = 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The program's folders and every log go to the private folder or nowhere.
    ::setenv("HOME", root().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root() / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root() / "cache").c_str(), 1);
    fs::create_directories(root() / "data" / "pelrano");
    std::atexit([] {
        std::error_code error;
        fs::remove_all(root(), error);
    });
    setLogLineHook([](std::string_view, bool) {});
    AppLanguage::setSetupHook(initTranslations);
    if (const char* seeds = std::getenv("STREAM_FUZZ_MAKE_SEEDS")) {
        makeSeeds(fs::path(seeds));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto mode = static_cast<Mode>(data[0] % modeCount);
    ++data;
    --size;
    try {
        switch (mode) {
        case settingsFile:
            loadSettingsFile(data, size);
            break;
        case settingsStream:
            loadSettingsStream(data, size);
            break;
        case queueFile:
            restoreQueueFile(data, size);
            break;
        case modeCount:
            break;
        }
    } catch (const CException&) {
        // Loading and restoring turn every failure of a file into their fallback; one that
        // escapes is a fault of its own, shown as a crash.
        std::abort();
    }
    return 0;
}
