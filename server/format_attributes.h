#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/ustring.h"

namespace pelrano {

// One print option that apps may offer for a document format: its name, its type text
// ("attrOption", "attrNumber", "attrBool" or "attrString"), its option texts in order and its
// flag byte, whose lowest bit (kTSFlag) the hello reply carries.
struct FormatAttribute {
    static constexpr std::uint8_t kTSFlag = 0x01;

    UString name;
    UString type{"attrOption"};
    std::vector<UString> options;
    UString value;
    std::uint8_t flags = 0;
};

// The print options of one document format. Owns its attributes.
struct FormatAttributes {
    UString name;
    std::vector<std::unique_ptr<FormatAttribute>> attributes;

    // A copy of the name and of every attribute.
    std::unique_ptr<FormatAttributes> clone() const;
};

using FormatAttributesList = std::vector<std::unique_ptr<FormatAttributes>>;

} // namespace pelrano
