#pragma once

#include <cstdint>

#include "core/text/ustring.h"

namespace pelrano {

// One folder of a shared-folder listing: its path relative to the shared folder ("/" between
// names) and the number of entries counted directly inside it.
struct ServerFolder {
    UString path;
    std::int32_t fileCount = 0;

    // Every "\" becomes "/".
    void setPath(const UString& text)
    {
        path = text;
        path.replaceChar(u'\\', u'/');
    }
};

} // namespace pelrano
