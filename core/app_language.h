#pragma once

#include "core/ustring.h"

namespace pelrano {

// The translation service: the text shown for an upper-case key such as "ERR_UNEXPECTED".
//
// For now it answers from a small built-in English table holding the keys that the core
// library raises; the translation tables of the resources take its place behind the same
// `lookup`. Thread-safe: the table is constant.
class AppLanguage {
public:
    // The text for the key, or "*ERROR NO KEY*" for a key the table does not hold (also for
    // a null key).
    static UString lookup(const char* key);
};

} // namespace pelrano
