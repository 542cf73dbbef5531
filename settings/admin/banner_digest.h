#pragma once

#include <string>

#include "core/text/ustring.h"

namespace pelrano {

// The seven ASCII characters that end the text whose MD5 digest a banner archive's config.xml
// carries (the archive's integrity check; its authenticity comes from HTTPS). Set in the file
// "BannerDigest" of the settings folder, its first line read like "VersionsHost"; "pelrano" by
// default. It must match the text the archives were made with (scripts/make_banner_archive.py).
inline constexpr const char* kBannerDigestFileName = "BannerDigest";
inline constexpr const char* kDefaultBannerDigest = "pelrano";

// The text set in the settings folder, or the default: without the file, with an empty first
// line, or with one that is not seven printable ASCII characters (logged once). Raises nothing.
std::string readBannerDigest(const UString& settingsFolder);

} // namespace pelrano
