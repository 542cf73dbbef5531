// The settings block of the log. Secrets never appear in it: of the server password only
// whether one is set and its length.

#include "settings/preferences.h"

namespace pelrano {

namespace {

class SettingsDump {
public:
    explicit SettingsDump(const Preferences& preferences) : m_preferences(preferences) {}

    void line(const UString& text) const { m_preferences.log(text); }

    void switchLine(const char* key, bool on) const
    {
        UString text(key);
        text += on ? " YES" : " NO";
        line(text);
    }

    void flagLine(const char* key, std::uint32_t bit) const
    {
        switchLine(key, m_preferences.testFlag(bit) != 0);
    }

    // A bit that switches its feature off when set: YES while it is clear.
    void invertedFlagLine(const char* key, std::uint32_t bit) const
    {
        switchLine(key, m_preferences.testFlag(bit) == 0);
    }

    void numberLine(const char* key, std::int32_t value) const
    {
        UString text(key);
        text += " ";
        text += value;
        line(text);
    }

    void marginsLine(const char* key, const double (&margins)[4]) const
    {
        UString text(key);
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                text += ",";
            text += static_cast<std::int32_t>(margins[i]);
        }
        line(text);
    }

private:
    const Preferences& m_preferences;
};

} // namespace

void Preferences::logSettings() const
{
    using F = PreferencesFlag;
    const SettingsDump dump(*this);
    dump.line("\r\n+:Preferences:+");
    dump.flagLine("autoStart", F::autoStart);
    dump.flagLine("runHidden", F::runHidden);
    const bool service = m_context.hasService && m_context.hasService();
    dump.switchLine("hasService", service);
    if (service)
        dump.switchLine("serviceIsRunning", m_context.serviceIsRunning && m_context.serviceIsRunning());
    dump.flagLine("printPreview", F::printPreview);
    dump.flagLine("compatibilityPrinting", F::compatibilityPrinting);
    dump.flagLine("askedUserForCompatMode", F::askedUserForCompatMode);
    dump.flagLine("imagePortrait", F::imagePortrait);
    dump.flagLine("imageFillPageUsesMargins", F::imageFillPageUsesMargins);
    dump.marginsLine("imageMarginsMM=", imageMarginsMM);
    dump.flagLine("printManually", F::printManually);
    dump.flagLine("printExtManual", F::printExtManual);
    dump.flagLine("keepManualAfterPrint", F::keepManualAfterPrint);
    dump.flagLine("defaultPortrait", F::defaultPortrait);
    dump.flagLine("proxyEmail", F::proxyEmail);
    dump.flagLine("proxyCloud", F::proxyCloud);
    dump.numberLine("proxyCheckMins", proxyCheckMins);
    dump.flagLine("autoUpdate", F::autoUpdate);
    dump.flagLine("autoDownloadUpdate", F::autoDownloadUpdate);
    dump.invertedFlagLine("showTwitterNews", F::showTwitterNews);
    dump.invertedFlagLine("contactPrintNote", F::contactPrintNote);
    dump.flagLine("allowClipReceive", F::allowClipReceive);
    dump.invertedFlagLine("fileSharingCanDelete", F::fileSharingCanDelete);
    dump.invertedFlagLine("allowFileSharing", F::allowFileSharing);
    dump.flagLine("upgraded", F::upgraded);
    dump.marginsLine("defaultMarginsMM=", defaultMarginsMM);
    dump.switchLine("hasPassword", !password.isEmpty());
    if (!password.isEmpty()) {
        UString text("passLen=");
        text += static_cast<std::int64_t>(password.length());
        dump.line(text);
    }
    dump.invertedFlagLine("savePassword", F::savePassword);
    UString port("serverPort=");
    port += static_cast<std::int32_t>(serverPort);
    dump.line(port);
    UString languageLine("language=");
    languageLine += language;
    dump.line(languageLine);

    const std::uint32_t features = m_context.printerFeatures ? m_context.printerFeatures() : 0;
    UString featureLine;
    if ((features & 0x2) != 0)
        featureLine += "p ";
    if ((features & 0x1) != 0)
        featureLine += "e ";
    featureLine.removeLastChar();
    UString pFeat("pFeat=");
    pFeat += featureLine;
    dump.line(pFeat);

    if (helperApps.isEmpty()) {
        dump.line("Apps tab Settings: [none]");
    } else {
        dump.line("Apps tab Settings:");
        for (std::int32_t i = 0; i < helperApps.count(); ++i) {
            const HelperApp* app = helperApps.get(i);
            UString name(app->applicationPath());
            const std::int64_t slash = name.text().find_last_of(u"/\\");
            if (slash != static_cast<std::int64_t>(std::u16string::npos))
                name.remove(0, slash + 1);
            UString text(app->fileType());
            text += "=";
            if (name.isEmpty())
                text += "[DEFAULT]";
            else
                text += name;
            dump.line(text);
        }
    }
    dump.line("-:Preferences:-\r\n");
}

} // namespace pelrano
