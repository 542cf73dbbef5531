#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/text/ustring.h"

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
    // The value becomes the number rounded to the nearest whole number (halves away from zero),
    // written without a decimal point: 12 gives "12", 2.5 gives "3", -0.4 gives "0".
    void setNumberValue(double number);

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
    // The first attribute named exactly `name`; null when none.
    FormatAttribute* findAttribute(const UString& attributeName) const;
    // The first attribute named exactly by the English text of the translation key; null when none.
    FormatAttribute* findAttributeByKey(const char* key) const;
};

// The catalogue: entries in the order sent to the apps. Owns its entries.
using FormatAttributesList = std::vector<std::unique_ptr<FormatAttributes>>;

// The duplex choice: "attrOption" named with the English text of "PRINT_DUPLEX", options the
// English texts of "NONE_X", "DUPLEX_SHORT_EDGE" and "DUPLEX_LONG_EDGE", value a copy of the
// given text.
std::unique_ptr<FormatAttribute> makeDuplexAttribute(const UString& value);

// The entry named exactly `name`; null when none.
FormatAttributes* findFormat(const FormatAttributesList& list, const UString& name);
// Empties `out`; in the entry named `formatName`, the value of the first attribute named by
// the English text of `key` whose value is not empty. False when there is none.
bool getAttributeValue(const FormatAttributesList& list, UString& out, const UString& formatName,
                       const char* key);

// The two-sided code of a "Duplex printing" choice, compared exactly: 2 "Short Edge", 3 "Long
// Edge" or "true", 1 "None", 0 anything else (the empty text included).
std::uint8_t duplexCode(const UString& text);

// The code of an "Image size" choice, compared exactly: 1 "Fill page", 3 "2x3", 4 "3x5", 5
// "4x6", 6 "5x7", 7 "8x10", 8 "10x15", 0 anything else.
std::uint8_t imageSizeCode(const UString& text);

// The printed length of the image's longer side. Codes 3 to 8: the photo size's long side in
// millimetres (3, 5, 6, 7, 10, 15 inches), `covering` 0. Any other code: `covering` 1 and the
// longer side at which the image covers the whole page (longer side along the page's longer
// side), plus 1, in the units of the page size. Single precision, as the apps' sizes were
// always computed. Image sides of 0 give the page's longer side plus 1.
float imagePrintSize(std::uint8_t code, float imageWidth, float imageHeight, float pageWidth,
                     float pageHeight, std::int32_t& covering);
float imagePrintSizeForOption(const UString& option, float imageWidth, float imageHeight, float pageWidth,
                              float pageHeight, std::int32_t& covering);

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
