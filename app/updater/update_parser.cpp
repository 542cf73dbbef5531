#include "app/updater/update_parser.h"

#include <algorithm>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"

namespace pelrano {

void UpdateParser::startElement(const UString& name, const UString&)
{
    if (name == "release")
        m_releases.emplace_back();
}

void UpdateParser::elementText(const UString& name, const UString& text)
{
    const bool known = name == "version" || name == "date" || name == "description" ||
                       name == kPlatformUrlElement || name == "url";
    if (!known)
        return;
    if (m_releases.empty())
        raiseTranslated(kErrListIndex, "ERR_LIST_INDEX_OUT_OF_BOUNDS");
    UpdateInfo& release = m_releases.back();
    if (name == "version")
        release.version = text;
    else if (name == "date")
        release.date = text;
    else if (name == "description")
        release.description = text;
    else if (name == kPlatformUrlElement)
        release.url = text;
    else if (release.url.isEmpty())
        release.url = text;
}

std::vector<std::uint32_t> versionFields(const UString& version)
{
    constexpr std::uint32_t kFieldCeiling = 999999999;
    std::vector<std::uint32_t> fields;
    std::int64_t at = 0;
    const std::int64_t length = version.length();
    while (at < length && (version.charAt(at) == u' ' || version.charAt(at) == u'\t'))
        ++at;
    if (at >= length || version.charAt(at) < u'0' || version.charAt(at) > u'9')
        return fields;
    std::uint32_t field = 0;
    bool inField = false;
    for (; at < length; ++at) {
        const char16_t c = version.charAt(at);
        if (c >= u'0' && c <= u'9') {
            field =
                field > kFieldCeiling / 10 ? kFieldCeiling : std::min(field * 10 + (c - u'0'), kFieldCeiling);
            inField = true;
        } else if (c == u'.' && inField) {
            fields.push_back(field);
            field = 0;
            inField = false;
        } else {
            break;
        }
    }
    if (inField)
        fields.push_back(field);
    while (!fields.empty() && fields.back() == 0)
        fields.pop_back();
    // "0" and "0.0" still read as a version: one that nothing is later than.
    if (fields.empty())
        fields.push_back(0);
    return fields;
}

int compareVersionFields(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    const std::size_t count = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t x = i < a.size() ? a[i] : 0;
        const std::uint32_t y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

UpdateSelection selectUpdates(std::vector<UpdateInfo> parsed, const UString& running)
{
    const std::vector<std::uint32_t> own = versionFields(running);
    UpdateSelection selection;
    std::vector<std::uint32_t> best;
    for (UpdateInfo& release : parsed) {
        const std::vector<std::uint32_t> fields = versionFields(release.version);
        if (fields.empty() || release.url.isEmpty() || compareVersionFields(fields, own) <= 0)
            continue;
        if (selection.releases.empty() || compareVersionFields(fields, best) > 0) {
            best = fields;
            selection.selected = selection.releases.size();
        }
        selection.releases.push_back(std::move(release));
    }
    return selection;
}

UString releaseSummary(const std::vector<UpdateInfo>& releases)
{
    UString summary;
    for (const UpdateInfo& release : releases) {
        if (!summary.isEmpty())
            summary += "\r\n";
        summary += "v";
        summary += release.version;
        summary += " ";
        summary += release.date;
        summary += " ------------ \r\n";
        summary += release.description;
    }
    return summary;
}

} // namespace pelrano
