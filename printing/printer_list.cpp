// The printer list: built once at start-up from the printing system.
#include <vector>

#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "framework/loop/framework_hooks.h"
#include "printing/fax_library.h"
#include "printing/logger.h"
#include "printing/printer_manager.h"
#include "printing/spooler.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// A tray name is at most 24 characters, as the printer list has always kept them.
constexpr std::int64_t kMaxTrayName = 24;

void addPrinterCapabilities(Printer& printer, Spooler& spooler, Logger& logger)
{
    PrinterDescription description;
    std::int32_t error = 0;
    const bool described = spooler.describePrinter(printer.name, description, error);
    const std::int32_t duplex = described ? description.duplex : -1;
    UString line("Duplex:r=");
    line.appendLong(duplex);
    if (duplex > 0) {
        line.append(UString(" Exists"));
        printer.setFlag(PrinterFlag::duplex, true);
    }
    logger.log(line);

    const std::int32_t trayCount = described ? static_cast<std::int32_t>(description.trays.size()) : -1;
    line = "TrayCount:";
    line.appendLong(trayCount);
    logger.log(line);
    for (std::int32_t i = 0; i < trayCount; ++i) {
        UString name = description.trays[static_cast<std::size_t>(i)];
        if (name.length() > kMaxTrayName)
            name.remove(kMaxTrayName, -1);
        if (name.isEmpty())
            continue;
        line = "   Tray:";
        line.append(name);
        logger.log(line);
        printer.trays.append(new PrinterTray(name));
    }
}

} // namespace

void PrinterManager::buildPrinterList()
{
    deleteAllPrinters();
    Logger& logger = *m_context.logger;
    logger.log(UString("buildPrinterList"));
    const bool faxLibrary = hasFaxLibrary();
    logCoreLine(faxLibrary ? "Has FaxLib" : "No FaxLib");

    try {
        std::vector<SpoolerPrinter> found;
        std::int32_t error = 0;
        const bool listed = m_context.spooler != nullptr && m_context.spooler->listPrinters(found, error);
        if (!listed) {
            UString line("No printers found, error: ");
            line.appendLong(error);
            logCoreLine(line);
        } else {
            UString line("Printer count: ");
            line.appendLong(static_cast<std::int32_t>(found.size()));
            logger.log(line);
        }
        for (const SpoolerPrinter& record : found) {
            UString line("Printer: ----- \"");
            line.append(record.name);
            line.append(UString("\" -----"));
            logger.log(line);
            Printer* printer = addPrinter(new Printer(record.name));
            if (m_context.preferences != nullptr) {
                if (PrinterSettings* entry = m_context.preferences->findPrinterSettings(record.name)) {
                    if (entry->testFlag(PrinterSettings::kHidden))
                        logger.log(UString("Hidden"));
                    if (entry->testFlag(PrinterSettings::kNeedsAuthentication))
                        logger.log(UString("Needs authentication"));
                }
            }
            if (faxLibrary && record.portName.containsIgnoreCase("Fax"))
                printer->setFlag(PrinterFlag::canFax, true);
            if (printer->testFlag(PrinterFlag::canFax))
                logger.log(UString("Can Fax"));
            try {
                addPrinterCapabilities(*printer, *m_context.spooler, logger);
            } catch (const CException& e) {
                logger.logException("Error getting tray list", AppException(e));
            }
        }
    } catch (const CException& e) {
        logger.logException("Error getting printer list", AppException(e));
    }

    if (!isServiceMode()) {
        Printer* preview = addPrinter(new Printer(AppLanguage::lookup("PREVIEW")));
        preview->setFlag(PrinterFlag::preview, true);
    }
    printers.sort(Printer::compareByName, nullptr);
    logger.log(UString("buildPrinterList END"));
    if (m_context.preferences != nullptr) {
        m_context.preferences->readCoverSheets();
        m_context.preferences->buildFormatAttributes();
    }
    detectPrintAccounting();
}

void PrinterManager::getPrinterFacts(std::vector<PrinterFacts>& out) const
{
    out.clear();
    for (std::int32_t i = 0; i < printers.count(); ++i) {
        const Printer& printer = *printers.get(i);
        PrinterFacts facts;
        facts.name = printer.name;
        facts.duplex = printer.testFlag(PrinterFlag::duplex);
        facts.fax = printer.testFlag(PrinterFlag::canFax);
        for (std::int32_t t = 0; t < printer.trays.count(); ++t)
            facts.trayNames.push_back(printer.trays.get(t)->name);
        out.push_back(std::move(facts));
    }
}

void PrinterManager::detectPrintAccounting()
{
    // No print-accounting product that these flags name is made for this platform, so none is
    // ever found.
    printAccountingFlags = 0;
}

} // namespace pelrano
