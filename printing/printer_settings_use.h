#pragma once

#include "core/ustring.h"

namespace pelrano {

class Preferences;
class Printer;
class PrinterSettings;

// What the printer list needs of the settings' per-printer entries.

// The entry whose printer name equals the name exactly; null when none.
PrinterSettings* findPrinterSettings(Preferences& preferences, const UString& printerName);
// Stamps the printer's entry, when it has one, as used now.
void markPrinterUsed(Preferences& preferences, const Printer& printer);

} // namespace pelrano
