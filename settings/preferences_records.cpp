// The settings' operations on their per-printer and file-type records, and the temporary files
// they hand out.

#include <cstdint>

#include "settings/preferences.h"

namespace pelrano {

PrinterSettings* Preferences::findPrinterSettings(const UString& printerName) const
{
    for (std::int32_t i = 0; i < printerSettingsList.count(); ++i) {
        PrinterSettings* record = printerSettingsList.get(i);
        if (record->printerName().equals(printerName))
            return record;
    }
    return nullptr;
}

PrinterSettings* Preferences::getPrinterSettings(const UString& printerName)
{
    if (PrinterSettings* found = findPrinterSettings(printerName))
        return found;
    auto* record = new PrinterSettings();
    record->setLastUsedTime(now());
    record->setPrinterName(printerName);
    printerSettingsList.append(record);
    return record;
}

void Preferences::markPrinterUsed(const UString& printerName)
{
    if (PrinterSettings* record = findPrinterSettings(printerName))
        record->setLastUsedTime(now());
}

void Preferences::purgeUnusedPrinterSettings()
{
    // A record that hides its printer or makes it ask for a password is the user's protection
    // of that printer: a printer away for ten days must not come back open to everyone.
    constexpr std::int16_t kProtecting = PrinterSettings::kHidden | PrinterSettings::kNeedsAuthentication;
    for (std::int32_t i = printerSettingsList.count() - 1; i >= 0; --i) {
        PrinterSettings* record = printerSettingsList.get(i);
        if (record->testFlag(kProtecting) != 0)
            continue;
        if (now() - record->lastUsedTime() > kPrinterUnusedSeconds)
            printerSettingsList.deleteAt(i);
    }
}

int Preferences::findHelperApp(UString& applicationPath, int& isDefault, const UString& fileType) const
{
    for (std::int32_t i = 0; i < helperApps.count(); ++i) {
        const HelperApp* record = helperApps.get(i);
        if (record->fileType().equalsIgnoreCase(fileType)) {
            applicationPath = record->applicationPath();
            isDefault = record->applicationPath().isEmpty() ? 1 : 0;
            return 1;
        }
    }
    return 0;
}

void Preferences::makeTempFilePath(UString& out, const UString& fileName)
{
    m_tempFiles.makeTempFilePath(out, fileName);
}

void Preferences::openTempFile(DataFileSource& source, const char* suffix)
{
    m_tempFiles.openTempFile(source, suffix);
}

} // namespace pelrano
