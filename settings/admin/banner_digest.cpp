/*
 * Returns the first line of a settings file when it passes a check of length and characters, and a
 * built-in default otherwise.
 */
#include "settings/admin/banner_digest.h"

#include "core/text/app_hooks.h"
#include "settings/admin/setting_line.h"

namespace pelrano {

std::string readBannerDigest(const UString& settingsFolder)
{
    const std::string line = readSettingLine(settingsFolder, kBannerDigestFileName);
    if (line.empty())
        return kDefaultBannerDigest;
    // Bytes from 0x80 up fail whether char is signed or not.
    bool printable = line.size() == 7;
    for (const char c : line)
        printable = printable && c > 0x20 && c < 0x7f;
    if (!printable) {
        logCoreLine(UString("BannerDigest: not seven printable ASCII characters; the default serves"));
        return kDefaultBannerDigest;
    }
    return line;
}

} // namespace pelrano
