#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/ustring.h"

namespace pelrano {

// One print option offered to the apps for a document format or a printer: its name, its type
// text, its option texts in the order sent and its flag byte. The catalogue declares no
// defaults, so its values stay empty; a print request carries the chosen value.
//
// Type texts: "attrOption" (one of the options; the default), "attrNumber", "attrBool",
// "attrString" (free text), "attrMRect" (page margins as a rectangle).
struct FormatAttribute {
    // Bit 0x1 of the flag byte, sent to the apps as "formatAttrTS".
    static constexpr std::uint8_t kTSFlag = 0x01;

    FormatAttribute() = default;
    explicit FormatAttribute(const char* typeText) : type(typeText) {}

    void setFlag(std::uint8_t bits, bool on)
    {
        flags = static_cast<std::uint8_t>(on ? (flags | bits) : (flags & ~bits));
    }

    UString name;
    UString type{"attrOption"};
    std::vector<UString> options;
    UString value;
    std::uint8_t flags = 0;
};

// One entry of the format catalogue: a format code ("JPEG", "CONT", "TEXT", "PDF", "DOC",
// "WIMG") or a printer's name, and its attributes in the order sent. Owns its attributes.
struct FormatAttributes {
    UString name;
    std::vector<std::unique_ptr<FormatAttribute>> attributes;

    // A copy of the name and of every attribute.
    std::unique_ptr<FormatAttributes> clone() const;
};

// The catalogue: entries in the order sent to the apps. Owns its entries.
using FormatAttributesList = std::vector<std::unique_ptr<FormatAttributes>>;

// The duplex choice: "attrOption" named with the English text of "PRINT_DUPLEX", options the
// English texts of "NONE_X", "DUPLEX_SHORT_EDGE" and "DUPLEX_LONG_EDGE", value a copy of the
// given text.
std::unique_ptr<FormatAttribute> makeDuplexAttribute(const UString& value);

// What the catalogue reads of one printer; the printer manager, a layer above the settings,
// hands these out in the order of its printer list.
struct PrinterFacts {
    UString name;
    bool duplex = false;
    bool fax = false;
    // The names of its paper trays, in the order the printing system reports them.
    std::vector<UString> trayNames;
};

// The options a print request chose: the value of its attribute of that exact name (the
// English text of the option's key). The print request implements it.
class PrintOptionSource {
public:
    virtual ~PrintOptionSource() = default;
    // Empties `out`, then copies the value of the first attribute named exactly `name`; true
    // when one was found and its value is not empty.
    virtual bool getFormatAttribute(UString& out, const char* name) const = 0;
};

} // namespace pelrano
