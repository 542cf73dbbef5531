/*
 * Finds a printer's settings entry by a linear scan and stamps it with the current time; a printer
 * without an entry is skipped, and none is created.
 */
#include "printing/printer_settings_use.h"

#include "core/date_time.h"
#include "printing/printer.h"
#include "settings/preferences.h"

namespace pelrano {

PrinterSettings* findPrinterSettings(Preferences& preferences, const UString& printerName)
{
    for (std::int32_t i = 0; i < preferences.printerSettingsList.count(); ++i) {
        PrinterSettings* entry = preferences.printerSettingsList.get(i);
        // Among entries with equal names the first wins.
        if (entry->printerName().text() == printerName.text())
            return entry;
    }
    return nullptr;
}

void markPrinterUsed(Preferences& preferences, const Printer& printer)
{
    if (PrinterSettings* entry = findPrinterSettings(preferences, printer.name))
        entry->setLastUsedTime(currentAbsoluteTime());
}

} // namespace pelrano
