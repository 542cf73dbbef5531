#pragma once

#include <vector>

#include "app/banners/update_info_records.h"
#include "core/parsers/xml_parser.h"

namespace pelrano {

// Reads a banner archive's config.xml into sheets. Elements act by their name alone, on the last
// sheet and its last action, wherever they stand: "sheet" and "action" start a record, "display",
// "duration" (leading decimal digits after blanks and a sign; none: 0) and "url" set a field (the
// last one wins), "rule" appends; "order" (true only for exactly "random") and "event" (the
// digest) are kept for the caller; any other name is ignored. Texts are decoded by the XML layer
// and once more for the four named entities, and never trimmed.
//
// Raises AppException kErrUnexpected "Pelrano Upgrade required - updateInfo" for a "version"
// other than "1.0", and 100 (ERR_LIST_INDEX_OUT_OF_BOUNDS) for a sheet field before any sheet or
// an action field before its sheet's first action. The sheets read so far stay in the list.
class UpdateInfoParser : public XMLParser {
public:
    explicit UpdateInfoParser(std::vector<UpdateInfoSheet>& sheets) : m_sheets(sheets) {}

    void startElement(const UString& name, const UString& tag) override;
    void elementText(const UString& name, const UString& text) override;

    bool randomOrder() const { return m_randomOrder; }
    const UString& event() const { return m_event; }

private:
    UpdateInfoSheet& lastSheet();
    UpdateInfoAction& lastAction();

    std::vector<UpdateInfoSheet>& m_sheets;
    bool m_randomOrder = false;
    UString m_event;
};

} // namespace pelrano
