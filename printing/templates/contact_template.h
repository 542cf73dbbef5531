#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "printing/templates/template_items.h"

namespace pelrano {

class DataSource;

// A printable template: its name (offered to the apps), kind and paper. Reads "name",
// "measurement" ("mm" in any case: millimetres, else inches for the lengths after it) and
// "type", then the base's names; "pageSettings" opens the paper wherever it stands.
class PrintTemplate : public TemplateItem {
public:
    explicit PrintTemplate(const PageDefaults& defaults);

    void setElementText(const UString& name, const UString& text) override;
    XMLObject* createChild(const UString& name) override;

    UString name;
    UString type;
    PageSettings pageSettings;
    // The file's modification time when it was read (absolute time) and its path.
    double fileTime = 0;
    UString filePath;

protected:
    TemplateUnits m_units;
};

// The "contact" element: the cell of one contact (its width and height; 0 = not given) with
// the default style of its fields, and the fields in file order. Every "field" inside it adds a
// new field.
class TemplateContact : public TemplateItem {
public:
    using TemplateItem::TemplateItem;

    XMLObject* createChild(const UString& name) override;

    std::vector<std::unique_ptr<TextFieldItem>> fields;
};

// A template of kind "contact", the root of a template file: contacts side by side ("columns",
// at least 1) in rows ("rows": 0 = no limit, else at least 1) of cells laid out from `contact`.
// Elements of unknown names are transparent, so the file may wrap the template in any
// element; "contact" and "pageSettings" always open the same objects wherever they stand.
class ContactTemplate : public PrintTemplate {
public:
    explicit ContactTemplate(const PageDefaults& defaults);

    void setElementText(const UString& name, const UString& text) override;
    XMLObject* createChild(const UString& name) override;

    // Reads the template's text (lengths in inches until "measurement" says otherwise). Markup
    // errors are the parser's and pass on.
    void read(DataSource& data);

    std::int16_t columns = 1;
    std::int16_t rows = 0;
    TemplateContact contact;
};

} // namespace pelrano
