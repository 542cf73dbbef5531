#pragma once

#include <cstdint>
#include <vector>

#include "core/text/ustring.h"

namespace pelrano {

// One "action" of a banner sheet: the link a click on the banner opens, and the rules that must
// all pass for this action to be chosen (none: it always passes).
struct UpdateInfoAction {
    UString url;
    std::vector<UString> rules;
};

// One "sheet" of a banner archive's config.xml: a picture (its file name in the content folder),
// how many seconds it stays (0: until something else changes the banner) and its actions, the
// alternatives tried in file order.
struct UpdateInfoSheet {
    std::vector<UpdateInfoAction> actions;
    UString displayFile;
    std::int32_t duration = 0;
};

} // namespace pelrano
