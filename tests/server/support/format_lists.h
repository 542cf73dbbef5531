#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/text/app_language.h"
#include "server/client/printer_server.h"
#include "settings/format_attributes.h"

namespace pelrano::testing {

// A print option named by the English text of its key.
inline std::unique_ptr<FormatAttribute> formatOption(const char* key, const char* value,
                                                     const char* type = "attrOption")
{
    auto attribute = std::make_unique<FormatAttribute>(type);
    attribute->name = AppLanguage::lookup(key, true);
    attribute->value = value;
    return attribute;
}

// Entries of (name, options), each option a (key, value).
inline FormatAttributesList formatList(
    const std::vector<std::pair<const char*, std::vector<std::pair<const char*, const char*>>>>& entries)
{
    FormatAttributesList list;
    for (const auto& [name, options] : entries) {
        auto made = std::make_unique<FormatAttributes>();
        made->name = name;
        for (const auto& [key, value] : options)
            made->attributes.push_back(formatOption(key, value));
        list.push_back(std::move(made));
    }
    return list;
}

// The server's entry as "name=value" per option, with "+" after a name whose TS flag is set;
// {"(none)"} when there is no such entry.
inline std::vector<std::string> entryOptions(const PrinterServer& server, const char* entryName)
{
    const FormatAttributes* entry = server.findFormatAttributes(UString(entryName));
    if (entry == nullptr)
        return {"(none)"};
    std::vector<std::string> out;
    for (const auto& attribute : entry->attributes)
        out.push_back(utf8Of(attribute->name) +
                      ((attribute->flags & FormatAttribute::kTSFlag) != 0 ? "+" : "") + "=" +
                      utf8Of(attribute->value));
    return out;
}

} // namespace pelrano::testing
