#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/app_hooks.h"
#include "framework/loop/framework_hooks.h"
#include "printing/conditional_logger.h"
#include "printing/printer_manager.h"
#include "printing/support/fake_spooler.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano::test {

// Keeps every line written to it, as UTF-8.
class RecordingLogger : public ConditionalLogger {
public:
    void log(const UString& line) override { lines.emplace_back(line.toMultiByte(65001)); }
    // Verbose lines also go to the status display while a status runs: `shown` keeps them.
    void logVerbose(const UString& line) override
    {
        log(line);
        if (statusCount() > 0)
            shown.emplace_back(line.toMultiByte(65001));
    }
    bool has(const std::string& text) const
    {
        for (const std::string& l : lines) {
            if (l.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    std::vector<std::string> lines;
    std::vector<std::string> shown;
};

// A printer manager with a fake printing system, settings in a private home, and the
// program's log (every line, verbose ones too) and service-mode flag captured and restored.
class PrintingFixture : public ::testing::Test {
protected:
    PrintingFixture()
    {
        // Decoders and converters log from their own threads.
        setLogLineHook([this](std::string_view line, bool) {
            const std::lock_guard lock(logMutex);
            logLines.emplace_back(line);
        });
        // The documents folder (cover pages and the rest) is made inside the private data home.
        std::filesystem::create_directories(home.path() + "/data/pelrano");
        preferences = std::make_unique<Preferences>();
        preferences->pdfCutterPath = test::programForSandbox(PELRANO_PDF_CUTTER);
        preferences->heicDecoderPath = test::programForSandbox(PELRANO_HEIC_DECODER);
    }
    ~PrintingFixture() override
    {
        setServiceMode(false);
        setLogLineHook({});
    }

    PrinterManagerContext context()
    {
        PrinterManagerContext c;
        c.logger = &logger;
        c.preferences = preferences.get();
        c.spooler = &spooler;
        c.showPrintersView = [this] { ++shownPrinters; };
        return c;
    }
    PrinterManager& manager()
    {
        if (!m_manager)
            m_manager = std::make_unique<PrinterManager>(context());
        return *m_manager;
    }
    bool logged(const std::string& text) const
    {
        const std::lock_guard lock(logMutex);
        for (const std::string& l : logLines) {
            if (l.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    TempFolder home;
    ScopedEnv homeVariable{"HOME", home.path().c_str()};
    ScopedEnv configHome{"XDG_CONFIG_HOME", (home.path() + "/config").c_str()};
    ScopedEnv dataHome{"XDG_DATA_HOME", (home.path() + "/data").c_str()};
    ScopedEnv documents{"XDG_DOCUMENTS_DIR", (home.path() + "/Documents").c_str()};
    RecordingLogger logger;
    FakeSpooler spooler;
    std::unique_ptr<Preferences> preferences;
    mutable std::mutex logMutex;
    std::vector<std::string> logLines;
    int shownPrinters = 0;

private:
    std::unique_ptr<PrinterManager> m_manager;
};

} // namespace pelrano::test
