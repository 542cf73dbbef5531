#include "app/banners/update_info_parser.h"

#include <cstdlib>
#include <limits>
#include <string>

#include "core/parsers/xml_text.h"
#include "core/text/app_exception.h"

namespace pelrano {

namespace {

std::int32_t durationSeconds(const UString& text)
{
    const std::string digits = utf8Of(text);
    const long long value = std::strtoll(digits.c_str(), nullptr, 10);
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

} // namespace

UpdateInfoSheet& UpdateInfoParser::lastSheet()
{
    if (m_sheets.empty())
        raiseTranslated(kErrListIndex, "ERR_LIST_INDEX_OUT_OF_BOUNDS");
    return m_sheets.back();
}

UpdateInfoAction& UpdateInfoParser::lastAction()
{
    UpdateInfoSheet& sheet = lastSheet();
    if (sheet.actions.empty())
        raiseTranslated(kErrListIndex, "ERR_LIST_INDEX_OUT_OF_BOUNDS");
    return sheet.actions.back();
}

void UpdateInfoParser::startElement(const UString& name, const UString&)
{
    if (name == "sheet")
        m_sheets.emplace_back();
    else if (name == "action")
        lastSheet().actions.emplace_back();
}

void UpdateInfoParser::elementText(const UString& name, const UString& text)
{
    UString value;
    xmlUnescape(text, value);
    if (name == "version") {
        if (value != "1.0")
            throwAppException(AppException(kErrUnexpected, "Pelrano Upgrade required - updateInfo", ""));
    } else if (name == "order") {
        m_randomOrder = value == "random";
    } else if (name == "event") {
        m_event = value;
    } else if (name == "display") {
        lastSheet().displayFile = value;
    } else if (name == "duration") {
        lastSheet().duration = durationSeconds(value);
    } else if (name == "rule") {
        lastAction().rules.push_back(value);
    } else if (name == "url") {
        lastAction().url = value;
    }
}

} // namespace pelrano
