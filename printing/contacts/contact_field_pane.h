#pragma once

#include <cstdint>
#include <functional>

#include "core/text/list.h"
#include "framework/windows/c_pane.h"

namespace pelrano {

class ContactField;
class Preferences;
class TextMeasure;
class UString;

// The caption colour of contact prints: dark blue.
inline constexpr std::uint8_t kContactCaptionRGB[3] = {52, 68, 132};

// A framed box of a contact card showing one group of fields as rows: the field's caption in
// bold dark blue, right-aligned in a 100-unit column, and its value in plain black to the
// right, as many lines high as the value has lines. Made 0 x 0 in its enclosure (which owns
// it) and laid out once. Main thread.
class ContactFieldPane : public CPane {
public:
    ContactFieldPane(CView* enclosure, const Preferences& preferences);
    ~ContactFieldPane() override;

    // Places the box 7 from the enclosure's left at top + 6, as wide as the enclosure less 14,
    // and adds a row per field: none for a field whose value is empty, nor for one labelled
    // "note" (exactly) when the settings do not print contact notes. The box is 3 + the rows'
    // heights + 3 high, framed with rounded grey corners 5 outside it. Returns the height the
    // box takes with its space above and below (box height + 12).
    std::int32_t layoutFields(const List<ContactField>& fields, std::int32_t top);

    // What of a value (its lines ending with CR LF) the row shows, given the row's width and the
    // measure of its font; unset: the whole value. A card gives the part its page can show, cut
    // on its job's layout worker.
    using VisiblePart =
        std::function<UString(const UString& value, std::int32_t width, const TextMeasure& measure)>;
    void setVisiblePart(VisiblePart visible) { m_visible = std::move(visible); }

private:
    const Preferences& m_preferences;
    VisiblePart m_visible;
};

} // namespace pelrano
